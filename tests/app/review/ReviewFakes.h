/*
 * Keeps a whole review side in memory for panel tests. Tests fill the public fields and call
 * changed() themselves; calls from the panel are logged as text in calls, update the private state
 * and announce the change through one notifier signal, which observe() connects listeners to.
 * Changes to the record pass through persist(), which can also save them to the review store. The
 * same template serves as a plain QObject or, over a player handle, as a player that is its own
 * review side.
 */
#pragma once

// A review side that behaves as the player's does (drafts, notes at the playhead's frame, sign-off with
// the report's snapshot), recording every call, and writing its record through the review store when
// asked to: what the comments panel is tested against.

#include "app/playback/ReviewSide.h"
#include "kit/base/Text.h"
#include "kit/review/ReviewStore.h"

#include <QObject>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace trellmoor::test {

// `Base` is the QObject the side lives on: a plain one, or a player handle for a player with a review
// side.
template <class Base> class BasicFakeReviewSide : public Base, public ReviewSide {
public:
    // The default is an empty record. Passing nullopt gives a side without one, on which saving,
    // deleting and signing off are logged but change nothing.
    explicit BasicFakeReviewSide(std::optional<FileReview> review = FileReview{})
        : review_(std::move(review)) {}

    // Announces a change made to the public fields.
    void changed() { emit notifier_.changed(); }
    ReviewSideNotifier& notifier() { return notifier_; }

    // ---- Read
    const std::optional<FileReview>& record() const override { return review_; }
    std::vector<SignalEvent> detectedEvents() const override { return events; }
    std::optional<std::string> selectedEventID() const override { return selectedEvent_; }
    const std::optional<std::string>& selectedCommentID() const override { return selectedComment_; }
    bool isComposing() const override { return composing_; }
    AnnotationTool tool() const override { return tool_; }
    AnnotationStroke::Ink ink() const override { return ink_; }
    const std::vector<AnnotationStroke>& draftStrokes() const override { return strokes_; }
    const std::string& draftText() const override { return text_; }
    // Text of spaces alone is no draft, while a single stroke is one even without text.
    bool hasDraft() const override { return !strokes_.empty() || !Text::trim(text_).empty(); }
    double currentSeconds() const override { return seconds; }
    // Hands out the field as it is, zero included; the fallback to 25 is applied in saveComment
    // alone.
    double videoFrameRate() const override { return frameRate; }

    // ---- Write
    void setComposing(bool composing) override {
        calls.push_back(composing ? "composing on" : "composing off");
        composing_ = composing;
        changed();
    }
    void setTool(AnnotationTool tool) override {
        calls.push_back("tool " + toString(tool));
        tool_ = tool;
        changed();
    }
    void setInk(AnnotationStroke::Ink ink) override {
        calls.push_back("ink " + toString(ink));
        ink_ = ink;
        changed();
    }
    void setDraftText(const std::string& text) override {
        // The quotes keep an empty text visible in the log, as text ''.
        calls.push_back("text '" + text + "'");
        text_ = text;
        changed();
    }
    void addDraftStroke(const AnnotationStroke& stroke) override {
        calls.push_back("add stroke");
        strokes_.push_back(stroke);
        // Drawing starts composing by itself, without a "composing on" entry in the log.
        composing_ = true;
        changed();
    }
    void undoDraftStroke() override {
        calls.push_back("undo stroke");
        // pop_back on an empty vector is undefined, so an undo with no strokes is just logged and
        // announced.
        if (!strokes_.empty())
            strokes_.pop_back();
        changed();
    }
    void cancelDraft() override {
        calls.push_back("cancel draft");
        strokes_.clear();
        text_.clear();
        composing_ = false;
        // Sets the field directly and not through setTool, so a cancel leaves one log entry and
        // one announcement.
        tool_ = AnnotationTool::pointer;
        changed();
    }
    // Touches no state, so it is logged without an announcement.
    void stopShuttle() override { calls.push_back("stop shuttle"); }
    void goToEvent(const SignalEvent& event) override {
        calls.push_back("go to event " + event.id);
        selectedEvent_ = event.id;
        // An event and a comment are not selected together by these two calls: going to one clears
        // the other.
        selectedComment_.reset();
        changed();
    }
    void goTo(const ReviewComment& comment) override {
        calls.push_back("go to comment");
        selectedComment_ = comment.id;
        selectedEvent_.reset();
        changed();
    }
    void removeComment(const ReviewComment& comment) override {
        calls.push_back("delete");
        // Without a record it returns before persist(), so nothing is announced either.
        if (!review_)
            return;
        std::erase_if(review_->comments, [&](const ReviewComment& c) { return c.id == comment.id; });
        persist();
    }
    void saveComment(const std::optional<std::string>& author) override {
        calls.push_back("save");
        // With no record the draft is kept; the reset at the end is not reached.
        if (!review_)
            return;
        std::string text = Text::trim(text_);
        // Blank text without strokes adds no comment, yet the draft state below is still reset as
        // after a save.
        if (!text.empty() || !strokes_.empty()) {
            double rate = frameRate > 0 ? frameRate : 25;
            ReviewComment comment;
            comment.id = makeUUID();
            // Rounds to the nearest frame, halves away from zero: 1.5 seconds at 25 is 37.5 and
            // gives frame 38.
            comment.frame = std::llround(seconds * rate);
            comment.frameRate = rate;
            comment.text = text;
            comment.author = author;
            comment.createdAt =
                std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
            comment.strokes = strokes_;
            review_->comments.push_back(comment);
            selectedComment_ = comment.id;
            // Announces while the draft is still in place. Listeners therefore hear of a saved
            // note twice: here with the new comment, and at the end with the draft cleared.
            persist();
        }
        strokes_.clear();
        text_.clear();
        composing_ = false;
        tool_ = AnnotationTool::pointer;
        changed();
    }
    void setSignOff(std::optional<ReviewSignOff::Decision> decision) override {
        calls.push_back(decision ? "sign off " + toString(*decision) : std::string("sign off none"));
        if (!review_)
            return;
        // A decision replaces the earlier sign-off with a new one dated now; nullopt removes it.
        if (decision) {
            ReviewSignOff signOff;
            signOff.decision = *decision;
            signOff.decidedAt =
                std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
            review_->signOff = signOff;
        } else {
            review_->signOff.reset();
        }
        persist();
    }

    QMetaObject::Connection observe(QObject* context, std::function<void()> changed) override {
        // The context object bounds the connection: Qt drops it when that object is destroyed, so
        // the callback doesn't run after its owner is gone.
        return QObject::connect(&notifier_, &ReviewSideNotifier::changed, context, std::move(changed));
    }

    std::vector<SignalEvent> events;
    double seconds = 0;
    double frameRate = 25;
    // Written through the review store after every change of the record.
    bool stored = false;
    std::vector<std::string> calls;

private:
    // Callers check for a record first, as it is dereferenced here when stored is set. Saving
    // comes before the announcement, so a listener that reads the store finds the new state.
    void persist() {
        if (stored)
            ReviewStore::save(*review_);
        changed();
    }

    ReviewSideNotifier notifier_;
    std::optional<FileReview> review_;
    std::optional<std::string> selectedEvent_;
    std::optional<std::string> selectedComment_;
    bool composing_ = false;
    AnnotationTool tool_ = AnnotationTool::pointer;
    AnnotationStroke::Ink ink_ = AnnotationStroke::Ink::red;
    std::vector<AnnotationStroke> strokes_;
    std::string text_;
};

using FakeReviewSide = BasicFakeReviewSide<QObject>;

// A player whose review side is the fake's.
class FakeReviewPlayer : public BasicFakeReviewSide<PlayerHandle> {
public:
    FakeReviewPlayer(std::filesystem::path url, std::optional<FileReview> review)
        : BasicFakeReviewSide<PlayerHandle>(std::move(review)), url_(std::move(url)) {}
    std::filesystem::path url() const override { return url_; }
    // A report changes nothing here; events are whatever the test has put in the public field.
    void setReport(const FileReport&) override {}
    void loadCaptions(const std::filesystem::path&) override {}
    void tearDown() override {}
    // Player and side are one object, so the returned pointer is good for exactly as long as the
    // player.
    ReviewSide* reviewSide() override { return this; }

private:
    std::filesystem::path url_;
};

} // namespace trellmoor::test
