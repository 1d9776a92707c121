#pragma once

// One clip of the compare grid: its picture (the live player, its newest still or a loading indicator)
// with the shared guides, dimmed with a countdown while the clip waits for its start in a run; per-clip
// controls (play alone, scrub, back in step) while the pointer is over the picture or the clip plays
// alone; and under the picture its sign-off mark, its name and its own timecode. Every action calls the
// compare model; the tile keeps only whether the pointer is over it and how far its two fades have come:
// the strip fades in and out over 0.12 s, the dimming of a waiting clip over 0.15 s, both easing out.

#include "app/playback/CompareController.h"
#include "kit/base/Timecode.h"

#include <QPointer>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string>

class QGraphicsOpacityEffect;
class QSlider;
class QToolButton;

namespace trellmoor {

class MiddleElidedLabel;
class PlaybackBackend;
class TimecodeField;

namespace CompareTileRules {

inline constexpr const char* soloHelp = "Play this clip alone, with sound";
inline constexpr const char* stopHelp = "Stop";
inline constexpr const char* realignHelp = "Bring this clip back in step with the others";
inline constexpr const char* approvedHelp = "Approved";
inline constexpr const char* needsRevisionsHelp = "Needs revisions";

// "m:ss" of the waiting time rounded up to whole seconds (65 s give "1:05").
std::string countdown(double seconds);
// The clip waits for its start: more than half a step of the shared timeline is left.
bool isWaiting(double timeUntilStart, double stepInterval);
// The clip stands off the others by more than half a millisecond.
bool isOffStep(double offset);
// Width ÷ height, 16:9 without a height.
double aspect(const VideoSummary& video);
// The timecode under the picture of the frame on show at `clipTime`: the frame the time falls in, not
// the nearest one (at 25 fps 0.63 s shows frame 15, not 16).
Timecode shownTimecode(double clipTime, const VideoSummary& video);

} // namespace CompareTileRules

class CompareTile : public QWidget {
    Q_OBJECT
public:
    // The band under the picture that holds the name row, and the gap above the row.
    static constexpr int labelHeight = 25;
    static constexpr int rowGap = 5;

    CompareTile(CompareController* controller, const QUuid& tile, QWidget* parent = nullptr);

    const QUuid& tileID() const { return id_; }
    // The shown tile as the model has it now; nothing once the model has let it go.
    std::optional<CompareController::Tile> tile() const;

    bool isHovering() const { return hovering_; }
    bool isSolo() const;
    bool isOffStep() const;
    // The waiting time's text while the clip waits for its start, else nothing.
    std::optional<std::string> countdown() const;

    // How far the strip has faded in (0 hidden, 1 fully there) and how far the dimming of a waiting
    // clip has come (0 none, 1 full); both move at once while animations are off.
    double controlsOpacity() const;
    double dimming() const { return dimming_; }
    // Neither fade is running.
    bool isSettled() const;

    // Parts, for the screen's tests.
    QWidget* picture() const { return picture_; }
    QWidget* controls() const { return controls_; }
    QToolButton* soloButton() const { return solo_; }
    QSlider* scrubber() const { return scrubber_; }
    QToolButton* realignButton() const { return realign_; }
    QWidget* signOffMark() const { return mark_; }
    MiddleElidedLabel* nameLabel() const { return name_; }
    TimecodeField* timecodeField() const { return timecode_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CompareTilePicture;
    void setHovering(bool hovering);
    void refresh();
    void refreshPosition();
    // The timecode names the frame the picture shows.
    void refreshTimecode();
    void refreshPlayer();
    void placeParts();
    void showControls(bool shown);
    void setWaiting(bool waiting);
    // Fades run only once the tile stands on screen; before that each state is taken at once.
    bool animates() const;

    QPointer<CompareController> controller_;
    QUuid id_;
    bool hovering_ = false;
    bool settingScrubber_ = false;
    QPointer<PlaybackBackend> player_;
    QWidget* picture_ = nullptr;
    QWidget* controls_ = nullptr;
    QToolButton* solo_ = nullptr;
    QSlider* scrubber_ = nullptr;
    QToolButton* realign_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QWidget* mark_ = nullptr;
    MiddleElidedLabel* name_ = nullptr;
    TimecodeField* timecode_ = nullptr;

    QGraphicsOpacityEffect* controlsOpacity_ = nullptr;
    bool controlsShown_ = false;
    QVariantAnimation controlsFade_;
    bool waiting_ = false;
    double dimming_ = 0;
    // The countdown last shown, kept for the dimming to fade out with.
    std::string shownCountdown_;
    QVariantAnimation dimFade_;
    bool built_ = false;
};

} // namespace trellmoor
