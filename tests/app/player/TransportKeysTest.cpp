/*
 * Runs the same table of key cases twice: once through TransportKeyTable::decide as a plain
 * function, and once as real key events sent to a shown window. In the window tests the registered
 * callbacks write words into a log, so a test sees which action ran and in what order, while the
 * focused widgets show which keys were let through. A menu entry with its own Ctrl+F shortcut
 * stands as a third possible receiver. TransportKeys::shared() is common to the tests, so
 * registrations made through the fixture are taken out again in its tear-down.
 */
#include "app/player/TransportKeys.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trellmoor {
namespace {

using TransportKeyTable::Action;
using TransportKeyTable::Consume;
using TransportKeyTable::Context;
using TransportKeyTable::Decision;
using TransportKeyTable::Key;

// ---- The table as a pure decision ----

struct TableCase {
    // Printed when a row fails in either table test, so it should tell the row from its
    // neighbours.
    const char* name;
    Key key;
    Context context;
    // Both tests read this: the first compares it as a whole, the second turns it into expected
    // log words, K state and focus delivery.
    Decision expected;
};

// Sets just the flags for optional actions. The flags for composing, text editing and a paused
// field keep their defaults, so a row that needs one of them sets it through with().
Context withAll() {
    Context context;
    context.hasZoom = context.hasEscape = context.hasFullScreen = context.hasUndo = context.hasRedo = true;
    return context;
}

// The parameter is a plain function pointer, so a row's lambda can't capture anything. The change
// comes after withAll(), which lets it take an action away as well as switch a state on.
Context with(void (*change)(Context&)) {
    Context context = withAll();
    change(context);
    return context;
}

// The braces fill Key by position: press flag, key code, modifiers, repeat flag. Reordering the
// struct's fields would change what these rows mean.
Key press(int key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
    return {true, key, modifiers, repeat};
}

// Releases carry no modifiers here; what a row can vary is the key and the repeat flag.
Key release(int key, bool repeat = false) {
    return {false, key, {}, repeat};
}

// Expected where the key is left to the focused widget or the menu, such as Ctrl+F on a screen
// without a full-screen action.
const Decision passOn{};
// An unset kHeld means the decision says nothing about K. The row for K passes true: playback
// stops and K counts as held from then on.
Decision consumed(Action action, std::optional<bool> kHeld = std::nullopt) {
    return {action, Consume::yes, 0, kHeld};
}
// The sign is the direction and the size is the frame count: the left arrow expects -1, Shift with
// the right arrow expects 10.
Decision step(std::int64_t frames) {
    return {Action::step, Consume::yes, frames, std::nullopt};
}
// The false at the end is not the same as an unset value: it ends a held K, while Consume::no
// still lets the key travel on. Both are needed when typing takes over, as with J in a text field.
const Decision clearsKAndPasses{Action::none, Consume::no, 0, false};

// Both table tests use these rows. A row with a new action therefore also needs its word in
// loggedFor and a callback that logs the same word in the window test.
std::vector<TableCase> tableCases() {
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // Some rules are easy to miss in the rows. A repeated press of J, space or Ctrl+F is consumed
    // with no action, so holding the key neither acts again nor leaks to the widget, while arrows
    // step on each repeat. Composing blocks L and the arrows but not Escape. Undo and redo are
    // consumed only when done, so their callback's answer decides where the key goes.
    return {
        {"J", press(Qt::Key_J), withAll(), consumed(Action::shuttleBackward)},
        {"Shift-J acts as J", press(Qt::Key_J, shift), withAll(), consumed(Action::shuttleBackward)},
        {"keypad flag ignored", press(Qt::Key_L, Qt::KeypadModifier), withAll(),
         consumed(Action::shuttleForward)},
        {"held J sends one press", press(Qt::Key_J, {}, true), withAll(), consumed(Action::none)},
        {"K", press(Qt::Key_K), withAll(), consumed(Action::shuttleStop, true)},
        {"held K stays held", press(Qt::Key_K, {}, true), withAll(), consumed(Action::none, true)},
        {"K up ends K held", release(Qt::Key_K), withAll(), clearsKAndPasses},
        {"repeated K release is ignored", release(Qt::Key_K, true), withAll(), passOn},
        {"other key up", release(Qt::Key_L), withAll(), passOn},
        {"space", press(Qt::Key_Space), withAll(), consumed(Action::togglePlay)},
        {"Shift-space", press(Qt::Key_Space, shift), withAll(), consumed(Action::togglePlay)},
        {"held space toggles once", press(Qt::Key_Space, {}, true), withAll(), consumed(Action::none)},
        {"left", press(Qt::Key_Left), withAll(), step(-1)},
        {"Shift-right", press(Qt::Key_Right, shift), withAll(), step(10)},
        {"held right keeps stepping", press(Qt::Key_Right, {}, true), withAll(), step(1)},
        {"Home", press(Qt::Key_Home), withAll(), consumed(Action::jumpToStart)},
        {"End", press(Qt::Key_End), withAll(), consumed(Action::jumpToEnd)},
        {"Escape", press(Qt::Key_Escape), withAll(), consumed(Action::escape)},
        {"Escape without action", press(Qt::Key_Escape), with([](Context& c) { c.hasEscape = false; }),
         passOn},
        {"Escape while composing", press(Qt::Key_Escape), with([](Context& c) { c.composing = true; }),
         consumed(Action::escape)},
        {"arrow while composing", press(Qt::Key_Left), with([](Context& c) { c.composing = true; }), passOn},
        {"L while composing", press(Qt::Key_L), with([](Context& c) { c.composing = true; }), passOn},
        {"Ctrl+Z", press(Qt::Key_Z, ctrl), withAll(), {Action::undo, Consume::whenDone, 0, std::nullopt}},
        {"Ctrl+Z in the comment text",
         press(Qt::Key_Z, ctrl),
         with([](Context& c) { c.textEditing = true; }),
         {Action::undo, Consume::whenDone, 0, std::nullopt}},
        {"Ctrl+Z in the timecode field", press(Qt::Key_Z, ctrl),
         with([](Context& c) { c.fieldPaused = true; }), clearsKAndPasses},
        {"Ctrl+Shift+Z",
         press(Qt::Key_Z, ctrl | shift),
         withAll(),
         {Action::redo, Consume::whenDone, 0, std::nullopt}},
        {"Ctrl+Z without undo", press(Qt::Key_Z, ctrl), with([](Context& c) { c.hasUndo = false; }), passOn},
        {"J in a text field", press(Qt::Key_J), with([](Context& c) { c.textEditing = true; }),
         clearsKAndPasses},
        {"Escape in a text field", press(Qt::Key_Escape), with([](Context& c) { c.textEditing = true; }),
         clearsKAndPasses},
        {"space while the timecode field edits", press(Qt::Key_Space),
         with([](Context& c) { c.fieldPaused = true; }), clearsKAndPasses},
        {"Ctrl+=", press(Qt::Key_Equal, ctrl), withAll(), consumed(Action::zoomIn)},
        {"Ctrl+Shift++", press(Qt::Key_Plus, ctrl | shift), withAll(), consumed(Action::zoomIn)},
        {"Ctrl+-", press(Qt::Key_Minus, ctrl), withAll(), consumed(Action::zoomOut)},
        {"Ctrl+0", press(Qt::Key_0, ctrl), withAll(), consumed(Action::zoomFit)},
        {"Ctrl+1", press(Qt::Key_1, ctrl), withAll(), consumed(Action::zoomActualPixels)},
        {"Ctrl+0 without zoom", press(Qt::Key_0, ctrl), with([](Context& c) { c.hasZoom = false; }), passOn},
        {"Ctrl+C", press(Qt::Key_C, ctrl), withAll(), consumed(Action::copyTimecode)},
        {"Ctrl+V", press(Qt::Key_V, ctrl), withAll(), consumed(Action::pasteTimecode)},
        {"Ctrl+F", press(Qt::Key_F, ctrl), withAll(), consumed(Action::fullScreen)},
        {"held Ctrl+F", press(Qt::Key_F, ctrl, true), withAll(), consumed(Action::none)},
        {"Ctrl+F without full screen", press(Qt::Key_F, ctrl),
         with([](Context& c) { c.hasFullScreen = false; }), passOn},
        {"Ctrl+J", press(Qt::Key_J, ctrl), withAll(), passOn},
        {"Ctrl+Shift+C", press(Qt::Key_C, ctrl | shift), withAll(), passOn},
        {"Alt+L", press(Qt::Key_L, Qt::AltModifier), withAll(), passOn},
        {"Meta+left", press(Qt::Key_Left, Qt::MetaModifier), withAll(), passOn},
        {"a letter without meaning", press(Qt::Key_Q), withAll(), passOn},
    };
}

// Needs no window and no registration, so a failure here points at the table itself and not at the
// delivery of events.
TEST(TransportKeyTable, DecidesEveryKeyOfTheTable) {
    for (const auto& test : tableCases())
        EXPECT_EQ(TransportKeyTable::decide(test.key, test.context), test.expected) << test.name;
}

// ---- The same table through real key events on an offscreen window ----

// A focusable widget that records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    // Key codes in order of arrival. While this widget has the focus, an empty list after a click
    // means the key was taken on its way.
    std::vector<int> pressed;
    // A plain QWidget starts with Qt::NoFocus; this makes it accept the focus by click and Tab as
    // the line edit beside it does.
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }

protected:
    // For a click with Shift or Control, QTest also sends a press of the modifier key itself.
    // Without the check these would appear in the list next to the key under test.
    void keyPressEvent(QKeyEvent* event) override {
        // The modifier keys themselves are of no interest here.
        if (event->key() != Qt::Key_Shift && event->key() != Qt::Key_Control)
            pressed.push_back(event->key());
        // An ignored key goes on to the parent widgets, as it would from a widget that has no use
        // for it.
        event->ignore();
    }
};

// Holds one window with the three places a key can end up: an action (log), the menu (also log,
// under its own words) and the focused widget. Comparing the whole log checks which receivers ran,
// how often and in what order.
class TransportKeysWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QMainWindow>();
        QMenu* menu = window->menuBar()->addMenu("View");
        menuFullScreen = menu->addAction("Full Screen Picture");
        // The same combination as the table's full-screen key, chosen so that a test can see which
        // of the two gets it.
        menuFullScreen->setShortcut(QKeySequence("Ctrl+F"));
        QObject::connect(menuFullScreen, &QAction::triggered, [this] { log.push_back("menu full screen"); });
        // The window takes ownership of the central widget and, through it, of the recorder and
        // the line edit. The raw pointers in the fixture are valid as long as the window lives.
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        recorder = new KeyRecorder;
        text = new QLineEdit;
        layout->addWidget(recorder);
        layout->addWidget(text);
        window->setCentralWidget(central);
        window->show();
        window->activateWindow();
        // Qt gives key events to the focused widget of the active window, so keys sent earlier
        // could get lost. If the wait fails, the fatal assertion keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        recorder->setFocus();
        // The clipboard belongs to the whole application, so a text left by an earlier test could
        // otherwise be pasted by Ctrl+V.
        QGuiApplication::clipboard()->clear();
    }
    // Runs while the window and the log still exist, which matters because the registered
    // callbacks hold a pointer to the fixture. An id may be listed twice or already be
    // unregistered by the test, so this relies on unregister accepting an id it doesn't know.
    void TearDown() override {
        for (const auto& id : ids)
            TransportKeys::shared().unregister(id);
    }

    // The callbacks copy the name into themselves and put it before each word, so two
    // registrations of one window can be told apart in the log. Zoom, escape, redo and isComposing
    // stay unset.
    TransportActions actions(const std::string& who) {
        TransportActions result;
        // Frame 100 at 25 frames a second is exactly four seconds, which is why Ctrl+C is expected
        // to copy 00:00:04:00.
        result.timecode = [] { return Timecode(100, 25); };
        result.togglePlay = [this, who] { log.push_back(who + " play"); };
        // The slow flag adds a word, so a shuttle started while K is held logs differently from a
        // plain one.
        result.shuttle = [this, who](ShuttleState::Direction direction, bool slow) {
            log.push_back(who + (direction == ShuttleState::Direction::forward ? " forward" : " backward") +
                          (slow ? " slow" : ""));
        };
        result.shuttleStop = [this, who] { log.push_back(who + " stop"); };
        result.step = [this, who](std::int64_t frames) {
            log.push_back(who + " step " + std::to_string(frames));
        };
        result.jump = [this, who](bool toEnd) { log.push_back(who + (toEnd ? " end" : " start")); };
        result.seek = [this, who](const Timecode& timecode) {
            log.push_back(who + " seek " + timecode.text());
        };
        result.fullScreen = [this, who] { log.push_back(who + " full screen"); };
        // Logs before it answers, so an undo that declines still leaves a trace. The answer is
        // read at call time, and a test can change undoAnswer after registering.
        result.undo = [this, who] {
            log.push_back(who + " undo");
            return undoAnswer;
        };
        return result;
    }
    // Notes the id for the tear-down. A test that registers directly on the shared object has to
    // see to the removal itself.
    void registerAs(const std::string& id, TransportActions actions) {
        ids.push_back(id);
        TransportKeys::shared().registerWindow(id, window.get(), std::move(actions));
    }

    // Keys go to the native window and not to a widget, so Qt picks the focused widget and handles
    // shortcuts as it does for a keyboard. The handle is null until the window has been created,
    // which show() in SetUp does.
    QWindow* handle() const { return window->windowHandle(); }
    // Sends no release, so the key stays down while other keys are clicked.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyPress(handle(), key, modifiers);
    }
    void releaseKey(Qt::Key key) { QTest::keyRelease(handle(), key); }
    void click(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(handle(), key, modifiers);
    }
    // Characters typed one by one through the window, as a keyboard would.
    void typeText(const std::string& characters) {
        for (char c : characters) {
            // Qt's codes for letters equal the capital's character code: 'j' becomes 'J', which is
            // Qt::Key_J. Without Shift the event still carries the small letter, so the field
            // receives "j".
            Qt::Key key = c == ' ' ? Qt::Key_Space : static_cast<Qt::Key>(QChar(c).toUpper().unicode());
            QTest::keyClick(handle(), key, Qt::NoModifier);
        }
    }
    // What X11 sends while a key is held: a release and a press, both marked as repeats.
    void autoRepeat(Qt::Key key, const QString& text) {
        // QTest::keyPress has no argument for the repeat flag, so these events use Qt's lower
        // entry point, whose last argument is that flag.
        qt_handleKeyEvent(handle(), QEvent::KeyRelease, key, Qt::NoModifier, text, true);
        qt_handleKeyEvent(handle(), QEvent::KeyPress, key, Qt::NoModifier, text, true);
    }

    std::unique_ptr<QMainWindow> window;
    QAction* menuFullScreen = nullptr;
    KeyRecorder* recorder = nullptr;
    QLineEdit* text = nullptr;
    std::vector<std::string> log;
    std::vector<std::string> ids;
    // What the undo callback reports: true for done, which consumes Ctrl+Z, false to let the key
    // go on to the focused widget.
    bool undoAnswer = true;
};

// The repeated K events in the middle must not count as a release, so the second L is still slow.
// The real release then ends the held state and the third L runs at normal speed.
TEST_F(TransportKeysWindowTest, KHeldWithLGivesSlowForwardThroughAutoRepeat) {
    registerAs("player", actions("player"));
    pressKey(Qt::Key_K);
    click(Qt::Key_L);
    autoRepeat(Qt::Key_K, "k");
    autoRepeat(Qt::Key_K, "k");
    click(Qt::Key_L);
    releaseKey(Qt::Key_K);
    click(Qt::Key_L);
    EXPECT_EQ(log, (std::vector<std::string>{"player stop", "player forward slow", "player forward slow",
                                             "player forward"}));
    // The repeats of K are consumed too, even though they add nothing to the log.
    EXPECT_TRUE(recorder->pressed.empty());
}

// Shift changes the arrow's step from 1 to 10 but makes no difference to J, so the last action is
// a plain backward.
TEST_F(TransportKeysWindowTest, ArrowsHomeEndSpaceAndJ) {
    registerAs("player", actions("player"));
    click(Qt::Key_Right);
    click(Qt::Key_Left, Qt::ShiftModifier);
    click(Qt::Key_End);
    click(Qt::Key_Home);
    click(Qt::Key_Space);
    click(Qt::Key_J, Qt::ShiftModifier);
    click(Qt::Key_Q);
    EXPECT_EQ(log, (std::vector<std::string>{"player step 1", "player step -10", "player end", "player start",
                                             "player play", "player backward"}));
    // Only the key without a meaning reached the focused widget.
    EXPECT_EQ(recorder->pressed, std::vector<int>{Qt::Key_Q});
}

TEST_F(TransportKeysWindowTest, CtrlFRunsTheScreensActionInsteadOfTheMenuShortcut) {
    registerAs("player", actions("player"));
    click(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(log, std::vector<std::string>{"player full screen"});

    // A screen without a full-screen action lets the menu have it.
    log.clear();
    auto withoutFullScreen = actions("compare");
    // An empty callback counts as a missing action. "compare" is registered later for the same
    // window, so it answers in place of "player", whose own full-screen action isn't asked.
    withoutFullScreen.fullScreen = nullptr;
    registerAs("compare", withoutFullScreen);
    click(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(log, std::vector<std::string>{"menu full screen"});
}

// The order of first registration decides who answers. The second space still goes to "focused",
// although "report" was registered again just before it.
TEST_F(TransportKeysWindowTest, TheLaterRegistrationOfAWindowWinsAndKeepsWinningAfterAnUpdate) {
    registerAs("report", actions("report"));
    registerAs("focused", actions("focused"));
    click(Qt::Key_Space);
    // Registering the earlier one again under its id keeps its place in the list.
    TransportKeys::shared().registerWindow("report", window.get(), actions("report again"));
    click(Qt::Key_Space);
    // With "focused" gone the keys fall back to the earlier entry, which now holds the replaced
    // callbacks and so logs "report again".
    TransportKeys::shared().unregister("focused");
    click(Qt::Key_Space);
    EXPECT_EQ(log, (std::vector<std::string>{"focused play", "focused play", "report again play"}));
}

// Three pastes are tried: an empty clipboard, a word, and a timecode. Just the last one seeks, but
// none of them reaches the recorder.
TEST_F(TransportKeysWindowTest, CtrlVSeeksOnlyToAPastedTimecodeAndIsAlwaysConsumed) {
    registerAs("player", actions("player"));
    click(Qt::Key_V, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText("hello");
    click(Qt::Key_V, Qt::ControlModifier);
    // The spaces in front and the line break behind are part of the test: they must not stop the
    // text from being read as a timecode.
    QGuiApplication::clipboard()->setText("  00:00:10:05\n");
    click(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(log, std::vector<std::string>{"player seek 00:00:10:05"});
    EXPECT_TRUE(recorder->pressed.empty());

    click(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "00:00:04:00");
}

TEST_F(TransportKeysWindowTest, ATextFieldThatEditsGetsTheKeys) {
    registerAs("player", actions("player"));
    // K is pressed and never released in this test, so it has to be the typing that ends the held
    // state.
    pressKey(Qt::Key_K);
    text->setFocus();
    typeText("j l");
    click(Qt::Key_Escape);
    EXPECT_EQ(text->text(), "j l");
    text->clearFocus();
    recorder->setFocus();
    // Editing ended "K held".
    click(Qt::Key_L);
    // The missing "slow" is the point: K is physically still down, but L is taken as if it were
    // up. No entry for the typed j, space or l means the field kept them.
    EXPECT_EQ(log, (std::vector<std::string>{"player stop", "player forward"}));
}

// Covers both answers of the undo callback. The shared log grows by one entry per Ctrl+Z,
// whichever way the callback answers.
TEST_F(TransportKeysWindowTest, CtrlZIsHandledOnceAndPassesToTheFieldWhenTheUndoDeclines) {
    registerAs("player", actions("player"));
    text->setFocus();
    typeText("note");
    undoAnswer = false;
    click(Qt::Key_Z, Qt::ControlModifier);
    // Asked once although the key was offered to the field and its parents, then undone by the field.
    EXPECT_EQ(log, std::vector<std::string>{"player undo"});
    // The line edit undoes the run of typed characters in one step, so a single Ctrl+Z empties it.
    EXPECT_EQ(text->text(), "");

    undoAnswer = true;
    click(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"player undo", "player undo"}));
}

// The undo callback would answer true here, so an empty log shows that it wasn't asked at all and
// that the field undid its own typing.
TEST_F(TransportKeysWindowTest, APausingFieldKeepsCtrlZForItsTyping) {
    registerAs("player", actions("player"));
    text->setFocus();
    TransportKeysPause pause;
    pause.set(true);
    pause.set(true);
    // The count is of pausing objects and not of calls: setting the same one twice gives 1, and
    // clearing it twice below gives 0 rather than -1.
    EXPECT_EQ(TransportKeys::shared().editingFields(), 1);
    typeText("12");
    click(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(text->text(), "");
    pause.set(false);
    pause.set(false);
    EXPECT_EQ(TransportKeys::shared().editingFields(), 0);

    // Two fields edit; one goes away while editing and lowers the count once.
    pause.set(true);
    {
        TransportKeysPause second;
        second.set(true);
        EXPECT_EQ(TransportKeys::shared().editingFields(), 2);
    }
    EXPECT_EQ(TransportKeys::shared().editingFields(), 1);
    // The count is shared between tests through the singleton, so it has to end at zero again.
    pause.set(false);
    EXPECT_EQ(TransportKeys::shared().editingFields(), 0);
}

TEST_F(TransportKeysWindowTest, KeysOfAnUnregisteredWindowPassAndTheFilterGoesWithTheLastRegistration) {
    registerAs("player", actions("player"));
    EXPECT_TRUE(TransportKeys::shared().isInstalled());
    TransportKeys::shared().unregister("player");
    // Removing the last registration takes the event filter away, which is why the following space
    // arrives at the recorder.
    EXPECT_FALSE(TransportKeys::shared().isInstalled());
    click(Qt::Key_Space);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(recorder->pressed, std::vector<int>{Qt::Key_Space});
    // Registering after the filter was removed has to install it again.
    registerAs("player", actions("player"));
    EXPECT_TRUE(TransportKeys::shared().isInstalled());
    click(Qt::Key_Space);
    EXPECT_EQ(log, std::vector<std::string>{"player play"});
}

TEST_F(TransportKeysWindowTest, AViewTakesPartWhileShownAndFollowsItsWindow) {
    auto* view = new QWidget(window->centralWidget());
    // The pointer isn't kept because the registration ends together with the view, as the last
    // check of the test shows.
    new TransportKeysRegistration(view, actions("view"));
    view->show();
    click(Qt::Key_Space);
    // A hidden view gives up its part, so the second space reaches the recorder; showing it again
    // brings its answers back for L.
    view->hide();
    click(Qt::Key_Space);
    view->show();
    click(Qt::Key_L);
    EXPECT_EQ(log, (std::vector<std::string>{"view play", "view forward"}));
    EXPECT_EQ(recorder->pressed, std::vector<int>{Qt::Key_Space});

    // Moved into another window, it answers that window's keys only.
    log.clear();
    QWidget other;
    other.resize(200, 100);
    view->setParent(&other);
    // QWidget::setParent hides the widget it moves, so the view must be shown again to take part
    // in the new window.
    view->show();
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The fixture's click() sends to the first window, so the other window's handle is named here.
    QTest::keyClick(other.windowHandle(), Qt::Key_J);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // This J goes to the window the view has left and must add nothing, which leaves one "view
    // backward" in the log.
    click(Qt::Key_J);
    EXPECT_EQ(log, std::vector<std::string>{"view backward"});

    // Gone with its view.
    delete view;
    EXPECT_FALSE(TransportKeys::shared().isInstalled());
}

// Records the key presses that reach a widget.
class PressesSeen : public QObject {
public:
    // Filled from whichever of the two watched widgets has the focus, so a row doesn't need to
    // know which one it was.
    std::vector<int> keys;

protected:
    // Watches without interfering: returning false lets the event go on to the widget, so a line
    // edit still types and undoes.
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt first asks the focused widget about a key with a ShortcutOverride event. That doesn't
        // count as delivery, so only the press itself is recorded.
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

// What the actions of the table test write into the log for a decision.
std::vector<std::string> loggedFor(const Decision& decision) {
    switch (decision.action) {
    // These three leave the log empty for different reasons: nothing runs, copying shows in the
    // clipboard, which is checked on its own, and pasting finds a clipboard that was cleared for
    // the row.
    case Action::none:
    case Action::copyTimecode:
    case Action::pasteTimecode:
        return {};
    case Action::undo:
        return {"undo"};
    case Action::redo:
        return {"redo"};
    case Action::zoomIn:
        return {"zoom in"};
    case Action::zoomOut:
        return {"zoom out"};
    case Action::zoomFit:
        return {"zoom fit"};
    case Action::zoomActualPixels:
        return {"zoom actual"};
    case Action::fullScreen:
        return {"full screen"};
    case Action::step:
        return {"step " + std::to_string(decision.frames)};
    case Action::jumpToStart:
        return {"start"};
    case Action::jumpToEnd:
        return {"end"};
    case Action::escape:
        return {"escape"};
    case Action::togglePlay:
        return {"play"};
    case Action::shuttleBackward:
        return {"backward"};
    case Action::shuttleForward:
        return {"forward"};
    case Action::shuttleStop:
        return {"stop"};
    }
    return {};
}

// Turns each row's context into a real state: a has-flag decides whether a callback is set, the
// two editing flags move the focus to the line edit, and fieldPaused also sets a pause.
TEST_F(TransportKeysWindowTest, EveryRowOfTheTableHoldsForRealKeyEvents) {
    PressesSeen seen;
    // Qt drops the filter when the watching object is destroyed, so it isn't removed by hand.
    recorder->installEventFilter(&seen);
    text->installEventFilter(&seen);
    for (const auto& test : tableCases()) {
        SCOPED_TRACE(test.name);
        const Context& context = test.context;
        TransportActions table;
        table.isComposing = [composing = context.composing] { return composing; };
        table.timecode = [] { return Timecode(100, 25); };
        table.togglePlay = [this] { log.push_back("play"); };
        table.shuttle = [this](ShuttleState::Direction direction, bool slow) {
            log.push_back(
                std::string(direction == ShuttleState::Direction::forward ? "forward" : "backward") +
                (slow ? " slow" : ""));
        };
        table.shuttleStop = [this] { log.push_back("stop"); };
        table.step = [this](std::int64_t frames) { log.push_back("step " + std::to_string(frames)); };
        table.jump = [this](bool toEnd) { log.push_back(toEnd ? "end" : "start"); };
        table.seek = [this](const Timecode&) { log.push_back("seek"); };
        if (context.hasZoom)
            table.zoom = [this](ZoomCommand command) {
                // Indexed by the value of ZoomCommand, so the order of the names must follow the
                // order of its enumerators.
                const char* names[] = {"zoom fit", "zoom actual", "zoom in", "zoom out"};
                log.push_back(names[static_cast<int>(command)]);
            };
        if (context.hasEscape)
            table.escape = [this] { log.push_back("escape"); };
        if (context.hasFullScreen)
            table.fullScreen = [this] { log.push_back("full screen"); };
        if (context.hasUndo)
            table.undo = [this] {
                log.push_back("undo");
                return true;
            };
        if (context.hasRedo)
            table.redo = [this] {
                log.push_back("redo");
                return true;
            };
        // Removes the entry of the row before, so each row begins with a new registration and not
        // with an update of the old one.
        TransportKeys::shared().unregister("table");
        registerAs("table", table);
        // Lives for one row. Its destructor lowers the editing count, so a paused row doesn't
        // affect the next.
        TransportKeysPause pause;
        if (context.fieldPaused || context.textEditing) {
            text->setFocus();
            pause.set(context.fieldPaused);
        } else {
            recorder->setFocus();
        }
        // Clearing comes after the focus change and right before the event, so what is found
        // afterwards was caused by this key.
        log.clear();
        seen.keys.clear();
        text->clear();
        QGuiApplication::clipboard()->clear();

        const Key& key = test.key;
        // A real letter key carries its text, so letters get their small form; for other keys the
        // text stays empty.
        QString characters =
            key.key >= Qt::Key_A && key.key <= Qt::Key_Z ? QString(QChar(key.key)).toLower() : QString();
        qt_handleKeyEvent(handle(), key.press ? QEvent::KeyPress : QEvent::KeyRelease, key.key, key.modifiers,
                          characters, key.autoRepeat);

        const Decision& expected = test.expected;
        // True for the row "Ctrl+F without full screen": the key is not consumed, but the menu's
        // shortcut takes it before the focused widget gets a press. Both the log and the delivery
        // check have to allow for that.
        const bool menuTakesIt = key.key == Qt::Key_F && expected.consume == Consume::no && key.press &&
                                 key.modifiers == Qt::ControlModifier && !context.textEditing;
        EXPECT_EQ(log, menuTakesIt ? std::vector<std::string>{"menu full screen"} : loggedFor(expected));
        // An unset K state is read as not held, so a row in which K stays down must say true.
        EXPECT_EQ(TransportKeys::shared().kHeld(), expected.kHeld.value_or(false));
        if (key.press) {
            const bool reachedFocus = !seen.keys.empty();
            // Undo and redo rows carry Consume::whenDone, and their callbacks here return true, so
            // the key must not reach the focus. Releases are left out because the watcher records
            // presses only.
            EXPECT_EQ(reachedFocus, expected.consume == Consume::no && !menuTakesIt);
        }
        if (expected.action == Action::copyTimecode) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "00:00:04:00");
        }
    }
    TransportKeys::shared().unregister("table");
}

} // namespace
} // namespace trellmoor
