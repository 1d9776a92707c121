/*
 * Turns key events in the application's windows into calls on the screen that owns the key's
 * window. Each shown view holds an object that adds it to one shared list and takes it out again;
 * the first entry installs the application event filter and the last removes it. The filter finds
 * the window's newest entry, hands the key and a snapshot of the screen's state to a decision
 * function without side effects, then stores "K held" and runs the decided action. That flag and
 * the count of editing fields are shared by all windows.
 */
#include "app/player/TransportKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUuid>
#include <QWindow>

#include <algorithm>

namespace trellmoor {

namespace TransportKeyTable {

Qt::KeyboardModifiers mask(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

namespace {

// Leaves the key to others and "K held" as it was: an empty kHeld means no change, while false
// ends it.
Decision pass() {
    return {};
}

Decision consumed(Action action) {
    return {action, Consume::yes, 0, std::nullopt};
}

// Consumed with the action, or passed on when the screen has no such action.
Decision optional(bool present, Action action) {
    return present ? consumed(action) : pass();
}

} // namespace

// The order of the tests is the rule: undo and redo, then editing fields, releases, Ctrl
// shortcuts, the keys with their own composing rule, and last the plain transport keys. A plain
// key tested above the editing fields would take letters out of the text being typed.
Decision decide(const Key& key, const Context& context) {
    const Qt::KeyboardModifiers modifiers = mask(key.modifiers);
    const Qt::KeyboardModifiers withoutShift = modifiers & ~Qt::ShiftModifier;
    const bool ctrlOnly = modifiers == Qt::ControlModifier;

    // Ctrl+Z reaches the drawing undo even while the comment text is focused: the undo itself declines
    // while text is typed. A field that pauses the keys (the timecode field) keeps Ctrl+Z for its typing.
    if (key.press && key.key == Qt::Key_Z && !context.fieldPaused) {
        if (ctrlOnly && context.hasUndo)
            return {Action::undo, Consume::whenDone, 0, std::nullopt};
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && context.hasRedo)
            return {Action::redo, Consume::whenDone, 0, std::nullopt};
    }
    // When focus moves into a text field while K is down, K's release is caught here and never
    // reaches the release branch below, so "K held" has to end here too.
    if (context.fieldPaused || context.textEditing)
        return {Action::none, Consume::no, 0, false};
    if (!key.press) {
        // X11 repeats a held key as release and press pairs; only the real release ends "K held".
        if (key.key == Qt::Key_K && !key.autoRepeat)
            return {Action::none, Consume::no, 0, false};
        return pass();
    }
    // Shift is ignored for zoom because some layouts need it to type a plus: Key_Equal and
    // Key_Plus both zoom in, with or without it. Other Ctrl+Shift keys leave this switch and are
    // passed on by the later test of withoutShift.
    if (withoutShift == Qt::ControlModifier) {
        switch (key.key) {
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return optional(context.hasZoom, Action::zoomIn);
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return optional(context.hasZoom, Action::zoomOut);
        default:
            break;
        }
    }
    if (ctrlOnly) {
        switch (key.key) {
        case Qt::Key_C:
            return consumed(Action::copyTimecode);
        case Qt::Key_V:
            return consumed(Action::pasteTimecode);
        case Qt::Key_0:
            return optional(context.hasZoom, Action::zoomFit);
        case Qt::Key_1:
            return optional(context.hasZoom, Action::zoomActualPixels);
        case Qt::Key_F:
            if (!context.hasFullScreen)
                return pass();
            // A held Ctrl+F stays consumed but acts on the first press only; otherwise each repeat
            // would call the action again.
            return consumed(key.autoRepeat ? Action::none : Action::fullScreen);
        default:
            return pass();
        }
    }
    // Only bare keys and Shift go further, so Alt+Left or Meta+L stays with the rest of the
    // application.
    if (withoutShift != Qt::KeyboardModifiers())
        return pass();

    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    switch (key.key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (context.composing)
            return pass();
        // Repeats count here, so a held arrow keeps stepping. Shift+Left gives -1 * 10 = -10
        // frames, Right alone 1 * 1 = 1.
        return {Action::step, Consume::yes, (key.key == Qt::Key_Left ? -1 : 1) * (shift ? 10 : 1),
                std::nullopt};
    case Qt::Key_Home:
        return context.composing ? pass() : consumed(Action::jumpToStart);
    case Qt::Key_End:
        return context.composing ? pass() : consumed(Action::jumpToEnd);
    case Qt::Key_Escape:
        // Tested before composing, so a screen with an escape action gets the key even while a
        // comment is composed, provided no text field is editing. Without such an action the key
        // is passed on further down.
        if (context.hasEscape)
            return consumed(Action::escape);
        break;
    default:
        break;
    }
    if (context.composing)
        return pass();
    switch (key.key) {
    case Qt::Key_Space:
        return consumed(key.autoRepeat ? Action::none : Action::togglePlay);
    case Qt::Key_J:
        return consumed(key.autoRepeat ? Action::none : Action::shuttleBackward);
    case Qt::Key_K:
        // Repeats of K still report it as held, while the stop itself runs on the first press
        // only.
        return {key.autoRepeat ? Action::none : Action::shuttleStop, Consume::yes, 0, true};
    case Qt::Key_L:
        return consumed(key.autoRepeat ? Action::none : Action::shuttleForward);
    default:
        return pass();
    }
}

} // namespace TransportKeyTable

TransportKeys& TransportKeys::shared() {
    // Parented to nothing and never deleted: it outlives every window that registers.
    static TransportKeys* keys = new TransportKeys();
    return *keys;
}

// List order decides who gets the keys: a known id is updated where it stands, and a new one goes
// to the back as the newest. Without an application object the filter can't be installed yet, and
// a later call does it.
void TransportKeys::registerWindow(const std::string& id, QWidget* window, TransportActions actions) {
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [&](const Registration& registration) { return registration.id == id; });
    if (it != registrations_.end()) {
        it->window = window;
        it->actions = std::move(actions);
    } else {
        registrations_.push_back({id, window, std::move(actions)});
    }
    if (!installed_ && qApp) {
        qApp->installEventFilter(this);
        installed_ = true;
    }
}

void TransportKeys::unregister(const std::string& id) {
    std::erase_if(registrations_, [&](const Registration& registration) { return registration.id == id; });
    // The screen that took the K press may be the one leaving, and the release may then find no
    // registration. A flag left set would make the next J or L slow.
    kHeld_ = false;
    if (registrations_.empty() && installed_) {
        if (qApp)
            qApp->removeEventFilter(this);
        installed_ = false;
    }
}

// Searches from the back so that the newest of several screens in one window wins. An entry whose
// widget is gone, or whose window has no native handle yet, can't match. The result points into
// the list, so it holds only until a registration is added or removed.
const TransportActions* TransportKeys::actionsFor(const QWindow* window) const {
    if (!window)
        window = QGuiApplication::focusWindow();
    if (!window)
        return nullptr;
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
        QWidget* widget = it->window.data();
        if (widget && widget->window()->windowHandle() == window)
            return &it->actions;
    }
    return nullptr;
}

// A read-only field doesn't count as editing, so the transport keys still work while it has the
// focus. Focus in another window doesn't count either.
bool TransportKeys::isTextEditing(const QWindow* window) {
    if (!window)
        window = QGuiApplication::focusWindow();
    QWidget* focus = QApplication::focusWidget();
    if (!window || !focus || focus->window()->windowHandle() != window)
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        return !spin->isReadOnly();
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable();
    return false;
}

bool TransportKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // A key event reaches its window first, then the focus widget, then each parent that the widget
    // before it ignored it for; the filter sees every one of those deliveries. Deciding only where the
    // window receives it handles each key once.
    if (!watched->isWindowType())
        return false;
    auto* window = static_cast<QWindow*>(watched);
    const TransportActions* found = actionsFor(window);
    if (!found)
        return false;
    // A copy: an action may unregister the screen it belongs to.
    const TransportActions actions = *found;
    auto* keyEvent = static_cast<QKeyEvent*>(event);

    TransportKeyTable::Key key{type != QEvent::KeyRelease, keyEvent->key(),
                               TransportKeyTable::mask(keyEvent->modifiers()), keyEvent->isAutoRepeat()};
    TransportKeyTable::Context context;
    context.kHeld = kHeld_;
    context.fieldPaused = editingFields_ > 0;
    context.textEditing = isTextEditing(window);
    // An empty isComposing counts as not composing.
    context.composing = actions.isComposing && actions.isComposing();
    context.hasZoom = bool(actions.zoom);
    context.hasEscape = bool(actions.escape);
    context.hasFullScreen = bool(actions.fullScreen);
    context.hasUndo = bool(actions.undo);
    context.hasRedo = bool(actions.redo);
    const auto decision = TransportKeyTable::decide(key, context);

    if (type == QEvent::ShortcutOverride) {
        // A menu shortcut on the same key would fire before the key press arrives: claiming the key
        // here makes it arrive as a press, which then runs the action below.
        if (decision.consume == TransportKeyTable::Consume::no)
            return false;
        // An undo or redo is claimed here as well, before it is known whether there is a step to
        // take back; the answer comes with the key press. Nothing has run and "K held" is
        // unchanged so far.
        event->accept();
        return true;
    }
    // Stored before the action runs, because run() passes kHeld_ on as the slow flag. With K down,
    // the flag is true; a J press leaves it alone and shuttles backward slowly.
    if (decision.kHeld)
        kHeld_ = *decision.kHeld;
    const bool done = run(decision, actions);
    switch (decision.consume) {
    case TransportKeyTable::Consume::yes:
        return true;
    case TransportKeyTable::Consume::whenDone:
        return done;
    case TransportKeyTable::Consume::no:
        return false;
    }
    return false;
}

bool TransportKeys::run(const TransportKeyTable::Decision& decision, const TransportActions& actions) {
    using TransportKeyTable::Action;
    // An empty action is skipped, and the key stays consumed as decided.
    auto call = [](const auto& action, auto&&... arguments) {
        if (action)
            action(std::forward<decltype(arguments)>(arguments)...);
    };
    switch (decision.action) {
    case Action::none:
        return true;
    case Action::undo:
        return actions.undo && actions.undo();
    case Action::redo:
        return actions.redo && actions.redo();
    case Action::zoomIn:
        call(actions.zoom, ZoomCommand::zoomIn);
        return true;
    case Action::zoomOut:
        call(actions.zoom, ZoomCommand::zoomOut);
        return true;
    case Action::zoomFit:
        call(actions.zoom, ZoomCommand::fit);
        return true;
    case Action::zoomActualPixels:
        call(actions.zoom, ZoomCommand::actualPixels);
        return true;
    case Action::copyTimecode:
        if (actions.timecode) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QString::fromStdString(actions.timecode().text()));
        }
        return true;
    case Action::pasteTimecode: {
        // Both are needed: timecode supplies the rate the text is parsed at, and seek takes the
        // result. Text that doesn't parse moves nothing, yet the key stays consumed.
        if (!actions.timecode || !actions.seek)
            return true;
        const QString text = QGuiApplication::clipboard()->text();
        if (text.isEmpty())
            return true;
        if (auto parsed = Timecode::parse(text.toStdString(), actions.timecode().rate()))
            actions.seek(*parsed);
        return true;
    }
    case Action::fullScreen:
        call(actions.fullScreen);
        return true;
    case Action::step:
        call(actions.step, decision.frames);
        return true;
    case Action::jumpToStart:
        call(actions.jump, false);
        return true;
    case Action::jumpToEnd:
        call(actions.jump, true);
        return true;
    case Action::escape:
        call(actions.escape);
        return true;
    case Action::togglePlay:
        call(actions.togglePlay);
        return true;
    case Action::shuttleBackward:
        call(actions.shuttle, ShuttleState::Direction::backward, kHeld_);
        return true;
    case Action::shuttleForward:
        call(actions.shuttle, ShuttleState::Direction::forward, kHeld_);
        return true;
    case Action::shuttleStop:
        call(actions.shuttleStop);
        return true;
    }
    return true;
}

void TransportKeys::changeEditingFields(int delta) {
    // The floor of 0 absorbs an unmatched decrement. At -1, the next field's +1 would only reach
    // 0, and the keys would not pause while it edits.
    editingFields_ = std::max(0, editingFields_ + delta);
    if (editingFields_ >= 1)
        kHeld_ = false;
}

// Calling update() here covers a view that is already visible, since no Show event would follow to
// register it. As a child of the view, this object is deleted with it, and the destructor then
// unregisters. The fresh id keeps two views in one window from replacing each other.
TransportKeysRegistration::TransportKeysRegistration(QWidget* view, TransportActions actions)
    : QObject(view), view_(view), actions_(std::move(actions)),
      id_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {
    if (view)
        view->installEventFilter(this);
    update();
}

TransportKeysRegistration::~TransportKeysRegistration() {
    if (registered_)
        TransportKeys::shared().unregister(id_);
}

// While the view is hidden the actions are only stored; the next show registers them.
void TransportKeysRegistration::setActions(TransportActions actions) {
    actions_ = std::move(actions);
    if (registered_)
        TransportKeys::shared().registerWindow(id_, view_ ? view_->window() : nullptr, actions_);
}

bool TransportKeysRegistration::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // A new parent can mean a new window, so update() registers again with the present one.
        // The event itself goes on to the view.
        if (watched == view_)
            update();
        break;
    default:
        break;
    }
    return false;
}

// Hiding drops the registration, so showing the view again adds it at the back and makes it the
// newest in its window.
void TransportKeysRegistration::update() {
    const bool shown = view_ && view_->isVisible();
    if (shown) {
        // Registering again with the same id keeps the registration's place among the window's.
        TransportKeys::shared().registerWindow(id_, view_->window(), actions_);
        registered_ = true;
    } else if (registered_) {
        TransportKeys::shared().unregister(id_);
        registered_ = false;
    }
}

void TransportKeysPause::set(bool editing) {
    // Counting each object once at most keeps the shared count in step, and lets the destructor's
    // set(false) do nothing for a field that wasn't editing.
    if (editing == counted_)
        return;
    counted_ = editing;
    TransportKeys::shared().changeEditingFields(editing ? 1 : -1);
}

} // namespace trellmoor
