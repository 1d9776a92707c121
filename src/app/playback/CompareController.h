#pragma once

// The model of the compare screen: one tile per compared clip, the shared position of all clips, how
// they line up (starts or ends), per-clip offsets, the guides and the tile size. It prepares every clip
// (a silent player when the media framework plays the file, ffmpeg stills otherwise), places every clip
// at its own time whenever the shared position moves, runs all clips together from the shuttle and
// plays one clip alone with its sound. Main thread only.
//
// A run cannot start several players at one instant of a shared clock, so it gets as close as the
// framework allows: every clip is sought to its exact frame while paused, the run waits (bounded) until
// each has shown that frame, and then every clip due at once is started by one precise single-shot
// timer about 0.2 s ahead; clips that enter later have precise timers of their own. A player's first
// frames come a little later on some clips than on others (its decoding takes up again), so the clips
// started at once keep their first pictures on show until each of them has its next frame, and then all
// move on together, a late one caught up by its pace (below). The shared position
// is computed from the steady clock, never summed from timer ticks. A run asked for while clips are still
// being prepared waits for them and starts once the last one is ready.
//
// A walk (the shuttle stepping frames at a rate the clips cannot play) moves the clips together: every
// clip is sent to the walk's frame, the pictures on show stay until every clip has its frame, and then
// all change at once and the clips are sent to the frame the walk has reached meanwhile. A clip slow to
// show its frame (a backward step decodes from a key frame) makes every clip skip the frames it had no
// time for, rather than trail the others.
//
// A clip the framework does not play runs as stills: it asks for the still of the frame the shared clock
// names whenever the clock crosses into the next of its frames, and the stepper's reading ahead has that
// frame mostly decoded by then.
//
// The media framework paces a clip by the frames it hands over: every frame waits its length after the
// one before was handed over, so the time the hand-over itself takes is lost each frame, and a clip runs
// a little slower than the clock (2 % on a quiet machine, more on a busy one) and falls further behind
// as the run goes on. So on every tick of a run each playing clip's frame on show is held against the
// frame the shared clock asks of it, and the clip plays a little faster while it is behind and a little
// slower while it is ahead, until it shows the clock's frame again.

#include "app/playback/CompareClock.h"
#include "app/playback/CompareTiming.h"
#include "app/playback/FrameStepper.h"
#include "app/playback/Guides.h"
#include "app/playback/PlaybackBackend.h"
#include "app/playback/ShuttleEngine.h"
#include "app/playback/ZoomState.h"
#include "kit/base/Timecode.h"
#include "kit/profiles/PlatformZones.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <QImage>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class ClipPlayback;

class CompareController : public QObject {
    Q_OBJECT
public:
    struct Source {
        std::filesystem::path url;
        std::string name;
        VideoSummary video;
        // The file's review sign-off as the window knows it.
        std::optional<ReviewSignOff> signOff;
    };

    struct Tile {
        QUuid id;
        std::filesystem::path url;
        std::string name;
        VideoSummary video;
        // The clip plays through the media framework (prepared and playable).
        bool hasPlayer = false;
        // The framework cannot play the clip: it is shown as ffmpeg stills.
        bool usesFrameStepper = false;
        QImage fallbackImage;
        std::optional<ReviewSignOff> signOff;
    };

    // Where the controller gets its players, stills, clock and sign-offs; tests put fakes here.
    struct Services {
        // A player without a sound output.
        std::function<std::unique_ptr<PlaybackBackend>()> makeBackend;
        FrameStepper::Source stills;
        std::function<std::unique_ptr<CompareClock>()> makeClock;
        // A tile's sign-off in place of its source's, for tests; the window's come with the sources.
        std::function<std::optional<ReviewSignOff>(const std::filesystem::path&)> signOff;
        // Silent Qt Multimedia players, ffmpeg stills and the steady clock.
        static Services real();
    };

    // How far ahead of the moment the clips are ready a run starts them, in seconds.
    static constexpr double startLead = 0.2;
    // How long a run waits for the clips to show their first frames before it starts them anyway.
    static constexpr double settlePatience = 1.0;
    // How often the shared position follows a run, and the solo clip's offset its player.
    static constexpr double tickSeconds = 1.0 / 30;
    // How a running clip's pace follows its distance to the clock. The distance is measured on every
    // tick and smoothed (each tick takes this share of the newest measure), since a frame on show stands
    // anywhere within its own length of the clock. The pace adds a share of speed for each second the
    // clip stands behind, and one for each second of standing behind summed over time, which finds the
    // steady speed a clip needs on a machine that slows it; the sum counts only while the clip is within
    // the band of the clock, so a clip held up far behind catches up on the distance alone and does not
    // race on once it is back. Changes smaller than the step are not handed to the player.
    static constexpr double lagSmoothing = 0.3;
    static constexpr double paceGain = 3;
    static constexpr double paceMemory = 2;
    static constexpr double catchUpBand = 0.1;
    static constexpr double paceStep = 0.03;
    static constexpr double slowestPace = 0.75;
    static constexpr double fastestPace = 1.5;
    // A playing clip whose frame on show has not changed for this many of its frames is held up in its
    // decoding (on a busy machine, most at the start of a run) while the framework's own clock runs on,
    // and when it goes on it skips to that clock's frame: its pace goes back to the one it had when that
    // frame came and is left alone meanwhile, and its distance is measured afresh once frames come again.
    static constexpr double stallFrames = 4;

    explicit CompareController(std::vector<Source> sources, Services services = Services::real(),
                               QObject* parent = nullptr);
    // Kills still extractions and ends their threads; call `tearDown()` first to stop the players.
    ~CompareController() override;

    const std::vector<Tile>& tiles() const { return tiles_; }
    // The tiles in display order: wide, square, 4:5, 9:16, then other, each family in source order.
    std::vector<Tile> displayTiles() const;
    ShuttleEngine& shuttle() { return *shuttle_; }

    double position() const { return position_; }
    SyncAlignment syncMode() const { return syncMode_; }
    // A change stops the shuttle and moves to the end (aligned ends) or the start (aligned starts).
    void setSyncMode(SyncAlignment mode);
    const GuideOptions& guideOptions() const { return guideOptions_; }
    // Every assignment stores the switches, so the player and later visits see them.
    void setGuideOptions(const GuideOptions& options);
    const std::map<QUuid, double>& offsets() const { return offsets_; }
    double offset(const QUuid& tile) const;
    const std::optional<QUuid>& soloTileID() const { return soloTileID_; }
    double tileSize() const { return tileSize_; }
    // Kept within 0…1 (the tile-size slider writes it).
    void setTileSize(double size);
    bool canEnlargeTiles() const { return canEnlargeTiles_; }
    void setCanEnlargeTiles(bool can);

    double longestDuration() const;
    // The greatest frame rate among the clips (25 for a clip without one); 25 without clips.
    double sharedRate() const;
    // One frame of the fastest clip.
    double stepInterval() const { return 1 / sharedRate(); }
    // Whether any clip stands off the others by more than half a millisecond.
    bool hasOffsets() const;
    // Preparation has given every tile a player or stills and placed them at the start.
    bool isPrepared() const { return prepared_; }
    // A run is in progress (the clips may still be waiting for their start, or to be prepared).
    bool isRunning() const { return run_.has_value(); }
    // Clips of the run in progress whose start lies further ahead than the lead and still sleep.
    int delayedEntries() const { return delayedEntries_; }

    double time(const Tile& tile, double position) const;
    double timeUntilStart(const Tile& tile) const;
    // The start of the frame the tile shows: its player's frame on show, or the still on show; nothing
    // while it shows no picture yet. It trails the clock while a new frame is on its way.
    std::optional<double> shownTime(const QUuid& tile) const;
    // The picture the tile shows: its player's frame on show, or its still; during a walk the frame of
    // the walk's last step, until every clip shows its frame for the next one. Null before any.
    QImage picture(const QUuid& tile) const;
    // The shared position of the pictures on show: at rest the position once every clip shows its frame
    // for it (the previous one until then); during a run where the clips' frames on show stand against
    // the clock (the middle one of them), following each new frame as it shows.
    double shownPosition() const { return shownPosition_; }
    // The timecode the bar shows and Ctrl+C copies: the frame of the shared rate that the shared position
    // of the pictures on show falls in.
    Timecode shownTimecode() const;

    void seek(double seconds);
    // Moves by `steps` frames of the fastest clip; false when the position stays.
    bool walk(std::int64_t steps);
    void togglePlay();
    void zoom(ZoomCommand command);

    // Starts (or, at rate 0, ends) a run of every clip; false when the clips cannot run at that rate.
    // The shuttle calls it.
    bool run(double rate);
    // Plays that clip alone with its sound, or stops it when it already plays alone.
    void toggleSolo(const QUuid& tile);
    void stopSolo();
    // Moves that clip alone to a clip time by changing its offset.
    void scrub(const QUuid& tile, double seconds);
    void clearOffset(const QUuid& tile);
    // Removes every offset and puts all clips back in step at the position.
    void syncAll();

    // Stops every player, timer and still; a still that arrives later is dropped.
    void tearDown();

    // The player of a tile (tests and the screen's picture); null for a stepper or unprepared tile.
    PlaybackBackend* player(const QUuid& tile) const;

signals:
    void tilesChanged();
    // A new still of that tile is on show.
    void stillChanged(const QUuid& tile);
    // The tile's picture is no longer held for a walk: it shows its own frame again.
    void pictureChanged(const QUuid& tile);
    void positionChanged();
    void shownPositionChanged();
    void syncModeChanged();
    void guideOptionsChanged();
    void offsetsChanged();
    void soloTileChanged();
    void tileSizeChanged();
    void canEnlargeTilesChanged();

private:
    struct Slot {
        // Made when the clip's turn to be prepared comes.
        std::unique_ptr<ClipPlayback> playback;
        std::uint64_t stillRequest = 0;
        // The still asked for last, and the clip time of the still on show.
        std::int64_t stillFrame = 0;
        std::optional<double> stillShown;
        bool awaitingStill = false;
        bool awaitingFrame = false;
        // A stills clip in a run: its next look at the clock.
        std::optional<CompareClock::Ticket> follow;
        // The picture on show while the clips are sent to a walk's next frame, and its frame's start.
        struct Held {
            QImage image;
            std::optional<double> time;
        };
        std::optional<Held> held;
        // The pace of the clip in a run (1 plays at the run's rate), its smoothed distance to the clock
        // (seconds behind) and that distance summed over the run.
        double pace = 1;
        std::optional<double> lag;
        double lagSum = 0;
        // The frame on show at the last tick of a run, since when it has been, and the pace then.
        std::optional<double> lastShown;
        double shownSince = 0;
        double paceWhenShown = 1;
    };
    struct Run {
        double host = 0;
        double position = 0;
        double rate = 0;
        // The clips are sought to their frames and the start is on its way; false while clips are being
        // prepared.
        bool armed = false;
        bool started = false;
        // The clock at the previous tick.
        double lastTick = 0;
    };

    void prepareNext();
    void onPrepared(std::size_t index, bool playable);
    void loadFallback(std::size_t index);
    void placeTiles();
    void applyTime(std::size_t index);
    void placeTile(std::size_t index);
    void armRun();
    void launchRun();
    void startClip(std::size_t index, double clipTime);
    // A stills clip in a run asks for the frame the clock names, and looks again when the clock reaches
    // its next frame.
    void followClock(std::size_t index);
    // Every clip in a run shows its first frame: the start can be set.
    bool readyToLaunch() const;
    void tickRun();
    // Paces every clip that plays in the run after its distance to the clock at `position`.
    void keepInStep(double position, double now, double elapsed);
    // The shared position of the frames on show during a run, the middle one of the clips in step.
    void followShownFrames();
    // The clip time the shared position asks of a clip that runs in step there; nothing for a clip
    // before its first frame or past its last.
    std::optional<double> askedInStep(const Tile& tile, double position, double longest) const;
    // The shared position is shown once no clip awaits its frame for it; a walk then goes on.
    void noteShown();
    bool awaitingAny() const;
    // Sends the clips to the walk's position, holding the pictures on show until every clip has its frame.
    void stepPictures();
    void releasePictures();
    // The clips a run starts at once keep their first pictures until every one of them has shown the
    // next frame (or the settling patience has passed), so they all leave their frames together.
    void holdAtStart(std::size_t index);
    void passStartGate();
    void openStartGate();
    QImage livePicture(std::size_t index) const;
    std::optional<double> liveShownTime(std::size_t index) const;
    void setShownPosition(double position);
    void endRun();
    void observeSolo();
    double runPosition() const;
    void setPosition(double position);
    void setOffset(const QUuid& tile, double value);
    void removeOffset(const QUuid& tile);
    std::optional<std::size_t> indexOf(const QUuid& tile) const;

    Services services_;
    std::unique_ptr<CompareClock> clock_;
    std::vector<Tile> tiles_;
    std::map<QUuid, Slot> slots_;
    ShuttleEngine* shuttle_ = nullptr;
    double position_ = 0;
    double shownPosition_ = 0;
    // Where the clips were last sent, and whether a walk's position has gone on while they were on
    // their way there.
    double placed_ = 0;
    bool walkFollows_ = false;
    bool startGate_ = false;
    SyncAlignment syncMode_ = SyncAlignment::fromStart;
    GuideOptions guideOptions_;
    std::map<QUuid, double> offsets_;
    std::optional<QUuid> soloTileID_;
    std::optional<CompareClock::Ticket> soloTimer_;
    std::optional<Run> run_;
    // The run's settle wait, start and entry timers, and its clock.
    std::vector<CompareClock::Ticket> runTimers_;
    std::optional<CompareClock::Ticket> tickTimer_;
    // Clips of the run that enter later than `startLead` and still sleep.
    int delayedEntries_ = 0;
    double tileSize_ = 0;
    bool canEnlargeTiles_ = false;
    std::size_t preparing_ = 0;
    bool prepared_ = false;
    bool tornDown_ = false;
};

} // namespace trellmoor
