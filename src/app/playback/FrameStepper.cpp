#include "app/playback/FrameStepper.h"

#include "app/playback/StillDecoder.h"
#include "kit/base/FrameTime.h"
#include "kit/media/FFTool.h"
#include "kit/media/FrameExporter.h"
#include "kit/media/Prober.h"

#include <QByteArray>
#include <QMetaObject>

#include <algorithm>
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
                     "select='lte(t\\," + FrameExporter::timeArgument(seconds - from) +
                         ")',scale=" + std::to_string(FrameStepper::stillWidth) + ":-2:flags=bilinear",
                     "-vsync", "0", "-f", "image2pipe", "-vcodec", "png", "-"},
                    false, 600, {}, stop)
            .out;
    auto last = pngs.rfind("\x89PNG\r\n\x1a\n");
    if (last == std::string::npos)
        return {};
    QImage image;
    image.loadFromData(
        QByteArray::fromRawData(pngs.data() + last, static_cast<qsizetype>(pngs.size() - last)), "PNG");
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

// ffmpeg's stills of a file, on the timeline the decoder and the findings count its frames on: a picture
// that starts after its sound is placed where the file's description puts it (MediaInfo::picturePlace),
// which the same ffmpeg tells. A file it cannot describe is read on its own times.
class FfmpegStills : public FrameStepper::Reader {
public:
    FfmpegStills(std::filesystem::path url, std::stop_token closing) : url_(std::move(url)) {
        try {
            const MediaInfo media = Prober::declaredStreams(url_, closing);
            if (media.video) {
                rate_ = FrameTime::finiteRateOr(media.video->nominalFrameRate, 25);
                width_ = static_cast<int>(media.video->width);
                height_ = static_cast<int>(media.video->height);
                picture_ = media.picturePlace();
            }
        } catch (const std::exception&) {
        }
    }
    QImage still(double seconds, int, std::stop_token stop) override {
        if (picture_.seconds > 0) {
            const auto at = FrameTime::fileSeconds(FrameTime::coveringFrame(seconds, rate_), rate_, picture_);
            if (!at)
                return FrameStepper::blackStill(width_, height_);
            // Halfway into that frame, which the still covers.
            seconds = *at + 0.5 / rate_;
        }
        return ffmpegStill(url_, seconds, stop);
    }
    FrameTime::PictureStart picturePlace() const override { return picture_; }

private:
    const std::filesystem::path url_;
    double rate_ = 25;
    int width_ = 0;
    int height_ = 0;
    FrameTime::PictureStart picture_;
};

} // namespace

int FrameStepper::stillHeight(int width, int height) {
    if (width <= 0 || height <= 0)
        return 2;
    // stillWidth × height / width to the nearest even number, halves up.
    const std::int64_t twice = std::int64_t{width} * 2;
    const std::int64_t even = (stillWidth * height + twice / 2) / twice * 2;
    return static_cast<int>(std::clamp<std::int64_t>(even, 2, 1 << 14));
}

QImage FrameStepper::blackStill(int width, int height) {
    QImage image(static_cast<int>(stillWidth), stillHeight(width, height), QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

FrameStepper::Source FrameStepper::decoder() {
    return [](const std::filesystem::path& url, std::stop_token closing) -> std::unique_ptr<Reader> {
        try {
            return std::make_unique<StillDecoder>(url, closing);
        } catch (const std::exception&) {
            return std::make_unique<FfmpegStills>(url, closing);
        }
    };
}

FrameStepper::Source FrameStepper::ffmpegStills() {
    return [](const std::filesystem::path& url, std::stop_token closing) -> std::unique_ptr<Reader> {
        return std::make_unique<FfmpegStills>(url, closing);
    };
}

FrameStepper::Source FrameStepper::eachStill(StillFunction still) {
    return [still = std::move(still)](const std::filesystem::path& url, std::stop_token) {
        return std::make_unique<EachStill>(url, still);
    };
}

FrameStepper::FrameStepper(std::filesystem::path url, Source source, QObject* parent)
    : QObject(parent), url_(std::move(url)), source_(std::move(source)), worker_(this) {}

FrameStepper::~FrameStepper() {
    closing_.request_stop();
    worker_.close([this] { reader_.reset(); });
}

std::uint64_t FrameStepper::request(double seconds) {
    std::uint64_t id;
    Job job;
    bool stopRunning;
    {
        std::lock_guard lock(mutex_);
        id = ++lastId_;
        if (lastSeconds_ && seconds != *lastSeconds_)
            direction_ = seconds < *lastSeconds_ ? -1 : 1;
        lastSeconds_ = seconds;
        job = Job{id, seconds, direction_};
        // Reading ahead always gives way; a still near the new time is left to finish, since what it
        // decodes is what the new one needs.
        stopRunning = running_ && (!runningSeconds_ || std::abs(*runningSeconds_ - seconds) > nearSeconds);
    }
    worker_.submit([this, job](std::stop_token stop) { return still(job, stop); }, stopRunning);
    return id;
}

void FrameStepper::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelledUpTo_ = lastId_;
        readingAhead_ = false;
    }
    worker_.dropPending();
    worker_.stopRunning();
}

void FrameStepper::open() {
    if (opened_)
        return;
    opened_ = true;
    try {
        reader_ = source_(url_, closing_.get_token());
    } catch (...) {
        // Every still of this file is then null.
    }
}

LatestRequestWorker::Delivery FrameStepper::still(const Job& job, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        runningSeconds_ = job.seconds;
    }
    open();
    QImage image;
    try {
        if (reader_)
            image = reader_->still(job.seconds, job.direction, stop);
    } catch (...) {
        // A still that cannot be made (or was stopped) leaves the previous one on show; the next
        // request tries again.
    }
    bool deliver;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        runningSeconds_.reset();
        // A request that was overtaken has nothing anybody waits for.
        deliver = job.id > cancelledUpTo_ && job.id == lastId_ && !stop.stop_requested();
        if (deliver) {
            readingAhead_ = true;
            aheadSeconds_ = job.seconds;
        }
    }
    offerReadAhead();
    if (!deliver)
        return {};
    const FrameTime::PictureStart picture =
        !placeTold_ && reader_ ? reader_->picturePlace() : FrameTime::PictureStart{};
    placeTold_ = true;
    return [this, id = job.id, image, picture] {
        if (picture.seconds > 0)
            emit pictureFound(picture);
        emit finished(id, image);
    };
}

LatestRequestWorker::Delivery FrameStepper::readAhead(std::stop_token stop) {
    double seconds;
    int direction;
    {
        std::lock_guard lock(mutex_);
        if (!readingAhead_)
            return {};
        seconds = aheadSeconds_;
        direction = direction_;
        running_ = true;
        runningSeconds_.reset();
    }
    open();
    bool more = false;
    try {
        more = reader_ && reader_->readAhead(seconds, direction, stop);
    } catch (...) {
    }
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        if (!more && !stop.stop_requested())
            readingAhead_ = false;
    }
    offerReadAhead();
    return {};
}

void FrameStepper::offerReadAhead() {
    // Taken up only while no still is asked for; a stale offer finds nothing to read ahead of.
    worker_.offer([this](std::stop_token stop) { return readAhead(stop); });
}

} // namespace trellmoor
