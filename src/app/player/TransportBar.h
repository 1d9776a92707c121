#pragma once

// The row of controls under the player's picture: play or stop, the shuttle read-out, the scrubber, the
// timecode field, the zoom, guides and scopes menus, the still menu and the More menu, whose caption
// items and window actions are a plain list decided from the player's caption state. The bar keeps no
// state of its own: it reads the player on every change and calls it for every action.

#include "kit/text/Captions.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QSlider;
class QToolButton;

namespace trellmoor {

class PlayerController;
class TimecodeField;

namespace MoreMenu {

// What the menu is decided from.
struct State {
    bool hasAnySource = false;
    bool captionsLoaded = false;
    bool captionsShown = true;
    // The attached caption file.
    std::optional<std::filesystem::path> file;
    // The shown source: the caption file (by path) or an embedded one (by id).
    std::optional<std::filesystem::path> shownFile;
    std::optional<std::string> shownEmbeddedID;
    std::optional<std::string> shownTitle;
    bool missing = false;
    bool extracting = false;
    // Embedded sources: id and title, in stored order.
    std::vector<std::pair<std::string, std::string>> embedded;
    // The loaded track's summary.
    std::optional<std::string> summary;
    bool isFocused = false;
    bool hasToggleFocus = false;
    bool hasFullScreen = false;
};

struct Item {
    enum class Kind { toggle, action, divider, status };
    Kind kind = Kind::action;
    // "show", "add", "remove", "file", "embedded:<id>", "focus", "fullScreen"; empty for dividers and
    // the status line.
    std::string id;
    std::string title;
    bool checked = false;
    bool enabled = true;
    bool operator==(const Item&) const = default;
};

std::vector<Item> items(const State& state);
// The menu button's help text.
std::string help(const State& state);
// "42 cues, 00:00:01:05 to 00:00:28:20"; the count alone without a first or last time.
std::string summary(const CaptionTrack::Health& health, double rate);

inline constexpr const char* missingText = "The caption file is no longer where it was";
inline constexpr const char* extractingText = "Reading the captions out of the file";

} // namespace MoreMenu

class TransportBar : public QWidget {
    Q_OBJECT
public:
    TransportBar(PlayerController* controller, bool isFocused, std::function<void()> onToggleFocus,
                 std::function<void()> onFullScreen, QWidget* parent = nullptr);

    static constexpr const char* playHelp = "Play or stop  (space).  J K L shuttles";
    static constexpr const char* unavailableHelp = "Playback isn't available for this format";

    // The More menu's state now.
    MoreMenu::State moreState() const;
    QToolButton* playButton() const { return play_; }
    QLabel* shuttleLabel() const { return shuttle_; }
    QSlider* scrubber() const { return scrubber_; }
    TimecodeField* timecodeField() const { return timecode_; }
    QToolButton* zoomButton() const { return zoom_; }
    QToolButton* moreButton() const { return more_; }
    // Runs a More-menu item as choosing it does.
    void choose(const MoreMenu::Item& item);
    // The two rows of marks laid along the scrubber's bottom edge: findings (6 high) over comments (9
    // high), inset 8 from the slider's ends. A row without marks lets clicks through to the slider.
    void setScrubberMarks(QWidget* findings, QWidget* comments);
    // A row with marks takes clicks; call after its marks change.
    static void setTakesClicks(QWidget* row, bool takes);
    // Draws the bar's symbols (the window's symbol set); without it the style's icons stand in and
    // every menu keeps its name.
    void setIconProvider(std::function<QIcon(const std::string& symbol)> provider);
    // The guides, scopes and still menus show their names beside their symbols; a bar too narrow for
    // them shows the symbols alone.
    bool labelsShown() const { return labelsShown_; }
    QToolButton* stillButton() const { return still_; }

    static constexpr const char* stillSymbol = "camera";

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeMarks();
    void refresh();
    void refreshPosition();
    void fillMore();
    void fillZoom();
    void fitLabels();
    std::vector<QToolButton*> labelledButtons() const;

    QPointer<PlayerController> controller_;
    bool isFocused_ = false;
    std::function<void()> onToggleFocus_;
    std::function<void()> onFullScreen_;
    std::function<QIcon(const std::string&)> icons_;
    QToolButton* play_ = nullptr;
    QLabel* shuttle_ = nullptr;
    QSlider* scrubber_ = nullptr;
    TimecodeField* timecode_ = nullptr;
    QToolButton* zoom_ = nullptr;
    QToolButton* still_ = nullptr;
    QToolButton* more_ = nullptr;
    bool settingScrubber_ = false;
    bool labelsShown_ = true;
    QPointer<QWidget> findingMarks_;
    QPointer<QWidget> commentMarks_;
};

} // namespace trellmoor
