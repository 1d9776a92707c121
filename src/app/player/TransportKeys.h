#pragma once

// The keyboard transport of every screen with a playable picture: J K L shuttle, space, the arrows,
// Home and End, Ctrl shortcuts for zoom, timecode copy and paste, drawing undo and redo and the
// full-screen picture, and Escape. One application event filter sees every key; each screen registers
// its window with the actions of its own model while it is shown, and each key goes to the newest
// registration of the key's window. Text editing always wins: while a text field edits, the keys pass
// on to it. Main thread only.

#include "app/playback/ShuttleState.h"
#include "app/playback/ZoomState.h"
#include "kit/base/Timecode.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWindow;

namespace trellmoor {

// What a screen does for the keys. An optional action left empty lets its keys pass on unhandled.
struct TransportActions {
    // A comment is being composed: the plain transport keys pass on.
    std::function<bool()> isComposing = [] { return false; };
    std::function<Timecode()> timecode;
    std::function<void()> togglePlay;
    std::function<void(ShuttleState::Direction direction, bool slow)> shuttle;
    std::function<void()> shuttleStop;
    // Frames to move, negative backwards.
    std::function<void(std::int64_t frames)> step;
    // false: the first frame; true: the last.
    std::function<void(bool toEnd)> jump;
    std::function<void(const Timecode& timecode)> seek;
    // Optional:
    std::function<void(ZoomCommand command)> zoom;
    std::function<void()> escape;
    std::function<void()> fullScreen;
    // Answer whether a drawing step was undone or redone; when not, the key passes on.
    std::function<bool()> undo;
    std::function<bool()> redo;
};

// The key table as a pure decision.
namespace TransportKeyTable {

struct Key {
    // A shortcut override is decided as the press it announces.
    bool press = true;
    int key = 0; // Qt::Key
    // Already masked (see mask()).
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
};

struct Context {
    bool kHeld = false;
    // A field that pauses the keys (the timecode field) edits.
    bool fieldPaused = false;
    // The focus of the key's window is a text field that edits.
    bool textEditing = false;
    bool composing = false;
    bool hasZoom = false;
    bool hasEscape = false;
    bool hasFullScreen = false;
    bool hasUndo = false;
    bool hasRedo = false;
};

enum class Action {
    none,
    undo,
    redo,
    zoomIn,
    zoomOut,
    zoomFit,
    zoomActualPixels,
    copyTimecode,
    pasteTimecode,
    fullScreen,
    step,
    jumpToStart,
    jumpToEnd,
    escape,
    togglePlay,
    shuttleBackward,
    shuttleForward,
    shuttleStop,
};

enum class Consume {
    no,
    yes,
    // Consumed when the action answers true (undo and redo).
    whenDone,
};

struct Decision {
    Action action = Action::none;
    Consume consume = Consume::no;
    // Frames for Action::step.
    std::int64_t frames = 0;
    // The new state of "K held", when the key changes it.
    std::optional<bool> kHeld;

    bool operator==(const Decision&) const = default;
};

// Shift, Ctrl, Alt and Meta only: the keypad and group-switch flags never change a key's meaning (and
// Caps Lock is no modifier in Qt).
Qt::KeyboardModifiers mask(Qt::KeyboardModifiers modifiers);

Decision decide(const Key& key, const Context& context);

} // namespace TransportKeyTable

class TransportKeys : public QObject {
    Q_OBJECT
public:
    // Created on first use.
    static TransportKeys& shared();

    // Adds a registration, or replaces the window and actions of the one with this id in place (it
    // keeps its place in the list). `window` may be null until the screen knows its window.
    void registerWindow(const std::string& id, QWidget* window, TransportActions actions);
    // Removes the registration; "K held" ends.
    void unregister(const std::string& id);

    bool kHeld() const { return kHeld_; }
    int editingFields() const { return editingFields_; }
    // Whether the application event filter is installed (only while something is registered).
    bool isInstalled() const { return installed_; }

    // The registration that receives keys typed into `window`, newest first; nothing without one.
    const TransportActions* actionsFor(const QWindow* window) const;
    // The focus widget of `window` (the focus window when null) is a text field that edits.
    static bool isTextEditing(const QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TransportKeysPause;
    TransportKeys() = default;
    void changeEditingFields(int delta);
    // Runs the decided action; answers what undo or redo answered, else true.
    bool run(const TransportKeyTable::Decision& decision, const TransportActions& actions);

    struct Registration {
        std::string id;
        QPointer<QWidget> window;
        TransportActions actions;
    };
    std::vector<Registration> registrations_;
    bool installed_ = false;
    bool kHeld_ = false;
    int editingFields_ = 0;
};

// How a view takes part: while the view is shown, its window's keys go to `actions`; when it is hidden
// or destroyed the registration goes, and when it moves to another window the registration follows.
class TransportKeysRegistration : public QObject {
    Q_OBJECT
public:
    TransportKeysRegistration(QWidget* view, TransportActions actions);
    ~TransportKeysRegistration() override;

    const std::string& id() const { return id_; }
    // Replaces the actions (registered at once when the view is shown).
    void setActions(TransportActions actions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> view_;
    TransportActions actions_;
    const std::string id_;
    bool registered_ = false;
};

// Held by a view with an editable field that pauses the keys while it edits (the timecode field).
class TransportKeysPause {
public:
    TransportKeysPause() = default;
    ~TransportKeysPause() { set(false); }
    TransportKeysPause(const TransportKeysPause&) = delete;
    TransportKeysPause& operator=(const TransportKeysPause&) = delete;

    // Counts this field as editing, or no longer; repeating a value does nothing.
    void set(bool editing);
    bool counted() const { return counted_; }

private:
    bool counted_ = false;
};

} // namespace trellmoor
