// The review side over a player controller: its parts' change signals reach the panel, and the panel's
// calls reach the parts. The controller here has the player's shape: a review part, a findings part, a
// captions part, a shuttle and a playhead.

#include "ViewsFixture.h"

#include "app/review/CommentsPanel.h"
#include "app/review/ControllerReviewSide.h"
#include "app/review/ReviewRows.h"
#include "app/widgets/StyledLabel.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

// Runs a real comments panel against a review side made over small in-memory QObject parts, to
// show that the side works with a controller of this shape and needs no real player. Each part
// keeps plain state and emits a signal from its setters; some calls are also logged by name. The
// test changes a part, emits the matching signal, lets events settle and reads the panel's rows,
// then clicks and types in the panel and reads the parts back. Parts are held by value in the
// controller, so one reset ends them all.
class ShapedReview : public QObject {
    Q_OBJECT
public:
    const std::optional<FileReview>& record() const { return record_; }
    const std::vector<AnnotationStroke>& draftStrokes() const { return strokes_; }
    const std::string& draftText() const { return text_; }
    // Not logged in calls, so the keys typed in the test leave no entry in the list checked at its
    // end.
    void setDraftText(const std::string& text) {
        text_ = text;
        emit draftChanged();
    }
    bool isComposing() const { return composing_; }
    // Logs the same word for true and false, so a second call with either value would lengthen the
    // list the test compares.
    void setComposing(bool composing) {
        calls.push_back("composing");
        composing_ = composing;
        emit composingChanged();
    }
    // The tool and ink are constants with setters that do nothing: the panel sees the pointer and
    // red throughout.
    AnnotationTool tool() const { return AnnotationTool::pointer; }
    void setTool(AnnotationTool) {}
    AnnotationStroke::Ink ink() const { return AnnotationStroke::Ink::red; }
    void setInk(AnnotationStroke::Ink) {}
    void addDraftStroke(const AnnotationStroke&) {}
    void undoDraftStroke() {}
    bool hasDraft() const { return !text_.empty(); }
    // Ends composing by writing the field directly, so a cancel logs "cancel" alone and not a
    // further "composing".
    void cancelDraft() {
        calls.push_back("cancel");
        text_.clear();
        composing_ = false;
        emit draftChanged();
    }
    void saveComment(const std::optional<std::string>&) { calls.push_back("save"); }
    const std::optional<std::string>& selectedCommentID() const { return selected_; }
    // Needs a record, as record_ is dereferenced without a check. An id that matches no comment
    // leaves the list as it was, but recordChanged is still emitted.
    void removeComment(const ReviewComment& comment) {
        calls.push_back("remove");
        std::erase_if(record_->comments, [&](const ReviewComment& c) { return c.id == comment.id; });
        emit recordChanged();
    }
    void goTo(const ReviewComment& comment) {
        selected_ = comment.id;
        emit selectedCommentChanged();
    }
    void setSignOff(std::optional<ReviewSignOff::Decision>) { calls.push_back("sign off"); }

    // Public so that the test can add a comment as if it came from elsewhere. Such a change is
    // silent until the test emits recordChanged itself.
    std::optional<FileReview> record_ = FileReview{};
    std::vector<std::string> calls;

signals:
    void recordChanged();
    void draftChanged();
    void composingChanged();
    void toolChanged();
    void inkChanged();
    void selectedCommentChanged();

private:
    std::vector<AnnotationStroke> strokes_;
    std::string text_;
    bool composing_ = false;
    std::optional<std::string> selected_;
};

class ShapedFindings : public QObject {
    Q_OBJECT
public:
    // Returns a copy, so a caller's list stays valid when the test replaces events.
    std::vector<SignalEvent> detectedEvents() const { return events; }
    const std::optional<std::string>& selectedEventID() const { return selected_; }
    void goTo(const SignalEvent& event) {
        selected_ = event.id;
        emit selectionChanged();
    }
    // Replacing this list emits nothing; in the test it is the captions' signal that makes the
    // panel read it again.
    std::vector<SignalEvent> events;

signals:
    void selectionChanged();

private:
    std::optional<std::string> selected_;
};

// Has no state: its signal alone is what the side listens to, and the events themselves are read
// from the findings part.
class ShapedCaptions : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class ShapedController : public QObject {
    Q_OBJECT
public:
    struct Shuttle {
        // Counts the calls, so the test can tell one stop from several.
        void stop() { ++stops; }
        int stops = 0;
    };
    ShapedReview& review() { return review_; }
    const ShapedReview& review() const { return review_; }
    ShapedFindings& findings() { return findings_; }
    const ShapedFindings& findings() const { return findings_; }
    ShapedCaptions& captions() { return captions_; }
    Shuttle& shuttle() { return shuttle_; }
    // A playhead that stands still at 4 seconds.
    double currentSeconds() const { return 4; }
    const VideoSummary& video() const { return video_; }

    // Public so that the test can set the frame rate that event timecodes are counted at.
    VideoSummary video_;

signals:
    void reportChanged();
    void currentSecondsChanged();

private:
    ShapedReview review_;
    ShapedFindings findings_;
    ShapedCaptions captions_;
    Shuttle shuttle_;
};

TEST(ControllerReviewSide, ThePanelFollowsAndCallsTheControllersParts) {
    auto controller = std::make_unique<ShapedController>();
    controller->video_.frameRate = 50;
    using Side = ControllerReviewSide<ShapedController>;
    Side* side = Side::of(*controller);
    EXPECT_EQ(Side::of(*controller), side); // one per controller
    // A QPointer turns null when its object is destroyed, which lets the test ask after the side's
    // end without touching a dangling pointer.
    QPointer<QObject> guard(side);

    // The panel is given a lookup and not a side. The lambda captures the unique_ptr by reference,
    // so it yields null as soon as the controller has been reset.
    CommentsPanel panel([&]() -> ReviewSide* { return controller ? Side::of(*controller) : nullptr; }, {});
    panel.resize(320, 520);
    panel.show();
    QApplication::setActiveWindow(&panel);
    // Focus and key events further down depend on an active window, so the test stops here if it
    // doesn't get one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_TRUE(panel.showsEmptyState());

    // A note saved elsewhere and a finding from the captions show up.
    ReviewComment comment;
    comment.id = makeUUID();
    comment.frame = 100;
    comment.frameRate = 50;
    controller->review().record_->comments.push_back(comment);
    // Pushing into the vector tells nobody; this signal is what makes the new note known.
    emit controller->review().recordChanged();
    SignalEvent event;
    event.id = "captionSpelling-10";
    event.frame = 10;
    controller->findings().events = {event};
    // Emitted by the captions and not by the findings, to show that a change of captions also
    // makes the side's listeners read the events again.
    emit controller->captions().changed();
    settleEvents();
    // The counts are asserted, not just expected, because the rows are indexed from here on.
    ASSERT_EQ(panel.commentRows().size(), 1u);
    ASSERT_EQ(panel.eventRows().size(), 1u);
    EXPECT_EQ(panel.eventRows()[0]->spanLabel()->text(), "00:00:00:10"); // at the video's 50 fps

    // Focusing the note field is the one action behind both checks below: the shuttle is stopped
    // once and composing begins.
    panel.noteField()->setFocus(Qt::MouseFocusReason);
    settleEvents();
    EXPECT_EQ(controller->shuttle().stops, 1);
    EXPECT_TRUE(controller->review().isComposing());
    QTest::keyClicks(panel.noteField(), "Hi");
    EXPECT_EQ(controller->review().draftText(), "Hi");
    QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
    // A click on the row goes through the findings part's goTo, and its selectionChanged brings
    // the selected look back to the row.
    QTest::mouseClick(panel.eventRows()[0], Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(panel.eventRows()[0]->isSelected());
    // The row is told by hand that the pointer has entered it, before its trash button is clicked.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(panel.commentRows()[0], &enter);
    QTest::mouseClick(panel.commentRows()[0]->trashButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(panel.commentRows().empty());
    // Compares names and order exactly: focus gave one "composing", the cancel button one
    // "cancel", the trash button one "remove". Typing and selecting an event are not logged.
    EXPECT_EQ(controller->review().calls, (std::vector<std::string>{"composing", "cancel", "remove"}));

    // The side goes with its controller; the panel then shows no record.
    controller.reset();
    EXPECT_TRUE(guard.isNull());
    // The lookup now returns null, so this also covers a refresh of a panel that has outlived its
    // controller.
    panel.refresh();
    EXPECT_TRUE(panel.commentRows().empty());
}

} // namespace
} // namespace trellmoor::test

#include "ControllerReviewSideTest.moc"
