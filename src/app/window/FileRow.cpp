/*
 * Decides what a listed file's row says and how it is drawn. Plain functions turn an analysis and
 * its optional progress snapshot into glyph, text and colours, others measure fonts and lay out
 * boxes, and the delegate's paint() joins the two. The list view uses the same boxes to place
 * clicks and tooltips, so drawing and clicking stay aligned. sizeHint() and paint() must measure
 * the name in the same way, or the text would not fit the height given to the row.
 */
#include "app/window/FileRow.h"

#include "app/widgets/MiddleElidedLabel.h"
#include "app/widgets/ProgressIndicators.h"
#include "app/widgets/Symbols.h"
#include "app/window/DropZone.h"

#include "kit/base/Text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace trellmoor {

using Case = FileAnalysis::Status::Case;
using Style::ColorRole;
using Style::TextStyle;

namespace {

// The list is a sidebar: rows sit inside the list's own side insets.
constexpr int sideInset = 10;
constexpr int rowMargin = 4;
constexpr int stripeWidth = 3;
constexpr int itemSpacing = 7;
constexpr int glyphColumn = 15;
constexpr int removeSize = 14;

int lineHeight(TextStyle style) {
    return QFontMetrics(Style::font(style)).height();
}

QString fileName(const FileAnalysis& analysis) {
    return QString::fromStdString(analysis.url.filename().string());
}

} // namespace

// A finished analysis must carry a report, since it is dereferenced without a check. The ring gets
// a fraction only from a snapshot; otherwise ringFraction keeps its default.
StatusGlyph statusGlyph(const FileAnalysis& analysis, const std::optional<Snapshot>& progress) {
    switch (analysis.status.kind()) {
    case Case::done:
        switch (analysis.status.report()->verdict()) {
        case Verdict::pass:
            return {"checkmark.circle.fill", ColorRole::pass};
        case Verdict::warn:
            return {"exclamationmark.triangle.fill", ColorRole::warn};
        case Verdict::fail:
            return {"exclamationmark.octagon.fill", ColorRole::fail};
        case Verdict::info:
            return {"info.circle", ColorRole::secondary};
        }
        break;
    case Case::failed:
        return {"exclamationmark.triangle.fill", ColorRole::warn};
    case Case::queued:
        return {"clock", ColorRole::tertiary, true};
    case Case::running: {
        StatusGlyph ring;
        ring.ring = true;
        ring.color = ColorRole::accent;
        if (progress)
            ring.ringFraction = progress->fraction;
        return ring;
    }
    case Case::missing:
        return {"questionmark.circle", ColorRole::tertiary};
    }
    return {};
}

std::string statusLine(const FileAnalysis& analysis, const std::optional<Snapshot>& progress) {
    switch (analysis.status.kind()) {
    case Case::done: {
        const FileReport& report = *analysis.status.report();
        std::string subhead = report.summarySubhead(2);
        return subhead.empty() ? report.summaryHeadline() : subhead;
    }
    case Case::failed:
        return "Could not analyze";
    case Case::queued:
        return "Waiting";
    case Case::running:
        if (progress && progress->duration > 0) {
            // A fraction that is not a number shows no percentage rather than a made-up one.
            if (auto percent = Text::toInt64(Text::roundHalfAway(progress->fraction * 100)))
                return "Analyzing " + std::to_string(*percent) + "%";
        }
        return "Analyzing";
    case Case::missing:
        return "File moved or deleted";
    }
    return {};
}

// Among finished files only a fail verdict colours the text; a warn verdict shows in the glyph's
// colour alone.
ColorRole statusTint(const FileAnalysis& analysis) {
    if (analysis.status.is(Case::done))
        return analysis.status.report()->verdict() == Verdict::fail ? ColorRole::fail : ColorRole::secondary;
    if (analysis.status.is(Case::failed))
        return ColorRole::warn;
    return ColorRole::secondary;
}

// No sign-off means no stripe, and a decision other than approved takes the warning colour.
// paint() uses the same colour for the sign-off's label.
std::optional<ColorRole> signOffStripe(const FileAnalysis& analysis) {
    if (!analysis.signOff)
        return std::nullopt;
    return analysis.signOff->decision == ReviewSignOff::Decision::approved ? ColorRole::pass
                                                                           : ColorRole::warn;
}

std::string fileCountText(std::size_t count) {
    return count == 1 ? "1 file" : std::to_string(count) + " files";
}

// Measures the name by laying it out, because characters that the body font lacks come from other
// fonts, which may be taller. Wrapping is off, so the line width of 0 does not break the name up.
// The result is never below the body font's line height, which also covers a layout without a
// valid line.
double fileNameHeight(const QString& name) {
    QTextLayout layout(name, Style::font(TextStyle::body));
    QTextOption oneLine;
    oneLine.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(oneLine);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(0);
    layout.endLayout();
    const double own = line.isValid() ? line.height() : 0;
    return std::max<double>(own, lineHeight(TextStyle::body));
}

// Rounded up so that a fractional name height is not cut. With a name of 17.3 pixels and a caption
// of 14, the sum is 4 + 17.3 + 1 + 14 + 4 = 40.3, which gives 41.
int fileRowHeight(std::optional<double> nameHeight) {
    const double name = nameHeight.value_or(lineHeight(TextStyle::body));
    return static_cast<int>(std::ceil(rowMargin + name + 1 + lineHeight(TextStyle::caption) + rowMargin));
}

// Must agree with the box in paint(), which leaves 6 pixels above and 4 below; inside it the
// caption line has 9 pixels on either side.
int dropHintRowHeight() {
    return 6 + 9 + lineHeight(TextStyle::caption) + 9 + 4;
}

FileRowGeometry fileRowGeometry(const QRect& row, std::optional<double> nameLine) {
    FileRowGeometry g;
    double top = row.top() + rowMargin;
    // QRect's bottom() and right() name the last pixel inside, hence the + 1. For a row at 0 with
    // a height of 40, this is 39 + 1 - 4 = 36.
    double bottom = row.bottom() + 1 - rowMargin;
    double left = row.left() + sideInset;
    double right = row.right() + 1 - sideInset;
    double nameHeight = nameLine.value_or(lineHeight(TextStyle::body));
    g.stripe = QRectF(left, top, stripeWidth, bottom - top);
    double glyphLeft = left + stripeWidth + itemSpacing;
    // The glyph sits 1 pixel below the row's top, centred on the first line.
    double glyphSide = 13;
    g.glyph = QRectF(glyphLeft + (glyphColumn - glyphSide) / 2, top + 1 + (nameHeight - glyphSide) / 2 - 1,
                     glyphSide, glyphSide);
    // Text starts 42 pixels from the row's left edge: 10 inset, 3 stripe, 7 gap, 15 glyph column
    // and 7 gap.
    double textLeft = glyphLeft + glyphColumn + itemSpacing;
    g.remove = QRectF(right - removeSize, top + 1, removeSize, removeSize);
    g.name = QRectF(textLeft, top, right - textLeft, nameHeight);
    g.status = QRectF(textLeft, top + nameHeight + 1, right - textLeft, lineHeight(TextStyle::caption));
    return g;
}

FileRowDelegate::FileRowDelegate(Source source, QObject* parent)
    : QStyledItemDelegate(parent), source_(std::move(source)) {}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FileAnalysis* analysis = source_.entry(index.row());
    if (!analysis)
        return {option.rect.width(), dropHintRowHeight()};
    return {option.rect.width(), fileRowHeight(fileNameHeight(fileName(*analysis)))};
}

void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const FileAnalysis* analysis = source_.entry(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (!analysis) {
        QRectF box(option.rect.left() + sideInset, option.rect.top() + 6, option.rect.width() - 2 * sideInset,
                   option.rect.height() - 10);
        paintDropHint(*painter, box, source_.hintHighlight());
        painter->restore();
        return;
    }

    bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        // The highlight reaches 4 pixels past the content on both sides, leaving 10 - 4 = 6 pixels
        // to the row's edge.
        QRectF highlight = QRectF(option.rect).adjusted(sideInset - 4, 1, -(sideInset - 4), -1);
        QColor colour = Style::accent();
        colour.setAlphaF(option.state & QStyle::State_HasFocus || option.state & QStyle::State_Active ? 0.45
                                                                                                      : 0.25);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(highlight, 5, 5);
    }

    const QString name = fileName(*analysis);
    FileRowGeometry g = fileRowGeometry(option.rect, fileNameHeight(name));
    // One snapshot serves both glyph and status text, so the ring and the percentage agree.
    std::optional<Snapshot> progress = source_.progress(index.row());
    bool hovering = source_.hoveredRow() == index.row();

    if (auto stripe = signOffStripe(*analysis)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::color(*stripe));
        painter->drawRoundedRect(g.stripe, 1.5, 1.5);
    }

    StatusGlyph glyph = statusGlyph(*analysis, progress);
    if (glyph.ring) {
        QRectF ring(g.glyph.center().x() - 5.5, g.glyph.center().y() - 5.5, 11, 11);
        paintProgressRing(*painter, ring, glyph.ringFraction, source_.ringTurn());
    } else {
        QRectF box = g.glyph;
        if (glyph.captionSize)
            box = QRectF(box.center().x() - 5.5, box.center().y() - 5.5, 11, 11);
        Symbols::paint(*painter, box, glyph.symbol, Style::color(glyph.color));
    }

    // While the remove mark shows, both text lines end before it. In a row 300 pixels wide
    // starting at 0, the mark begins at 276, so the text ends at 269 instead of 290.
    double textRight = hovering ? g.remove.left() - itemSpacing : g.name.right();
    QFont nameFont = Style::font(TextStyle::body);
    painter->setFont(nameFont);
    painter->setPen(Style::color(ColorRole::primary));
    QRectF nameBox(g.name.left(), g.name.top(), textRight - g.name.left(), g.name.height());
    painter->drawText(
        nameBox, Qt::AlignLeft | Qt::AlignVCenter,
        MiddleElidedLabel::shortened(name, QFontMetrics(nameFont), static_cast<int>(nameBox.width())));

    // The status line: the sign-off's label and a middle dot before the status text, when signed off.
    QFont captionFont = Style::font(TextStyle::caption);
    QFontMetrics caption(captionFont);
    painter->setFont(captionFont);
    double x = g.status.left();
    double available = textRight - x;
    // Draws one piece of text and moves x on by the width used, so the next piece follows
    // directly. With 100 pixels available, a label of 60 and a dot of 10 leave 30 for the status
    // text. A piece too long for the room is elided, and once no room is left the later pieces are
    // skipped.
    auto segment = [&](const QString& text, const QColor& colour) {
        if (available <= 0)
            return;
        QString shown = caption.elidedText(text, Qt::ElideRight, static_cast<int>(available));
        painter->setPen(colour);
        painter->drawText(QRectF(x, g.status.top(), available, g.status.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, shown);
        double used = caption.horizontalAdvance(shown);
        x += used;
        available -= used;
    };
    if (analysis->signOff) {
        segment(QString::fromStdString(label(analysis->signOff->decision)),
                Style::color(*signOffStripe(*analysis)));
        segment(QStringLiteral(" \u00B7 "), Style::color(ColorRole::secondary));
    }
    segment(QString::fromStdString(statusLine(*analysis, progress)), Style::color(statusTint(*analysis)));

    // The mark is drawn 2 pixels inside its box, so it is 10 pixels wide while the whole 14 pixel
    // box takes clicks.
    if (hovering)
        Symbols::paint(*painter, g.remove.adjusted(2, 2, -2, -2), "xmark", Style::color(ColorRole::secondary),
                       Symbols::Weight::semibold);
    painter->restore();
}

} // namespace trellmoor
