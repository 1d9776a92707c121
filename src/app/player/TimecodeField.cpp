/*
 * Shows a timecode as a clickable row and swaps it for a line edit while the user types a new one.
 * One of the two child widgets is shown at a time; editing_ says which, and setEditing does the
 * swap. beginEditing fills the field and puts an event filter on the whole application; endEditing
 * undoes both, and each way of closing the field goes through it. commit and pasteTimecode parse
 * text at the current timecode's rate and close the field before they call the seek action. The
 * owner's setters refresh the row through updateReadout, which also closes the field once seeking
 * is no longer allowed.
 */
#include "app/player/TimecodeField.h"

#include "app/model/Appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace trellmoor {

namespace {

// The caption size in the fixed-pitch face, so the digits do not dance as the frames count.
QFont readoutFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

// Reads the clipboard afresh at each call; empty text, or text that does not parse at this rate,
// gives nothing. The menu uses it to enable Paste, and pasteTimecode asks again when the item is
// chosen.
std::optional<Timecode> clipboardTimecode(double rate) {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return std::nullopt;
    return Timecode::parse(text.toStdString(), rate);
}

} // namespace

// The read-out: the timecode in the text colour, then the trailing text in a quieter one; the whole
// row takes the click.
class TimecodeField::Readout : public QAbstractButton {
public:
    explicit Readout(QWidget* parent) : QAbstractButton(parent) {
        setFont(readoutFont());
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // Equal texts return early, so repeated updates with the same values cost neither a layout
    // pass nor a repaint.
    void setTexts(QString main, QString trailing) {
        if (main == main_ && trailing == trailing_)
            return;
        main_ = std::move(main);
        trailing_ = std::move(trailing);
        // paintEvent draws main_ and trailing_ separately; this joined string is what text()
        // returns to callers.
        setText(trailing_.isEmpty() ? main_ : main_ + ' ' + trailing_);
        updateGeometry();
        update();
    }

    // Must agree with paintEvent: the extra 2 pixels of width are its 1-pixel inset on each side.
    // With 80 pixels of timecode and 50 of trailing text the width is 80 + 4 + 50 + 2 = 136, and
    // the trailing text is painted from 85 to 135.
    QSize sizeHint() const override {
        QFontMetrics metrics(font());
        int width = metrics.horizontalAdvance(main_);
        if (!trailing_.isEmpty())
            width += spacing + metrics.horizontalAdvance(trailing_);
        return {width + 2, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        QColor primary = palette().color(QPalette::WindowText);
        if (!isEnabled())
            primary = palette().color(QPalette::Disabled, QPalette::WindowText);
        QColor secondary = primary;
        secondary.setAlphaF(primary.alphaF() * 0.55f);
        QFontMetrics metrics(font());
        QRect area = rect().adjusted(1, 0, -1, 0);
        painter.setPen(primary);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, main_);
        if (!trailing_.isEmpty()) {
            painter.setPen(secondary);
            painter.drawText(area.adjusted(metrics.horizontalAdvance(main_) + spacing, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, trailing_);
        }
    }

private:
    static constexpr int spacing = 4;
    QString main_;
    QString trailing_;
};

TimecodeField::TimecodeField(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    readout_ = new Readout(this);
    field_ = new QLineEdit(this);
    field_->setFont(readoutFont());
    field_->setAlignment(Qt::AlignCenter);
    field_->setFixedWidth(entryWidth);
    field_->setFrame(false);
    field_->setToolTip(entryHelp);
    // Replaces the line edit's built-in menu with this widget's own. A right click on the read-out
    // is not handled there and reaches this widget instead.
    field_->setContextMenuPolicy(Qt::CustomContextMenu);
    field_->installEventFilter(this);
    field_->hide();
    layout->addWidget(readout_);
    layout->addWidget(field_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(readout_, &QAbstractButton::clicked, this, &TimecodeField::beginEditing);
    connect(field_, &QLineEdit::returnPressed, this, &TimecodeField::commit);
    connect(field_, &QLineEdit::textChanged, this, &TimecodeField::updateFieldStyle);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { showMenu(mapToGlobal(point)); });
    connect(field_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { showMenu(field_->mapToGlobal(point)); });
    updateReadout();
    updateFieldStyle();
}

TimecodeField::~TimecodeField() {
    watchForClickAway(false);
}

// Text being typed is left alone; only the read-out behind it changes. The style is computed again
// because a new rate can turn the same entry from right to wrong.
void TimecodeField::setTimecode(const Timecode& timecode) {
    if (timecode == timecode_)
        return;
    timecode_ = timecode;
    updateReadout();
    updateFieldStyle();
}

void TimecodeField::setTrailing(const std::optional<std::string>& trailing) {
    trailing_ = trailing;
    updateReadout();
}

void TimecodeField::setOnSeek(SeekAction onSeek) {
    onSeek_ = std::move(onSeek);
    if (!onSeek_ && editing_)
        endEditing();
    updateReadout();
}

QString TimecodeField::entry() const {
    return editing_ ? field_->text() : QString();
}

bool TimecodeField::looksWrong() const {
    const QString text = entry();
    return !text.isEmpty() && !Timecode::parse(text.toStdString(), timecode_.rate());
}

QAbstractButton* TimecodeField::readoutButton() const {
    return readout_;
}

// Calling it while the field is already open puts the current timecode back in place of what was
// typed.
void TimecodeField::beginEditing() {
    if (!onSeek_)
        return;
    field_->setText(QString::fromStdString(timecode_.text()));
    setEditing(true);
    // Focus and selection once the field is on screen, so that typing replaces the whole timecode.
    QTimer::singleShot(0, field_, [this] {
        // The call runs from the event loop, and the field may have been closed by then.
        if (!editing_)
            return;
        field_->setFocus(Qt::OtherFocusReason);
        field_->selectAll();
    });
    watchForClickAway(true);
}

void TimecodeField::endEditing() {
    field_->clear();
    setEditing(false);
    watchForClickAway(false);
}

void TimecodeField::commit() {
    if (!editing_)
        return;
    const QString text = field_->text();
    if (auto parsed = Timecode::parse(text.toStdString(), timecode_.rate())) {
        // The owner may replace this widget's values while seeking; the copy keeps the action alive.
        SeekAction seek = onSeek_;
        // The field is closed first, so whatever the owner sets during the seek meets a plain
        // read-out.
        endEditing();
        if (seek)
            seek(*parsed);
        return;
    }
    if (text.isEmpty())
        endEditing();
    // Anything else stays in the field with the warning border, for the user to correct.
}

void TimecodeField::setEditing(bool editing) {
    if (editing_ == editing)
        return;
    // Set before the field is hidden: hiding a focused field sends it a focus-out event, and
    // eventFilter would call endEditing again if editing_ were still true.
    editing_ = editing;
    if (!editing)
        pause_.set(false);
    readout_->setVisible(!editing);
    field_->setVisible(editing);
    updateFieldStyle();
    updateGeometry();
}

void TimecodeField::updateReadout() {
    readout_->setTexts(QString::fromStdString(timecode_.text()),
                       trailing_ ? QString::fromStdString(*trailing_) : QString());
    readout_->setEnabled(bool(onSeek_));
    // A disabled button swallows clicks; the read-out of a clip that cannot seek still offers its menu.
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents, !onSeek_);
    readout_->setToolTip(onSeek_ ? seekHelp : readOnlyHelp);
    if (!onSeek_ && editing_)
        endEditing();
}

void TimecodeField::updateFieldStyle() {
    const QColor& border = looksWrong() ? Theme::fail() : Theme::hairline();
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 4px;"
                       " padding-top: 2px; padding-bottom: 2px; }")
            .arg(Theme::raised().name(), border.name()));
}

void TimecodeField::watchForClickAway(bool on) {
    // watching_ keeps installs and removals paired, and qApp is null once the application object
    // is gone.
    if (on == watching_ || !qApp)
        return;
    watching_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TimecodeField::eventFilter(QObject* watched, QEvent* event) {
    // Comes first because, while editing, the application filter also delivers the field's own
    // events here; a press on the field returns before the click-away test.
    if (watched == field_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            pause_.set(true);
            break;
        case QEvent::FocusOut:
            // The pause is lifted even for a popup; a later focus-in sets it again.
            pause_.set(false);
            // A menu opening over the field takes the focus only for a moment.
            if (editing_ && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                endEditing();
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && editing_) {
                endEditing();
                // True swallows Escape, so it closes the field and does nothing else in the
                // window.
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && editing_ && watched->isWidgetType()) {
        // The filter sees the click once for every widget it is offered to; closing is the same each time.
        auto* clicked = static_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press in another window, such as this widget's own context menu, leaves the field
        // open.
        if (clicked->window() != field_->window())
            return false;
        QPoint inField = field_->mapFromGlobal(mouse->globalPosition().toPoint());
        // With the 84-pixel field and a margin of 4, presses from x = -4 to x = 87 count as near.
        QRect near =
            field_->rect().adjusted(-clickAwayMargin, -clickAwayMargin, clickAwayMargin, clickAwayMargin);
        if (!near.contains(inField))
            endEditing();
    }
    // The click goes on to whatever it was meant for.
    return false;
}

void TimecodeField::copyTimecode() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(timecode_.text()));
}

void TimecodeField::pasteTimecode() {
    auto parsed = clipboardTimecode(timecode_.rate());
    if (!parsed || !onSeek_)
        return;
    SeekAction seek = onSeek_;
    endEditing();
    seek(*parsed);
}

// The menu has no parent, so the returned pointer alone owns it. Without a seek action it offers
// just the copy item.
std::unique_ptr<QMenu> TimecodeField::makeContextMenu() {
    auto menu = std::make_unique<QMenu>();
    connect(menu->addAction(tr("Copy Timecode")), &QAction::triggered, this, &TimecodeField::copyTimecode);
    if (onSeek_) {
        QAction* paste = menu->addAction(tr("Paste Timecode"));
        paste->setEnabled(clipboardTimecode(timecode_.rate()).has_value());
        connect(paste, &QAction::triggered, this, &TimecodeField::pasteTimecode);
        connect(menu->addAction(tr("Go to Timecode")), &QAction::triggered, this,
                &TimecodeField::beginEditing);
    }
    return menu;
}

void TimecodeField::showMenu(const QPoint& globalPosition) {
    auto menu = makeContextMenu();
    menu->exec(globalPosition);
}

} // namespace trellmoor
