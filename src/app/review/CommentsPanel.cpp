/*
 * Shows the sign-off block, the detected events and the notes of the current review side above a
 * composer for a new note. The side is looked up at each use and may be null, in which case the
 * panel shows empty defaults. User actions go to the side, and its change signal comes back
 * through scheduleRefresh to refresh, which copies the side's state into the widgets. refreshList
 * remakes the rows only when their records differ, and fitUpper then decides whether the list or
 * the whole upper column scrolls. Build the composer before the first refresh, which touches all
 * of its widgets.
 */
#include "app/review/CommentsPanel.h"

#include "app/model/Appearance.h"
#include "app/review/ReviewRows.h"
#include "app/review/ReviewRules.h"
#include "app/review/SignOffBlock.h"
#include "app/widgets/StyledLabel.h"
#include "app/widgets/Symbols.h"
#include "kit/base/FrameTime.h"
#include "kit/review/AnnotationRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, Theme::hairline());
    line->setPalette(colours);
    return line;
}

// An upper-case caption with its letters spaced 0.6 apart.
StyledLabel* spacedCaption(const QString& text, Style::TextStyle style, Style::ColorRole colour,
                           QWidget* parent) {
    auto* label = new StyledLabel(text.toUpper(), style, colour, parent);
    label->setWeight(QFont::DemiBold);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    return label;
}

// The "Detected" and "Notes" labels of the list, with an optional count at the right.
QWidget* listSection(const QString& title, StyledLabel** count, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 9, 14, 3);
    layout->addWidget(spacedCaption(title, Style::TextStyle::caption2, Style::ColorRole::tertiary, row));
    layout->addStretch(1);
    // With a null `count` the row carries its title alone; otherwise the caller gets a pointer to
    // a label that the row owns and that dies with it.
    if (count) {
        *count = new StyledLabel("", Style::TextStyle::caption2, Style::ColorRole::tertiary, row);
        (*count)->setMonospaced(true);
        layout->addWidget(*count);
    }
    return row;
}

QToolButton* symbolToolButton(const char* symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol, Style::color(Style::ColorRole::secondary)));
    button->setToolTip(help);
    button->setAccessibleName(help);
    // A click must not pull the focus out of the note field while a note is being written.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QIcon inkDot(AnnotationStroke::Ink ink) {
    // 22 device pixels at a ratio of 2 make a dot 11 units wide, the icon size the ink button is
    // given in buildComposer.
    QPixmap dot(22, 22);
    dot.setDevicePixelRatio(2);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AnnotationRenderer::color(ink));
    painter.drawEllipse(QRectF(0, 0, 11, 11));
    return QIcon(dot);
}

// The field row's ground: a raised rounded rectangle.
class FieldWell : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, Theme::raised());
    }
};

// Fills itself with the page colour; the panel, its scrolled upper column and the list content
// each stand on one.
class Ground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::ground()); }
};

} // namespace

// ---- NoteField

NoteField::NoteField(QWidget* parent) : QPlainTextEdit(parent) {
    setPlaceholderText(QStringLiteral("Leave a note on this frame"));
    setFrameShape(QFrame::NoFrame);
    setFont(Style::font(Style::TextStyle::body));
    // Tab moves on to the next control instead of putting a tab character into the note.
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(1);
    QPalette colours = palette();
    // The field paints no background of its own, so the rounded well behind it shows through.
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    // Dropped files belong to the window (and its queue), never into a note.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // The document's size changes with typing and with wrapping, so the field grows and shrinks as
    // lines come and go.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

int NoteField::visibleLines() const {
    // The plain text layout measures its document in lines.
    double lines = document()->documentLayout()->documentSize().height();
    // The measure is rounded and then held in range: 0 lines count as 1, so an empty field keeps a
    // line's height, 3 stay 3, and 7 become maxLines.
    return std::clamp(int(std::lround(lines)), 1, maxLines);
}

void NoteField::fitHeight() {
    // Up to four lines show whole without a scroll bar; a longer note scrolls inside four.
    double lines = document()->documentLayout()->documentSize().height();
    setVerticalScrollBarPolicy(lines > maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The document margin counts for top and bottom. With a margin of 1 and no contents margins
    // this gives 2 + 2 = 4, so three lines of 16 make a field 3 * 16 + 4 = 52 high.
    int margins = int(std::ceil(2 * document()->documentMargin())) + contentsMargins().top() +
                  contentsMargins().bottom() + 2;
    setFixedHeight(visibleLines() * fontMetrics().lineSpacing() + margins);
}

void NoteField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width can wrap the text into another number of lines. Setting a height that is already
    // in force changes nothing, so this does not go on resizing itself.
    fitHeight();
}

void NoteField::keyPressEvent(QKeyEvent* event) {
    // Plain Return or Enter sends the note and Shift with either breaks the line. Both are handled
    // here and never reach the base class, which would otherwise insert a line break as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier)
            insertPlainText(QStringLiteral("\n"));
        else
            emit submitted();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteField::focusInEvent(QFocusEvent* event) {
    // The base class goes first, so listeners to the signal find the field already in its focused
    // state.
    QPlainTextEdit::focusInEvent(event);
    emit focusGained();
}

void NoteField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    emit focusLost();
}

// ---- ToolSymbolButton

ToolSymbolButton::ToolSymbolButton(AnnotationTool tool, QWidget* parent)
    : QAbstractButton(parent), tool_(tool) {
    QString help = QString::fromStdString(toolHelp(tool));
    // The button paints a symbol and no text, so the help text also names it for screen readers.
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(20, 18);
}

void ToolSymbolButton::setHighlighted(bool highlighted) {
    // refresh sets this on each tool button at every redraw; an unchanged value costs no repaint.
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    update();
}

void ToolSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (highlighted_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, Style::faded(Style::accent(), 0.25));
    }
    // In the fixed size of 20 by 18 the insets leave a square: 20 - 6 = 14 wide and 18 - 4 = 14
    // high.
    Symbols::paint(painter, QRectF(rect()).adjusted(3, 2, -3, -2), toolSymbol(tool_),
                   Style::color(Style::ColorRole::primary));
}

// ---- CommentsPanel

CommentsPanel::CommentsPanel(std::function<ReviewSide*()> side, std::function<void()> onSignOffChange,
                             QWidget* parent)
    : QWidget(parent), side_(std::move(side)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* ground = new Ground(this);
    outer->addWidget(ground);
    auto* column = new QVBoxLayout(ground);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Everything above the composer; it scrolls as one when the panel is too low for the list
    // (fitUpper), and the composer stays in view under it.
    upper_ = new QScrollArea(ground);
    upper_->setFrameShape(QFrame::NoFrame);
    // fitUpper sizes the content by hand, to the viewport's height or taller. A resizable widget
    // would have its size set by the scroll area instead.
    upper_->setWidgetResizable(false);
    upper_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    upper_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    upper_->viewport()->setAutoFillBackground(false);
    // A click still takes the focus from the note field; Tab passes over the area, which shows no focus
    // of its own, to the controls inside it.
    upper_->setFocusPolicy(Qt::ClickFocus);
    upperContent_ = new Ground;
    auto* upperColumn = new QVBoxLayout(upperContent_);
    upperColumn->setContentsMargins(0, 0, 0, 0);
    upperColumn->setSpacing(0);

    // The block receives a way to ask for the side, not the side itself, so it follows a change of
    // player without being told of the new one.
    signOff_ = new SignOffBlock([this] { return this->side(); }, std::move(onSignOffChange), upperContent_);
    upperColumn->addWidget(signOff_);
    upperColumn->addWidget(divider(upperContent_));

    header_ = new QWidget(upperContent_);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(14, 11, 14, 11);
    headerRow->addWidget(spacedCaption(QStringLiteral("Comments"), Style::TextStyle::caption,
                                       Style::ColorRole::secondary, header_));
    headerRow->addStretch(1);
    count_ = new StyledLabel("", Style::TextStyle::caption, Style::ColorRole::secondary, header_);
    count_->setMonospaced(true);
    headerRow->addWidget(count_);
    upperColumn->addWidget(header_);
    upperColumn->addWidget(divider(upperContent_));

    body_ = new QStackedWidget(upperContent_);
    emptyState_ = new QWidget(body_);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(16, 0, 16, 0);
    empty->setSpacing(6);
    empty->addStretch(1);
    auto* bubble = new QLabel(emptyState_);
    bubble->setPixmap(Symbols::pixmap("text.bubble", 22, Style::color(Style::ColorRole::tertiary),
                                      Symbols::Weight::light, devicePixelRatioF()));
    empty->addWidget(bubble, 0, Qt::AlignHCenter);
    empty->addWidget(new StyledLabel(QStringLiteral("No notes yet"), Style::TextStyle::callout,
                                     Style::ColorRole::secondary, emptyState_),
                     0, Qt::AlignHCenter);
    auto* hint = new StyledLabel(QStringLiteral("Pause on a frame and write below."),
                                 Style::TextStyle::caption, Style::ColorRole::tertiary, emptyState_);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(hint);
    empty->addStretch(1);
    body_->addWidget(emptyState_);

    list_ = new QScrollArea(body_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setFocusPolicy(Qt::ClickFocus);
    listContent_ = new Ground(list_);
    listColumn_ = new QVBoxLayout(listContent_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(0);
    // This stretch stays the last item of the column for good: rows are inserted in front of it,
    // it keeps a short list at the top, and refreshList clears the column down to it.
    listColumn_->addStretch(1);
    list_->setWidget(listContent_);
    body_->addWidget(list_);
    upperColumn->addWidget(body_, 1);
    upper_->setWidget(upperContent_);
    column->addWidget(upper_, 1);
    column->addWidget(divider(ground));

    auto* composer = new QWidget(ground);
    auto* composerColumn = new QVBoxLayout(composer);
    composerColumn->setContentsMargins(12, 12, 12, 12);
    composerColumn->setSpacing(7);
    buildComposer(composerColumn);
    column->addWidget(composer);

    // These three are watched because a change in any of them can alter which part should scroll;
    // eventFilter passes the changes on to fitUpper.
    upper_->viewport()->installEventFilter(this);
    upperContent_->installEventFilter(this);
    listContent_->installEventFilter(this);
    // Comes last, since the refresh it runs reads the composer, the list and the sign-off block
    // built above.
    followSide();
}

int CommentsPanel::readableListHeight() {
    // The list's section label and two findings of two lines each, with the rows' margins and dividers.
    const int caption = QFontMetrics(Style::font(Style::TextStyle::caption)).height();
    const int label = 9 + QFontMetrics(Style::font(Style::TextStyle::caption2)).height() + 3;
    const int lines = 2 * QFontMetrics(Style::font(Style::TextStyle::callout)).lineSpacing();
    // With a caption2 height of 13, a caption height of 14 and a callout line spacing of 16, the
    // label takes 9 + 13 + 3 = 25 and each finding 9 + 14 + 3 + 32 + 9 + 1 = 68, so the result is
    // 25 + 2 * 68 = 161.
    return label + 2 * (9 + caption + 3 + lines + 9 + 1);
}

bool CommentsPanel::eventFilter(QObject* watched, QEvent* event) {
    const bool resized = watched == upper_->viewport() && event->type() == QEvent::Resize;
    // The list content counts too: in the compact arrangement its full height is part of the upper
    // column's height, so a row that grows must lead to a new fit.
    const bool relaid =
        (watched == upperContent_ || watched == listContent_) && event->type() == QEvent::LayoutRequest;
    if (resized || relaid)
        fitUpper();
    // The events are only observed; they still reach the widget they were meant for.
    return QWidget::eventFilter(watched, event);
}

namespace {

// The height a widget asks for at `width`; nothing while it is hidden.
int heightAt(const QWidget* widget, int width) {
    // isHidden tells of a widget hidden on purpose. isVisible would also be false for a panel not
    // yet on screen, and everything in it would measure 0.
    if (widget->isHidden())
        return 0;
    // A wrapping widget needs its height asked for at the real width. One that cannot answer
    // leaves -1 here and falls back to its size hint.
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (height < 0)
        height = widget->sizeHint().height();
    return std::max(height, widget->minimumHeight());
}

} // namespace

void CommentsPanel::fitUpper() {
    // Changing the scroll bar policies below can resize the viewport, which comes back here
    // through eventFilter; the flag stops that inner call.
    if (fitting_)
        return;
    fitting_ = true;
    // Judged at the width the rows have either way (beside the list's scroll bar or the panel's), so
    // the choice does not turn on the bar it brings.
    const int rowsWidth = std::max(upper_->width() - upper_->verticalScrollBar()->sizeHint().width(), 0);
    // The 2 stands for the two dividers of height 1, under the sign-off block and under the
    // header.
    const int above = heightAt(signOff_, rowsWidth) + heightAt(header_, rowsWidth) + 2;
    // With 150 above the list and 161 for a readable list, a viewport of 300 is compact because it
    // is below 311, while one of 320 is roomy.
    compact_ = upper_->viewport()->height() < above + readableListHeight();
    // Roomy: the sign-off block and the header stay, the list scrolls under them. Compact: the list
    // shows every row at its full height and the whole column scrolls, so no row is ever cut short
    // by a list lower than itself.
    upper_->setVerticalScrollBarPolicy(compact_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Exactly one of the two bars is on at a time, so the rows lose the same width in both
    // arrangements.
    list_->setVerticalScrollBarPolicy(compact_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    // Read after the policies are set, as a bar that appears narrows the viewport.
    const QWidget* view = upper_->viewport();
    int height = view->height();
    if (compact_) {
        const int body = body_->currentWidget() == list_ ? heightAt(listContent_, view->width())
                                                         : heightAt(emptyState_, view->width());
        // With 150 above and a list of 400 the content becomes 550 high and scrolls inside a
        // viewport of 300. A short list still fills the viewport, so no gap opens above the
        // composer.
        height = std::max(height, above + body);
    }
    upperContent_->resize(view->width(), height);
    fitting_ = false;
}

// Taking the note field down moves the focus away from it, and its signals reach this panel's own
// members, which are gone by then: the field says nothing more once the panel's destruction starts.
CommentsPanel::~CommentsPanel() {
    disconnect(field_, nullptr, this, nullptr);
}

// Makes a panel that follows the model's current player. It belongs to `parent` as any child
// widget does, and the connection ends with whichever of model and panel goes first.
CommentsPanel* CommentsPanel::forModel(AppModel& model, std::function<void()> onSignOffChange,
                                       QWidget* parent) {
    // Becomes null when the model is destroyed, so a panel that outlives it finds no side instead
    // of reading a dead object.
    QPointer<AppModel> guarded(&model);
    auto* panel = new CommentsPanel([guarded] { return guarded ? reviewSideOf(guarded->player()) : nullptr; },
                                    std::move(onSignOffChange), parent);
    connect(&model, &AppModel::playerChanged, panel, &CommentsPanel::followSide);
    return panel;
}

void CommentsPanel::buildComposer(QVBoxLayout* column) {
    // The layout must already be installed on its widget, as the constructor does, because that
    // widget becomes the parent of the rows made here.
    QWidget* composer = column->parentWidget();

    toolRow_ = new QWidget(composer);
    auto* tools = new QHBoxLayout(toolRow_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(7);
    for (AnnotationTool tool : allAnnotationTools) {
        auto* button = new ToolSymbolButton(tool, toolRow_);
        // The tool is captured by value while the side is looked up at the click, so the button
        // acts on the player of that moment and does nothing without one.
        connect(button, &QAbstractButton::clicked, this, [this, tool] {
            if (ReviewSide* side = this->side())
                side->setTool(tool);
        });
        toolButtons_.push_back(button);
        tools->addWidget(button);
    }
    inkMenu_ = new QToolButton(toolRow_);
    inkMenu_->setAutoRaise(true);
    // One click opens the colour menu directly; the button has no action of its own.
    inkMenu_->setPopupMode(QToolButton::InstantPopup);
    inkMenu_->setToolTip(QStringLiteral("Marker color"));
    inkMenu_->setAccessibleName(QStringLiteral("Marker color"));
    inkMenu_->setFocusPolicy(Qt::NoFocus);
    inkMenu_->setIconSize(QSize(11, 11));
    // Removes the menu arrow, so the dot of the current ink is all the button shows.
    inkMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* inks = new QMenu(inkMenu_);
    for (AnnotationStroke::Ink ink : AnnotationStroke::allInks)
        inks->addAction(QString::fromStdString(displayName(ink)), this, [this, ink] {
            if (ReviewSide* side = this->side())
                side->setInk(ink);
        });
    inkMenu_->setMenu(inks);
    tools->addWidget(inkMenu_);
    undo_ = symbolToolButton("arrow.uturn.backward", QStringLiteral("Undo the last marking"), toolRow_);
    connect(undo_, &QToolButton::clicked, this, [this] {
        if (ReviewSide* side = this->side())
            side->undoDraftStroke();
    });
    tools->addWidget(undo_);
    tools->addStretch(1);
    playhead_ = new StyledLabel("", Style::TextStyle::caption2, Style::ColorRole::secondary, toolRow_);
    playhead_->setMonospaced(true);
    tools->addWidget(playhead_);
    column->addWidget(toolRow_);

    auto* well = new FieldWell(composer);
    auto* fieldRow = new QHBoxLayout(well);
    fieldRow->setContentsMargins(7, 7, 7, 7);
    fieldRow->setSpacing(6);
    field_ = new NoteField(well);
    fieldRow->addWidget(field_, 1);
    draw_ = symbolToolButton("scribble", QStringLiteral("Draw on this frame"), well);
    connect(draw_, &QToolButton::clicked, this, &CommentsPanel::drawOnThisFrame);
    fieldRow->addWidget(draw_, 0, Qt::AlignVCenter);
    column->addWidget(well);
    // A note that did not reach the disk is told here, under the draft it left in the field.
    noteFailure_ = new StyledLabel("", Style::TextStyle::caption, Style::ColorRole::fail, composer);
    noteFailure_->setWordWrap(true);
    noteFailure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noteFailure_->hide();
    column->addWidget(noteFailure_);
    connect(field_, &NoteField::focusGained, this, [this] { fieldFocusChanged(true); });
    connect(field_, &NoteField::focusLost, this, [this] { fieldFocusChanged(false); });
    connect(field_, &NoteField::submitted, this, &CommentsPanel::save);
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        // refresh sets this flag while it writes the side's draft into the field; without it that
        // text would be sent straight back to the side as if typed.
        if (syncingField_)
            return;
        if (ReviewSide* side = this->side())
            side->setDraftText(field_->toPlainText().toStdString());
    });

    actionRow_ = new QWidget(composer);
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(0, 0, 0, 0);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), actionRow_);
    save_ = new QPushButton(QStringLiteral("Save"), actionRow_);
    // Works from elsewhere in the window as well, but only while the button is visible and
    // enabled, that is while composing with a draft to save.
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    save_->setDefault(false);
    save_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    // A click leaves the focus where it is (the panel moves it itself); Tab still reaches them.
    cancel_->setFocusPolicy(Qt::TabFocus);
    save_->setFocusPolicy(Qt::TabFocus);
    connect(cancel_, &QPushButton::clicked, this, &CommentsPanel::cancel);
    connect(save_, &QPushButton::clicked, this, &CommentsPanel::save);
    actions->addWidget(cancel_);
    actions->addStretch(1);
    actions->addWidget(save_);
    column->addWidget(actionRow_);
}

// The width is the largest of three: the layout's own minimum, the upper column beside its scroll
// bar, and the full tool row with the composer's margins. ReportView holds the result between 200
// and 300 when the panel stands beside the column.
QSize CommentsPanel::minimumSizeHint() const {
    QSize least = QWidget::minimumSizeHint();
    // The sign-off buttons' titles, beside the scroll bar the column may show.
    least.setWidth(std::max(least.width(), upperContent_->minimumSizeHint().width() +
                                               upper_->verticalScrollBar()->sizeHint().width()));
    const auto* tools = static_cast<QHBoxLayout*>(toolRow_->layout());
    int row = 0;
    int items = 0;
    for (int i = 0; i < tools->count(); ++i) {
        QWidget* item = tools->itemAt(i)->widget();
        // The stretch between the tools and the playhead is a layout item without a widget and
        // needs no width.
        if (!item)
            continue;
        // The playhead is measured by a full timecode, not by its present text, and hidden items
        // such as the undo button count too, so the minimum does not jump as the panel's state
        // changes.
        row += item == playhead_ ? playhead_->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00"))
                                 : item->sizeHint().width();
        ++items;
    }
    // Gaps lie between items, one fewer than the items. Widths of 20, 20 and 80 with a spacing of
    // 7 make 120 + 14 = 134, and the margins of 12 on both sides bring it to 158.
    row += std::max(items - 1, 0) * tools->spacing();
    const QMargins composer = toolRow_->parentWidget()->layout()->contentsMargins();
    least.setWidth(std::max(least.width(), row + composer.left() + composer.right()));
    return least;
}

ReviewSide* CommentsPanel::side() const {
    // Null both when no lookup was given and when the lookup finds no side; callers check the
    // result before using it.
    return side_ ? side_() : nullptr;
}

void CommentsPanel::followSide() {
    // The previous side is let go before the new one is observed, so changes in a side no longer
    // shown cause no redraw here.
    disconnect(observed_);
    if (ReviewSide* side = this->side())
        observed_ = side->observe(this, [this] { scheduleRefresh(); });
    // Redrawn at once even without a side, so the rows and the draft of the former player do not
    // stay on screen.
    refresh();
}

void CommentsPanel::scheduleRefresh() {
    // A change can come from inside a row's own click: rows are remade once that handler is done.
    if (refreshPending_)
        return;
    // Several changes in one turn of the event loop share a single refresh.
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so a change that arrives during it can schedule another one.
        refreshPending_ = false;
        refresh();
    });
}

bool CommentsPanel::showsEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

ToolSymbolButton* CommentsPanel::toolButton(AnnotationTool tool) const {
    for (ToolSymbolButton* button : toolButtons_)
        if (button->tool() == tool)
            return button;
    // Null for a tool that has no button in the row.
    return nullptr;
}

// Copies the side's whole state into the widgets. Without a side the lists and the draft are
// empty, the pointer is the tool, the ink is red and the playhead stands at 0.
void CommentsPanel::refresh() {
    ReviewSide* side = this->side();
    signOff_->refresh();

    // Worked out once per redraw: the body choice, the count and the rows use the same lists.
    std::vector<SignalEvent> events = side ? side->detectedEvents() : std::vector<SignalEvent>{};
    std::vector<ReviewComment> comments;
    // A side may have no record yet; its notes then count as none.
    if (side && side->record())
        comments = side->record()->sortedComments();
    bool composing = side && side->isComposing();
    double rate = FrameTime::rateOr(side ? side->videoFrameRate() : 0, 25);

    count_->setText(comments.empty() ? QString() : QString::number(comments.size()));
    count_->setVisible(!comments.empty());

    if (panelBody(comments.size(), events.size(), composing) == PanelBody::emptyState) {
        body_->setCurrentWidget(emptyState_);
    } else {
        body_->setCurrentWidget(list_);
    }
    // Runs under the empty state too, so rows of earlier records are cleared away and do not
    // reappear when the list comes back.
    refreshList(side, events, comments, rate);
    // Must follow the choice of page and the new rows, because the fit measures whichever page is
    // current.
    fitUpper();

    // Composing swaps the controls: the tools, Cancel and Save appear and the draw button beside
    // the field goes away.
    toolRow_->setVisible(composing);
    actionRow_->setVisible(composing);
    draw_->setVisible(!composing);
    AnnotationTool tool = side ? side->tool() : AnnotationTool::pointer;
    for (ToolSymbolButton* button : toolButtons_)
        button->setHighlighted(button->tool() == tool);
    inkMenu_->setIcon(inkDot(side ? side->ink() : AnnotationStroke::Ink::red));
    undo_->setVisible(side && !side->draftStrokes().empty());
    playhead_->setText(QString::fromStdString(playheadTimecode(side ? side->currentSeconds() : 0, rate)));
    save_->setEnabled(side && side->hasDraft());
    std::optional<std::string> failure = side ? side->saveFailure(ReviewSide::Place::note) : std::nullopt;
    noteFailure_->setText(failure ? QString::fromStdString(*failure) : QString());
    noteFailure_->setVisible(failure.has_value());

    QString draft = side ? QString::fromStdString(side->draftText()) : QString();
    // Written only when the texts differ. While the user types, the side's draft already equals
    // the field, and setting it again would throw the cursor and the undo history away.
    if (field_->toPlainText() != draft) {
        syncingField_ = true;
        field_->setPlainText(draft);
        // setPlainText leaves the cursor at the start; typing should go on after the restored
        // text.
        field_->moveCursor(QTextCursor::End);
        syncingField_ = false;
    }
}

void CommentsPanel::refreshList(ReviewSide* side, const std::vector<SignalEvent>& events,
                                const std::vector<ReviewComment>& comments, double rate) {
    std::optional<std::string> selectedEvent = side ? side->selectedEventID() : std::nullopt;
    std::optional<std::string> selectedComment = side ? side->selectedCommentID() : std::nullopt;

    std::vector<std::string> eventIDs;
    for (const SignalEvent& event : events)
        eventIDs.push_back(event.id);
    // Events are compared by id and order, comments by their full contents. The rate counts
    // because each event row is built with it, and listBuilt_ is false until the first pass has
    // run.
    bool same = listBuilt_ && eventIDs == shownEventIDs_ && comments == shownComments_ && rate == shownRate_;
    if (same) {
        // The same records keep their widgets and only the selection moves, so selecting a row
        // does not rebuild the list.
        for (EventRow* row : eventRows_)
            row->setSelected(selectedEvent == row->event().id);
        for (CommentRow* row : commentRows_)
            row->setSelected(selectedComment == row->comment().id);
        return;
    }

    // The rows show other records: made again, the selection read afresh.
    while (listColumn_->count() > 1) {
        // takeAt hands over the layout item but not the widget in it, so the two are disposed of
        // separately.
        QLayoutItem* item = listColumn_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Hidden now and deleted later: the widget leaves the screen at once, yet stays alive
            // until control returns to the event loop.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointers refer to the widgets just given up for deletion and must not be used again;
    // the detected count is a child of its header.
    eventRows_.clear();
    commentRows_.clear();
    detectedHeader_ = nullptr;
    detectedCount_ = nullptr;
    notesLabel_ = nullptr;

    int at = 0;
    // Inserting at a rising index keeps the order and leaves the stretch last. Two events and one
    // comment give a label, two rows with dividers, the notes label and a row with its divider: 8
    // items before the stretch.
    auto add = [&](QWidget* widget) { listColumn_->insertWidget(at++, widget); };
    if (!events.empty()) {
        detectedHeader_ = listSection(QStringLiteral("Detected"), &detectedCount_, listContent_);
        detectedCount_->setText(QString::number(events.size()));
        add(detectedHeader_);
        for (const SignalEvent& event : events) {
            // The handler keeps its own copy of the event, since the list passed in belongs to the
            // calling refresh and is gone when the row is clicked.
            auto* row = new EventRow(
                event, rate, selectedEvent == event.id,
                [this, event] {
                    if (ReviewSide* side = this->side())
                        side->goToEvent(event);
                },
                listContent_);
            eventRows_.push_back(row);
            add(row);
            add(divider(listContent_));
        }
        // The notes label separates the two groups, so a list of notes alone goes without it.
        if (!comments.empty()) {
            notesLabel_ = listSection(QStringLiteral("Notes"), nullptr, listContent_);
            add(notesLabel_);
        }
    }
    for (const ReviewComment& comment : comments) {
        // The two handlers go to the comment and remove it. Both act on the side and leave the
        // rows alone; the list changes in a later refresh.
        auto* row = new CommentRow(
            comment, selectedComment == comment.id,
            [this, comment] {
                if (ReviewSide* side = this->side())
                    side->goTo(comment);
            },
            [this, comment] {
                if (ReviewSide* side = this->side())
                    side->removeComment(comment);
            },
            listContent_);
        commentRows_.push_back(row);
        add(row);
        add(divider(listContent_));
    }
    // Remembered for the comparison at the top of the next call.
    shownEventIDs_ = std::move(eventIDs);
    shownComments_ = comments;
    shownRate_ = rate;
    listBuilt_ = true;
}

void CommentsPanel::fieldFocusChanged(bool focused) {
    fieldFocused_ = focused;
    if (!focused)
        return; // losing the focus leaves the panel composing
    if (ReviewSide* side = this->side()) {
        // Playback by shuttle stops before composing begins, so the frame does not run on under
        // the note.
        side->stopShuttle();
        side->setComposing(true);
    }
}

void CommentsPanel::save() {
    if (ReviewSide* side = this->side())
        side->saveComment(std::nullopt);
    // The focus is dropped whether or not the save succeeded. The text is not cleared here:
    // refresh takes it from the side's draft.
    field_->clearFocus();
    // Set here as well, because Save can be used while the field has no focus, and then no
    // focusLost arrives.
    fieldFocused_ = false;
}

void CommentsPanel::cancel() {
    if (ReviewSide* side = this->side())
        side->cancelDraft();
    // The focus goes last, once the draft is gone.
    field_->clearFocus();
    fieldFocused_ = false;
}

void CommentsPanel::drawOnThisFrame() {
    if (ReviewSide* side = this->side()) {
        // With the pointer the canvas lets the mouse through to the picture, so a drawing tool is
        // chosen first and the next drag already makes a mark.
        side->setTool(AnnotationTool::ellipse);
        side->stopShuttle();
        side->setComposing(true);
    }
}

} // namespace trellmoor
