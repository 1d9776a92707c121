#pragma once

// The live scopes of the player: while any scope is on, a clock polls 30 times a second and, when the
// player shows a frame the scopes have not drawn yet (or, for a file shown through ffmpeg stills, when
// the position has moved), renders the scopes that are on from a 320-pixel-wide copy of that frame.
// One render runs at a time on the feed's worker: ticks that find it busy are dropped, never
// queued, so a slow render lowers the rate instead of building a backlog. Main thread, apart from the
// render itself.

#include "app/model/LatestRequestWorker.h"
#include "kit/profiles/Report.h"
#include "kit/signal/Scopes.h"

#include <QImage>
#include <QObject>
#include <QVideoFrame>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

class QTimer;

namespace trellmoor {

// The newest scope pictures; a switch that is off leaves its picture absent.
struct ScopeImages {
    std::optional<QImage> waveform;
    std::optional<QImage> parade;
    std::optional<QImage> vectorscope;
    std::optional<QImage> zebra; // the out-of-range highlight, at the scope frame's size

    bool empty() const { return !waveform && !parade && !vectorscope && !zebra; }
    bool operator==(const ScopeImages&) const = default;
};

class ScopesFeed : public QObject {
    Q_OBJECT
public:
    // Reads the frame at a time of the file as 8-bit planar 4:4:4 bytes of exactly width × height
    // (Y, then Cb, then Cr), in full or limited range as asked. May throw; a stop must end it quickly.
    using FileFrames =
        std::function<std::string(const std::filesystem::path& url, double seconds, std::int64_t width,
                                  std::int64_t height, bool fullRange, std::stop_token stop)>;
    // ffmpeg's frame, killed when stopped.
    static FileFrames ffmpegFrames();

    // What the feed reads of its player, on the main thread.
    struct Player {
        // The media framework shows the file.
        std::function<bool()> hasPlayer;
        // Counts the frames put on show; the frame on show has not been drawn while it differs from
        // the count of the last render.
        std::function<std::uint64_t()> frameCount;
        std::function<QVideoFrame()> frame;
        // The file is shown through stills; the frame on show lies at `fileSeconds` of the file, or
        // nowhere before a picture that starts after its sound, where the screen is black.
        std::function<bool()> usesFrameStepper;
        std::function<std::optional<double>()> fileSeconds;
    };

    static constexpr int pollIntervalMs = 1000 / 30;
    // Picture sizes of the three panel scopes.
    static constexpr int waveformWidth = 256, paradeWidth = 384, scopeHeight = 128;

    // Starts off: no clock, no pictures, until `start()`.
    ScopesFeed(std::filesystem::path url, const VideoSummary& video, Player player, FileFrames files,
               QObject* parent = nullptr);
    // Stops a read of the file at once and waits for the render thread.
    ~ScopesFeed() override;

    const ScopeImages& images() const { return images_; }
    std::int64_t frameWidth() const { return width_; }
    std::int64_t frameHeight() const { return height_; }

    // Which scopes the renders draw; the feed itself never turns on or off here.
    void setOptions(const ScopeOptions& options) { options_ = options; }
    // Starts the clock (when it is not running) and polls at once; the next poll renders even a frame
    // or position drawn before.
    void start();
    // Stops the clock and empties the pictures; a render still running is dropped when it ends.
    void stop();
    // Stops the clock for good; a render still running lands as usual.
    void tearDown();
    bool isRunning() const;
    // A render is under way; its pictures have not landed yet.
    bool isRendering() const { return inFlight_; }
    // One tick of the clock.
    void poll();

    // Processor time the render thread has used so far, for the benchmark.
    std::int64_t renderThreadCpuNanoseconds();

    // The scopes that are on, drawn from one frame; all absent without a frame.
    static ScopeImages render(const ScopeOptions& options, const std::optional<ScopeFrame>& frame);

signals:
    void imagesChanged();
    // A render has ended and its pictures were taken or dropped (for tests and the benchmark).
    void rendered();

private:
    struct Job {
        ScopeOptions options;
        std::optional<ScopeFrame> frame;
        // Read from the file at this time instead.
        std::optional<double> fileSeconds;
    };
    void renderFrame(const QVideoFrame& frame);
    // The frame at `seconds` of the file; black without a time.
    void renderFromFile(std::optional<double> seconds);
    // Every sample black, in the file's range.
    ScopeFrame blackFrame() const;
    void submit(Job job);
    // Reads and renders on the worker's thread.
    ScopeImages work(Job job, std::stop_token stop);
    void finish(const ScopeImages& images);
    void setImages(const ScopeImages& images);

    const std::filesystem::path url_;
    const std::int64_t width_;
    const std::int64_t height_;
    const bool fullRange_;
    const ColorMatrix matrix_;
    const Player player_;
    const FileFrames files_;
    ScopeOptions options_;
    ScopeImages images_;
    QTimer* timer_ = nullptr;
    bool tornDown_ = false;
    bool inFlight_ = false;
    // The file's time of the last render from the file (none for black); unset before the first.
    std::optional<std::optional<double>> renderedSeconds_;
    // The frame count of the last render from the player; none forces the next one.
    std::optional<std::uint64_t> renderedFrame_;

    LatestRequestWorker worker_;
};

} // namespace trellmoor
