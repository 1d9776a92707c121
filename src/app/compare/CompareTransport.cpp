/*
 * Builds the bar of controls that act on the compared clips together and keeps it in line with
 * their controller. User input is passed straight to the controller, whose signals lead back to
 * refresh, refreshGuides or refreshPosition; these read its state anew, so the bar holds no
 * playback state of its own. The flag setting_ marks slider changes made by a refresh, so that
 * they are not sent back as user input. Handlers and refresh methods check for a controller before
 * using it, and refresh disables the bar without one.
 */
#include "app/compare/CompareTransport.h"

#include "app/model/Appearance.h"
#include "app/playback/GuidesMenu.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TimecodeField.h"
#include "app/widgets/Style.h"
#include "app/widgets/Symbols.h"
#include "kit/base/FrameTime.h"
#include "kit/base/Timecode.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace CompareTransportRules {

// Picks one aspect family for a mixed set of clips. This is not a majority vote: a single vertical
// clip decides, and otherwise the first clip does. Two 16:9 clips and one 9:16 clip give vertical.
AspectFamily dominantAspect(const std::vector<CompareController::Tile>& tiles) {
    if (tiles.empty())
        return AspectFamily::wide16x9;
    std::vector<AspectFamily> families;
    for (const auto& tile : tiles)
        families.push_back(classifyAspect(tile.video.width, tile.video.height, aspectTolerance));
    if (std::find(families.begin(), families.end(), AspectFamily::vertical9x16) != families.end())
        return AspectFamily::vertical9x16;
    // Taking the first entry needs a list that is not empty, which the check at the top ensures.
    return families.front();
}

const char* alignmentLabel(SyncAlignment alignment) {
    return alignment == SyncAlignment::fromEnd ? "Align ends" : "Align starts";
}

} // namespace CompareTransportRules

namespace {

QToolButton* barButton(QWidget* parent, const char* name, const char* help) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoRaise(true);
    // A click must not take the keyboard focus, so that keys keep reaching the widget that had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    // Passing null as the help leaves the button without a tooltip.
    if (help)
        button->setToolTip(QString::fromUtf8(help));
    return button;
}

QLabel* symbolLabel(QWidget* parent, const char* symbol, int size) {
    auto* label = new QLabel(parent);
    // The pixmap is made for the parent's pixel ratio, so the symbol is sharp on a dense screen.
    label->setPixmap(Symbols::pixmap(symbol, size, Style::color(Style::ColorRole::secondary),
                                     Symbols::Weight::regular, parent->devicePixelRatioF()));
    return label;
}

// Sliders hold whole numbers, so times are given to them in milliseconds and divided by 1000 on
// the way back. An int reaches a little over 24 days in this unit.
int milliseconds(double seconds) {
    return static_cast<int>(FrameTime::millisecondsOf(seconds));
}

} // namespace

CompareTransport::CompareTransport(CompareController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    using namespace CompareTransportRules;
    setObjectName(QStringLiteral("compareTransport"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);

    play_ = barButton(this, "play", playHelp);
    row->addWidget(play_);

    shuttle_ = new QLabel(this);
    shuttle_->setObjectName(QStringLiteral("shuttle"));
    shuttle_->setFont(Style::monospaced(Style::TextStyle::caption));
    shuttle_->setForegroundRole(QPalette::PlaceholderText);
    shuttle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(shuttle_);

    position_ = new QSlider(Qt::Horizontal, this);
    position_->setObjectName(QStringLiteral("position"));
    position_->setFocusPolicy(Qt::NoFocus);
    position_->setMinimumWidth(60);
    // The position slider is the one item with a stretch, so it takes up the spare width of the
    // bar.
    row->addWidget(position_, 1);

    timecode_ = new TimecodeField(this);
    row->addWidget(timecode_);

    alignment_ = new QWidget(this);
    alignment_->setObjectName(QStringLiteral("alignment"));
    auto* segments = new QHBoxLayout(alignment_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(alignment_);
    // In an exclusive group, checking one segment unchecks the other. refresh therefore sets just
    // the one that applies, and a click on the checked segment leaves it checked.
    group->setExclusive(true);
    const QString hairline = Theme::hairline().name();
    for (SyncAlignment alignment : {SyncAlignment::fromStart, SyncAlignment::fromEnd}) {
        auto* segment = new QToolButton(alignment_);
        segment->setText(QString::fromUtf8(alignmentLabel(alignment)));
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setFont(Style::font(Style::TextStyle::caption));
        const bool first = alignment == SyncAlignment::fromStart;
        // The second segment has no left border, so the two share the line between them, and the
        // outer corners alone are rounded.
        segment->setStyleSheet(
            QStringLiteral(
                "QToolButton { border: 1px solid %1; %2 padding: 2px 9px; background: transparent; }"
                "QToolButton:checked { background: %3; }")
                .arg(hairline,
                     first ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
                           : QStringLiteral("border-left: none; border-top-right-radius: 5px; "
                                            "border-bottom-right-radius: 5px;"),
                     Style::mix(Theme::raised(), Qt::white, 0.12).name()));
        group->addButton(segment);
        segments->addWidget(segment);
        (first ? alignStarts_ : alignEnds_) = segment;
        // clicked is sent for user clicks but not for setChecked(), so refresh can check a segment
        // without setting the mode again.
        connect(segment, &QToolButton::clicked, this, [this, alignment] {
            if (controller_)
                controller_->setSyncMode(alignment);
        });
    }
    row->addWidget(alignment_);

    jump_ = barButton(this, "jump", jumpHelp);
    jump_->setIcon(Symbols::icon("forward.end.alt.fill", Style::color(Style::ColorRole::primary)));
    row->addWidget(jump_);

    clear_ = barButton(this, "clearOffsets", clearHelp);
    clear_->setIcon(Symbols::icon("arrow.triangle.2.circlepath", Style::color(Style::ColorRole::primary)));
    row->addWidget(clear_);

    tileSize_ = new QWidget(this);
    tileSize_->setObjectName(QStringLiteral("tileSize"));
    tileSize_->setToolTip(QString::fromUtf8(tileSizeHelp));
    auto* sizeRow = new QHBoxLayout(tileSize_);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(5);
    sizeRow->addWidget(symbolLabel(tileSize_, "square.grid.3x2", 12));
    tileSlider_ = new QSlider(Qt::Horizontal, tileSize_);
    tileSlider_->setObjectName(QStringLiteral("tileSizeSlider"));
    tileSlider_->setFocusPolicy(Qt::NoFocus);
    tileSlider_->setFixedWidth(90);
    // The tile size is a fraction that the slider holds in thousandths: 0.35 stands at 350.
    tileSlider_->setRange(0, 1000);
    sizeRow->addWidget(tileSlider_);
    sizeRow->addWidget(symbolLabel(tileSize_, "rectangle", 15));
    row->addWidget(tileSize_);

    guides_ = new ChecklistButton(QString::fromUtf8(GuidesMenu::title), this);
    guides_->setObjectName(QStringLiteral("guides"));
    guides_->setIconProvider([](const std::string& symbol) {
        return Symbols::icon(symbol, Style::color(Style::ColorRole::primary));
    });
    row->addWidget(guides_);

    connect(play_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->togglePlay();
    });
    // refreshPosition moves this slider during playback, which also sends valueChanged. Without
    // the check on setting_, following the position would cause a seek. A value of 1250 seeks to
    // 1.25 s.
    connect(position_, &QSlider::valueChanged, this, [this](int value) {
        if (!setting_ && controller_)
            controller_->seek(value / 1000.0);
    });
    timecode_->setOnSeek([this](const Timecode& timecode) {
        if (controller_)
            controller_->seek(static_cast<double>(timecode.frame()) / timecode.rate());
    });
    connect(jump_, &QToolButton::clicked, this, [this] {
        if (!controller_)
            return;
        // The shuttle stops before the seek, so that a running playback does not carry the
        // position on from the place jumped to.
        controller_->shuttle().stop();
        controller_->seek(controller_->longestDuration());
    });
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->syncAll();
    });
    connect(tileSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (!setting_ && controller_)
            controller_->setTileSize(value / 1000.0);
    });
    connect(guides_, &ChecklistButton::toggled, this, [this](const std::string& id, bool on) {
        // The change is applied to the options as they stand at the click, so switches flipped
        // elsewhere, such as in a tile's menu, are kept.
        if (controller_)
            controller_->setGuideOptions(GuidesMenu::toggled(controller_->guideOptions(), id, on));
    });

    if (controller) {
        // The shuttle is an object of its own with its own signal, and the play symbol and the
        // speed label depend on it.
        connect(&controller->shuttle(), &ShuttleEngine::stateChanged, this, &CompareTransport::refresh);
        // Position changes come often, so they take the narrow path and leave icons and menus
        // alone. The shown position is followed as well, because the timecode names the pictures
        // on show and can change without the slider's position.
        connect(controller, &CompareController::positionChanged, this, &CompareTransport::refreshPosition);
        connect(controller, &CompareController::shownPositionChanged, this,
                &CompareTransport::refreshPosition);
        for (auto signal : {&CompareController::syncModeChanged, &CompareController::offsetsChanged,
                            &CompareController::tileSizeChanged, &CompareController::canEnlargeTilesChanged,
                            &CompareController::tilesChanged})
            connect(controller, signal, this, &CompareTransport::refresh);
        connect(controller, &CompareController::guideOptionsChanged, this, &CompareTransport::refreshGuides);
    }
    // Fills the bar for the first time, as the signals report later changes only.
    refresh();
}

QAbstractButton* CompareTransport::alignmentButton(SyncAlignment alignment) const {
    return alignment == SyncAlignment::fromEnd ? alignEnds_ : alignStarts_;
}

void CompareTransport::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::ground());
}

void CompareTransport::refresh() {
    using namespace CompareTransportRules;
    if (!controller_) {
        setEnabled(false);
        return;
    }
    const ShuttleState& state = controller_->shuttle().state();
    // Any rate other than 0 counts as running, backwards included, and offers the pause symbol.
    const char* symbol = state.rate == 0 ? "play.fill" : "pause.fill";
    play_->setProperty("symbol", QString::fromUtf8(symbol));
    play_->setIcon(Symbols::icon(symbol, Style::color(Style::ColorRole::primary)));
    auto label = state.label();
    // Without a label the widget is hidden, and the layout closes the gap it leaves.
    shuttle_->setVisible(label.has_value());
    shuttle_->setText(label ? QString::fromStdString(*label) : QString());

    const SyncAlignment mode = controller_->syncMode();
    alignmentButton(mode)->setChecked(true);
    const QString alignHelp =
        QString::fromUtf8(mode == SyncAlignment::fromEnd ? alignEndsHelp : alignStartsHelp);
    alignment_->setToolTip(alignHelp);
    alignStarts_->setToolTip(alignHelp);
    alignEnds_->setToolTip(alignHelp);

    clear_->setEnabled(controller_->hasOffsets());
    tileSize_->setEnabled(controller_->canEnlargeTiles());
    // The flag also protects the exact size: 0.3337 is rounded to 334 for the slider, and sent
    // back it would become 0.334.
    setting_ = true;
    tileSlider_->setValue(static_cast<int>(std::lround(controller_->tileSize() * 1000)));
    setting_ = false;
    // The guides on offer depend on the clips' aspects as well as on the options, so a change of
    // tiles has to rebuild them too.
    refreshGuides();
    refreshPosition();
}

void CompareTransport::refreshGuides() {
    if (!controller_)
        return;
    const GuideOptions& options = controller_->guideOptions();
    // One menu serves clips of different shapes, so its items are built for the dominant aspect.
    guides_->setItems(
        GuidesMenu::items(options, CompareTransportRules::dominantAspect(controller_->tiles()), false),
        GuidesMenu::symbol(options));
}

void CompareTransport::refreshPosition() {
    if (!controller_)
        return;
    const double rate = controller_->sharedRate();
    const double longest = controller_->longestDuration();
    setting_ = true;
    // The range comes before the value, because a slider still holding a shorter range would cut
    // the new position off. With no length at all the 0.001 s keeps the range from being empty.
    position_->setRange(0, milliseconds(std::max(longest, 0.001)));
    position_->setValue(milliseconds(controller_->position()));
    setting_ = false;
    // The frame the pictures on show fall in, as each tile names its own, not the nearest one.
    timecode_->setTimecode(controller_->shownTimecode());
    // The total is written at the shared rate, since the clips may have different rates of their
    // own.
    timecode_->setTrailing("/ " + Timecode::durationText(longest, rate));
}

} // namespace trellmoor
