/*
 * Drives the timecode read-out as a user would, with mouse clicks, key presses and the clipboard
 * on a real, active window. A click turns the read-out into an entry field; Return or a paste from
 * the menu reports a timecode through the seek callback, while Escape, a click away or lost focus
 * closes it without one. The fixture's callback just collects what it is given, so the field's own
 * timecode stays where the test set it. Key presses need the window active and the entry focused,
 * which is why set-up and opening both wait.
 */
#include "app/player/TimecodeField.h"

#include "app/model/Appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trellmoor {
namespace {

// Each test starts on frame 1234 at 25 frames a second: 49 whole seconds take 1225 frames and 9
// are left, hence the 00:00:49:09 expected throughout.
class TimecodeFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        // The window owns the layout and, through it, the field and the button, so the raw
        // pointers stay valid until the window is destroyed.
        auto* layout = new QVBoxLayout(window.get());
        field = new TimecodeField;
        other = new QPushButton("Elsewhere");
        layout->addWidget(field);
        layout->addWidget(other);
        layout->addStretch();
        window->resize(300, 200);
        field->setTimecode(Timecode(1234, 25));
        field->setTrailing("0:30:00");
        field->setOnSeek([this](const Timecode& timecode) { seeks.push_back(timecode); });
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The clipboard outlives a single test. Clearing it makes the paste item start out
        // disabled whatever ran before.
        QGuiApplication::clipboard()->clear();
    }

    void open() {
        QTest::mouseClick(field->readoutButton(), Qt::LeftButton);
        ASSERT_TRUE(field->isEditing());
        // Keys sent to the window go to whichever widget has focus, so typing must not start
        // before the entry has it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return field->entryField()->hasFocus(); }));
    }
    // Sends keys to the native window rather than to the entry, so they take the route of real
    // presses, past the transport keys registered for that window. Qt's codes for letters are the
    // upper-case characters, hence toUpper; with no modifier the letter still arrives in lower
    // case.
    void type(const std::string& characters) {
        for (char c : characters) {
            Qt::Key key = c == ' ' ? Qt::Key_Space : static_cast<Qt::Key>(QChar(c).toUpper().unicode());
            QTest::keyClick(window->windowHandle(), key, Qt::NoModifier);
        }
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }
    // Builds a new menu on each call, so the list reflects the clipboard and the seek callback at
    // that moment.
    std::vector<QString> menuItems() {
        std::vector<QString> items;
        auto menu = field->makeContextMenu();
        for (QAction* action : menu->actions())
            items.push_back(action->text() + (action->isEnabled() ? "" : " (disabled)"));
        return items;
    }
    // A mouse press this many pixels to the left of the entry field, on the window itself.
    void pressLeftOfField(int pixels) {
        // A negative x in the entry's own coordinates maps to a point left of its edge. The press
        // is delivered to the window widget itself, as a click outside the field would be.
        QPoint at = field->entryField()->mapTo(window.get(), QPoint(-pixels, 2));
        QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<QWidget> window;
    TimecodeField* field = nullptr;
    QPushButton* other = nullptr;
    std::vector<Timecode> seeks;
};

// Without a callback there is nowhere to go: the button is disabled, a direct beginEditing is
// refused, and the menu drops its paste and go-to items.
TEST_F(TimecodeFieldTest, AReadOutWithoutSeekingOnlyCopies) {
    field->setOnSeek(nullptr);
    EXPECT_EQ(field->readoutButton()->toolTip(), "This clip's timecode");
    EXPECT_FALSE(field->readoutButton()->isEnabled());
    field->beginEditing();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(menuItems(), std::vector<QString>{"Copy Timecode"});
}

TEST_F(TimecodeFieldTest, ClickTypeAndReturnSeeksAndCloses) {
    EXPECT_EQ(field->readoutButton()->toolTip(),
              "Click to select it, then copy it or type a new one. Ctrl-V goes to the one you copied");
    open();
    EXPECT_EQ(field->entry(), "00:00:49:09");
    EXPECT_EQ(field->entryField()->selectedText(), "00:00:49:09");
    EXPECT_EQ(field->entryField()->toolTip(), "Copy it, or type a new one and press Return");
    // The shared transport keys count the open fields. The count must return to 0 on closing, as
    // checked at the end.
    EXPECT_EQ(TransportKeys::shared().editingFields(), 1);
    // Typing replaces the selected timecode.
    type("00:00:02:10");
    key(Qt::Key_Return);
    ASSERT_EQ(seeks.size(), 1u);
    // Two seconds of 25 frames plus 10 gives frame 60.
    EXPECT_EQ(seeks[0], Timecode(60, 25));
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(TransportKeys::shared().editingFields(), 0);
}

// Return on "soon" neither seeks nor closes. Clearing the text removes the warning at once, before
// another Return, and an empty entry then closes as if nothing had been asked.
TEST_F(TimecodeFieldTest, AnUnreadableEntryStaysOpenWithAWarningBorderAndAnEmptyOneCloses) {
    open();
    type("soon");
    key(Qt::Key_Return);
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->looksWrong());
    EXPECT_TRUE(field->entryField()->styleSheet().contains(Theme::fail().name()));
    field->entryField()->clear();
    EXPECT_FALSE(field->looksWrong());
    EXPECT_TRUE(field->entryField()->styleSheet().contains(Theme::hairline().name()));
    key(Qt::Key_Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(seeks.empty());
}

TEST_F(TimecodeFieldTest, EscapeClickAwayAndFocusLossCloseWithoutSeeking) {
    bool escaped = false;
    TransportActions actions;
    actions.escape = [&] { escaped = true; };
    TransportKeys::shared().registerWindow("timecode-test", window.get(), actions);

    open();
    type("12");
    key(Qt::Key_Escape);
    EXPECT_FALSE(field->isEditing());
    // The field had the key: the screen's own Escape did not run.
    EXPECT_FALSE(escaped);
    // The registered action refers to a local variable and to this test's window, so it must be
    // removed before either goes away.
    TransportKeys::shared().unregister("timecode-test");

    open();
    // A press 3 pixels outside the entry still counts as on it, while one at 5 pixels closes it.
    pressLeftOfField(3);
    EXPECT_TRUE(field->isEditing());
    pressLeftOfField(5);
    EXPECT_FALSE(field->isEditing());

    open();
    other->setFocus();
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(seeks.empty());
    // Opened again, the field shows the current timecode, not the text typed before.
    open();
    EXPECT_EQ(field->entry(), "00:00:49:09");
}

// The play action is registered on the same window that receives the keys, so a key not claimed by
// the open field could reach it. The exact text and a play count of 0 together show that the entry
// took all three characters.
TEST_F(TimecodeFieldTest, SpaceAndDigitsAreTypedNotPlayed) {
    int played = 0;
    TransportActions actions;
    actions.togglePlay = [&] { ++played; };
    TransportKeys::shared().registerWindow("timecode-test", window.get(), actions);
    open();
    type("1 2");
    TransportKeys::shared().unregister("timecode-test");
    EXPECT_EQ(field->entry(), "1 2");
    EXPECT_EQ(played, 0);
}

TEST_F(TimecodeFieldTest, PastedTimecodesSeekAndCopyTakesTheTimecodeAlone) {
    EXPECT_EQ(menuItems(),
              (std::vector<QString>{"Copy Timecode", "Paste Timecode (disabled)", "Go to Timecode"}));
    QGuiApplication::clipboard()->setText("the end card");
    EXPECT_EQ(menuItems()[1], "Paste Timecode (disabled)");

    QGuiApplication::clipboard()->setText("00:00:10:00");
    open();
    // Made after the clipboard changed, since the paste item's state is settled when the menu is
    // built. Triggering it seeks and closes at once, whereas Ctrl+V below just fills the entry and
    // waits for Return.
    auto menu = field->makeContextMenu();
    ASSERT_TRUE(menu->actions()[1]->isEnabled());
    menu->actions()[1]->trigger();
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0], Timecode(250, 25));
    EXPECT_FALSE(field->isEditing());

    // Pasting into the field with Ctrl+V and pressing Return goes there too.
    QGuiApplication::clipboard()->setText("00:00:20:00");
    open();
    key(Qt::Key_V, Qt::ControlModifier);
    key(Qt::Key_Return);
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(seeks[1], Timecode(500, 25));

    menu = field->makeContextMenu();
    menu->actions()[0]->trigger();
    // The copy leaves out the trailing "0:30:00". It is still the original timecode after two
    // seeks, because the callback does not move the field.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "00:00:49:09");

    menu = field->makeContextMenu();
    menu->actions()[2]->trigger();
    EXPECT_TRUE(field->isEditing());
}

// At 29.97 the text is counted at 30 frames a second with no numbers skipped, whichever separator
// is typed: one minute and two frames is 1800 + 2 = 1802. Frame numbers run from 00 to 29, so 30
// is refused, and a bare "2" means two seconds, frame 60.
TEST_F(TimecodeFieldTest, DropFrameAndNonDropTextsAt2997CountThirtyFramesASecond) {
    field->setTimecode(Timecode(1802, 29.97));
    struct Case {
        const char* typed;
        std::optional<std::int64_t> frame;
    };
    const Case cases[] = {
        {"00:01:00:02", 1802}, {"00:01:00;02", 1802},         {"00;01;00;02", 1802},
        {"00:00:00:29", 29},   {"00:00:00:30", std::nullopt}, {"2", 60},
    };
    for (const auto& test : cases) {
        seeks.clear();
        open();
        EXPECT_EQ(field->entry(), "00:01:00:02");
        field->entryField()->setText(test.typed);
        // The entry is judged as its text changes, so the warning is expected before commit is
        // called.
        EXPECT_EQ(field->looksWrong(), !test.frame) << test.typed;
        field->commit();
        if (test.frame) {
            ASSERT_EQ(seeks.size(), 1u) << test.typed;
            EXPECT_EQ(seeks[0].frame(), *test.frame) << test.typed;
            // Counting by 30 does not alter the rate: the timecode handed over keeps 29.97.
            EXPECT_EQ(seeks[0].rate(), 29.97);
        } else {
            EXPECT_TRUE(seeks.empty()) << test.typed;
            // A refused commit leaves the entry open, so it is closed here for the next case to
            // click the read-out again.
            field->endEditing();
        }
    }
}

} // namespace
} // namespace trellmoor
