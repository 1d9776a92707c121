#pragma once

// The review side of a player controller, forwarding every read and call: the controller's review part
// holds the record, the draft, the tool, the ink and the selected note; its findings part the detected
// events and the selected one; the controller itself the playhead, the video's rate and the shuttle.
// Every change signal of those parts becomes the side's one `changed`. Lives as a child of the
// controller, so it goes with it.

#include "app/review/ReviewSide.h"

#include <type_traits>

namespace trellmoor {

template <class Controller> class ControllerReviewSide : public ReviewSideNotifier, public ReviewSide {
public:
    explicit ControllerReviewSide(Controller& controller) : ReviewSideNotifier(&controller), c_(controller) {
        using Review = std::remove_reference_t<decltype(controller.review())>;
        using Findings = std::remove_reference_t<decltype(controller.findings())>;
        using Captions = std::remove_reference_t<decltype(controller.captions())>;
        auto* review = &controller.review();
        for (auto signal : {&Review::recordChanged, &Review::draftChanged, &Review::composingChanged,
                            &Review::toolChanged, &Review::inkChanged, &Review::selectedCommentChanged})
            connect(review, signal, this, &ReviewSideNotifier::changed);
        connect(&controller.findings(), &Findings::selectionChanged, this, &ReviewSideNotifier::changed);
        // Caption findings join the detected events.
        connect(&controller.captions(), &Captions::changed, this, &ReviewSideNotifier::changed);
        connect(&controller, &Controller::reportChanged, this, &ReviewSideNotifier::changed);
        connect(&controller, &Controller::currentSecondsChanged, this, &ReviewSideNotifier::changed);
    }

    const std::optional<FileReview>& review() const override { return c_.review().record(); }
    std::vector<SignalEvent> detectedEvents() const override { return c_.findings().detectedEvents(); }
    std::optional<std::string> selectedEventID() const override { return c_.findings().selectedEventID(); }
    std::optional<std::string> selectedCommentID() const override { return c_.review().selectedCommentID(); }
    bool isComposing() const override { return c_.review().isComposing(); }
    AnnotationTool tool() const override { return c_.review().tool(); }
    AnnotationStroke::Ink ink() const override { return c_.review().ink(); }
    const std::vector<AnnotationStroke>& draftStrokes() const override { return c_.review().draftStrokes(); }
    const std::string& draftText() const override { return c_.review().draftText(); }
    bool hasDraft() const override { return c_.review().hasDraft(); }
    double currentSeconds() const override { return c_.currentSeconds(); }
    double videoFrameRate() const override { return c_.video().frameRate; }

    void setComposing(bool composing) override { c_.review().setComposing(composing); }
    void setTool(AnnotationTool tool) override { c_.review().setTool(tool); }
    void setInk(AnnotationStroke::Ink ink) override { c_.review().setInk(ink); }
    void setDraftText(std::string text) override { c_.review().setDraftText(text); }
    void addDraftStroke(const AnnotationStroke& stroke) override { c_.review().addDraftStroke(stroke); }
    void undoDraftStroke() override { c_.review().undoDraftStroke(); }
    void cancelDraft() override { c_.review().cancelDraft(); }
    void stopShuttle() override { c_.shuttle().stop(); }
    void goToEvent(const SignalEvent& event) override { c_.findings().goTo(event); }
    void goToComment(const ReviewComment& comment) override { c_.review().goTo(comment); }
    void deleteComment(const ReviewComment& comment) override { c_.review().removeComment(comment); }
    void saveComment(const std::optional<std::string>& author) override { c_.review().saveComment(author); }
    void setSignOff(std::optional<ReviewSignOff::Decision> decision) override {
        c_.review().setSignOff(decision);
    }

    QMetaObject::Connection observe(QObject* context, std::function<void()> changed) override {
        return connect(this, &ReviewSideNotifier::changed, context, std::move(changed));
    }

    // The side of `controller`, made on first use.
    static ControllerReviewSide* of(Controller& controller) {
        for (auto* child : controller.template findChildren<ReviewSideNotifier*>(Qt::FindDirectChildrenOnly))
            if (auto* side = dynamic_cast<ControllerReviewSide*>(child))
                return side;
        return new ControllerReviewSide(controller);
    }

private:
    Controller& c_;
};

} // namespace trellmoor
