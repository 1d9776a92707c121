/*
 * Lays out and paints the report column's blocks from values handed to their setters. Constructors
 * build each fixed widget tree once; afterwards setters change only texts, colours, glyphs and
 * visibility, except that an expanded ProfileDisclosure also adds or deletes check rows to match
 * its profile. Glyphs and colours for verdicts and decisions come from the functions in
 * ReportRules. Clicking a section header changes nothing here: it emits toggled, and the section
 * opens or closes only when setProfile is called again with the new state.
 */
#include "app/report/ReportBlocks.h"

#include "app/model/Appearance.h"
#include "app/report/ReportRules.h"
#include "app/widgets/Style.h"
#include "app/widgets/Symbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace trellmoor {

namespace {

using Style::ColorRole;
using Style::TextStyle;

// The text format is fixed to plain, because a QLabel otherwise guesses and could render a string
// holding angle brackets as markup. The colour goes into a copy of the label's palette, so its
// other roles stay as they were.
QLabel* textLabel(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    label->setPalette(colours);
    return label;
}

// Recolours an existing label through the same two palette roles that textLabel fills, leaving its
// font and text alone.
void setColour(QLabel* label, const QColor& colour) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    label->setPalette(colours);
}

void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
}

// Sets a label's text, hiding it when there is none.
void showText(QLabel* label, const std::optional<std::string>& text) {
    // Visibility follows presence, not length: a present but empty string leaves an empty label
    // taking up a line. A caller holding a plain string has to turn empty into nullopt first, as
    // VerdictSummary::setReport does.
    label->setVisible(text.has_value());
    label->setText(text ? QString::fromStdString(*text) : QString());
}

// A glyph about as tall as the capitals and digits of the style's text.
double glyphSizeFor(TextStyle style) {
    return std::round(QFontMetricsF(Style::font(style)).height() * 0.95);
}

} // namespace

// ---- GlyphView

GlyphView::GlyphView(double glyphSize, QSize box, QWidget* parent) : QWidget(parent), glyphSize_(glyphSize) {
    // The box never changes with the glyph, so the setters need a repaint but no new layout.
    setFixedSize(box);
}

void GlyphView::setGlyph(const std::string& name, const QColor& colour) {
    // The same values often come again when a report is refreshed, and then no repaint is
    // scheduled.
    if (name == name_ && colour == colour_)
        return;
    name_ = name;
    colour_ = colour;
    update();
}

void GlyphView::setTurned(bool turned) {
    if (turned == turned_)
        return;
    turned_ = turned;
    update();
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The origin moves to the centre before any rotation, so the glyph turns in place instead of
    // swinging round the top left corner. With y growing downwards, 90 degrees is clockwise and a
    // chevron pointing right ends up pointing down.
    painter.translate(centre);
    if (turned_)
        painter.rotate(90);
    Symbols::paint(painter, QRectF(-glyphSize_ / 2, -glyphSize_ / 2, glyphSize_, glyphSize_), name_, colour_);
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(const QFont& font, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), font_(font), mode_(mode) {
    // Preferred lets a layout squeeze the width down to minimumSizeHint, while the height stays at
    // one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // The size hint depends on the text, so the parent layout has to measure again; setColour
    // needs only the repaint.
    updateGeometry();
    update();
}

void ElidedLabel::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // Rounded up with one pixel spare, so that at its hinted width the text is not elided over a
    // fraction: an advance of 80.2 asks for 82.
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height()))};
}

// A label that is never cut refuses to go below its full width. Others may shrink to three
// ellipsis widths, or to their own width when that is less: with an ellipsis 10 wide, a long text
// stops at 30 and a text hinted at 22 stays at 22.
QSize ElidedLabel::minimumSizeHint() const {
    if (mode_ == Qt::ElideNone)
        return sizeHint();
    const QFontMetricsF metrics(font_);
    const int ellipsis = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2026"))));
    return {std::min(sizeHint().width(), 3 * ellipsis), sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(colour_);
    const QFontMetricsF metrics(font_);
    // Cut afresh for the current width on each paint, so text_ keeps the whole string. ElideNone
    // gives it back unchanged.
    const QString shown = metrics.elidedText(text_, mode_, width());
    // drawText takes the baseline, not the top. In a widget 20 high with a line of 16 and an
    // ascent of 12, the line starts at 2 and the baseline is at 14.
    painter.drawText(QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), shown);
}

// ---- SignOffBand

// The decision in capitals inside an outlined rounded rectangle.
class SignOffBand::Stamp : public QWidget {
public:
    explicit Stamp(QWidget* parent) : QWidget(parent) {
        font_ = Style::font(TextStyle::caption, QFont::DemiBold);
        // The spacing is part of the font, so sizeHint and paintEvent both measure with it.
        font_.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void set(const QString& text, const QColor& colour) {
        text_ = text;
        colour_ = colour;
        // With a fixed size policy the size hint is the only width the stamp gets, so a longer
        // decision needs a new layout as well as a repaint.
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font_);
        // The padding is twice the text offset used in paintEvent: 12 on each side and 7 above and
        // below. Change both places together or the text sits off centre.
        return {int(std::ceil(metrics.horizontalAdvance(text_) + 24)), int(std::ceil(metrics.height() + 14))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // Inset by half the 1.5 pen width, so the stroke's outer edge meets the widget's edge and
        // is not clipped.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        painter.setPen(QPen(colour_, 1.5));
        painter.drawPath(outline);
        painter.setFont(font_);
        const QFontMetricsF metrics(font_);
        painter.drawText(QPointF(12, 7 + metrics.ascent()), text_);
    }

private:
    QFont font_;
    QString text_;
    QColor colour_;
};

SignOffBand::SignOffBand(QWidget* parent) : QWidget(parent) {
    // As tall as its wrapped lines at the column's width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(14);
    stamp_ = new Stamp(this);
    row->addWidget(stamp_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    note_ = textLabel(Style::font(TextStyle::callout), Theme::warn(), this);
    // Digits of equal width, whatever the application's font, as the comments panel's sign-off line.
    detail_ = textLabel(Style::monospaced(TextStyle::caption), Style::color(ColorRole::tertiary), this);
    // A long list of failing platforms wraps instead of running off the band.
    for (QLabel* label : {note_, detail_}) {
        label->setWordWrap(true);
        column->addWidget(label);
    }
    // The text column has the only stretch, so it takes the width the stamp leaves and its labels
    // wrap within that.
    row->addLayout(column, 1);
}

// The decision's colour is kept for this widget's own background and also handed to the stamp, so
// the two match. The note disappears when there is no override; the detail line stays. The final
// update is for the background, as the stamp and labels refresh themselves.
void SignOffBand::setSignOff(const ReviewSignOff& signOff) {
    colour_ = signOffColor(signOff.decision);
    stamp_->set(signOffStamp(signOff.decision), colour_);
    showText(note_, signOff.overrideNote());
    detail_->setText(QString::fromStdString(signOff.detailLine(DateStyle::medium)));
    update();
}

QString SignOffBand::stamp() const {
    return stamp_->text();
}

// A parent paints before its children, so this rounded wash lies behind the stamp and the text.
void SignOffBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(band, Style::faded(colour_, 0.13));
}

// ---- VerdictSummary

VerdictSummary::VerdictSummary(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14);
    // A glyph of 34 in a box of 38 leaves 2 free on each side.
    glyph_ = new GlyphView(34, QSize(38, 38), this);
    row->addWidget(glyph_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    headline_ =
        textLabel(Style::font(TextStyle::title3, QFont::DemiBold), Style::color(ColorRole::primary), this);
    subhead_ = textLabel(Style::font(TextStyle::callout), Style::color(ColorRole::secondary), this);
    note_ = textLabel(Style::font(TextStyle::callout), Theme::warn(), this);
    for (QLabel* label : {headline_, subhead_, note_}) {
        label->setWordWrap(true);
        column->addWidget(label);
    }
    row->addLayout(column, 1);
}

void VerdictSummary::setReport(const FileReport& report) {
    // One verdict picks both the glyph and its colour, so they cannot disagree.
    const Verdict verdict = report.summaryVerdict();
    glyph_->setGlyph(verdictGlyph(verdict, GlyphFamily::filled), verdictColor(verdict));
    headline_->setText(QString::fromStdString(report.summaryHeadline()));
    const std::string subhead = report.summarySubhead(INT_MAX);
    // The subhead is a plain string, so an empty one becomes nullopt here to hide its label and
    // close the gap it would leave.
    showText(subhead_, subhead.empty() ? std::nullopt : std::optional(subhead));
    showText(note_, report.advisoryNote());
}

// ---- CheckRow

CheckRow::CheckRow(QWidget* parent) : QWidget(parent) {
    // The row has two parts: a main line with glyph, title and measured value, and below it a
    // container with the expected line and the fix, which setCheck shows or hides as one.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(3);

    const QFont titleFont = Style::font(TextStyle::body);
    const QFont measuredFont = Style::monospaced(TextStyle::callout);
    const QFontMetricsF titleMetrics(titleFont);

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    // The box is as high as one title line. Aligned to the top, the glyph therefore stays centred
    // on the first line when the title wraps.
    glyph_ = new GlyphView(glyphSizeFor(TextStyle::callout), QSize(18, int(std::ceil(titleMetrics.height()))),
                           this);
    title_ = textLabel(titleFont, Style::color(ColorRole::primary), this);
    // A fixed title width makes the measured values of all rows start at the same place, 184 from
    // the left: 18 for the glyph box, 150 for the title and two gaps of 8.
    title_->setFixedWidth(150);
    title_->setWordWrap(true);
    measured_ = textLabel(measuredFont, Style::color(ColorRole::secondary), this);
    measured_->setWordWrap(true);
    makeSelectable(measured_);
    // The first baselines line up: the smaller measured face starts lower by the difference of ascents.
    const int drop =
        std::max(0, int(std::lround(titleMetrics.ascent() - QFontMetricsF(measuredFont).ascent())));
    // Applied as a top margin inside the label. With ascents of 13 and 11.4 the difference of 1.6
    // rounds to 2; a measured face with the larger ascent gets 0, never a negative margin.
    measured_->setContentsMargins(0, drop, 0, 0);
    main->addWidget(glyph_, 0, Qt::AlignTop);
    main->addWidget(title_, 0, Qt::AlignTop);
    main->addWidget(measured_, 1, Qt::AlignTop);
    column->addLayout(main);

    lines_ = new QWidget(this);
    auto* lines = new QVBoxLayout(lines_);
    // The indent of 26 is the glyph box of 18 plus the gap of 8, which puts these lines under the
    // title. Change it together with those two.
    lines->setContentsMargins(26, 0, 0, 2);
    lines->setSpacing(2);
    expected_ = textLabel(Style::font(TextStyle::caption), Style::color(ColorRole::secondary), lines_);
    expected_->setWordWrap(true);
    fix_ = textLabel(Style::font(TextStyle::caption), Style::color(ColorRole::primary), lines_);
    fix_->setWordWrap(true);
    makeSelectable(fix_);
    lines->addWidget(expected_);
    lines->addWidget(fix_);
    column->addWidget(lines_);
}

// The advisory flag softens only the glyph and its colour. The measured value's colour and the
// extra lines follow the check's own verdict.
void CheckRow::setCheck(const CheckResult& check, bool advisory) {
    check_ = check;
    glyph_->setGlyph(checkSymbol(check, advisory), checkSymbolColor(check, advisory));
    title_->setText(QString::fromStdString(check.title));
    measured_->setText(QString::fromStdString(check.measured));
    setColour(measured_, measuredColor(check));
    const bool lines = showsExpectedLines(check);
    lines_->setVisible(lines);
    expected_->setText(QStringLiteral("Expected: ") + QString::fromStdString(check.expected));
    // The fix has its own visibility inside lines_, so it appears only when the container is shown
    // and the check has a fix.
    showText(fix_, check.fix);
}

// ---- ProfileDisclosure

DisclosureHeader::DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Focus is taken by tabbing but not by clicking, so a mouse click does not bring up the focus
    // wash.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize DisclosureHeader::sizeHint() const {
    // The row layout that ProfileDisclosure installs decides the size; without a layout the base
    // class answers.
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

// QAbstractButton leaves painting purely virtual, so this override is required even though it
// usually draws nothing.
void DisclosureHeader::paintEvent(QPaintEvent*) {
    // No chrome: the row's own items are the button; keyboard focus shows as a faint wash.
    if (hasFocus()) {
        QPainter painter(this);
        painter.fillRect(rect(), Style::faded(Style::accent(), 0.12));
    }
}

ProfileDisclosure::ProfileDisclosure(QWidget* parent) : QWidget(parent) {
    // Its height follows the width: a check's texts wrap to as many lines as they need.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new DisclosureHeader(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(10);
    const QFontMetricsF body(Style::font(TextStyle::body));
    glyph_ = new GlyphView(glyphSizeFor(TextStyle::body), QSize(18, int(std::ceil(body.height()))), header_);
    // The name and the inferred mark are never cut. In a narrow row the tag gives way in its
    // middle and the status at its end.
    name_ = new ElidedLabel(Style::font(TextStyle::callout, QFont::Medium), Qt::ElideNone, header_);
    name_->setColour(Style::color(ColorRole::primary));
    tag_ = new ElidedLabel(Style::font(TextStyle::caption2), Qt::ElideMiddle, header_);
    tag_->setColour(Style::color(ColorRole::tertiary));
    inferred_ = new ElidedLabel(Style::font(TextStyle::caption2), Qt::ElideNone, header_);
    inferred_->setColour(Style::color(ColorRole::tertiary));
    // The platform's delivery rules are read from its guidance, not published figures; the text report
    // and the PDF say the same.
    inferred_->setText(QStringLiteral("spec inferred"));
    status_ = new ElidedLabel(Style::font(TextStyle::caption), Qt::ElideRight, header_);
    const double chevronSize = glyphSizeFor(TextStyle::caption2);
    // The box is square, so the chevron fits equally well turned or not.
    chevron_ = new GlyphView(chevronSize, QSize(int(chevronSize) + 2, int(chevronSize) + 2), header_);
    chevron_->setGlyph("chevron.right", Style::color(ColorRole::tertiary));
    row->addWidget(glyph_);
    row->addWidget(name_);
    row->addWidget(tag_);
    row->addWidget(inferred_);
    // The expanding spacer takes the spare width and pushes the status and chevron to the right
    // edge.
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(status_);
    row->addWidget(chevron_);
    // Mouse events over the items go straight to the header, which makes the whole row one button.
    // This has to run after the last item is created, since it reaches only the children that
    // exist now.
    for (QWidget* item : header_->findChildren<QWidget*>())
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(header_);
    // The click is passed on as a signal and expanded_ stays as it is until setProfile is called.
    connect(header_, &QAbstractButton::clicked, this, &ProfileDisclosure::toggled);

    checks_ = new QWidget(this);
    checksColumn_ = new QVBoxLayout(checks_);
    checksColumn_->setContentsMargins(14, 0, 14, 10);
    checksColumn_->setSpacing(0);
    checks_->hide();
    column->addWidget(checks_);
}

// Refreshes the header every time but the check rows only while expanded. Rows are reused: the
// vectors grow or shrink at their end to the number of checks, then every row is filled again.
// After closing, rows_ may still hold the rows of an earlier call.
void ProfileDisclosure::setProfile(const ProfileReport& profile, bool expanded) {
    profile_ = profile;
    expanded_ = expanded;
    glyph_->setGlyph(profileSymbol(profile), profileSymbolColor(profile));
    name_->setText(QString::fromStdString(profile.profileName));
    const auto tag = profileTag(profile);
    tag_->setVisible(tag.has_value());
    tag_->setText(tag ? QString::fromStdString(*tag) : QString());
    inferred_->setVisible(profile.inferred);
    status_->setText(QString::fromStdString(profile.statusSummary()));
    status_->setColour(statusSummaryColor(profile));
    chevron_->setTurned(expanded);

    checks_->setVisible(expanded);
    if (!expanded)
        return; // the rows are brought up to date when the section opens
    const bool advisory = profile.isAdvisory();
    const auto& checks = profile.checks;
    // Each row is added with its own divider, so rows_ and dividers_ keep equal lengths and share
    // indexes. Going from 3 rows to 5 checks appends two pairs. The widgets belong to checks_; the
    // vectors only point to them.
    while (rows_.size() < checks.size()) {
        auto* row = new CheckRow(checks_);
        auto* divider = makeDivider(checks_);
        checksColumn_->addWidget(row);
        checksColumn_->addWidget(divider);
        // A child created under a parent that is already visible starts hidden. Showing it here
        // does not wait for the layout to do so.
        row->show();
        rows_.push_back(row);
        dividers_.push_back(divider);
    }
    while (rows_.size() > checks.size()) {
        // Deleting a widget also takes it out of its parent and layout. The pointers are popped
        // afterwards, as back() is still needed for the delete.
        delete rows_.back();
        delete dividers_.back();
        rows_.pop_back();
        dividers_.pop_back();
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setCheck(checks[i], advisory);
        // No divider follows the last check: three checks with distinct ids show two. With no
        // checks the loop does not run, so back() is not called on an empty vector.
        dividers_[i]->setVisible(checks[i].id != checks.back().id);
    }
}

int ProfileDisclosure::dividerCount() const {
    // isHidden reads the divider's own flag, whereas isVisible would also depend on its parents.
    // The count therefore holds while the section is closed or the window is not shown.
    return static_cast<int>(std::count_if(dividers_.begin(), dividers_.end(),
                                          [](QWidget* divider) { return !divider->isHidden(); }));
}

// Needs no paintEvent: the widget fills its background with the palette's Window colour, and the
// fixed height of 1 makes that a line. The parent owns it.
QWidget* makeDivider(QWidget* parent) {
    auto* divider = new QWidget(parent);
    divider->setFixedHeight(1);
    divider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    divider->setAutoFillBackground(true);
    QPalette colours = divider->palette();
    colours.setColor(QPalette::Window, Theme::hairline());
    divider->setPalette(colours);
    return divider;
}

} // namespace trellmoor
