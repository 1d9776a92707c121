/*
 * Shows the headline measurements as two panels of tiles and meters that reflow to the width they
 * are given. setInputs keeps the inputs, has planStrip decide what is shown, passes that on to the
 * child widgets and ends with arrange, which sets the panels side by side or stacks them. Each
 * ReadoutPanel positions its own items without a QLayout, and its rows function feeds both the
 * height it reports and the placement, which keeps the two in agreement. Changes in a tile's size
 * travel upwards through updateGeometry and layout requests. A playhead move skips the plan and
 * goes straight to the channel meter.
 */
#include "app/report/MeasurementsStrip.h"

#include "app/model/Appearance.h"
#include "app/report/LoudnessMeter.h"
#include "app/widgets/ChannelMeter.h"
#include "app/widgets/SectionCaption.h"
#include "app/widgets/Style.h"
#include "kit/signal/PhaseAnalyzer.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

using Style::ColorRole;
using Style::TextStyle;

constexpr double tileLineSpacing = 3;

QFont valueFont() {
    return Style::monospaced(TextStyle::title3, QFont::DemiBold);
}

QFont unitFont() {
    return Style::monospaced(TextStyle::caption);
}

QFont noteFont() {
    return Style::monospaced(TextStyle::caption2);
}

} // namespace

// ---- MeasureTile

MeasureTile::MeasureTile(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MeasureTile::setTile(const TileContent& tile) {
    // An unchanged tile causes neither a new layout nor a repaint.
    if (tile == tile_)
        return;
    tile_ = tile;
    // The size hint follows the texts, so the parent has to hear of the change as well. The panel
    // has no QLayout, so Qt sends it a LayoutRequest event, which ReadoutPanel::event answers by
    // placing its items again.
    updateGeometry();
    update();
}

QColor MeasureTile::valueColor() const {
    return tileValueColor(tile_, colorSchemeOf(palette()));
}

QSize MeasureTile::sizeHint() const {
    const QFontMetricsF label(sectionCaptionFont());
    const QFontMetricsF value(valueFont());
    const QFontMetricsF unit(unitFont());
    const QFontMetricsF note(noteFont());
    // Measured in capitals because paintEvent draws it so; the lower-case text could come out
    // narrower and the label would be cut.
    double width = label.horizontalAdvance(QString::fromStdString(tile_.label).toUpper());
    width = std::max(width, value.horizontalAdvance(QString::fromStdString(tile_.value)) + 3 +
                                unit.horizontalAdvance(QString::fromStdString(tile_.unit)));
    double height = label.height() + tileLineSpacing + value.height();
    if (tile_.note) {
        width = std::max(width, note.horizontalAdvance(QString::fromStdString(*tile_.note)));
        height += tileLineSpacing + note.height();
    }
    // Text widths are fractional, so rounding up plus one pixel keeps the last glyph inside the
    // widget.
    return {int(std::ceil(width)) + 1, int(std::ceil(height))};
}

void MeasureTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF label(sectionCaptionFont());
    const QFontMetricsF value(valueFont());
    const QFontMetricsF note(noteFont());

    painter.setFont(sectionCaptionFont());
    painter.setPen(Style::color(ColorRole::secondary));
    painter.drawText(QPointF(0, label.ascent()), QString::fromStdString(tile_.label).toUpper());

    // The offsets here and for the note repeat the sum in sizeHint, and so does the gap of 3
    // before the unit. A change on one side alone would clip the text or leave a hole.
    const double baseline = label.height() + tileLineSpacing + value.ascent();
    const QString valueText = QString::fromStdString(tile_.value);
    painter.setFont(valueFont());
    painter.setPen(valueColor());
    painter.drawText(QPointF(0, baseline), valueText);
    painter.setFont(unitFont());
    painter.setPen(Style::color(ColorRole::secondary));
    painter.drawText(QPointF(value.horizontalAdvance(valueText) + 3, baseline),
                     QString::fromStdString(tile_.unit));

    if (tile_.note) {
        painter.setFont(noteFont());
        painter.setPen(tileNoteColor(tile_));
        const double top = label.height() + tileLineSpacing + value.height() + tileLineSpacing;
        painter.drawText(QPointF(0, top + note.ascent()), QString::fromStdString(*tile_.note));
    }
}

// ---- ReadoutPanel

ReadoutPanel::ReadoutPanel(QWidget* parent) : QWidget(parent) {
    setFill(false);
}

// Items appear in the order they are added, and the panel becomes their parent and owner, while
// items_ only points to them. There is one stretching item at most: a later one takes the place of
// an earlier one.
void ReadoutPanel::addItem(QWidget* item, bool stretches) {
    item->setParent(this);
    items_.push_back(item);
    if (stretches)
        stretching_ = item;
    updateGeometry();
}

void ReadoutPanel::setFill(bool fill) {
    fill_ = fill;
    QSizePolicy policy(fill ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Preferred);
    // A newly built policy starts without this flag, so it has to be set again at each change of
    // fill, or layouts would stop asking for the height at a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateGeometry();
}

int ReadoutPanel::itemWidth(const QWidget* item) const {
    // The stretching item counts at its minimum, so it shrinks before its row has to break: the
    // loudness gauge counts as 160, not 240.
    return item == stretching_ ? item->minimumSizeHint().width() : item->sizeHint().width();
}

std::vector<std::vector<QWidget*>> ReadoutPanel::rows(int width) const {
    std::vector<std::vector<QWidget*>> out;
    const int room = width - 2 * padX;
    int used = 0;
    for (QWidget* item : items_) {
        // isHidden looks at the item's own flag, so the rows are right even before the window is
        // on screen, when isVisible would still be false.
        if (item->isHidden())
            continue;
        const int wanted = itemWidth(item);
        // Rows are filled greedily. At a width of 400 the room is 372: items of 160 and 100 use
        // 284 with their gap, and another 100 would make 408, so it opens a second row. An item
        // wider than the room still gets a row to itself.
        if (out.empty() || used + spacing + wanted > room) {
            out.push_back({item});
            used = wanted;
        } else {
            out.back().push_back(item);
            used += spacing + wanted;
        }
    }
    return out;
}

int ReadoutPanel::oneRowWidth() const {
    int width = 0;
    int shown = 0;
    for (const QWidget* item : items_)
        if (!item->isHidden()) {
            width += itemWidth(item);
            ++shown;
        }
    // The max keeps an empty panel from counting a gap of -1.
    return width + std::max(shown - 1, 0) * spacing + 2 * padX;
}

QSize ReadoutPanel::sizeHint() const {
    int width = 0;
    int shown = 0;
    for (const QWidget* item : items_)
        if (!item->isHidden()) {
            // Unlike oneRowWidth, this takes the stretching item at its preferred width too, so
            // the hint is the comfortable size and not the least one.
            width += item->sizeHint().width();
            ++shown;
        }
    width += std::max(shown - 1, 0) * spacing + 2 * padX;
    return {width, heightForWidth(width)};
}

QSize ReadoutPanel::minimumSizeHint() const {
    int width = 0;
    for (const QWidget* item : items_)
        if (!item->isHidden())
            width = std::max(width, itemWidth(item));
    width += 2 * padX;
    return {width, heightForWidth(width)};
}

int ReadoutPanel::heightForWidth(int width) const {
    int height = 2 * padY;
    const auto lines = rows(width);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int tallest = 0;
        for (const QWidget* item : lines[i])
            tallest = std::max(tallest, item->sizeHint().height());
        height += tallest + (i > 0 ? rowGap : 0);
    }
    return height;
}

// Takes its rows at the actual width from the same function as heightForWidth, so the last row
// ends where the reported height expects it.
void ReadoutPanel::place() {
    const int room = width() - 2 * padX;
    int y = padY;
    for (const auto& line : rows(width())) {
        int used = 0;
        int tallest = 0;
        for (const QWidget* item : line) {
            used += itemWidth(item);
            tallest = std::max(tallest, item->sizeHint().height());
        }
        // In a room of 500, a stretching item at 160 and a tile of 100 use 284 with their gap. The
        // 216 left over go to the stretching item, which becomes 376 wide, and the row ends flush
        // with the padding.
        used += (int(line.size()) - 1) * spacing;
        int x = padX;
        for (QWidget* item : line) {
            int w = itemWidth(item);
            // The stretching item takes what its row leaves, the others keep their natural widths.
            if (item == stretching_)
                w += std::max(room - used, 0);
            item->setGeometry(x, y, w, item->sizeHint().height());
            x += w + spacing;
        }
        y += tallest + rowGap;
    }
}

void ReadoutPanel::resizeEvent(QResizeEvent*) {
    place();
}

bool ReadoutPanel::event(QEvent* event) {
    // An item shown, hidden or given new contents changes the rows.
    if (event->type() == QEvent::LayoutRequest) {
        // Both calls are needed: updateGeometry lets the parent reconsider the panel's size, but
        // if that size stays the same no resize event follows, and the items would keep their old
        // places.
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void ReadoutPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(panel, Theme::readout());
}

// ---- MeasurementsStrip

MeasurementsStrip::MeasurementsStrip(QWidget* parent) : QWidget(parent) {
    // As tall as its rows at the width it is given.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    strip_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    strip_->setContentsMargins(0, 0, 0, 0);
    strip_->setSpacing(10);

    sound_ = new ReadoutPanel(this);
    // The scale runs from -34 to -14; a loudness outside it pins the needle to the nearer end.
    gauge_ = new LoudnessMeter(-34, -14, sound_);
    truePeak_ = new MeasureTile(sound_);
    loudnessRange_ = new MeasureTile(sound_);
    channels_ = new ChannelMeter(34, -60, sound_);
    sound_->addItem(gauge_, true);
    for (QWidget* item : std::initializer_list<QWidget*>{truePeak_, loudnessRange_, channels_})
        sound_->addItem(item);

    picture_ = new ReadoutPanel(this);
    luma_ = new MeasureTile(picture_);
    range_ = new MeasureTile(picture_);
    picture_->addItem(luma_);
    picture_->addItem(range_);

    strip_->addWidget(sound_);
    strip_->addWidget(picture_);
    // Must stay the last item of the layout, because setInputs finds it by position.
    strip_->addStretch(1);
    // Comes last because setInputs uses the child widgets and the trailing space created above. It
    // also gives them their first visibility.
    setInputs({});
}

void MeasurementsStrip::setInputs(const Inputs& inputs) {
    // Inputs and plan are stored before anything else, as updateChannels reads both from the
    // members and not from the argument.
    inputs_ = inputs;
    plan_ = planStrip(inputs.measurements, inputs.truePeakRule, inputs.channelSeries, inputs.video);

    sound_->setVisible(plan_.sound);
    sound_->setFill(plan_.soundFills);
    gauge_->setVisible(plan_.gauge);
    // plan_.gauge is set exactly when the integrated loudness is known, which is what makes the
    // dereference valid.
    if (plan_.gauge)
        gauge_->setLoudness(*inputs.measurements.integratedLKFS, inputs.loudnessTarget);
    truePeak_->setVisible(plan_.truePeak.has_value());
    if (plan_.truePeak)
        truePeak_->setTile(*plan_.truePeak);
    loudnessRange_->setVisible(plan_.loudnessRange.has_value());
    if (plan_.loudnessRange)
        loudnessRange_->setTile(*plan_.loudnessRange);
    channels_->setVisible(plan_.channels);
    updateChannels();

    picture_->setVisible(plan_.picture);
    luma_->setVisible(plan_.luma.has_value());
    if (plan_.luma)
        luma_->setTile(*plan_.luma);
    range_->setVisible(plan_.range.has_value());
    if (plan_.range)
        range_->setTile(*plan_.range);

    // The trailing space keeps the read-outs at their natural widths when the gauge does not stretch.
    strip_->setStretch(strip_->count() - 1, plan_.trailingSpace ? 1 : 0);
    // A stretch of 0 is not enough, since an expanding space would still compete with the gauge
    // for width, so its policy changes too.
    if (auto* space = strip_->itemAt(strip_->count() - 1)->spacerItem())
        space->changeSize(0, 0, plan_.trailingSpace ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                          QSizePolicy::Minimum);
    // Qt requires this after changeSize, or the layout goes on using the old size of the space.
    strip_->invalidate();
    // Runs after the visibility and the tiles are set, because the choice of direction depends on
    // which panels are shown and how wide their items are.
    arrange(width());
}

bool MeasurementsStrip::isWrapped() const {
    return strip_->direction() == QBoxLayout::TopToBottom;
}

QSize MeasurementsStrip::minimumSizeHint() const {
    // Narrow enough for the read-outs one above the other, each carrying its items on into further
    // rows, so a narrow column wraps the strip instead of scrolling it sideways.
    int width = 0;
    for (const ReadoutPanel* panel : {sound_, picture_})
        if (!panel->isHidden())
            width = std::max(width, panel->minimumSizeHint().width());
    // QWidget passes heightForWidth on to the layout, so the height follows the direction
    // currently set.
    return {width, heightForWidth(width)};
}

void MeasurementsStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width());
}

void MeasurementsStrip::arrange(int width) {
    const bool both = !sound_->isHidden() && !picture_->isHidden();
    // With one-row widths of 600 and 250 and the spacing of 10, the panels stand side by side from
    // 860 upwards and stack at 859. A panel shown alone does not stack; it wraps its own items
    // instead.
    const int sideBySide = sound_->oneRowWidth() + strip_->spacing() + picture_->oneRowWidth();
    const auto direction = both && width < sideBySide ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Returning when nothing changes keeps ordinary resizes from asking for a new layout each
    // time.
    if (direction == strip_->direction())
        return;
    strip_->setDirection(direction);
    updateGeometry();
}

void MeasurementsStrip::setPlayheadSeconds(std::optional<double> seconds) {
    if (seconds == inputs_.playheadSeconds)
        return;
    // Kept in the stored inputs so that a later updateChannels draws the same position.
    inputs_.playheadSeconds = seconds;
    updateChannels();
}

void MeasurementsStrip::updateChannels() {
    // The plan allows channels only for a series that exists and has at least one channel, so this
    // check also guards the dereference below. Playhead moves can arrive while no series is shown.
    if (!plan_.channels)
        return;
    const auto& series = *inputs_.channelSeries;
    channels_->setLevels(series,
                         ChannelNames::names(inputs_.channelLayout, static_cast<int>(series.channelCount())),
                         inputs_.playheadSeconds);
}

} // namespace trellmoor
