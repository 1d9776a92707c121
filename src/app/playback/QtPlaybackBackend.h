#pragma once

// Playback through Qt Multimedia's FFmpeg backend: a QMediaPlayer paints into a video sink of its own
// (Qt 6.4 gives a player one video output, so every surface paints this backend's latest frame), with
// an audio output only when the system has an audio device.
//
// Measured behaviour it works around: once a seek lands in the file's last group of pictures, later
// seeks of a paused player deliver no new frame, and pausing a player that stopped at its end sends it
// back to the start. So every paused seek stops the player, sets the position and pauses again, which
// always delivers the frame asked for; frames that arrive on the way are held back, and a paused player
// shows nothing but what its seeks settle on. On a busy machine that frame may come after the seek ran
// out of patience (a still stands in meanwhile): it still shows unless something else was asked since.
// A paused or running seek goes to the first frame that starts at or after the position, not the frame
// that holds it, and positions are whole milliseconds while frames at 29.97 fps start between them: a
// seek asks for a millisecond just before its frame.
// Files the player cannot place (streams that start later than 0, no duration, a container it does
// not seek) are found while preparing, by seeking and reading the frames' start times, and reported
// as not playable; a picture that starts a moment after its sound is placed, counted from its first
// frame.
//
// A frame is shown once its picture is converted to RGB in the file's own colours (`VideoFrameImage`)
// on a thread of the backend's own: converting on the framework's render thread slowed its clock (5.2 s
// of a 1080p file played in 6 s instead of 5.5 s), and on the main thread it took its time from
// painting. The render thread hands each frame to that thread as it delivers it, so the picture is
// mostly ready when the main thread decides to show the frame; only the newest frame is converted. A
// paused seek settles once its frame is on show.
// Neither hand-over waits for the main thread, so neither may pile up behind it: each frame holds a
// decoded picture and each conversion an RGB one, and a main thread that fell behind eight playing
// 1080p clips on a busy machine once let them grow past 13 GB within half a minute. The frames wait for
// the main thread in one call that takes the few newest, in order, and no more than two converted
// pictures wait for it; while they do, the newest frame waits for conversion in their place.
// A file whose frames come in a layout that cannot be read whole is reported as not playable, and frame
// stepping shows it.
// Playback started again right after a seek (play at the end goes back to the start) may be told the
// file ended at once: the framework's renderer can read the end its decoder reached before the seek,
// in the moment before the first packet after it arrives, which a busy machine widens. An end that
// comes before any frame past where playback started, and sooner than playback could have reached it
// from there, is not taken for one: it starts again from there, twice at most.
//
// The player is handed the open file rather than its address, which Qt 6.4 passes on as Latin-1 text
// (a Japanese name could not be opened). The backend opens it on its own thread; the framework still
// reads the file's header on the calling thread when it is handed over, and a paused seek's first
// packets, as it did with an address.

#include "app/model/LatestRequestWorker.h"
#include "app/playback/PlaybackBackend.h"
#include "app/playback/VideoFrameImage.h"

#include <QElapsedTimer>
#include <QString>
#include <QVideoFrame>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAudioOutput;
class QFile;
class QMediaPlayer;
class QTimer;
class QVideoSink;

namespace trellmoor {

class QtPlaybackBackend : public PlaybackBackend {
    Q_OBJECT
public:
    // Forward rates up to this one play; faster ones, and every backward rate, are left to frame
    // walking. Measured on a 1080p H.264 file: up to 4x the picture keeps pace, at 8x it falls behind.
    static constexpr double fastestRate = 4;
    // How long a seek may take before the backend gives up on its frame.
    static constexpr int seekPatienceMs = 2000;
    // How long loading and the test seeks may take before the file counts as not playable.
    static constexpr int preparePatienceMs = 15000;

    // Chooses the FFmpeg backend of Qt Multimedia unless the user chose one: the GStreamer backend
    // reports the times of B-frames late, which breaks frame accuracy. Call before the application
    // object exists.
    static void chooseFFmpegBackend();

    // `withAudio` false makes a silent player until `setAudioAttached(true)`.
    explicit QtPlaybackBackend(QObject* parent = nullptr, bool withAudio = true);
    ~QtPlaybackBackend() override;

    void load(const std::filesystem::path& url) override;
    bool canPlay(double rate) const override;
    void setRate(double rate) override;
    bool isPlaying() const override { return playing_; }
    void seek(double seconds) override;
    double position() const override;
    QImage frameImage() const override;
    std::optional<double> frameStart() const override;
    // A picture that starts a moment after its sound starts with its first frame; otherwise 0.
    double pictureStart() const override;
    QVideoFrame videoFrame() const override { return shown_; }
    void setMuted(bool muted) override;
    void setAudioAttached(bool attached) override;
    void shutDown() override;
    // Replaces `preparePatienceMs` for the next load: tests that judge the picture, not the patience,
    // give a loaded machine all the time it needs.
    void setPreparePatience(int ms);
    // Replaces `seekPatienceMs` from now on: tests make a seek run out of patience before its frame.
    void setSeekPatience(int ms);

private:
    enum class Stage { idle, loading, firstFrame, probing, probingNext, returning, ready, failed, shutDown };

    // Hands the opened file to the player (none: it could not be opened), unless loading has ended
    // meanwhile.
    void setSource(std::unique_ptr<QFile> file, const QString& name);
    void onStatus(int status);
    // Marks where playback (re)starts from, for telling a real end from one that came too soon.
    void markPlayFrom(std::int64_t ms);
    void onError();
    void onFrames();
    void onFrame(const QVideoFrame& frame);
    // Where a seek goes: the millisecond the player is given, and the time whose frame it wants.
    struct Target {
        std::int64_t ms = 0;
        double seconds = 0;
    };
    // The target of a seek to the frame that starts at `seconds`.
    static Target targetOf(double seconds);
    void startExactSeek(Target target);
    // Stops the player, sets it at `ms` and pauses it there, which delivers that position's frame.
    void askForFrameAt(std::int64_t ms);
    void settleSeek();
    void onSeekPatienceSpent();
    void continuePreparing();
    void finishPreparing(bool playable);
    // Shows `frame` once its picture is converted; `settles` ends the paused seek in flight then.
    void publish(const QVideoFrame& frame, bool settles = false);
    void show(const QVideoFrame& frame, const QImage& image, bool settles);
    void onConverted(const QVideoFrame& frame, const QImage& image);
    bool arrived(const QVideoFrame& frame, const Target& target) const;
    bool covers(const QVideoFrame& frame, std::int64_t us) const;
    bool landsAfter(const QVideoFrame& frame, std::int64_t ms) const;
    // The first frame of a picture that starts after its sound, by at most a frame or 50 ms.
    bool startsAMomentLate(const QVideoFrame& frame) const;
    // The millisecond a seek to the frame that starts at `seconds` asks the player for.
    static std::int64_t positionMs(double seconds);

    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QTimer* seekTimer_ = nullptr;
    QTimer* prepareTimer_ = nullptr;
    Stage stage_ = Stage::idle;
    // The picture's first frame starts this late on the file's timeline (microseconds); the times the
    // backend is asked for and reports count from that frame.
    std::int64_t pictureStartUs_ = 0;
    bool playing_ = false;
    // Stopped at its end; never paused before the next seek.
    bool ended_ = false;
    // Where playback last started or a running seek went (ms), how long ago, and whether a frame past
    // it came since; and how many ends that came too soon it was started again for.
    std::int64_t playFromMs_ = 0;
    QElapsedTimer playClock_;
    bool playedOn_ = false;
    int earlyEnds_ = 0;
    // Whether any frame came since the last seek started.
    bool seekSawFrame_ = false;
    // The newest frame delivered, and the one on show with its picture.
    QVideoFrame latest_;
    QVideoFrame shown_;
    QImage shownImage_;
    // The frame to be shown once converted, and whether a paused seek settles with it.
    struct Showing {
        QVideoFrame frame;
        bool settles = false;
    };
    std::optional<Showing> showing_;
    // The newest picture converted, and its frame.
    QVideoFrame convertedFrame_;
    QImage convertedImage_;
    // The frames on their way from the render thread to the main thread, shared with the render thread's
    // handler, which may still hand one over while the backend goes (it finds no owner then).
    struct Arrivals {
        // How many frames wait at most; older ones give way. A paused seek's frame comes alone, so only
        // a playing clip, where the newest frame is the one that counts, ever loses one.
        static constexpr std::size_t most = 4;
        explicit Arrivals(QtPlaybackBackend* owner) : owner(owner) {}
        // Keeps `frame` and, unless a call is already on its way, asks the main thread to take them.
        void arrive(const QVideoFrame& frame);
        std::vector<QVideoFrame> take();
        void close();

        std::mutex lock;
        QtPlaybackBackend* owner;
        std::vector<QVideoFrame> frames;
        bool called = false;
    };
    std::shared_ptr<Arrivals> arrivals_;
    // The conversions, shared with the render thread's handler, which may still hand a frame over
    // while the backend goes (the worker is closed then, and takes nothing more).
    struct Conversions {
        // How many converted pictures wait at most for the main thread.
        static constexpr int mostWaiting = 2;
        explicit Conversions(QtPlaybackBackend* owner) : owner(owner), worker(owner) {}
        // Hands `frame` over unless it is already waiting or being converted; while the main thread has
        // the most pictures waiting, it is held back until one is taken.
        void submit(const QVideoFrame& frame);
        LatestRequestWorker::Delivery convert(const QVideoFrame& frame);
        // The main thread took a converted picture: the frame held back goes to conversion.
        void taken();

        QtPlaybackBackend* const owner;
        std::mutex lock;
        std::optional<QVideoFrame> pending;
        QVideoFrame working;
        std::optional<QVideoFrame> held;
        int waiting = 0;
        // Used by the worker's jobs only, one at a time.
        VideoFrameImage converter;
        LatestRequestWorker worker;
    };
    std::shared_ptr<Conversions> conversions_;
    std::optional<Target> seekTarget_;
    std::optional<Target> pendingSeek_;
    // A paused seek that settled without its frame: that frame still shows if it comes before anything
    // else is asked of the player.
    std::optional<Target> missed_;
    Target probe_;
};

} // namespace trellmoor
