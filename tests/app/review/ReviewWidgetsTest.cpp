// The review side's widgets offscreen: the drawing canvas, the scrubber's ticks, the rows, the sign-off
// block and the comments panel with its composer, against a review side that records its calls.

#include "ReviewFakes.h"
#include "ViewsFixture.h"
#include "support/Wait.h"

#include "app/playback/PlayerController.h"
#include "app/report/ReportBlocks.h"
#include "app/report/ReportView.h"
#include "app/review/AnnotationCanvas.h"
#include "app/review/CommentsPanel.h"
#include "app/review/ReviewRows.h"
#include "app/review/ReviewRules.h"
#include "app/review/ScrubberMarkers.h"
#include "app/review/SignOffBlock.h"
#include "app/widgets/StyledLabel.h"
#include "app/window/DetailPane.h"

#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace trellmoor::test {
namespace {

// Mouse events through the window, so they land where a real pointer would (transparent widgets
// included).
void dragThrough(QWidget* window, QPoint from, QPoint via, QPoint to) {
    // The events go to the native window, not to a child, so Qt itself picks the widget under each
    // point. A widget made transparent for the mouse is then passed over, which an event sent
    // straight to it would not show. The handle exists only once the window has been created, so
    // callers show and expose it first.
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, via);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
}

// Stands in for the picture under the canvas and counts what reaches it. The handlers don't call
// the base class, so an event that lands here stays accepted and goes no further up.
class MouseRecorder : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// Each call makes a fresh id, so two strokes from here have the same points but can still be told
// apart.
AnnotationStroke penStroke() {
    AnnotationStroke stroke;
    stroke.id = makeUUID();
    stroke.tool = AnnotationStroke::Tool::pen;
    stroke.points = {{0.1, 0.1}, {0.2, 0.2}};
    return stroke;
}

// The rate is fixed at 25, so frame numbers turn into times easily: frame 50 is 2 s. The strokes
// stay empty unless `drawn` is set, and it is strokes that give a row its badge.
ReviewComment note(std::int64_t frame, std::string text, bool drawn = false) {
    ReviewComment comment;
    comment.id = makeUUID();
    comment.frame = frame;
    comment.frameRate = 25;
    comment.text = std::move(text);
    if (drawn)
        comment.strokes.push_back(penStroke());
    return comment;
}

// A finding spans 50 frames, 2 s at 25 frames a second. Frame 100 therefore ends at 150 and reads
// as 4 s to 6 s in the rows.
SignalEvent finding(std::string id, std::int64_t frame, std::string text, Verdict verdict = Verdict::warn) {
    SignalEvent event;
    event.id = std::move(id);
    event.frame = frame;
    event.endFrame = frame + 50;
    event.verdict = verdict;
    event.text = std::move(text);
    return event;
}

// The window is 200 by 100, so a pixel turns into a normalized point by plain division: (20, 20)
// becomes 20/200 and 20/100, or (0.1, 0.2).
TEST(AnnotationCanvas, ADragAppendsOneStrokeAndThePointerLetsTheMouseThrough) {
    QWidget window;
    window.resize(200, 100);
    // Made before the canvas and with the same geometry, so it lies underneath: later siblings
    // stack on top. A press counted here must have passed through the canvas.
    auto* picture = new MouseRecorder(&window);
    picture->setGeometry(0, 0, 200, 100);
    auto* canvas = new AnnotationCanvas(&window);
    canvas->setGeometry(0, 0, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<AnnotationStroke> finished;
    QObject::connect(canvas, &AnnotationCanvas::strokeFinished,
                     [&](const AnnotationStroke& stroke) { finished.push_back(stroke); });

    // Pointer: the picture below gets the press and the release (pan and zoom), no stroke is made.
    dragThrough(&window, {20, 20}, {100, 50}, {150, 80});
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(canvas->draftStrokes().empty());
    EXPECT_EQ(picture->presses, 1);
    EXPECT_EQ(picture->releases, 1);

    canvas->setTool(AnnotationTool::pen);
    canvas->setInk(AnnotationStroke::Ink::white);
    // While the mouse is down the stroke shows in its final tool and ink, on top of the drafts.
    canvas->setDraftStrokes({penStroke()});
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, {40, 40});
    QTest::mouseMove(window.windowHandle(), {60, 50});
    // Read before the release. The press and the one move so far give the two points expected
    // below.
    auto drawing = canvas->inProgress();
    ASSERT_TRUE(drawing.has_value());
    EXPECT_EQ(drawing->tool, AnnotationStroke::Tool::pen);
    EXPECT_EQ(drawing->ink, AnnotationStroke::Ink::white);
    EXPECT_EQ(drawing->points.size(), 2u);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, {60, 50});
    // The release moves the stroke out of progress and into the drafts. If it stayed in both, it
    // would be drawn twice.
    EXPECT_FALSE(canvas->inProgress().has_value());
    ASSERT_EQ(finished.size(), 1u);
    // The stroke set as a draft beforehand plus the one just drawn: finishing a stroke appends and
    // does not replace.
    EXPECT_EQ(canvas->draftStrokes().size(), 2u);
    EXPECT_EQ(canvas->draftStrokes().back(), finished.back()); // shown once, as the last draft
    finished.clear();
    // Both lists start empty again, so the next drag can be checked by comparing the drafts with
    // the finished strokes as a whole.
    canvas->setDraftStrokes({});
    // The release at x = 250 would be 250/200 = 1.25, outside the picture. It is pinned to 1.0,
    // while y stays 80/100 = 0.8.
    dragThrough(&window, {20, 20}, {100, 50}, {250, 80}); // runs past the right edge
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(canvas->draftStrokes(), finished);
    // Still the one press from the pointer drag at the start. With a drawing tool chosen the
    // canvas keeps the mouse for itself.
    EXPECT_EQ(picture->presses, 1); // the canvas took these
    const AnnotationStroke& pen = finished.front();
    EXPECT_EQ(pen.tool, AnnotationStroke::Tool::pen);
    EXPECT_EQ(pen.ink, AnnotationStroke::Ink::white);
    ASSERT_GE(pen.points.size(), 2u);
    EXPECT_EQ(pen.points.front(), (NormalizedPoint{0.1, 0.2}));
    EXPECT_EQ(pen.points.back(), (NormalizedPoint{1.0, 0.8})); // pinned to the edge
    EXPECT_TRUE(canvas->current().empty());

    // An ellipse spans from the press to the release, two points; a click makes nothing.
    canvas->setTool(AnnotationTool::ellipse);
    // The point passed on the way, (60, 60), must not be kept. Only the press (0.1, 0.2) and the
    // release at 100/200 and 50/100, (0.5, 0.5), make the shape.
    dragThrough(&window, {20, 20}, {60, 60}, {100, 50});
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished.back().points, (std::vector<NormalizedPoint>{{0.1, 0.2}, {0.5, 0.5}}));
    // Press and release fall on the same pixel, so the shape would have no size. No signal is sent
    // and no draft is added.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, {30, 30});
    EXPECT_EQ(finished.size(), 2u);
    // The pen stroke that ran past the edge and the ellipse; the click left nothing behind.
    EXPECT_EQ(canvas->draftStrokes().size(), 2u);
}

TEST(ScrubberMarkers, AClickOnOverlappingTicksHitsTheLastDrawn) {
    std::vector<std::string> hits;
    // The id is captured by value because the callback runs long after this lambda's parameter is
    // gone, while `hits` is shared by all the ticks.
    auto tick = [&](std::string id, double seconds) {
        return ScrubberTick{id, seconds, Style::ColorRole::accent, [&hits, id] { hits.push_back(id); }};
    };
    // The strip stands for 10 s and is made 200 pixels wide below, so 5 s falls at x = 100. The
    // ticks at 20 s and 30 s lie past the end and are both drawn at the right edge.
    ScrubberMarkers strip({tick("first", 5), tick("second", 5), tick("end", 20), tick("beyond", 30)}, 10, 9);
    strip.resize(200, 9);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    EXPECT_EQ(strip.height(), 9);
    // Two ticks share this spot. The later one in the list is drawn on top, so a click has to
    // choose it for the user to get what they see.
    QTest::mouseClick(strip.windowHandle(), Qt::LeftButton, {}, {100, 4});
    QTest::mouseClick(strip.windowHandle(), Qt::LeftButton, {},
                      {199, 4}); // both past the end sit at the edge
    QTest::mouseClick(strip.windowHandle(), Qt::LeftButton, {}, {150, 4}); // between ticks: nothing
    EXPECT_EQ(hits, (std::vector<std::string>{"second", "beyond"}));

    // With no duration there is nothing to divide by, so positions fall back to the left edge
    // instead of being computed.
    strip.setDuration(0); // every tick at the left edge
    // All four ticks now overlap at x = 0 and the last in the list wins, index 3. Two pixels
    // further in is already out of reach of a tick.
    EXPECT_EQ(strip.tickAt(0), std::optional<std::size_t>(3));
    EXPECT_EQ(strip.tickAt(2), std::nullopt);
}

TEST(ReviewRows, CommentRowShowsBadgeTextAndTrashOnlyWhileHovered) {
    int selects = 0, deletes = 0;
    ReviewComment drawn = note(263, "");
    drawn.strokes.push_back(penStroke());
    // A rate of 0 can't give a timecode, so the row takes 25 instead: 263 = 10 × 25 + 13, shown as
    // 00:00:10:13.
    drawn.frameRate = 0; // counts 25
    CommentRow row(
        drawn, false, [&] { ++selects; }, [&] { ++deletes; });
    // The row isn't shown yet, so isVisible() would be false whatever the button's own state.
    // isVisibleTo() asks whether it would show along with the row.
    EXPECT_FALSE(row.trashButton()->isVisibleTo(&row)); // hidden until the pointer comes in
    row.resize(260, 40);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    EXPECT_EQ(row.timecodeLabel()->text(), "00:00:10:13");
    EXPECT_NE(row.badge(), nullptr);
    // An empty text makes no label at all, so a note that is only drawn takes no second line.
    EXPECT_EQ(row.textLabel(), nullptr); // one line only
    // Enter and leave are sent by hand, so hovering doesn't depend on where the pointer really is.
    // sendEvent() returns after the row has handled it, so the button can be checked at once.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.trashButton()->isVisible());
    EXPECT_EQ(row.trashButton()->toolTip(), "Delete this comment");
    QTest::mouseClick(row.trashButton(), Qt::LeftButton);
    EXPECT_EQ(deletes, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.trashButton()->isVisible());
    QTest::mouseClick(&row, Qt::LeftButton, {}, {200, 20}); // an empty part of the row
    // One select after two clicks: the click on the trash button did not also count as a click on
    // the row.
    EXPECT_EQ(selects, 1);

    // The callbacks are empty because this row is only looked at and not clicked.
    CommentRow plain(note(25, "Logo too small"), true, {}, {});
    EXPECT_EQ(plain.badge(), nullptr);
    ASSERT_NE(plain.textLabel(), nullptr);
    EXPECT_EQ(plain.textLabel()->text(), "Logo too small");
}

TEST(ReviewRows, EventRowsNeverCutTheirWrappedText) {
    FakeReviewSide side;
    side.events = {finding("long", 48,
                           "Black frames from here to the end of the shot, across the cut and into the next "
                           "scene, where the picture comes back only after the music has stopped")};
    // The panel asks a function for its review side instead of holding a fixed pointer, so the
    // side behind it can change while the panel stays.
    CommentsPanel panel([&] { return static_cast<ReviewSide*>(&side); }, {});
    panel.resize(230, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    settleEvents();
    ASSERT_EQ(panel.eventRows().size(), 1u);
    StyledLabel* text = panel.eventRows().front()->textLabel();
    // Makes sure the text needs more than two lines at this width. Otherwise the height check
    // below would pass without testing any wrapping.
    EXPECT_GT(text->heightForWidth(text->width()), 2 * text->fontMetrics().lineSpacing()); // it wraps
    // The row must give the label the full height that its wrapped text needs at the width it
    // really got.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

TEST(SignOffBlock, ApproveNeedsRevisionsAndClearEachCallOnChange) {
    FakeReviewSide side;
    int changes = 0;
    // The second function is called after each click on a decision. It only says that something
    // was clicked, so the count is compared with the number of clicks, not of decisions.
    SignOffBlock block([&] { return static_cast<ReviewSide*>(&side); }, [&] { ++changes; });
    block.resize(300, 80);
    block.show();
    EXPECT_EQ(block.approveButton()->text(), "Approve");
    EXPECT_EQ(block.approveButton()->toolTip(), "Mark the file approved");
    EXPECT_EQ(block.revisionsButton()->toolTip(), "Mark the file needs revisions");
    // fullText() is the whole status, which may be longer than what the label shows when its lines
    // are cut.
    EXPECT_EQ(block.statusLabel()->fullText(), "Not signed off");

    QTest::mouseClick(block.approveButton(), Qt::LeftButton);
    EXPECT_EQ(block.approveButton()->text(), "Approved");
    EXPECT_TRUE(block.approveButton()->isCurrent());
    EXPECT_EQ(block.approveButton()->toolTip(), "Clear this decision");
    // The clear button shows only while there is a decision to clear, and is hidden again at the
    // end of these clicks.
    EXPECT_TRUE(block.clearButton()->isVisibleTo(&block));

    QTest::mouseClick(block.revisionsButton(), Qt::LeftButton); // replaces the approval in one step
    EXPECT_EQ(block.approveButton()->text(), "Approve");
    EXPECT_TRUE(block.revisionsButton()->isCurrent());

    QTest::mouseClick(block.revisionsButton(), Qt::LeftButton); // the current decision clears it
    EXPECT_FALSE(side.record()->signOff.has_value());
    QTest::mouseClick(block.approveButton(), Qt::LeftButton);
    QTest::mouseClick(block.clearButton(), Qt::LeftButton);
    EXPECT_FALSE(side.record()->signOff.has_value());
    // Five clicks, five calls. Going from approved to needs revisions is one call with no "none"
    // in between, and clicking the current decision sends the same call as the clear button.
    EXPECT_EQ(side.calls, (std::vector<std::string>{"sign off approved", "sign off needsRevisions",
                                                    "sign off none", "sign off approved", "sign off none"}));
    EXPECT_EQ(changes, 5);
    EXPECT_FALSE(block.clearButton()->isVisibleTo(&block));

    // Without a review record nothing is decided, and the caller still hears of the click.
    FakeReviewSide bare(std::nullopt);
    // Shared by the two blocks below, so it reads 1 after the first and 2 after the second.
    int bareChanges = 0;
    SignOffBlock empty([&] { return static_cast<ReviewSide*>(&bare); }, [&] { ++bareChanges; });
    empty.show();
    QTest::mouseClick(empty.approveButton(), Qt::LeftButton);
    EXPECT_EQ(bareChanges, 1);
    // The click changed nothing that the block shows: the title comes from the record, not from
    // the button having been pressed.
    EXPECT_EQ(empty.approveButton()->text(), "Approve");
    EXPECT_EQ(empty.statusLabel()->fullText(), "Not signed off");
    // No player at all: the same.
    SignOffBlock none([] { return static_cast<ReviewSide*>(nullptr); }, [&] { ++bareChanges; });
    QTest::mouseClick(none.revisionsButton(), Qt::LeftButton);
    EXPECT_EQ(bareChanges, 2);
}

// A panel on a recording review side, shown and active so its field can take the focus.
struct PanelRig {
    // By default there is an empty record; std::nullopt stands for a file that has no record at
    // all. Both functions hold the address of this rig, so it must stay where it was built.
    explicit PanelRig(std::optional<FileReview> review = FileReview{}) : side(std::move(review)) {
        panel = std::make_unique<CommentsPanel>([this] { return static_cast<ReviewSide*>(&side); },
                                                [this] { ++signOffChanges; });
        panel->resize(320, 520);
        panel->show();
        QApplication::setActiveWindow(panel.get());
        // A constructor can't use the ASSERT forms, which return from the function, so a window
        // that fails to become active is only noted here.
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        settleEvents();
    }
    // Gives the field the focus as a click would. The settling matters, because the panel's answer
    // to the focus is checked right after this call.
    void focusField() {
        panel->noteField()->setFocus(Qt::MouseFocusReason);
        settleEvents();
    }

    FakeReviewSide side;
    // Declared after `side`, so it is destroyed first and the panel can't reach a review side that
    // is already gone.
    std::unique_ptr<CommentsPanel> panel;
    int signOffChanges = 0;
};

// A long detail line wraps onto two lines and is cut after the second; a short one is left whole.
TEST(ClampedLabel, WrapsOntoTwoLinesAtMostAndCutsTheSecond) {
    // The same text style as the label further down, so the lines computed here can be compared
    // with the text it shows.
    const QFont font = Style::font(Style::TextStyle::caption2);
    const QString detail = "15 Dec 2026, 06:13:20, signed when it failed Amazon, Hulu, Meta Feed, "
                           "Reels / Stories, Snapchat, TikTok, YouTube";
    const QStringList lines = clampedLines(detail, font, 200, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(detail.startsWith(lines[0]));
    // 0x2026 is the single ellipsis character, not three dots. It marks that text was left out
    // after the second line.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    // The ellipsis counts towards the width too, so the cut line must leave room for it within the
    // 200 pixels.
    for (const QString& line : lines)
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 200);
    EXPECT_EQ(clampedLines("Not signed off", font, 200, 2), QStringList{"Not signed off"});
    // Empty text gives no lines, not one empty line.
    EXPECT_TRUE(clampedLines("", font, 200, 2).isEmpty());

    ClampedLabel label(Style::TextStyle::caption2, Style::ColorRole::tertiary, 2);
    label.setFullText(detail);
    label.resize(200, label.heightForWidth(200));
    label.show();
    // The label puts in its own line breaks from the same computation, so what it shows matches
    // the two lines exactly.
    EXPECT_EQ(label.text(), lines.join('\n'));
    EXPECT_EQ(label.heightForWidth(200), 2 * label.fontMetrics().lineSpacing());
    // The part that was cut can still be read, because the tool tip keeps the whole text.
    EXPECT_EQ(label.toolTip(), detail);
}

// Each decision button is wide enough for its title in either weight: choosing it never spills it.
TEST(SignOffBlock, ButtonsHoldTheirTitlesInBothWeights) {
    // Two decisions, each as current and not current, make four titles to fit.
    for (auto decision : {ReviewSignOff::Decision::approved, ReviewSignOff::Decision::needsRevisions})
        for (bool current : {false, true}) {
            // The button is told only its decision, not whether it is the current one. Its minimum
            // width therefore has to cover both titles and both weights.
            SignOffButton button(decision);
            const QString title = QString::fromStdString(signOffTitle(decision, current));
            const QFont font =
                Style::font(Style::TextStyle::caption, current ? QFont::DemiBold : QFont::Normal);
            EXPECT_GE(button.minimumSizeHint().width(), QFontMetrics(font).horizontalAdvance(title))
                << title.toStdString();
        }
}

TEST(CommentsPanel, ListOrderLabelsAndCountsFollowTheRecord) {
    FileReview review;
    // Given in the wrong order on purpose: frame 50 before frame 10. The panel must sort them and
    // leave the badge with the right one.
    review.comments = {note(50, "Second"), note(10, "First", true)};
    PanelRig rig(review);
    CommentsPanel& panel = *rig.panel;
    // Notes and no events: the notes follow the header directly, counted there.
    EXPECT_FALSE(panel.showsEmptyState());
    EXPECT_EQ(panel.countLabel()->text(), "2");
    EXPECT_EQ(panel.detectedHeader(), nullptr);
    EXPECT_EQ(panel.notesLabel(), nullptr);
    ASSERT_EQ(panel.commentRows().size(), 2u);
    EXPECT_EQ(panel.commentRows()[0]->comment().text, "First"); // by frame
    EXPECT_NE(panel.commentRows()[0]->badge(), nullptr);

    rig.side.events = {finding("black-1", 100, "Black"), finding("silence-2", 200, "Silence", Verdict::info)};
    // The events were written straight into the side, which tells nobody. This call is what makes
    // the panel read them.
    rig.side.changed();
    settleEvents();
    ASSERT_NE(panel.detectedHeader(), nullptr);
    EXPECT_EQ(panel.detectedCountLabel()->text(), "2");
    ASSERT_NE(panel.notesLabel(), nullptr);
    ASSERT_EQ(panel.eventRows().size(), 2u);
    // 100/25 = 4 s and (100 + 50)/25 = 6 s.
    EXPECT_EQ(panel.eventRows()[0]->spanLabel()->text(), "00:00:04:00 to 00:00:06:00");
    EXPECT_EQ(panel.countLabel()->text(), "2"); // events are not counted there

    // Clicking an event selects it and deselects the note; clicking a note deselects the event.
    QTest::mouseClick(panel.commentRows()[1], Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(panel.commentRows()[1]->isSelected());
    // The selection is shared by notes and events, so choosing one here must clear the note chosen
    // before.
    QTest::mouseClick(panel.eventRows()[1], Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(panel.eventRows()[1]->isSelected());
    EXPECT_FALSE(panel.commentRows()[1]->isSelected());
    // Selecting an event also moves the player to it; the call names the event by its id.
    EXPECT_EQ(rig.side.calls.back(), "go to event silence-2");

    // Events and no notes: no count, no "Notes" label.
    QTest::mouseClick(panel.commentRows()[0], Qt::LeftButton);
    // The rows are rebuilt only when events are settled, so both removals can still use the old
    // rows. After the first one, index 1 still means the second note.
    rig.side.removeComment(panel.commentRows()[0]->comment());
    rig.side.removeComment(panel.commentRows()[1]->comment());
    settleEvents();
    EXPECT_TRUE(panel.countLabel()->text().isEmpty());
    EXPECT_EQ(panel.notesLabel(), nullptr);
    EXPECT_EQ(panel.commentRows().size(), 0u);
    EXPECT_EQ(panel.eventRows().size(), 2u);

    // A video without a rate: the event rows count 25.
    rig.side.frameRate = 0;
    rig.side.changed();
    settleEvents();
    // Same result as before, now from the fallback rate, since frames can't be turned into time
    // with a rate of 0.
    EXPECT_EQ(panel.eventRows()[0]->spanLabel()->text(), "00:00:04:00 to 00:00:06:00");
}

TEST(CommentsPanel, FocusInTheFieldStopsPlaybackAndStartsComposing) {
    PanelRig rig;
    CommentsPanel& panel = *rig.panel;
    EXPECT_TRUE(panel.showsEmptyState());
    // Before composing, the tools, Save and Cancel are hidden and the draw button is offered
    // instead. Focus in the field swaps the two.
    EXPECT_FALSE(panel.toolRow()->isVisible());
    EXPECT_FALSE(panel.actionRow()->isVisible());
    EXPECT_TRUE(panel.drawButton()->isVisible());
    EXPECT_FALSE(panel.fieldFocused());

    rig.focusField();
    EXPECT_TRUE(panel.fieldFocused());
    // The order counts: the shuttle is stopped before composing begins, so the note belongs to a
    // frame that stands still.
    EXPECT_EQ(rig.side.calls, (std::vector<std::string>{"stop shuttle", "composing on"}));
    EXPECT_FALSE(panel.showsEmptyState()); // an empty list while composing
    EXPECT_TRUE(panel.toolRow()->isVisible());
    EXPECT_TRUE(panel.actionRow()->isVisible());
    EXPECT_FALSE(panel.drawButton()->isVisible());
    // Going to the text field doesn't pick a drawing tool; the draw button does that.
    EXPECT_TRUE(panel.toolButton(AnnotationTool::pointer)->isHighlighted()); // the tool stays as it was
    // A text field that edits has the focus: the keyboard transport lets its keys through.
    EXPECT_EQ(QApplication::focusWidget(), panel.noteField());
    EXPECT_FALSE(panel.noteField()->isReadOnly());

    // Losing the focus some other way leaves the panel composing.
    panel.noteField()->clearFocus();
    settleEvents();
    // Focus and composing are two separate states. If losing the focus ended composing, a click on
    // a drawing tool or on the picture could throw the draft away.
    EXPECT_FALSE(panel.fieldFocused());
    EXPECT_TRUE(panel.toolRow()->isVisible());
}

TEST(CommentsPanel, NoteFieldGrowsToFourLinesAndShiftReturnBreaksTheLine) {
    PanelRig rig;
    NoteField* field = rig.panel->noteField();
    rig.focusField();
    // Measured with the field empty, as the base for the growth checked below.
    int oneLine = field->height();
    EXPECT_EQ(field->visibleLines(), 1);
    QTest::keyClicks(field, "one");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "two");
    settleEvents();
    EXPECT_EQ(rig.side.draftText(), "one\ntwo");
    EXPECT_EQ(field->visibleLines(), 2);
    EXPECT_GT(field->height(), oneLine);
    // Five more lines on top of the first two make seven, well past the limit. The field stays at
    // four visible lines while the text keeps all of them.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field, "more");
    }
    settleEvents();
    EXPECT_EQ(field->visibleLines(), 4);
    // None of the six line breaks ran Save; only Return without Shift does.
    EXPECT_TRUE(std::count(rig.side.calls.begin(), rig.side.calls.end(), "save") == 0);

    // Files dropped on the field are never taken into the note.
    EXPECT_FALSE(field->acceptDrops());
    // The viewport is a widget of its own and is the one under the pointer, so refusing drops on
    // the field alone would not be enough.
    EXPECT_FALSE(field->viewport()->acceptDrops());
}

TEST(CommentsPanel, ReturnWithOnlyWhiteSpaceEndsComposingAndAddsNoNote) {
    PanelRig rig;
    CommentsPanel& panel = *rig.panel;
    rig.focusField();
    // Spaces, a line break and a space: text that is not empty but holds nothing to save. The
    // draft keeps it as typed, and only the decision about Save looks past the white space.
    QTest::keyClicks(panel.noteField(), "  ");
    QTest::keyClick(panel.noteField(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(panel.noteField(), " ");
    settleEvents();
    EXPECT_EQ(rig.side.draftText(), "  \n ");
    EXPECT_FALSE(panel.saveButton()->isEnabled());

    QTest::keyClick(panel.noteField(), Qt::Key_Return); // runs Save even though it is disabled
    settleEvents();
    // The key doesn't go through the button, so the call is made although the button is disabled.
    // The review side then decides that there is no note to add.
    EXPECT_EQ(std::count(rig.side.calls.begin(), rig.side.calls.end(), "save"), 1);
    EXPECT_TRUE(rig.side.record()->comments.empty());
    EXPECT_TRUE(panel.noteField()->toPlainText().isEmpty());
    EXPECT_FALSE(panel.fieldFocused());
    EXPECT_NE(QApplication::focusWidget(), panel.noteField());
    EXPECT_FALSE(panel.toolRow()->isVisible());
    // With composing over and no notes or events, the panel goes back to its empty state.
    EXPECT_TRUE(panel.showsEmptyState());
}

TEST(CommentsPanel, StrokesAloneEnableSaveAndTheSavedNoteIsSelected) {
    PanelRig rig;
    CommentsPanel& panel = *rig.panel;
    // At 25 frames a second, 10.5 s is 262.5 frames, which becomes frame 263. The label shows it
    // as 10 s and 13 frames, and the saved note must carry the same frame.
    rig.side.seconds = 10.5;
    // The stroke is given to the review side directly, without a canvas. The panel learns of it
    // only through the side's change notice.
    rig.side.addDraftStroke(penStroke());
    settleEvents();
    EXPECT_TRUE(panel.toolRow()->isVisible()); // a stroke starts composing
    EXPECT_TRUE(panel.undoButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.playheadLabel()->text(), "00:00:10:13");
    // No text was typed, so it is the stroke alone that makes the draft worth saving.
    EXPECT_TRUE(panel.saveButton()->isEnabled());

    QTest::mouseClick(panel.saveButton(), Qt::LeftButton);
    settleEvents();
    ASSERT_EQ(rig.side.record()->comments.size(), 1u);
    const ReviewComment& saved = rig.side.record()->comments.front();
    EXPECT_EQ(saved.text, "");
    EXPECT_EQ(saved.frame, 263);
    ASSERT_EQ(panel.commentRows().size(), 1u);
    EXPECT_TRUE(panel.commentRows().front()->isSelected());
    EXPECT_EQ(panel.commentRows().front()->textLabel(), nullptr);
    EXPECT_FALSE(panel.toolRow()->isVisible());
    EXPECT_FALSE(panel.actionRow()->isVisible());
    EXPECT_FALSE(panel.fieldFocused());
    // Saving puts the tool back to the pointer, so the next drag moves the picture again instead
    // of drawing.
    EXPECT_EQ(rig.side.tool(), AnnotationTool::pointer);
    EXPECT_EQ(panel.countLabel()->text(), "1");
    // The status counts the note just saved, so a comment changes the sign-off block too, without
    // any decision being made.
    EXPECT_EQ(panel.signOffBlock()->statusLabel()->fullText(), "Not signed off. 1 note to answer.");
}

TEST(CommentsPanel, UndoButtonFollowsTheDraftStrokes) {
    PanelRig rig;
    CommentsPanel& panel = *rig.panel;
    // Two strokes, so that the button can be seen to stay after the first undo and go after the
    // second.
    rig.side.addDraftStroke(penStroke());
    rig.side.addDraftStroke(penStroke());
    settleEvents();
    EXPECT_TRUE(panel.undoButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.undoButton()->toolTip(), "Undo the last marking");
    QTest::mouseClick(panel.undoButton(), Qt::LeftButton);
    settleEvents();
    // One stroke is left, so there is still something to undo.
    EXPECT_TRUE(panel.undoButton()->isVisibleTo(&panel));
    QTest::mouseClick(panel.undoButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(rig.side.draftStrokes().empty());
    EXPECT_FALSE(panel.undoButton()->isVisibleTo(&panel));
}

TEST(CommentsPanel, CancelEmptiesTheDraftInOrderAndDropsTheFocus) {
    PanelRig rig;
    CommentsPanel& panel = *rig.panel;
    rig.focusField();
    QTest::keyClicks(panel.noteField(), "Fix");
    rig.side.addDraftStroke(penStroke());
    settleEvents();
    // Leaves out the calls made by the focus and the typing, so the list below holds only what
    // Cancel does.
    rig.side.calls.clear();
    // The review side empties the draft in its order (strokes, text, composing, tool); the focus goes
    // after that.
    bool focusedWhileCancelling = false;
    // Overwritten at each change notice, so it ends up with the focus as it was at the last one.
    // True means that the draft was emptied while the field still had the focus.
    QObject::connect(&rig.side.notifier(), &ReviewSideNotifier::changed,
                     [&] { focusedWhileCancelling = panel.noteField()->hasFocus(); });
    QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
    settleEvents();
    // The panel makes a single call and leaves the steps to the review side. Should it also empty
    // the parts itself, more calls would show here.
    EXPECT_EQ(rig.side.calls, (std::vector<std::string>{"cancel draft"}));
    EXPECT_TRUE(focusedWhileCancelling);
    EXPECT_TRUE(rig.side.draftStrokes().empty());
    EXPECT_EQ(rig.side.tool(), AnnotationTool::pointer);
    EXPECT_TRUE(panel.noteField()->toPlainText().isEmpty());
    EXPECT_FALSE(panel.fieldFocused());
    EXPECT_NE(QApplication::focusWidget(), panel.noteField());
    EXPECT_FALSE(panel.toolRow()->isVisible());
    EXPECT_TRUE(rig.side.record()->comments.empty());
}

TEST(CommentsPanel, DrawOnThisFrameSelectsTheCircleWithoutTakingTheFocus) {
    PanelRig rig;
    CommentsPanel& panel = *rig.panel;
    EXPECT_EQ(panel.drawButton()->toolTip(), "Draw on this frame");
    QTest::mouseClick(panel.drawButton(), Qt::LeftButton);
    settleEvents();
    // The tool is set first, then the shuttle is stopped and composing turned on. When the
    // composer appears, the ellipse is already the chosen tool.
    EXPECT_EQ(rig.side.calls, (std::vector<std::string>{"tool ellipse", "stop shuttle", "composing on"}));
    EXPECT_TRUE(panel.toolRow()->isVisible());
    EXPECT_TRUE(panel.toolButton(AnnotationTool::ellipse)->isHighlighted());
    EXPECT_FALSE(panel.toolButton(AnnotationTool::pen)->isHighlighted());
    // The user is about to draw, so the keyboard is not given to the text field.
    EXPECT_FALSE(panel.fieldFocused());

    QTest::mouseClick(panel.toolButton(AnnotationTool::arrow), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(panel.toolButton(AnnotationTool::arrow)->isHighlighted());
    EXPECT_EQ(panel.toolButton(AnnotationTool::arrow)->toolTip(), "Draw an arrow");
    QList<QAction*> inks = panel.inkMenuButton()->menu()->actions();
    ASSERT_EQ(inks.size(), 3);
    EXPECT_EQ(inks[1]->text(), "Amber");
    // Triggering the action does what choosing it from the menu does, without opening a menu that
    // would wait for input.
    inks[1]->trigger();
    EXPECT_EQ(rig.side.ink(), AnnotationStroke::Ink::amber);
}

TEST(CommentsPanel, WithoutAReviewRecordSaveOnlyDropsTheFocus) {
    // No record means that there is nowhere to add a note, so Save can't finish.
    PanelRig rig(std::nullopt);
    CommentsPanel& panel = *rig.panel;
    EXPECT_TRUE(panel.showsEmptyState());
    EXPECT_TRUE(panel.countLabel()->text().isEmpty());
    rig.focusField();
    QTest::keyClicks(panel.noteField(), "Lost");
    QTest::keyClick(panel.noteField(), Qt::Key_Return);
    settleEvents();
    EXPECT_FALSE(panel.fieldFocused());
    EXPECT_TRUE(panel.toolRow()->isVisible()); // still composing, the draft kept
    // The text survives a Save that could not store it, so the user loses nothing they typed.
    EXPECT_EQ(panel.noteField()->toPlainText(), "Lost");
}

TEST(CommentsPanel, NotesReachTheReviewStoreAndComeBackAfterARestart) {
    // A real media file and the real store under the tests' private data folder.
    std::filesystem::path file = scratchFolder("review-media") / "Spring Sale 30s.mov";
    {
        // The stream lives in its own block, so the file is closed and fully written before its
        // fingerprint is taken.
        std::ofstream out(file, std::ios::binary);
        // The cast keeps the low byte of i × 7. As 7 is odd, the bytes run through all 256 values
        // before the pattern repeats.
        for (int i = 0; i < 200000; ++i)
            out.put(char(i * 7));
    }
    const std::string fingerprint = ReviewStore::fingerprint(file);
    // The same bytes are written on each run, so a record left by an earlier run that stopped
    // halfway could be found again and add its notes to the count.
    ReviewStore::remove(fingerprint);
    {
        PanelRig rig(ReviewStore::loadOrCreate(file));
        // Makes the fake side keep its record in the real store, which is what the loads by
        // fingerprint below rely on.
        rig.side.stored = true;
        // 2 s at 25 frames a second is frame 50, checked in the record on disk.
        rig.side.seconds = 2;
        rig.focusField();
        QTest::keyClicks(rig.panel->noteField(), "Logo covers the price");
        QTest::keyClick(rig.panel->noteField(), Qt::Key_Return);
        settleEvents();
        rig.side.addDraftStroke(penStroke());
        settleEvents();
        QTest::mouseClick(rig.panel->saveButton(), Qt::LeftButton);
        QTest::mouseClick(rig.panel->signOffBlock()->approveButton(), Qt::LeftButton);
        settleEvents();
        // The two saved notes don't count as sign-off changes; only the click on Approve does.
        EXPECT_EQ(rig.signOffChanges, 1);
    }
    // Read after the rig is gone, so nothing held in memory by the panel or its side can help.
    std::optional<FileReview> onDisk = ReviewStore::load(fingerprint);
    ASSERT_TRUE(onDisk.has_value());
    ASSERT_EQ(onDisk->comments.size(), 2u);
    EXPECT_EQ(onDisk->comments[0].text, "Logo covers the price");
    EXPECT_EQ(onDisk->comments[0].frame, 50);
    EXPECT_EQ(onDisk->comments[1].strokes.size(), 1u);
    ASSERT_TRUE(onDisk->signOff.has_value());

    // A new application: the record is read from disk again.
    {
        PanelRig rig(ReviewStore::loadOrCreate(file));
        rig.side.stored = true;
        CommentsPanel& panel = *rig.panel;
        // The rig has already settled its events while being built, so the rows are there without
        // another wait.
        ASSERT_EQ(panel.commentRows().size(), 2u);
        EXPECT_EQ(panel.commentRows()[0]->textLabel()->text(), "Logo covers the price");
        EXPECT_NE(panel.commentRows()[1]->badge(), nullptr);
        EXPECT_EQ(panel.signOffBlock()->approveButton()->text(), "Approved");
        // Removes one of the two notes, and the rig is then closed. The load after it must find
        // one, so a deletion reaches the disk as well.
        rig.side.removeComment(panel.commentRows()[0]->comment());
    }
    ASSERT_EQ(ReviewStore::load(fingerprint)->comments.size(), 1u);
    ReviewStore::remove(fingerprint);
}

} // namespace
} // namespace trellmoor::test

namespace trellmoor::test {
namespace {

TEST(CommentsPanel, SitsBesideTheReportAndASignOffShowsItsBand) {
    // Follows the latest player that the factory made, and turns null by itself if that player is
    // destroyed.
    QPointer<FakeReviewPlayer> made;
    ModelRig::Options options;
    options.players = [&made](const std::filesystem::path& url, const VideoSummary&, const FileReport&) {
        auto* player = new FakeReviewPlayer(url, FileReview{});
        // The file's name serves as the event's id, so the row in the panel tells which player it
        // came from.
        player->events = {finding(url.filename().string(), 100, "Black")};
        made = player;
        return player;
    };
    WindowRig w(std::move(options));
    w.window->resize(1200, 800);
    AppModel& model = w.model();
    model.add({"/media/a.mp4", "/media/b.mp4"});
    ASSERT_TRUE(w.rig.settle());
    // The factory's player and the report page are looked for only after a file is selected and
    // events have settled.
    model.setSelectedAnalysisID(model.analyses().front().id);
    settleEvents();
    auto* report = dynamic_cast<ReportView*>(w.window->detailPane()->currentPage());
    ASSERT_NE(report, nullptr);
    ASSERT_NE(made.data(), nullptr);
    auto* panel = qobject_cast<CommentsPanel*>(report->commentsPanel());
    ASSERT_NE(panel, nullptr);
    settleEvents();
    EXPECT_EQ(panel->eventRows().size(), 1u);
    EXPECT_FALSE(report->signOffBand()->isVisibleTo(report));

    QTest::mouseClick(panel->signOffBlock()->approveButton(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(made->record()->signOff.has_value());
    EXPECT_TRUE(report->signOffBand()->isVisibleTo(report));
    // A second click on the current decision clears it, and the band above the report has to go
    // with it.
    QTest::mouseClick(panel->signOffBlock()->approveButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(report->signOffBand()->isVisibleTo(report));

    // Another file: the same panel follows the new player, and the old one's changes no longer reach it.
    QPointer<FakeReviewPlayer> first = made;
    model.setSelectedAnalysisID(model.analyses().back().id);
    settleEvents();
    // A destroyed player leaves `first` null, so this can't be fooled by a new player that happens
    // to get the old one's address.
    ASSERT_NE(made.data(), first.data());
    ASSERT_EQ(panel->eventRows().size(), 1u);
    // Exactly one row, and it is b.mp4's: the panel replaced the first file's findings and did not
    // add to them.
    EXPECT_EQ(panel->eventRows()[0]->event().id, "b.mp4");
    QTest::mouseClick(panel->signOffBlock()->revisionsButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(made->record()->signOff->decision, ReviewSignOff::Decision::needsRevisions);
    EXPECT_TRUE(report->signOffBand()->isVisibleTo(report));
}

// Whether all of `widget` can be seen: shown, and no widget around it, up to its window, cuts any of it.
bool seenWhole(const QWidget* widget) {
    // Also false when a widget around it is hidden, so the geometry below is only compared for
    // something on screen.
    if (!widget->isVisible())
        return false;
    // `whole` stays the full rectangle and `seen` is what is left after each parent cuts it; both
    // move into the parent's coordinates step by step. A row 40 high at y = 190 in a parent 220
    // high keeps only 30, so the two differ. The walk ends at the window, whose own position is on
    // the screen.
    QRect whole = widget->rect();
    QRect seen = whole;
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        whole.translate(w->pos());
        seen = seen.translated(w->pos()) & w->parentWidget()->rect();
    }
    return seen == whole;
}

// Scrolls every scroll area around `widget`, innermost first, to bring it into view.
void scrollTo(QWidget* widget) {
    // Going from parent to parent meets the inner areas before the outer ones. The settling in
    // between lets the widget take its new place before the next area works out how far to scroll.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // Margins of 0 ask for just enough scrolling to show the widget, with no extra space
            // around it.
            area->ensureWidgetVisible(widget, 0, 0);
            settleEvents();
        }
}

// In the smallest window the panel lies under the report at its fixed height: every finding can still
// be scrolled into view whole, and the composer keeps every control whole while a note is written.
TEST(CommentsPanel, InTheSmallestWindowNothingIsCutOnlyScrolled) {
    ModelRig::Options options;
    options.players = [](const std::filesystem::path& url, const VideoSummary&, const FileReport&) {
        auto* player = new FakeReviewPlayer(url, FileReview{});
        // Long enough to wrap at the panel's width here, which is checked below. Tall rows are the
        // hard case for a panel of fixed height.
        const std::string twoLines = "RGB out of gamut on 61.7% of the picture for 5.0 s (assuming Rec.709), "
                                     "most of it in the magenta and cyan bars of the test pattern";
        player->events = {finding("gamut", 0, twoLines), finding("black", 100, twoLines),
                          finding("silence", 200, "Silence", Verdict::info)};
        return player;
    };
    WindowRig w(std::move(options));
    w.window->resize(860, 540);
    AppModel& model = w.model();
    model.add({"/media/a.mp4"});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(model.analyses().front().id);
    settleEvents();
    auto* report = dynamic_cast<ReportView*>(w.window->detailPane()->currentPage());
    ASSERT_NE(report, nullptr);
    auto* panel = qobject_cast<CommentsPanel*>(report->commentsPanel());
    ASSERT_NE(panel, nullptr);
    // A window takes no size below its minimum, so this proves that the layout really accepts the
    // small size and the rest is measured in it.
    ASSERT_EQ(w.window->size(), QSize(860, 540));
    ASSERT_EQ(panel->height(), 220); // under the report
    ASSERT_EQ(panel->eventRows().size(), 3u);
    const StyledLabel* text = panel->eventRows().front()->textLabel();
    // Without wrapped text the rows would be low and the checks below would prove little.
    ASSERT_GE(text->height(), 2 * text->fontMetrics().lineSpacing()); // it wraps

    // Each finding is scrolled to and then measured. `when` only goes into the message, to tell
    // the two passes apart.
    auto expectFindingsWhole = [&](const std::string& when) {
        for (EventRow* row : panel->eventRows()) {
            scrollTo(row);
            EXPECT_TRUE(seenWhole(row)) << when << ": " << row->event().id;
        }
    };
    expectFindingsWhole("reading");

    panel->noteField()->setFocus(Qt::MouseFocusReason);
    settleEvents();
    ASSERT_TRUE(panel->actionRow()->isVisible());
    // These are not scrolled to first, unlike the findings: the composer has to be whole where it
    // stands.
    for (QWidget* control : std::initializer_list<QWidget*>{panel->toolRow(), panel->noteField(),
                                                            panel->cancelButton(), panel->saveButton()})
        EXPECT_TRUE(seenWhole(control)) << control->metaObject()->className();
    // seenWhole() would also accept a field squeezed almost flat, as nothing cuts it. One line of
    // text must really fit.
    EXPECT_GE(panel->noteField()->height(), panel->noteField()->fontMetrics().lineSpacing());
    // Run again because the open composer takes height away from the list, in a panel that can't
    // grow.
    expectFindingsWhole("writing");
}

} // namespace
} // namespace trellmoor::test

namespace trellmoor::test {
namespace {

// The panel over the player's own review side: a note typed, drawn on and saved, and a sign-off, are in
// the file's record on disk, and a new player of the file shows them again.
TEST(CommentsPanel, NotesThroughThePlayersReviewSideReachTheStore) {
    std::filesystem::path clip = scratchFolder("panel-player") / "Review Spot.mp4";
    // Two seconds of a generated test picture, copied so that this test has a file of its own name
    // and place. Overwriting lets a second run go through when the copy is still there.
    std::filesystem::copy_file(
        makeMedia("panel-player.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:d=2", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p"}),
        clip, std::filesystem::copy_options::overwrite_existing);
    const std::string fingerprint = ReviewStore::fingerprint(clip);
    ReviewStore::remove(fingerprint);
    // Filled in by hand to match the clip made above: 160 by 90, 25 frames a second, 2 s.
    VideoSummary video;
    video.width = 160;
    video.height = 90;
    video.frameRate = 25;
    video.durationSeconds = 2;
    // Each player reads the file's record off the main thread; its panel is looked at once it has.
    auto panelOver = [](PlayerController& player) {
        // The panel is built only after the record has been read, so its first look already finds
        // the stored notes. After ten seconds without that, the check fails and the test goes on.
        EXPECT_TRUE(waitFor([&] { return !player.review().isLoading(); }, std::chrono::seconds(10)));
        // The function holds a reference to the player, so the returned panel must not outlive it.
        // In the blocks below the panel is declared after the player and therefore goes first.
        auto panel = std::make_unique<CommentsPanel>([&player] { return reviewSideOf(&player); }, [] {});
        panel->resize(320, 520);
        panel->show();
        settleEvents();
        return panel;
    };
    {
        PlayerController player(clip, video, std::nullopt);
        ASSERT_NE(reviewSideOf(&player), nullptr);
        auto panel = panelOver(player);
        panel->noteField()->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(panel->noteField(), "Logo covers the price");
        // Goes through the side that the panel uses, so the text typed in the field and this
        // stroke end up in one draft and are saved as one note.
        reviewSideOf(&player)->addDraftStroke(penStroke());
        settleEvents();
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        QTest::mouseClick(panel->signOffBlock()->revisionsButton(), Qt::LeftButton);
        settleEvents();
    }
    // The player and its panel are gone by now, so this shows what was really written to disk.
    std::optional<FileReview> onDisk = ReviewStore::load(fingerprint);
    ASSERT_TRUE(onDisk.has_value());
    ASSERT_EQ(onDisk->comments.size(), 1u);
    EXPECT_EQ(onDisk->comments[0].text, "Logo covers the price");
    EXPECT_EQ(onDisk->comments[0].strokes.size(), 1u);
    ASSERT_TRUE(onDisk->signOff.has_value());
    {
        // A second player of the same clip has only the stored record to go by, so the note and
        // its badge must come from there.
        PlayerController player(clip, video, std::nullopt);
        auto panel = panelOver(player);
        ASSERT_EQ(panel->commentRows().size(), 1u);
        EXPECT_EQ(panel->commentRows()[0]->textLabel()->text(), "Logo covers the price");
        EXPECT_NE(panel->commentRows()[0]->badge(), nullptr);
    }
    // Leaves no record behind in the store for this clip.
    ReviewStore::remove(fingerprint);
}

} // namespace
} // namespace trellmoor::test
