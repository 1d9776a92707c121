/*
 * Keeps one child widget in step with the model's current player and connects it to the rest of
 * the window. Construction and each `playerChanged` run `follow()`, which deletes the old child
 * and builds either a named well or a full pane with drawing canvas, scrubber marks and key
 * actions. The controller's and review's signals then refresh canvas and marks through small
 * lambdas, while strokes, clicks and keys travel back to the controller. Callbacks that may run
 * after the model, controller or host is gone hold a QPointer and do nothing, or return no choice,
 * once it is null.
 */
#include "app/player/PlayerPaneHost.h"

#include "app/model/Appearance.h"
#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerFindings.h"
#include "app/playback/PlayerReview.h"
#include "app/player/PlayerKeys.h"
#include "app/player/PlayerPane.h"
#include "app/player/TransportBar.h"
#include "app/player/TransportKeys.h"
#include "app/review/AnnotationCanvas.h"
#include "app/review/ScrubberMarkers.h"
#include "app/widgets/ProgressIndicators.h"
#include "app/widgets/Style.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/Symbols.h"
#include "app/widgets/VideoHeight.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace trellmoor {

namespace {

// A player that paints no picture of its own (a stand-in model): the well names its file.
QWidget* namedWell(PlayerHandle& player, QWidget* parent) {
    auto* well = new QWidget(parent);
    well->setAutoFillBackground(true);
    QPalette colours = well->palette();
    colours.setColor(QPalette::Window, Theme::pictureWell());
    well->setPalette(colours);
    well->setFixedHeight(240);
    auto* inside = new QVBoxLayout(well);
    inside->addWidget(new StyledLabel(QString::fromStdString(player.url().filename().string()),
                                      Style::TextStyle::callout, Style::ColorRole::tertiary, well),
                      0, Qt::AlignCenter);
    return well;
}

// The drawings over the picture: the saved ones of the frame on show, the draft of the note being
// written, and a drag with a drawing tool adds a stroke to that draft.
QWidget* drawingCanvas(PlayerController& controller, QWidget* parent) {
    auto* canvas = new AnnotationCanvas(parent);
    QPointer<PlayerController> guard(&controller);
    // One lambda hands over the whole state whichever signal fired, so no signal needs to know
    // which part of the canvas it affects.
    auto follow = [canvas, guard] {
        if (!guard)
            return;
        PlayerReview& review = guard->review();
        canvas->setSavedStrokes(review.strokesOnPicture(guard->currentFrame()));
        canvas->setDraftStrokes(review.draftStrokes());
        canvas->setTool(review.tool());
        canvas->setInk(review.ink());
    };
    // Signals report only later changes, so the canvas is filled once by hand first.
    follow();
    PlayerReview& review = controller.review();
    for (auto signal :
         {&PlayerReview::recordChanged, &PlayerReview::draftChanged, &PlayerReview::composingChanged,
          &PlayerReview::toolChanged, &PlayerReview::inkChanged})
        QObject::connect(&review, signal, canvas, follow);
    // The saved strokes depend on the frame, so they are looked up again as the position moves.
    // The canvas is the context object, which ends these connections when it is deleted.
    QObject::connect(&controller, &PlayerController::currentSecondsChanged, canvas, follow);
    // A finished stroke goes to the review, not straight back into the canvas: `addDraftStroke`
    // emits `draftChanged`, and `follow` then shows it as part of the draft.
    QObject::connect(canvas, &AnnotationCanvas::strokeFinished, canvas,
                     [guard](const AnnotationStroke& stroke) {
                         if (guard)
                             guard->review().addDraftStroke(stroke);
                     });
    return canvas;
}

// The findings' and the notes' marks along the scrubber; a mark takes the player there.
void addScrubberMarks(PlayerController& controller, TransportBar& bar) {
    // Read once for both strips. A new player gets a new pane and so new strips with its own
    // duration.
    const double duration = controller.video().durationSeconds;
    auto* findings = new ScrubberMarkers({}, duration, 6, &bar);
    auto* comments = new ScrubberMarkers({}, duration, 9, &bar);
    QPointer<PlayerController> guard(&controller);
    auto follow = [guard, findings, comments] {
        if (!guard)
            return;
        // The ticks are rebuilt from scratch on each change. Their click handlers carry their own
        // guard because they stay with the ticks after this call has returned.
        findings->setTicks(eventTicks(guard->findings().detectedEvents(), guard->frameRate(),
                                      [guard](const SignalEvent& event) {
                                          if (guard)
                                              guard->findings().goTo(event);
                                      }));
        // There is no record until the saved notes have arrived, or when they could not be read;
        // the strip then gets an empty list.
        const auto& record = guard->review().record();
        comments->setTicks(commentTicks(record ? record->sortedComments() : std::vector<ReviewComment>{},
                                        [guard](const ReviewComment& comment) {
                                            if (guard)
                                                guard->review().goTo(comment);
                                        }));
        // Set again on every refresh, since a strip can gain its first tick or lose its last one
        // while the pane is open.
        TransportBar::setTakesClicks(findings, !findings->ticks().empty());
        TransportBar::setTakesClicks(comments, !comments->ticks().empty());
    };
    follow();
    QObject::connect(&controller.review(), &PlayerReview::recordChanged, findings, follow);
    QObject::connect(&controller, &PlayerController::reportChanged, findings, follow);
    // Spelling and doubled-word findings come and go with the captions on show.
    QObject::connect(&controller.captions(), &PlayerCaptions::changed, findings, follow);
    bar.setScrubberMarks(findings, comments);
}

} // namespace

// The order matters at the end: `follow()` sets actions on `keys_`, so the registration has to
// exist before the first call.
PlayerPaneHost::PlayerPaneHost(AppModel& model, Mode mode, std::function<void()> onEscape, QWidget* parent)
    : QWidget(parent), model_(model), mode_(mode), onEscape_(std::move(onEscape)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (mode_ == Mode::focused) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The child is later inserted at index 0, above this stretch, so height the pane does not
        // use collects below it.
        column->addStretch(1);
    }
    keys_ = new TransportKeysRegistration(this, {});
    connect(&model, &AppModel::playerChanged, this, &PlayerPaneHost::follow);
    follow();
}

void PlayerPaneHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In the report the cap comes from the stored height, so a resize leaves it alone.
    if (mode_ == Mode::focused)
        fitToHeight();
}

// With a height of 900 and 200 for the rest of the pane, the cap is 700. At a height of 150 the
// difference is -50, and the cap stays at 1 instead of going negative. Before the host has a
// height, or without a pane, nothing is set.
void PlayerPaneHost::fitToHeight() {
    if (!pane_ || height() <= 0)
        return;
    // The picture takes the height the window leaves once the pane's padding, strips and bar are in.
    pane_->setMaxPictureHeight(std::max<double>(height() - pane_->chromeHeight(width()), 1));
}

void PlayerPaneHost::follow() {
    PlayerHandle* player = model_.player();
    if (player == shown_ && (pane_ || standIn_))
        return;
    shown_ = player;
    // Deleted at once and not later, so the old pane has left the layout before its successor is
    // inserted. The pointers are nulled because `fitToHeight()` and the height callback test
    // `pane_`.
    delete pane_;
    pane_ = nullptr;
    delete standIn_;
    standIn_ = nullptr;

    auto* controller = qobject_cast<PlayerController*>(player);
    // The cast gives null both for no player and for one of another type; only the second gets a
    // named well. The actions are emptied in both cases so that no key still reaches the previous
    // player.
    if (!controller) {
        keys_->setActions({});
        if (player) {
            standIn_ = namedWell(*player, this);
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, standIn_);
        }
        return;
    }

    // Shared by the callbacks below, which are handed to the controller, the pane and the key
    // registration.
    QPointer<AppModel> model(&model_);
    // Stills are saved through the window's own save dialog.
    controller->setStillFileChooser(
        [model](const SaveRequest& request) -> std::optional<std::filesystem::path> {
            if (!model)
                return std::nullopt;
            return model->dialogs().chooseSaveLocation(request);
        });
    // Caption files are chosen through the window's open dialog.
    controller->setCaptionsFileChooser(
        [model](const OpenRequest& request) -> std::optional<std::filesystem::path> {
            if (!model)
                return std::nullopt;
            return model->dialogs().chooseFileToOpen(request);
        });
    PlayerPane::Options options;
    options.isFocused = mode_ == Mode::focused;
    options.onFullScreen = [model] {
        if (model)
            model->togglePictureFullScreen();
    };
    options.onAddFiles = [model](const std::vector<std::filesystem::path>& files) {
        if (model)
            model->add(files);
    };
    if (mode_ == Mode::report) {
        // The stored height is the starting cap. A drag of the resize edge stores the new height
        // and applies it to the present pane, which may be a later one than the pane that was
        // built here.
        options.maxPictureHeight = storedVideoHeight();
        options.onToggleFocus = [model] {
            if (model)
                model->setVideoFocused(true);
        };
        QPointer<PlayerPaneHost> self(this);
        options.setPictureHeight = [self](double height) {
            storeVideoHeight(height);
            if (self && self->pane_)
                self->pane_->setMaxPictureHeight(height);
        };
    } else {
        options.onToggleFocus = [model] {
            if (model)
                model->setVideoFocused(false);
        };
    }
    pane_ = new PlayerPane(controller, std::move(options), this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, pane_);
    // The host may already have its final size when the player changes, and then no resize event
    // would come to set the new pane's cap.
    if (mode_ == Mode::focused)
        fitToHeight();
    pane_->setCanvas(drawingCanvas(*controller, pane_));
    auto* preparing = new ProgressRing(pane_);
    preparing->setFixedSize(18, 18);
    pane_->setPreparingIndicator(preparing);
    TransportBar* bar = pane_->transportBar();
    // The colour is read from the bar's palette at each request, so an icon made after a palette
    // change takes the new colour.
    bar->setIconProvider([bar](const std::string& symbol) {
        return Symbols::icon(symbol, bar->palette().color(QPalette::ButtonText));
    });
    addScrubberMarks(*controller, *bar);

    // Starts from the controller's own set of actions, then replaces the entries that need the
    // window or depend on the mode.
    TransportActions actions = playerTransportActions(*controller);
    QPointer<PlayerController> guard(controller);
    actions.zoom = [guard](ZoomCommand command) {
        if (guard)
            guard->applyZoom(command);
    };
    actions.fullScreen = [model] {
        if (model)
            model->togglePictureFullScreen();
    };
    // Only the focused mode overrides these three; in the report they stay as
    // `playerTransportActions` returned them.
    if (mode_ == Mode::focused) {
        // Drawings are undone from the comments panel beside the report, not here.
        actions.undo = nullptr;
        actions.redo = nullptr;
        actions.escape = onEscape_;
    }
    keys_->setActions(std::move(actions));
}

} // namespace trellmoor
