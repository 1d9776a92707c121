#include "app/player/FrameStepper.h"

#include "kit/media/FFTool.h"
#include "kit/media/FrameExporter.h"

#include <QByteArray>
#include <QMetaObject>

namespace trellmoor {

FrameStepper::Source FrameStepper::ffmpegSource() {
    return [](const std::filesystem::path& url, double seconds, std::stop_token stop) {
        auto ffmpeg = FFTool::ffmpegURL();
        if (!ffmpeg)
            throw FFToolError::notFound("ffmpeg");
        // Run here rather than through the frame exporter, so that a superseded still can be killed.
        std::string png = FFTool::run(*ffmpeg, FrameExporter::frameDataArguments(url, seconds, stillWidth),
                                      false, 600, {}, stop)
                              .out;
        QImage image;
        image.loadFromData(QByteArray::fromRawData(png.data(), static_cast<qsizetype>(png.size())), "PNG");
        return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
    };
}

FrameStepper::FrameStepper(std::filesystem::path url, Source source, QObject* parent)
    : QObject(parent), url_(std::move(url)), source_(std::move(source)) {
    thread_ = std::thread([this] { run(); });
}

FrameStepper::~FrameStepper() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        pending_.reset();
        if (running_)
            running_->request_stop();
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t FrameStepper::request(double seconds) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = ++lastId_;
        pending_ = Job{id, seconds};
        if (running_)
            running_->request_stop();
    }
    wake_.notify_all();
    return id;
}

void FrameStepper::cancel() {
    std::lock_guard lock(mutex_);
    cancelledUpTo_ = lastId_;
    pending_.reset();
    if (running_)
        running_->request_stop();
}

void FrameStepper::run() {
    for (;;) {
        Job job;
        std::stop_token stop;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quitting_ || pending_; });
            if (quitting_)
                return;
            job = *pending_;
            pending_.reset();
            running_.emplace();
            stop = running_->get_token();
        }
        QImage image;
        try {
            image = source_(url_, job.seconds, stop);
        } catch (...) {
            // A still that cannot be made (or was stopped) leaves the previous one on show; the next
            // request tries again.
        }
        bool deliver;
        {
            std::lock_guard lock(mutex_);
            running_.reset();
            // A run that was overtaken has nothing anybody waits for.
            deliver = !quitting_ && job.id > cancelledUpTo_ && !stop.stop_requested();
        }
        if (deliver)
            // Queued to the stepper's own thread; an event still queued when the stepper goes is dropped
            // with it.
            QMetaObject::invokeMethod(
                this, [this, id = job.id, image] { emit finished(id, image); }, Qt::QueuedConnection);
    }
}

} // namespace trellmoor
