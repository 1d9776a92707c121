#pragma once

// The bar under the compare grid: the controls that act on every clip at once. Play or stop, the shuttle
// read-out, the shared position, the shared timecode, aligning starts or ends, jump to the end, clearing
// every per-clip offset, the tile size and the guides. It keeps no state: it reads the compare model on
// every change and calls it for every action.

#include "app/playback/CompareController.h"
#include "kit/profiles/PlatformZones.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QSlider;
class QToolButton;

namespace trellmoor {

class ChecklistButton;
class TimecodeField;

namespace CompareTransportRules {

inline constexpr const char* playHelp = "Play all, or stop  (space).  J K L shuttles";
inline constexpr const char* alignStartsHelp = "Every clip sits at the same timecode";
inline constexpr const char* alignEndsHelp = "Every clip sits the same distance from its last frame";
inline constexpr const char* jumpHelp = "Jump every clip to its last frame";
inline constexpr const char* clearHelp = "Clear every per-clip offset";
inline constexpr const char* tileSizeHelp = "Tile size  (Ctrl-plus, Ctrl-minus, Ctrl-0 to fit)";

// The family the guides offer platform zones for: 9:16 when any clip is 9:16, else the first clip's;
// 16:9 without clips.
AspectFamily dominantAspect(const std::vector<CompareController::Tile>& tiles);
// "Align starts", "Align ends".
const char* alignmentLabel(SyncAlignment alignment);

} // namespace CompareTransportRules

class CompareTransport : public QWidget {
    Q_OBJECT
public:
    explicit CompareTransport(CompareController* controller, QWidget* parent = nullptr);

    QToolButton* playButton() const { return play_; }
    QLabel* shuttleLabel() const { return shuttle_; }
    QSlider* positionSlider() const { return position_; }
    TimecodeField* timecodeField() const { return timecode_; }
    QWidget* alignmentPicker() const { return alignment_; }
    QAbstractButton* alignmentButton(SyncAlignment alignment) const;
    QToolButton* jumpButton() const { return jump_; }
    QToolButton* clearButton() const { return clear_; }
    QWidget* tileSizeControl() const { return tileSize_; }
    QSlider* tileSizeSlider() const { return tileSlider_; }
    ChecklistButton* guidesButton() const { return guides_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshPosition();
    void refreshGuides();

    QPointer<CompareController> controller_;
    bool setting_ = false;
    QToolButton* play_ = nullptr;
    QLabel* shuttle_ = nullptr;
    QSlider* position_ = nullptr;
    TimecodeField* timecode_ = nullptr;
    QWidget* alignment_ = nullptr;
    QAbstractButton* alignStarts_ = nullptr;
    QAbstractButton* alignEnds_ = nullptr;
    QToolButton* jump_ = nullptr;
    QToolButton* clear_ = nullptr;
    QWidget* tileSize_ = nullptr;
    QSlider* tileSlider_ = nullptr;
    ChecklistButton* guides_ = nullptr;
};

} // namespace trellmoor
