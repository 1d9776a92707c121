#pragma once

// The model of the player of one analysed file. It prepares the file for playback through the media
// framework, or falls back to stepping through decoded stills when the framework cannot play or place
// the file; it keeps the one position of the player, seeks exactly to frames, plays at the shuttle's
// rates and walks frames when a rate cannot be played. Every view paints `picture()`. Main thread only.
//
// The picture on show is one frame, `shownFrame()`, whichever brought it: the player, a still standing in
// for a frame the player has not shown yet, or the stills of frame-stepper mode. While the position moves
// faster than frames arrive (a walk backward decodes every frame from a key frame), frames come late and
// out of turn: a frame is shown only when it lies on the way from the frame on show to the position, or
// is the position's own, so a walk's pictures always go the walk's way, and a frame the walk has passed
// is dropped. The timecode names `shownFrame()`.

#include "app/model/BackgroundTasks.h"
#include "app/model/Seams.h"
#include "app/playback/FrameStepper.h"
#include "app/playback/Guides.h"
#include "app/playback/PlaybackBackend.h"
#include "app/playback/ScopesFeed.h"
#include "app/playback/ShuttleEngine.h"
#include "app/playback/StillExport.h"
#include "app/playback/ZoomState.h"
#include "kit/base/Timecode.h"
#include "kit/profiles/Report.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace trellmoor {

class ClipPlayback;
class PlayerCaptions;
class PlayerFindings;
class PlayerReview;
class ReviewRecords;

class PlayerController : public PlayerHandle {
    Q_OBJECT
public:
    // Where the controller gets its media framework and its ffmpeg stills; tests put fakes here.
    struct Services {
        std::function<std::unique_ptr<PlaybackBackend>()> makeBackend;
        FrameStepper::Source stills;
        // The scopes' frames of a file shown through stills.
        ScopesFeed::FileFrames scopeFrames;
        // Asks where a still goes (a PNG file, beside the media file, with the proposed name); nothing
        // when the user cancels. Without it `exportStill` does nothing.
        std::function<std::optional<std::filesystem::path>(const SaveRequest& request)> chooseStillFile;
        // Asks for a caption file to check against the picture; nothing when the user cancels. Without it
        // `presentCaptionsPanel` does nothing.
        std::function<std::optional<std::filesystem::path>(const OpenRequest& request)> chooseCaptionsFile;
        // The window's review records; the player makes its own when none is given.
        std::shared_ptr<ReviewRecords> records;
        // The Qt Multimedia player, stills decoded in this process and ffmpeg's scope frames; no still
        // or caption dialog until the window gives them (`setStillFileChooser`, `setCaptionsFileChooser`).
        static Services real();
    };

    // How often the position follows a playing player.
    static constexpr int positionIntervalMs = 16;

    // Builds the model and starts preparing the file; returns before the file is prepared.
    PlayerController(std::filesystem::path url, VideoSummary video, std::optional<FileReport> report,
                     Services services = Services::real(), QObject* parent = nullptr);
    // Safe at any moment: a still extraction still running is killed and its thread ended.
    ~PlayerController() override;

    // What the window model uses to make the player of the selected file.
    // Players share `records` (the window model's) when given.
    static PlayerFactory factory(std::shared_ptr<ReviewRecords> records = {});

    std::filesystem::path url() const override { return url_; }
    const VideoSummary& video() const { return video_; }
    const std::optional<FileReport>& report() const { return report_; }
    // The same file scored again: the player keeps its position and shuttle.
    void setReport(const FileReport& report) override;
    // Reads a caption file in the background and shows it over the picture (see PlayerCaptions::load).
    void loadCaptions(const std::filesystem::path& file) override;
    // Asks for a caption file, offering the caption types first in the folder of the file on screen, and
    // loads the chosen one; a cancelled dialog does nothing.
    void presentCaptionsPanel();
    // The open dialog the caption choice asks; the window that shows the player gives its own.
    void
    setCaptionsFileChooser(std::function<std::optional<std::filesystem::path>(const OpenRequest&)> chooser) {
        services_.chooseCaptionsFile = std::move(chooser);
    }
    // The dialog request of a caption file for this media file.
    OpenRequest captionsRequest() const;

    // The file's review record, the note being composed and the sign-off.
    PlayerReview& review() { return *review_; }
    const PlayerReview& review() const { return *review_; }
    // The captions on show.
    PlayerCaptions& captions() { return *captions_; }
    const PlayerCaptions& captions() const { return *captions_; }
    // The timed findings and the selected one.
    PlayerFindings& findings() { return *findings_; }
    const PlayerFindings& findings() const { return *findings_; }

    // The media framework plays the file (false while preparing, in frame-stepper mode and after
    // tear-down).
    bool hasPlayer() const;
    // The framework cannot play or place this file: positions are shown as decoded stills.
    bool usesFrameStepper() const { return usesFrameStepper_; }
    // How long the sound plays before the picture's first frame, for a file shown as stills because its
    // picture starts well after its sound (its frames then stand on the sound's timeline); 0 otherwise,
    // and until the first still says so.
    double soundLead() const { return soundLead_; }
    // The newest still of frame-stepper mode.
    const QImage& fallbackImage() const { return fallbackImage_; }
    // What every surface paints: the still in frame-stepper mode; otherwise the player's frame, or
    // the decoded still of a frame the player has not shown yet.
    QImage picture() const;
    // The frame `picture()` shows; nothing before the first picture.
    std::optional<std::int64_t> shownFrame() const { return shownFrame_; }
    // The timecode the transport shows and copies: the frame on screen, which trails the position while
    // a frame is on its way; the position's own frame before the first picture.
    Timecode shownTimecode() const;

    double currentSeconds() const { return currentSeconds_; }
    // The video's frame rate, or 25 when the file has none.
    double frameRate() const;
    // The frame at `currentSeconds`, rounded half away from zero.
    std::int64_t currentFrame() const;
    // The last frame of the file; 0 for a file without duration.
    std::int64_t lastFrameIndex() const;

    ShuttleEngine& shuttle() { return *shuttle_; }

    // Play at normal speed from stop, stop from any shuttle motion.
    void togglePlay();
    // Moves to `frame`, clamped to the file: a running player keeps running from there.
    void seek(std::int64_t frame);

    // Stops everything that runs for this file; the fields keep their last values.
    void tearDown() override;
    ReviewSide* reviewSide() override;
    std::optional<NoteDraft> draft() const override;
    void restoreDraft(const NoteDraft& draft) override;
    // Still exports run there from now on, and end their work after this player is gone.
    void setExportRunner(ExportRunner* runner) override { exportRunner_ = runner; }

    // The guide switches, read from the settings when the model is made; every assignment stores them.
    const GuideOptions& guideOptions() const { return guideOptions_; }
    void setGuideOptions(const GuideOptions& options);

    // The scope switches, read from the settings when the model is made. Every assignment stores them,
    // then starts the live scopes when any is on and stops them (emptying the pictures) when none is.
    const ScopeOptions& scopeOptions() const { return scopeOptions_; }
    void setScopeOptions(const ScopeOptions& options);
    // The newest scope pictures.
    const ScopeImages& scopeImages() const { return scopesFeed_->images(); }
    ScopesFeed& scopesFeed() { return *scopesFeed_; }

    // The zoom and pan of the picture, shared by every pane that shows this player.
    const ZoomState& zoom() const { return zoom_; }
    // The picture is shown at actual pixels or larger: it is painted without smoothing.
    bool showsActualPixels() const { return zoom_.showsActualPixels(video_.width); }
    // The double-click on a picture point: to actual pixels there, or back to fit.
    void toggleZoom(NormalizedPoint point);
    // A pan drag: the pan it started from plus its translation, clamped.
    void pan(ZoomState::Size translation, ZoomState::Size start);
    // A keyboard or menu zoom command.
    void applyZoom(ZoomCommand command);
    // A zoom menu stop: the scale within 1 … 32, the pan clamped.
    void setZoomScale(double scale);
    // The pane's viewport size.
    void setContainerSize(ZoomState::Size size);

    // The one-line message of the last still export (and of other actions beside the controls).
    const std::optional<std::string>& exportMessage() const { return exportMessage_; }
    void setExportMessage(std::optional<std::string> message);

    using ExportError = StillExportError;
    // What a composed still burns in besides the guides, read when the export starts: the review
    // (whose notes within one frame count), the strokes of the note being written and the captions on
    // screen. Whoever owns them sets the provider; without one there are none.
    struct StillMarks {
        std::optional<FileReview> review;
        std::vector<AnnotationStroke> draftStrokes;
        std::vector<CaptionCue> activeCues;
    };
    void setStillMarks(std::function<StillMarks()> provider) { stillMarks_ = std::move(provider); }
    // Asks for a destination with the proposed name, then exports there.
    void exportStill(bool withGuides);
    // The save dialog the still export asks; the window that shows the player gives its own.
    void
    setStillFileChooser(std::function<std::optional<std::filesystem::path>(const SaveRequest&)> chooser) {
        services_.chooseStillFile = std::move(chooser);
    }
    // The dialog request of a still of the frame on show.
    SaveRequest stillRequest() const;
    // Exports the frame at the position into `destination`: clean, or with the guides that are on, the
    // drawings of the frame and the captions on screen. Returns at once. With an export runner the work
    // runs there and goes on after this player is gone; its result reaches the window's status line and,
    // while this player lives, `exportMessage`. Without one it runs on a thread of this player, which
    // destroying the player stops (no file and no ffmpeg are left behind).
    void exportStill(bool withGuides, const std::filesystem::path& destination);

signals:
    void reportChanged();
    void hasPlayerChanged();
    void usesFrameStepperChanged();
    void soundLeadChanged();
    void fallbackImageChanged();
    void currentSecondsChanged();
    // `picture()` has changed.
    void pictureChanged();
    void guideOptionsChanged();
    void scopeOptionsChanged();
    void scopeImagesChanged();
    void exportMessageChanged();
    void zoomChanged();

private:
    bool run(double rate);
    bool walk(std::int64_t frames);
    void loadFallbackFrame();
    void onPrepared(bool playable);
    void onPlayerFailed();
    void onStoppedByItself();
    void onSeekSettled();
    void onStill(std::uint64_t id, const QImage& image);
    // Whether the player's own picture is `frame`.
    bool playerShows(std::int64_t frame) const;
    // Asks for the decoded still of `frame`, to stand in for the player's picture until the player shows
    // that frame.
    void showStill(std::int64_t frame);
    // Shows `image` of `frame` when it lies on the way to the position; the player's own picture of a
    // frame is preferred to a still of it.
    void offer(std::int64_t frame, const QImage& image, bool fromPlayer);
    bool onTheWay(std::int64_t frame, bool fromPlayer) const;
    void enterFrameStepper();
    void setCurrentSeconds(double seconds);
    void setUsesFrameStepper(bool on);
    // Takes the position from the frame the player shows.
    void followPlayer();
    // Forgets the still asked for to stand in; the picture on show stays until another replaces it.
    void dropCorrection();
    double secondsOf(std::int64_t frame) const;
    // Where ffmpeg finds the picture shown at the position, for stills and scopes read from the file:
    // the start of the position's frame, moved to where the picture starts in the file (as the player
    // or the stills tell it); none before a picture that starts well after its sound, where the screen
    // is black.
    std::optional<double> fileSeconds() const;
    std::int64_t clampFrame(std::int64_t frame) const;

    const std::filesystem::path url_;
    const VideoSummary video_;
    std::optional<FileReport> report_;
    Services services_;
    // The file through the media framework or as stills.
    std::unique_ptr<ClipPlayback> playback_;
    bool usesFrameStepper_ = false;
    double soundLead_ = 0;
    bool tornDown_ = false;
    QImage fallbackImage_;
    // The frame the newest still of frame-stepper mode was asked for.
    std::int64_t fallbackFrame_ = 0;
    // The picture on show and its frame, and whether the player brought it.
    QImage shownImage_;
    std::optional<std::int64_t> shownFrame_;
    bool shownFromPlayer_ = false;
    // The player stopped at its end: its last pictures, converted behind it, move the position with them.
    bool ranIntoEnd_ = false;
    double currentSeconds_ = 0;
    ShuttleEngine* shuttle_ = nullptr;
    QTimer* positionTimer_ = nullptr;
    // The newest still of frame-stepper mode, and whether it is still awaited.
    std::uint64_t fallbackRequest_ = 0;
    bool fallbackInFlight_ = false;
    // A paused seek whose frame is still to be checked.
    std::optional<std::int64_t> seekCheck_;
    // The decoded still asked for to stand in for a frame the player has not shown (yet).
    std::optional<std::int64_t> correctionFrame_;
    std::uint64_t correctionRequest_ = 0;

    GuideOptions guideOptions_;
    ZoomState zoom_;
    ScopeOptions scopeOptions_;
    ScopesFeed* scopesFeed_ = nullptr;
    // Frames the player has put on show, for the scopes to tell a new one.
    std::uint64_t shownFrames_ = 0;
    std::optional<std::string> exportMessage_;
    std::function<StillMarks()> stillMarks_;
    ExportRunner* exportRunner_ = nullptr;
    // The review side first: the captions store their choice in its record.
    std::unique_ptr<PlayerReview> review_;
    std::unique_ptr<PlayerCaptions> captions_;
    std::unique_ptr<PlayerFindings> findings_;
    // Still exports run here: destroying the controller stops them (their ffmpeg is killed) and joins
    // their threads; results come back through the mailbox, closed first thing in the destructor.
    std::shared_ptr<MainThreadMailbox> mailbox_;
    TaskThreads tasks_;
};

} // namespace trellmoor
