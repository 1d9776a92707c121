/*
 * Builds the player's transport row and keeps it in step with the controller. User input goes to
 * the controller; its signals come back to refresh for state, or to refreshPosition for the
 * playing position. The zoom and More menus are filled each time they open: for More, moreState
 * takes a snapshot, MoreMenu::items turns it into entries without touching a widget, and choose
 * acts on an entry's id. Label fitting and the marks over the scrubber depend on the layout and
 * are worked out again when the bar is resized.
 */
#include "app/player/TransportBar.h"

#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/ZoomState.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TimecodeField.h"
#include "kit/base/FrameTime.h"
#include "kit/base/Text.h"
#include "kit/base/Timecode.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace MoreMenu {

// Depends on the snapshot alone. The ids set here are the strings that choose compares, so both
// must change together. A sidecar file that is loaded and shown, with no embedded sources, gives:
// show, add (titled Replace Captions), remove, a divider, the checked file name, the cue summary,
// another divider, and then the window entries.
std::vector<Item> items(const State& state) {
    using Kind = Item::Kind;
    std::vector<Item> out;
    if (state.hasAnySource)
        out.push_back({Kind::toggle, "show", "Show Captions", state.captionsShown, state.captionsLoaded});
    out.push_back({Kind::action, "add", state.file ? "Replace Captions" : "Add Captions"});
    if (state.file)
        out.push_back({Kind::action, "remove", "Remove Captions"});
    if (state.hasAnySource) {
        out.push_back({Kind::divider});
        if (state.file)
            out.push_back({Kind::toggle, "file", state.file->filename().string(),
                           state.shownFile && *state.shownFile == *state.file, !state.missing});
        // The prefix keeps a source's own id apart from the fixed ones: an id of add becomes
        // embedded:add.
        for (const auto& [id, title] : state.embedded)
            out.push_back({Kind::toggle, "embedded:" + id, title, state.shownEmbeddedID == id});
        // At most one status line, by precedence: a missing file that left nothing loaded, then a
        // running extraction, then the summary of the loaded track.
        if (state.missing && !state.captionsLoaded)
            out.push_back({Kind::status, "", missingText, false, false});
        else if (state.extracting)
            out.push_back({Kind::status, "", extractingText, false, false});
        else if (state.summary)
            out.push_back({Kind::status, "", *state.summary, false, false});
    }
    out.push_back({Kind::divider});
    if (state.hasToggleFocus)
        out.push_back(
            {Kind::action, "focus", state.isFocused ? "Back to the Report" : "Give the Picture the Window"});
    if (state.hasFullScreen)
        out.push_back({Kind::action, "fullScreen", "Full Screen Picture"});
    return out;
}

std::string help(const State& state) {
    if (state.shownTitle)
        return "Captions: " + *state.shownTitle;
    return "Captions, and the picture on its own. Drop an .srt on the picture to add it";
}

// Gives 0 cues, 1 cue or 12 cues; the time range is added only when the track has both a first and
// a last time.
std::string summary(const CaptionTrack::Health& health, double rate) {
    std::string text = Text::format("%lld cue", static_cast<long long>(health.cueCount));
    if (health.cueCount != 1)
        text += "s";
    if (health.first && health.last)
        text += ", " + Timecode::fromSeconds(*health.first, rate).text() + " to " +
                Timecode::fromSeconds(*health.last, rate).text();
    return text;
}

} // namespace MoreMenu

namespace {

// A 16-point icon drawn in one colour, filled shapes without outline.
QIcon tintedIcon(const QColor& colour, const std::function<void(QPainter&)>& draw) {
    // 32 device pixels at a ratio of 2 make 16 logical units, so the drawing callbacks work in
    // coordinates from 0 to 16 and stay sharp on high-density screens.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    draw(painter);
    return QIcon(pixmap);
}

// Three dots one above the other, tinted like a symbol.
QIcon verticalEllipsis(const QColor& colour) {
    return tintedIcon(colour, [](QPainter& painter) {
        for (double y : {2.5, 7.0, 11.5})
            painter.drawEllipse(QRectF(6.5, y, 3, 3));
    });
}

// The play and pause glyphs drawn here when the window gives no symbol set.
QIcon transportGlyph(bool pause, const QColor& colour) {
    return tintedIcon(colour, [pause](QPainter& painter) {
        if (pause) {
            // The bars span 3.5 to 7 and 9 to 12.5: a gap of 2, symmetric about the middle at 8.
            painter.drawRoundedRect(QRectF(3.5, 2.5, 3.5, 11), 1, 1);
            painter.drawRoundedRect(QRectF(9, 2.5, 3.5, 11), 1, 1);
        } else {
            painter.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)}));
        }
    });
}

} // namespace

// A null controller is accepted: the guides and scopes buttons are then left out, no controller
// signals are connected and the handlers do nothing. An empty focus or full-screen callback just
// drops its entry from the More menu.
TransportBar::TransportBar(PlayerController* controller, bool isFocused, std::function<void()> onToggleFocus,
                           std::function<void()> onFullScreen, QWidget* parent)
    : QWidget(parent), controller_(controller), isFocused_(isFocused),
      onToggleFocus_(std::move(onToggleFocus)), onFullScreen_(std::move(onFullScreen)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    play_ = new QToolButton(this);
    play_->setObjectName(QStringLiteral("play"));
    play_->setAutoRaise(true);
    play_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(play_);

    shuttle_ = new QLabel(this);
    shuttle_->setObjectName(QStringLiteral("shuttle"));
    shuttle_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(shuttle_);

    scrubber_ = new QSlider(Qt::Horizontal, this);
    scrubber_->setObjectName(QStringLiteral("scrubber"));
    scrubber_->setMinimumWidth(60);
    scrubber_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(scrubber_, 1);

    timecode_ = new TimecodeField(this);
    row->addWidget(timecode_);

    zoom_ = new QToolButton(this);
    zoom_->setObjectName(QStringLiteral("zoom"));
    zoom_->setAutoRaise(true);
    zoom_->setPopupMode(QToolButton::InstantPopup);
    zoom_->setToolTip(QString::fromUtf8(ZoomMenu::help));
    zoom_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    zoom_->setFocusPolicy(Qt::NoFocus);
    zoom_->setMenu(new QMenu(zoom_));
    // The menu stays empty until it is about to open, so its checks reflect the zoom at that
    // moment.
    connect(zoom_->menu(), &QMenu::aboutToShow, this, &TransportBar::fillZoom);
    row->addWidget(zoom_);

    if (controller) {
        row->addWidget(guidesButton(controller, this));
        row->addWidget(scopesButton(controller, this));
    }

    still_ = new QToolButton(this);
    still_->setObjectName(QStringLiteral("still"));
    still_->setText(QStringLiteral("Still"));
    still_->setToolTip(QStringLiteral("Still"));
    still_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    still_->setAutoRaise(true);
    still_->setPopupMode(QToolButton::InstantPopup);
    still_->setFocusPolicy(Qt::NoFocus);
    auto* stills = new QMenu(still_);
    // The menu actions hold a guarded pointer, which turns null if the controller is destroyed
    // before the bar.
    QPointer<PlayerController> guard(controller);
    stills->addAction(QStringLiteral("Export Still"), this, [guard] {
        if (guard)
            guard->exportStill(true);
    });
    stills->addAction(QStringLiteral("Export Clean Still"), this, [guard] {
        if (guard)
            guard->exportStill(false);
    });
    still_->setMenu(stills);
    row->addWidget(still_);

    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("more"));
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setFocusPolicy(Qt::NoFocus);
    more_->setIcon(verticalEllipsis(palette().color(QPalette::ButtonText)));
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    more_->setMenu(new QMenu(more_));
    connect(more_->menu(), &QMenu::aboutToShow, this, &TransportBar::fillMore);
    row->addWidget(more_);

    connect(play_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->togglePlay();
    });
    // Fires for the user's drags and for the bar's own setValue alike; settingScrubber_ tells them
    // apart, otherwise position updates from playback would seek the player again. The slider
    // counts milliseconds while seek takes a frame.
    connect(scrubber_, &QSlider::valueChanged, this, [this](int milliseconds) {
        if (settingScrubber_ || !controller_)
            return;
        controller_->seek(FrameTime::frameOfMilliseconds(milliseconds, controller_->frameRate()));
    });
    timecode_->setOnSeek([this](const Timecode& timecode) {
        if (controller_)
            controller_->seek(timecode.frame());
    });

    if (controller) {
        // Position signals take the short path; the ones that can change buttons or labels go
        // through refresh, which ends with the position too.
        connect(controller, &PlayerController::currentSecondsChanged, this, &TransportBar::refreshPosition);
        connect(controller, &PlayerController::pictureChanged, this, &TransportBar::refreshPosition);
        connect(controller, &PlayerController::hasPlayerChanged, this, &TransportBar::refresh);
        connect(controller, &PlayerController::usesFrameStepperChanged, this, &TransportBar::refresh);
        connect(controller, &PlayerController::zoomChanged, this, &TransportBar::refresh);
        connect(&controller->shuttle(), &ShuttleEngine::stateChanged, this, &TransportBar::refresh);
        connect(&controller->captions(), &PlayerCaptions::changed, this, &TransportBar::refresh);
    }
    refresh();
}

void TransportBar::setScrubberMarks(QWidget* findings, QWidget* comments) {
    findingMarks_ = findings;
    commentMarks_ = comments;
    for (QWidget* row : {findings, comments}) {
        if (!row)
            continue;
        // setParent hands ownership to the bar and hides the row, so show is needed; raise puts it
        // above the slider. Either row may be null.
        row->setParent(this);
        row->show();
        row->raise();
    }
    placeMarks();
}

void TransportBar::setTakesClicks(QWidget* row, bool takes) {
    if (row)
        row->setAttribute(Qt::WA_TransparentForMouseEvents, !takes);
}

void TransportBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Labels first: dropping them changes how much room the scrubber gets. If the layout moves the
    // slider only later, event places the marks again on the layout request.
    fitLabels();
    placeMarks();
}

bool TransportBar::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        placeMarks();
    // The symbols and the More menu's dots are drawn in the palette's ink: a new palette (another
    // appearance) draws them again.
    if (event->type() == QEvent::PaletteChange && more_) {
        more_->setIcon(verticalEllipsis(palette().color(QPalette::ButtonText)));
        if (icons_)
            setIconProvider(icons_);
        else
            refresh();
    }
    return handled;
}

// Lays the marks over the lower part of the slider, inset by 8 at each side, comments at the
// bottom and findings above. For a slider at x 100, y 4, sized 300 by 24, the comments go to y 19
// with height 9 and the findings to y 12 with height 6, both from x 108 and 284 wide. Without
// comments the findings drop to y 22.
void TransportBar::placeMarks() {
    const QRect slider = scrubber_->geometry();
    const int x = slider.x() + 8;
    const int width = std::max(slider.width() - 16, 0);
    int bottom = slider.y() + slider.height();
    if (commentMarks_) {
        commentMarks_->setGeometry(x, bottom - 9, width, 9);
        bottom -= 9 + 1;
    }
    if (findingMarks_)
        findingMarks_->setGeometry(x, bottom - 6, width, 6);
}

// The icons are set before fitLabels, because only a button with an icon can lose its text.
// refresh picks up the play and zoom symbols.
void TransportBar::setIconProvider(std::function<QIcon(const std::string& symbol)> provider) {
    icons_ = std::move(provider);
    for (auto* button : findChildren<ChecklistButton*>())
        button->setIconProvider(icons_);
    if (icons_)
        still_->setIcon(icons_(stillSymbol));
    refresh();
    fitLabels();
}

// The zoom button is not in the list, so its current scale stays readable in a narrow row.
std::vector<QToolButton*> TransportBar::labelledButtons() const {
    std::vector<QToolButton*> buttons;
    for (auto* button : findChildren<ChecklistButton*>(Qt::FindDirectChildrenOnly))
        buttons.push_back(button);
    buttons.push_back(still_);
    return buttons;
}

void TransportBar::fitLabels() {
    // The menus' names go where the row is too narrow for them; their symbols and help texts stay.
    auto label = [this](bool on) {
        // A button without an icon keeps its text, or it would be blank.
        for (QToolButton* button : labelledButtons())
            button->setToolButtonStyle(on || button->icon().isNull() ? Qt::ToolButtonTextBesideIcon
                                                                     : Qt::ToolButtonIconOnly);
    };
    // Measured with the labels on, whatever the state was before, so widening the bar brings them
    // back: if the labelled row needs 520, a bar of 500 drops the labels and one of 520 keeps
    // them.
    label(true);
    const int labelled = layout()->minimumSize().width();
    labelsShown_ = width() >= labelled;
    if (!labelsShown_)
        label(false);
}

MoreMenu::State TransportBar::moreState() const {
    MoreMenu::State state;
    state.isFocused = isFocused_;
    state.hasToggleFocus = static_cast<bool>(onToggleFocus_);
    state.hasFullScreen = static_cast<bool>(onFullScreen_);
    if (!controller_)
        return state;
    const PlayerCaptions& captions = controller_->captions();
    state.hasAnySource = captions.hasAnySource();
    state.captionsLoaded = captions.track().has_value();
    state.captionsShown = captions.shown();
    state.file = captions.file();
    state.missing = captions.missing();
    state.extracting = captions.extracting();
    if (const auto& source = captions.source()) {
        state.shownTitle = source->title();
        if (source->kind == PlayerCaptions::Source::Kind::sidecar)
            state.shownFile = source->file;
        else
            state.shownEmbeddedID = source->embedded.id();
    }
    if (const auto& embedded = controller_->video().embeddedCaptions)
        for (const auto& source : *embedded)
            state.embedded.emplace_back(source.id(), source.title());
    if (captions.track())
        state.summary = MoreMenu::summary(captions.track()->health(controller_->video().durationSeconds),
                                          controller_->frameRate());
    return state;
}

// The item is a snapshot from when the menu opened. Show flips the current state instead of
// relying on the item's check mark, and an id that matches nothing is ignored.
void TransportBar::choose(const MoreMenu::Item& item) {
    if (!controller_)
        return;
    PlayerCaptions& captions = controller_->captions();
    if (item.id == "show") {
        captions.setShown(!captions.shown());
    } else if (item.id == "add") {
        controller_->presentCaptionsPanel();
    } else if (item.id == "remove") {
        captions.remove();
    } else if (item.id == "file") {
        // Switching the shown source off does nothing; on loads the file again.
        if (!item.checked && captions.file())
            controller_->loadCaptions(*captions.file());
    } else if (item.id.starts_with("embedded:")) {
        // An embedded source that was already shown is left alone. Otherwise the list is searched
        // again by id, so a source gone since the menu opened does nothing.
        if (!item.checked)
            if (const auto& embedded = controller_->video().embeddedCaptions)
                for (const auto& source : *embedded)
                    if ("embedded:" + source.id() == item.id)
                        captions.showEmbedded(source);
    } else if (item.id == "focus") {
        if (onToggleFocus_)
            onToggleFocus_();
    } else if (item.id == "fullScreen") {
        if (onFullScreen_)
            onFullScreen_();
    }
}

void TransportBar::fillMore() {
    QMenu* menu = more_->menu();
    // Clearing deletes the old actions and their connections, so nothing piles up between
    // openings.
    menu->clear();
    for (const auto& item : MoreMenu::items(moreState())) {
        if (item.kind == MoreMenu::Item::Kind::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.title));
        action->setEnabled(item.enabled);
        if (item.kind == MoreMenu::Item::Kind::toggle) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        // Status lines only inform and get no handler. The item is captured by value because the
        // list it comes from ends with this function.
        if (item.kind != MoreMenu::Item::Kind::status)
            connect(action, &QAction::triggered, this, [this, item] { choose(item); });
    }
}

void TransportBar::fillZoom() {
    QMenu* menu = zoom_->menu();
    menu->clear();
    if (!controller_)
        return;
    for (const auto& item : ZoomMenu::items(controller_->zoom(), controller_->video().width)) {
        QAction* action = menu->addAction(QString::fromStdString(item.label));
        action->setCheckable(true);
        action->setChecked(item.checked);
        const double scale = item.scale;
        connect(action, &QAction::triggered, this, [this, scale] {
            if (controller_)
                controller_->setZoomScale(scale);
        });
    }
    menu->addSeparator();
    menu->addAction(QString::fromUtf8(ZoomMenu::hint))->setEnabled(false);
}

void TransportBar::refresh() {
    if (!controller_) {
        play_->setEnabled(false);
        return;
    }
    const bool canPlay = controller_->hasPlayer() || controller_->usesFrameStepper();
    play_->setEnabled(canPlay);
    play_->setToolTip(QString::fromUtf8(canPlay ? playHelp : unavailableHelp));
    // Any rate but zero counts as moving, so a rate of -1 shows the pause symbol too.
    const bool moving = controller_->shuttle().state().rate != 0;
    const char* symbol = moving ? "pause.fill" : "play.fill";
    play_->setProperty("symbol", QString::fromUtf8(symbol));
    play_->setIcon(icons_ ? icons_(symbol) : transportGlyph(moving, palette().color(QPalette::WindowText)));
    auto label = controller_->shuttle().state().label();
    shuttle_->setVisible(label.has_value());
    shuttle_->setText(label ? QString::fromStdString(*label) : QString());
    const QString zoom =
        QString::fromStdString(ZoomMenu::label(controller_->zoom(), controller_->video().width));
    // refresh answers several signals; the labels are fitted again here only when the zoom text,
    // and with it the width needed, has changed.
    if (zoom != zoom_->text()) {
        zoom_->setText(zoom);
        fitLabels();
    }
    if (icons_) {
        QIcon icon = icons_(ZoomMenu::symbol);
        if (!icon.isNull())
            zoom_->setIcon(icon);
    }
    more_->setToolTip(QString::fromStdString(MoreMenu::help(moreState())));
    refreshPosition();
}

void TransportBar::refreshPosition() {
    if (!controller_)
        return;
    const double rate = controller_->frameRate();
    const double duration = controller_->video().durationSeconds;
    // Set before setRange as well: a shorter range can clamp the value and emit valueChanged,
    // which would seek.
    settingScrubber_ = true;
    // A duration of zero is taken as 0.001 seconds, so the range is computed from a positive
    // length.
    scrubber_->setRange(0, static_cast<int>(FrameTime::millisecondsOf(std::max(duration, 0.001))));
    scrubber_->setValue(static_cast<int>(FrameTime::millisecondsOf(controller_->currentSeconds())));
    settingScrubber_ = false;
    timecode_->setTimecode(controller_->shownTimecode());
    timecode_->setTrailing("/ " + Timecode::durationText(duration, rate));
}

} // namespace trellmoor
