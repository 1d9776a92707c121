#include "app/playback/FrameStepper.h"

#include "app/playback/StillDecoder.h"
#include "kit/media/FFTool.h"
#include "kit/media/FrameExporter.h"

#include <QByteArray>
#include <QMetaObject>

#include <cmath>

namespace trellmoor {

namespace {

class EachStill : public FrameStepper::Reader {
public:
    EachStill(std::filesystem::path url, FrameStepper::StillFunction still)
        : url_(std::move(url)), still_(std::move(still)) {}
    QImage still(double seconds, int, std::stop_token stop) override { return still_(url_, seconds, stop); }

private:
    const std::filesystem::path url_;
    const FrameStepper::StillFunction still_;
};

// The frame covering `seconds` by one ffmpeg run, for a file that the libraries this program is built
// with cannot decode, while the ffmpeg found at run time may. ffmpeg hands out the frames from half a
// second before the time up to it, and the last of them is the one.
QImage ffmpegStill(const std::filesystem::path& url, double seconds, std::stop_token stop) {
    auto ffmpeg = FFTool::ffmpegURL();
    if (!ffmpeg)
        throw FFToolError::notFound("ffmpeg");
    double from = std::max(seconds - 0.5, 0.0);
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(url, error);
    std::string pngs =
        FFTool::run(*ffmpeg,
                    {"-hide_banner", "-loglevel", "error", "-ss", FrameExporter::timeArgument(from), "-i",
                     (error ? url : file).string(), "-vf",
                     "select='lte(t\\," + FrameExporter::timeArgument(seconds - from) + ")',scale=" +
                         std::to_string(FrameStepper::stillWidth) + ":-2:flags=bilinear",
                     "-vsync", "0", "-f", "image2pipe", "-vcodec", "png", "-"},
                    false, 600, {}, stop)
            .out;
    auto last = pngs.rfind("\x89PNG\r\n\x1a\n");
    if (last == std::string::npos)
        return {};
    QImage image;
    image.loadFromData(QByteArray::fromRawData(pngs.data() + last, static_cast<qsizetype>(pngs.size() - last)),
                       "PNG");
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

FrameStepper::Source FrameStepper::decoder() {
    return [](const std::filesystem::path& url, std::stop_token closing) -> std::unique_ptr<Reader> {
        try {
            return std::make_unique<StillDecoder>(url, closing);
        } catch (const std::exception&) {
            return std::make_unique<EachStill>(url, ffmpegStill);
        }
    };
}

FrameStepper::Source FrameStepper::ffmpegStills() {
    return eachStill(ffmpegStill);
}

FrameStepper::Source FrameStepper::eachStill(StillFunction still) {
    return [still = std::move(still)](const std::filesystem::path& url, std::stop_token) {
        return std::make_unique<EachStill>(url, still);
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
    closing_.request_stop();
    wake_.notify_all();
    thread_.join();
}

std::uint64_t FrameStepper::request(double seconds) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = ++lastId_;
        if (lastSeconds_ && seconds != *lastSeconds_)
            direction_ = seconds < *lastSeconds_ ? -1 : 1;
        lastSeconds_ = seconds;
        pending_ = Job{id, seconds, direction_};
        // Reading ahead always gives way; a still near the new time is left to finish, since what it
        // decodes is what the new one needs.
        if (running_ && (!runningSeconds_ || std::abs(*runningSeconds_ - seconds) > nearSeconds))
            running_->request_stop();
    }
    wake_.notify_all();
    return id;
}

void FrameStepper::cancel() {
    std::lock_guard lock(mutex_);
    cancelledUpTo_ = lastId_;
    pending_.reset();
    readingAhead_ = false;
    if (running_)
        running_->request_stop();
}

void FrameStepper::run() {
    // Opened here, never on the thread that made the stepper: opening a file may wait on the disk.
    std::unique_ptr<Reader> reader;
    bool opened = false;
    for (;;) {
        std::optional<Job> job;
        double aheadSeconds = 0;
        int aheadDirection = 1;
        std::stop_token stop;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quitting_ || pending_ || readingAhead_; });
            if (quitting_)
                return;
            if (pending_) {
                job = pending_;
                pending_.reset();
                runningSeconds_ = job->seconds;
            } else {
                aheadSeconds = aheadSeconds_;
                aheadDirection = direction_;
                runningSeconds_.reset();
            }
            running_.emplace();
            stop = running_->get_token();
        }
        if (!opened) {
            opened = true;
            try {
                reader = source_(url_, closing_.get_token());
            } catch (...) {
                // Every still of this file is then null.
            }
        }
        if (!job) {
            bool more = false;
            try {
                more = reader && reader->readAhead(aheadSeconds, aheadDirection, stop);
            } catch (...) {
            }
            std::lock_guard lock(mutex_);
            running_.reset();
            if (!more && !stop.stop_requested())
                readingAhead_ = false;
            continue;
        }
        QImage image;
        try {
            if (reader)
                image = reader->still(job->seconds, job->direction, stop);
        } catch (...) {
            // A still that cannot be made (or was stopped) leaves the previous one on show; the next
            // request tries again.
        }
        bool deliver;
        {
            std::lock_guard lock(mutex_);
            running_.reset();
            runningSeconds_.reset();
            // A request that was overtaken has nothing anybody waits for.
            deliver = !quitting_ && job->id > cancelledUpTo_ && job->id == lastId_ && !stop.stop_requested();
            if (deliver) {
                readingAhead_ = true;
                aheadSeconds_ = job->seconds;
            }
        }
        if (deliver)
            // Queued to the stepper's own thread; an event still queued when the stepper goes is dropped
            // with it.
            QMetaObject::invokeMethod(
                this, [this, id = job->id, image] { emit finished(id, image); }, Qt::QueuedConnection);
    }
}

} // namespace trellmoor
