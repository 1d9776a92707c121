/*
 * Turns the picture on show in the player into scope images on a worker thread. A timer tick or a
 * direct call reaches poll(), which takes the player's frame or a position in the file and submits
 * one job; the worker renders it, and finish() takes the result and announces it. Markers of the
 * last render keep an unchanged picture from being drawn again, and the in-flight flag keeps two
 * jobs from overlapping. The worker's side reads just its job and const members, so the remaining
 * state needs no lock while it stays on the main thread.
 */
#include "app/playback/ScopesFeed.h"

#include "app/playback/ScopeFrames.h"
#include "kit/media/FFTool.h"
#include "kit/media/FrameExporter.h"

#include <QTimer>

#include <cmath>
#include <ctime>
#include <pthread.h>
#include <span>

namespace trellmoor {

ScopesFeed::FileFrames ScopesFeed::ffmpegFrames() {
    return [](const std::filesystem::path& url, double seconds, std::int64_t width, std::int64_t height,
              bool fullRange, std::stop_token stop) {
        auto ffmpeg = FFTool::ffmpegURL();
        if (!ffmpeg)
            throw FFToolError::notFound("ffmpeg");
        // Run here rather than through the frame exporter, so that closing the player kills it.
        return FFTool::run(*ffmpeg, FrameExporter::rawFrameArguments(url, seconds, width, height, fullRange),
                           false, 600, {}, stop)
            .out;
    };
}

ScopesFeed::ScopesFeed(std::filesystem::path url, const VideoSummary& video, Player player, FileFrames files,
                       QObject* parent)
    : QObject(parent), url_(std::move(url)), width_(ScopeFrames::frameWidth),
      height_(ScopeFrames::frameHeight(video.width, video.height)), fullRange_(ScopeFrames::fullRange(video)),
      matrix_(ScopeFrames::matrix(video)), player_(std::move(player)), files_(std::move(files)),
      timer_(new QTimer(this)), worker_(this) {
    timer_->setInterval(pollIntervalMs);
    connect(timer_, &QTimer::timeout, this, &ScopesFeed::poll);
}

// Jobs hold `this` and read url_ and files_, so the worker is closed while those members still
// exist.
ScopesFeed::~ScopesFeed() {
    worker_.close();
}

void ScopesFeed::start() {
    if (tornDown_)
        return;
    // With a render in flight the poll() below returns at once, but the markers stay cleared, so a
    // tick after it lands draws again.
    renderedSeconds_.reset();
    renderedFrame_.reset();
    if (!timer_->isActive())
        timer_->start();
    poll();
}

void ScopesFeed::stop() {
    timer_->stop();
    setImages({});
}

void ScopesFeed::tearDown() {
    tornDown_ = true;
    timer_->stop();
}

bool ScopesFeed::isRunning() const {
    return timer_->isActive();
}

void ScopesFeed::poll() {
    if (!options_.anyOn() || inFlight_ || tornDown_)
        return;
    if (player_.hasPlayer && player_.hasPlayer()) {
        const std::uint64_t shown = player_.frameCount();
        if (renderedFrame_ == shown)
            return;
        QVideoFrame frame = player_.frame();
        if (!frame.isValid())
            return;
        // Recorded once the frame has proved valid; an invalid one leaves the old count, so the
        // next tick asks again.
        renderedFrame_ = shown;
        renderFrame(frame);
        return;
    }
    if (player_.usesFrameStepper && player_.usesFrameStepper()) {
        const std::optional<double> seconds = player_.fileSeconds();
        // Drawn means both are black or both times lie within half a millisecond: after 10.0000 s,
        // 10.0003 s is skipped and 10.0400 s is rendered. Comparing has_value() first keeps an
        // empty inner value from being read.
        const bool drawn = renderedSeconds_ && renderedSeconds_->has_value() == seconds.has_value() &&
                           (!seconds || std::abs(*seconds - **renderedSeconds_) <= 0.0005);
        if (!drawn)
            renderFromFile(seconds);
    }
}

void ScopesFeed::renderFrame(const QVideoFrame& frame) {
    inFlight_ = true;
    // Nearest-neighbour copies of 320 × height samples: cheap enough for the main thread, where the
    // frame's buffer is mapped.
    submit(
        {options_, ScopeFrames::fromVideoFrame(frame, width_, height_, fullRange_, matrix_), std::nullopt});
}

void ScopesFeed::renderFromFile(std::optional<double> seconds) {
    inFlight_ = true;
    // Recorded before the read, so a position that fails is not read again on every tick.
    renderedSeconds_.emplace(seconds);
    submit({options_, seconds ? std::nullopt : std::optional(blackFrame()), seconds});
}

ScopeFrame ScopesFeed::blackFrame() const {
    const auto samples = static_cast<std::size_t>(width_ * height_);
    // Black luma is 16 in limited range and 0 in full range; chroma 128 is neutral in both.
    return ScopeFrame{width_,
                      height_,
                      std::vector<std::uint8_t>(samples, fullRange_ ? 0 : 16),
                      std::vector<std::uint8_t>(samples, 128),
                      std::vector<std::uint8_t>(samples, 128),
                      fullRange_,
                      matrix_};
}

void ScopesFeed::submit(Job job) {
    worker_.submit(
        [this, job = std::move(job)](std::stop_token stop) mutable -> LatestRequestWorker::Delivery {
            // work() runs while this capture is initialised, on the worker's thread; the returned
            // function merely delivers the finished pictures.
            return [this, images = work(std::move(job), stop)] { finish(images); };
        });
}

std::int64_t ScopesFeed::renderThreadCpuNanoseconds() {
    clockid_t clock{};
    timespec spent{};
    if (pthread_getcpuclockid(worker_.nativeHandle(), &clock) != 0 || clock_gettime(clock, &spent) != 0)
        return 0;
    return std::int64_t(spent.tv_sec) * 1000000000 + spent.tv_nsec;
}

ScopeImages ScopesFeed::render(const ScopeOptions& options, const std::optional<ScopeFrame>& frame) {
    ScopeImages images;
    if (!frame)
        return images;
    if (options.waveform)
        images.waveform = ScopeRenderer::waveform(*frame, waveformWidth, scopeHeight);
    if (options.parade)
        images.parade = ScopeRenderer::parade(*frame, paradeWidth, scopeHeight);
    if (options.vectorscope)
        images.vectorscope = ScopeRenderer::vectorscope(*frame, scopeHeight);
    if (options.outOfRange)
        images.zebra = ScopeRenderer::outOfRangeImage(*frame);
    return images;
}

ScopeImages ScopesFeed::work(Job job, std::stop_token stop) {
    if (job.fileSeconds) {
        // A failed read must still return, without pictures, so that finish() clears inFlight_;
        // otherwise poll() would stay blocked.
        try {
            std::string bytes =
                files_ ? files_(url_, *job.fileSeconds, width_, height_, fullRange_, stop) : std::string();
            job.frame =
                ScopeFrame::make(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                 width_, height_, fullRange_, matrix_);
        } catch (...) {
            // A frame ffmpeg cannot give empties the scopes for this position; the next move tries again.
        }
    }
    return render(job.options, job.frame);
}

void ScopesFeed::finish(const ScopeImages& images) {
    // Cleared before the signals below, so a slot that calls poll() can start the next render.
    inFlight_ = false;
    // Turned off meanwhile: the pictures stay away.
    if (options_.anyOn())
        setImages(images);
    emit rendered();
}

void ScopesFeed::setImages(const ScopeImages& images) {
    if (images == images_)
        return;
    images_ = images;
    emit imagesChanged();
}

} // namespace trellmoor
