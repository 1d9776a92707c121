/*
 * Draws a drop target whose colours move towards the accent while it is targeted. A change of
 * target goes to the Highlight, which runs one value between 0 and 1 and signals as it moves; the
 * zone answers by remaking its symbol and repainting the fill and outline from that value. The
 * notices follow the model's own signals, apart from the highlight. The free painting functions
 * keep no state and restore the caller's painter when done.
 */
#include "app/window/DropZone.h"

#include "app/model/Animations.h"
#include "app/model/Appearance.h"
#include "app/widgets/Style.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/Symbols.h"
#include "app/window/ProfileMenu.h"
#include "app/window/WindowActions.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace trellmoor {

using Style::ColorRole;
using Style::TextStyle;

namespace {

constexpr int highlightMs = 120;

} // namespace

void paintDashedOutline(QPainter& painter, const QRectF& box, double radius, double width, double dash,
                        double gap, const QColor& colour) {
    // Also keeps the divisions by width below from dividing by zero.
    if (width <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // QPen counts dashes in pen widths; the line runs half a width inside the edge so all of it shows.
    QPen pen(colour, width, Qt::CustomDashLine, Qt::FlatCap, Qt::RoundJoin);
    // A dash of 7 and gap of 5 at width 2 become 3.5 and 2.5, so their drawn lengths stay the same
    // while the width changes.
    pen.setDashPattern({dash / width, gap / width});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset, so the stroke's outer edge keeps the radius asked for: 12
    // at width 2 draws the line at 11. The max stops a small radius from going negative.
    double half = width / 2;
    painter.drawRoundedRect(box.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                            std::max(0.0, radius - half));
    painter.restore();
}

// The highlight runs from 0 to 1 and drives the outline and the ink alike, so symbol, text and
// border change together.
void paintDropHint(QPainter& painter, const QRectF& box, double highlight) {
    QColor outline =
        Style::mix(Style::faded(Style::color(ColorRole::secondary), 0.28), Style::accent(), highlight);
    paintDashedOutline(painter, box, 7, 1, 4, 4, outline);

    QColor ink = Style::mix(Style::color(ColorRole::tertiary), Style::accent(), highlight);
    QFont font = Style::font(TextStyle::caption);
    QFontMetrics metrics(font);
    const QString text = QStringLiteral("Drop more files");
    double symbolSide = metrics.height() - 2;
    // Symbol, gap of 6 and text are centred as one group. With a font height of 16 and a text 90
    // wide, the symbol is 14, the group 110, and it starts 55 left of the centre.
    double width = symbolSide + 6 + metrics.horizontalAdvance(text);
    double left = box.center().x() - width / 2;
    double middle = box.center().y();
    painter.save();
    Symbols::paint(painter, QRectF(left, middle - symbolSide / 2, symbolSide, symbolSide), "plus.circle",
                   ink);
    painter.setFont(font);
    painter.setPen(ink);
    // The rectangle is as wide as the whole group, more than the text needs, so the left alignment
    // alone places the text.
    painter.drawText(QRectF(left + symbolSide + 6, box.top(), width, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

// ---- Highlight

Highlight::Highlight(QObject* parent) : QObject(parent) {
    animation_.setDuration(highlightMs);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    // Each step of the animation is stored before the signal goes out, so listeners read the new
    // value.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        value_ = value.toDouble();
        emit changed();
    });
}

void Highlight::setTargeted(bool targeted) {
    // Repeated calls with the same state leave a running fade alone.
    if (targeted == targeted_)
        return;
    targeted_ = targeted;
    // Stopped before either path below; a fade still running would otherwise overwrite the value
    // set at once.
    animation_.stop();
    double target = targeted ? 1.0 : 0.0;
    // Without animations the value jumps to its end, and the signal the animation would have
    // caused is sent by hand.
    if (!Animations::enabled()) {
        value_ = target;
        emit changed();
        return;
    }
    // Starts from the present value, so turning back midway does not jump: left at 0.4, it runs
    // from 0.4 down to 0.
    animation_.setStartValue(value_);
    animation_.setEndValue(target);
    animation_.start();
}

// ---- DropZone

DropZone::DropZone(AppModel& model, WindowActions& actions, QWidget* parent)
    : QWidget(parent), model_(model) {
    // 28 to the dashed rectangle, 40 more to the centred stack.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(68, 68, 68, 68);
    frame->addStretch(1);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(13);
    frame->addLayout(stack);
    frame->addStretch(1);

    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* title = new StyledLabel("Drop video files here", TextStyle::title3, ColorRole::primary, this);
    title->setWeight(QFont::Medium);
    lines->addWidget(title, 0, Qt::AlignHCenter);
    lines->addWidget(new StyledLabel("Scored against the platforms you pick.", TextStyle::body,
                                     ColorRole::secondary, this),
                     0, Qt::AlignHCenter);
    stack->addLayout(lines);

    stack->addSpacing(8);
    stack->addWidget(makeProfileMenu(model, false, this), 0, Qt::AlignHCenter);

    // Each notice sits in a row of its own with its extra space above it, hidden with the row.
    auto noticeRow = [this, stack](QWidget* content, int above) {
        auto* row = new QWidget(this);
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, above, 0, 0);
        layout->addWidget(content, 0, Qt::AlignHCenter);
        stack->addWidget(row, 0, Qt::AlignHCenter);
        return row;
    };

    auto* error = new StyledLabel("", TextStyle::callout, ColorRole::fail, this);
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    profileError_ = error;
    profileErrorRow_ = noticeRow(error, 6);

    auto* notice = new StyledLabel(toolMissingNotice, TextStyle::callout, ColorRole::fail, this);
    notice->setMonospaced(true);
    notice->setAlignment(Qt::AlignCenter);
    toolNotice_ = notice;
    toolNoticeRow_ = noticeRow(notice, 6);

    chooseFiles_ = new QPushButton("Choose Files", this);
    // Captured by reference, so the actions must live as long as the button can be clicked.
    connect(chooseFiles_, &QPushButton::clicked, this, [&actions] { actions.presentOpenPanel(); });
    // The returned row is not kept, because the button is not hidden as the notices are.
    noticeRow(chooseFiles_, 2);

    // The symbol is a finished pixmap and must be made again, while the fill and outline only need
    // a repaint.
    connect(&highlight_, &Highlight::changed, this, [this] {
        refreshSymbol();
        update();
    });
    connect(&model, &AppModel::profilesErrorChanged, this, &DropZone::refreshNotices);
    connect(&model, &AppModel::toolMissingChanged, this, &DropZone::refreshNotices);
    // The signals tell only of later changes, so the state at construction is read here.
    refreshNotices();
    refreshSymbol();
}

void DropZone::setTargeted(bool targeted) {
    highlight_.setTargeted(targeted);
}

void DropZone::refreshNotices() {
    const auto& error = model_.profilesError();
    QString text = error ? QString::fromStdString(*error) : QString();
    profileError_->setText(text);
    // An empty text needs no fitting, as its row is hidden just below.
    if (error)
        profileError_->fitText(520);
    profileErrorRow_->setVisible(error.has_value());
    toolNoticeRow_->setVisible(model_.toolMissing());
}

void DropZone::refreshSymbol() {
    QColor colour = Style::mix(Style::color(ColorRole::secondary), Style::accent(), highlight_.value());
    symbol_->setPixmap(
        Symbols::pixmap("arrow.down.doc", 40, colour, Symbols::Weight::light, devicePixelRatioF()));
}

void DropZone::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the symbol needs this: paintEvent looks its colours up afresh on each call.
    if (event->type() == QEvent::ApplicationPaletteChange)
        refreshSymbol();
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::ground());
    double h = highlight_.value();
    // The 28 is the outer part of the layout's margin of 68; changing one without the other shifts
    // the content against the outline.
    QRectF box = QRectF(rect()).adjusted(28, 28, -28, -28);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // The fill strength is 0 at rest and 0.07 at full highlight.
    painter.setBrush(Style::faded(Style::accent(), 0.07 * h));
    painter.drawRoundedRect(box, 12, 12);
    QColor outline = Style::mix(Style::faded(Style::color(ColorRole::secondary), 0.4), Style::accent(), h);
    // The line grows from 1.5 at rest to 2 at full highlight, with the same radius of 12 as the
    // fill.
    paintDashedOutline(painter, box, 12, 1.5 + 0.5 * h, 7, 5, outline);
}

} // namespace trellmoor
