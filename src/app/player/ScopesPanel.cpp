/*
 * Draws the scope pictures in a strip that scrolls sideways, stretches the zebra picture over a
 * widget, and turns lists of checklist items into menus that switch scopes and guides. Pictures
 * and options come from the controller: it signals a change, and the widgets copy the new value
 * and repaint. Flips go the other way: an action's toggle reaches a callback or the button's
 * signal, which writes new options to the controller, whose change signal then refreshes strip and
 * button. A checklist button fills a fresh popup from its latest items and watches itself and its
 * ancestors until that popup hides.
 */
#include "app/player/ScopesPanel.h"

#include "app/model/Appearance.h"
#include "app/playback/PlayerController.h"
#include "app/playback/ScopesMenu.h"
#include "app/widgets/Style.h"
#include "kit/profiles/PlatformZones.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>
#include <QWidgetAction>

#include <algorithm>
#include <cstdlib>

namespace trellmoor {

ScopesPanel::ScopesPanel(PlayerController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Without a controller the panel keeps its default options and gets its content only through
    // setImages and setOptions.
    if (!controller)
        return;
    // The signals connected below tell only of later changes, so the current pictures and switches
    // are copied first.
    images_ = controller->scopeImages();
    options_ = controller->scopeOptions();
    connect(controller, &PlayerController::scopeImagesChanged, this,
            [this] { setImages(controller_->scopeImages()); });
    connect(controller, &PlayerController::scopeOptionsChanged, this,
            [this] { setOptions(controller_->scopeOptions()); });
}

// Needs no new layout: tile widths come from the switches and fixed constants, not from the
// pictures' sizes.
void ScopesPanel::setImages(const ScopeImages& images) {
    images_ = images;
    update();
}

void ScopesPanel::setOptions(const ScopeOptions& options) {
    if (options == options_)
        return;
    options_ = options;
    // The size hint depends on which tiles are on, so the layout has to ask for it again.
    updateGeometry();
    // Passing the current offset clamps it again: with fewer tiles it can lie past the new end.
    setScrollOffset(offset_);
    update();
}

// Gaps count only between tiles: waveform and parade give 256 + 14 + 384 = 654, all three 796,
// none 0.
int ScopesPanel::contentWidth() const {
    auto list = tiles(images_, options_);
    int width = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        width += list[i].width + (i > 0 ? spacing : 0);
    return width;
}

// The padding on both sides does not scroll. With all three tiles in a strip 500 wide, 472 are
// left for them and the limit is 796 - 472 = 324; a strip with room to spare gives 0.
int ScopesPanel::maxScrollOffset() const {
    return std::max(contentWidth() - (width() - 2 * padX), 0);
}

// Takes any number and clamps it first, so callers need not check the range and can pass the
// current offset to bring it back within changed limits.
void ScopesPanel::setScrollOffset(int offset) {
    offset = std::clamp(offset, 0, maxScrollOffset());
    if (offset == offset_)
        return;
    offset_ = offset;
    update();
}

// The least width is the padding alone, so a layout may make the strip narrower than its tiles and
// leave the rest to scrolling.
QSize ScopesPanel::minimumSizeHint() const {
    return {2 * padX, sizeHint().height()};
}

// Widening lowers the limit: with all tiles on, going from 500 to 600 wide drops it from 324 to
// 224, and an offset of 300 is pulled back to 224.
void ScopesPanel::resizeEvent(QResizeEvent*) {
    setScrollOffset(offset_);
}

void ScopesPanel::wheelEvent(QWheelEvent* event) {
    if (maxScrollOffset() == 0)
        return event->ignore();
    // A plain wheel turns sideways here: the strip scrolls only that way.
    const QPoint delta = event->angleDelta();
    // The axis with the larger movement wins, the vertical one on a tie. A usual wheel notch of
    // 120 scrolls by 60 pixels; a negative delta raises the offset.
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    // The clamping is silent, so comparing with the earlier offset is how an end is noticed.
    const int before = offset_;
    setScrollOffset(offset_ - steps / 2);
    if (offset_ == before)
        event->ignore(); // at an end: the page under it scrolls instead
    else
        event->accept();
}

void ScopesPanel::mousePressEvent(QMouseEvent* event) {
    dragStartX_ = static_cast<int>(event->position().x());
    dragStartOffset_ = offset_;
}

void ScopesPanel::mouseMoveEvent(QMouseEvent* event) {
    // Measured from the press, not from the last move: pressed at x 200 with offset 50, a move to
    // x 170 gives 50 - (170 - 200) = 80. Pulling past an end leaves the starting values as they
    // were.
    if (event->buttons() & Qt::LeftButton)
        setScrollOffset(dragStartOffset_ - (static_cast<int>(event->position().x()) - dragStartX_));
}

// Measuring and painting both go through this list, so the scroll range fits what is drawn. The
// order of the tests is the order on screen.
std::vector<ScopesPanel::Tile> ScopesPanel::tiles(const ScopeImages& images, const ScopeOptions& options) {
    std::vector<Tile> list;
    if (options.waveform)
        list.push_back({"Waveform", ScopesFeed::waveformWidth, images.waveform});
    if (options.parade)
        list.push_back({"RGB parade", ScopesFeed::paradeWidth, images.parade});
    if (options.vectorscope)
        list.push_back({"Vectorscope", ScopesFeed::scopeHeight, images.vectorscope});
    return list;
}

QFont ScopesPanel::titleFont() const {
    QFont font = this->font();
    // At least 7 points: a 10 point font gives 8, an 8 point one 7 instead of 6.4. A font sized in
    // pixels reports -1 and ends at 7 too.
    font.setPointSizeF(std::max(font.pointSizeF() * 0.8, 7.0));
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

int ScopesPanel::titleHeight() const {
    return QFontMetrics(titleFont()).height();
}

QSize ScopesPanel::sizeHint() const {
    auto list = tiles(images_, options_);
    int width = 2 * padX;
    for (std::size_t i = 0; i < list.size(); ++i)
        width += list[i].width + (i > 0 ? spacing : 0);
    return {width, 2 * padY + titleHeight() + titleGap + boxHeight};
}

void ScopesPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath strip;
    strip.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(strip, Theme::readout());
    const QFont font = titleFont();
    const int title = titleHeight();
    // The tiles scroll inside the strip's padding.
    painter.setClipRect(QRect(padX, 0, std::max(width() - 2 * padX, 0), height()));
    // Starts left of the padding once scrolled, and advances by the same widths and gaps that
    // contentWidth adds up.
    int x = padX - offset_;
    for (const auto& tile : tiles(images_, options_)) {
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(x, padY, tile.width, title), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(tile.title).toUpper());
        const QRectF box(x, padY + title + titleGap, tile.width, boxHeight);
        QPainterPath shape;
        shape.addRoundedRect(box, 3, 3);
        painter.fillPath(shape, Theme::ground());
        if (tile.image && !tile.image->isNull()) {
            // Fitted into the box with its proportions, pixels kept sharp.
            QSizeF size = QSizeF(tile.image->size()).scaled(box.size(), Qt::KeepAspectRatio);
            // Centred in the box: a 256 by 256 picture in the 384 by 128 box shrinks to 128 by 128
            // with 128 free on either side.
            QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
            painter.save();
            painter.setClipPath(shape);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, *tile.image);
            painter.restore();
        }
        x += tile.width + spacing;
    }
}

OutOfRangeOverlay::OutOfRangeOverlay(PlayerController* controller, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!controller)
        return;
    // The overlay has no controller member, so the callback carries its own guarded pointer.
    QPointer<PlayerController> guard(controller);
    image_ = controller->scopeImages().zebra;
    connect(controller, &PlayerController::scopeImagesChanged, this, [this, guard] {
        if (guard)
            setImage(guard->scopeImages().zebra);
    });
}

void OutOfRangeOverlay::setImage(const std::optional<QImage>& image) {
    image_ = image;
    update();
}

void OutOfRangeOverlay::paintEvent(QPaintEvent*) {
    if (!image_ || image_->isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Stretched whatever its proportions, so the highlight lines up only while this widget covers
    // exactly the area of the picture below.
    painter.drawImage(QRectF(rect()), *image_);
}

void fillChecklistMenu(QMenu& menu, const std::vector<ChecklistItem>& items, bool inMenu,
                       const std::function<void(const std::string& id, bool on)>& toggle) {
    for (const auto& item : items) {
        switch (item.kind) {
        case ChecklistItem::Kind::divider:
            menu.addSeparator();
            break;
        case ChecklistItem::Kind::heading:
            if (inMenu) {
                menu.addSection(QString::fromStdString(item.label));
            } else {
                auto* label = new QLabel(QString::fromStdString(item.label), &menu);
                QFont font = label->font();
                font.setPointSizeF(std::max(font.pointSizeF() * 0.85, 7.0));
                label->setFont(font);
                label->setForegroundRole(QPalette::PlaceholderText);
                label->setContentsMargins(8, 2, 8, 2);
                // The action takes over the label and belongs to the menu, so both go when the
                // menu does.
                auto* action = new QWidgetAction(&menu);
                action->setDefaultWidget(label);
                menu.addAction(action);
            }
            break;
        case ChecklistItem::Kind::toggle: {
            QAction* action = menu.addAction(QString::fromStdString(item.label));
            action->setCheckable(true);
            action->setChecked(item.checked);
            action->setEnabled(item.enabled);
            action->setData(QString::fromStdString(item.id));
            // Connected after setChecked, or building the menu would already report every item
            // that is on as a flip. The callback and the id are copied, because the item list may
            // be replaced while the menu is open.
            QObject::connect(action, &QAction::toggled, &menu,
                             [toggle, id = item.id](bool on) { toggle(id, on); });
            break;
        }
        }
    }
}

void execPictureMenu(PlayerController& controller, QWidget* parent, const QPoint& globalPos) {
    const auto& video = controller.video();
    const ScopeOptions scopes = controller.scopeOptions();
    auto items = ScopesMenu::pictureMenu(controller.guideOptions(),
                                         classifyAspect(video.width, video.height, aspectTolerance),
                                         video.activePicture.has_value(), &scopes);
    QMenu menu(parent);
    // exec runs its own event loop, in which the controller can be destroyed while the menu is
    // still open.
    QPointer<PlayerController> guard(&controller);
    fillChecklistMenu(menu, items, true, [guard](const std::string& id, bool on) {
        if (!guard)
            return;
        // The id does not say which set it belongs to, so it is offered to guides and scopes in
        // turn, and only a set that differs afterwards is written back. Both start from the
        // options at the time of the flip, not from those the menu was built with.
        GuideOptions guides = GuidesMenu::toggled(guard->guideOptions(), id, on);
        if (!(guides == guard->guideOptions()))
            guard->setGuideOptions(guides);
        ScopeOptions scopeOptions = ScopesMenu::toggled(guard->scopeOptions(), id, on);
        if (!(scopeOptions == guard->scopeOptions()))
            guard->setScopeOptions(scopeOptions);
    });
    menu.exec(globalPos);
}

// Triggering the action here and skipping QMenu's handler is what keeps the popup open, since that
// handler closes the menu on activation. The trigger flips the check mark, and the action's
// toggled signal runs the callback from fillChecklistMenu.
void ChecklistPopup::mouseReleaseEvent(QMouseEvent* event) {
    QAction* action = actionAt(event->position().toPoint());
    if (action && action->isCheckable() && action->isEnabled()) {
        action->trigger();
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

// The same bypass for the highlighted item; arrows, Escape and the rest stay with QMenu.
void ChecklistPopup::keyPressEvent(QKeyEvent* event) {
    QAction* action = activeAction();
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        action && action->isCheckable() && action->isEnabled()) {
        action->trigger();
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

ChecklistButton::ChecklistButton(const QString& title, QWidget* parent) : QToolButton(parent) {
    setText(title + QStringLiteral(" \u25BE"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The popup deletes itself on closing, which empties the guarded pointer, so a set pointer
    // means a checklist still exists.
    connect(this, &QToolButton::clicked, this, [this] {
        if (popup_)
            popup_->close();
        else
            open();
    });
}

void ChecklistButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    // The raised-on-hover button draws no focus of its own.
    Style::drawFocusRing(*this, 4);
}

// Called on each option change, so the icon is redrawn only for a new symbol. A popup already open
// keeps its own actions; the new items are used at the next opening.
void ChecklistButton::setItems(std::vector<ChecklistItem> items, const std::string& symbol) {
    items_ = std::move(items);
    if (symbol != symbol_) {
        symbol_ = symbol;
        setIcon(iconProvider_ ? iconProvider_(symbol_) : QIcon());
    }
}

// Draws the symbol already stored, so the provider may be set before or after the first setItems.
void ChecklistButton::setIconProvider(std::function<QIcon(const std::string&)> provider) {
    iconProvider_ = std::move(provider);
    setIcon(iconProvider_ ? iconProvider_(symbol_) : QIcon());
}

void ChecklistButton::open() {
    auto* popup = new ChecklistPopup(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    fillChecklistMenu(*popup, items_, false,
                      [this](const std::string& id, bool on) { emit toggled(id, on); });
    popup_ = popup;
    anchor_ = mapToGlobal(QPoint(0, height()));
    // A widget gets a Move event only when it moves within its parent, so every ancestor up to the
    // window is watched as well.
    for (QWidget* widget = this; widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched_.emplace_back(widget);
        if (widget->isWindow())
            break;
    }
    connect(popup, &QMenu::aboutToHide, this, &ChecklistButton::stopFollowing);
    popup->popup(anchor_);
}

// Only listens: the event is passed on, so the watched widgets still handle it.
bool ChecklistButton::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        follow();
        break;
    default:
        break;
    }
    return QToolButton::eventFilter(watched, event);
}

void ChecklistButton::follow() {
    if (!popup_ || !popup_->isVisible())
        return;
    if (!isVisible()) {
        popup_->close();
        return;
    }
    const QPoint anchor = mapToGlobal(QPoint(0, height()));
    if (anchor == anchor_)
        return;
    // The shift is added to where the popup stands, so a place it was given on opening, other than
    // right at the anchor, is kept.
    QPoint place = popup_->pos() + (anchor - anchor_);
    anchor_ = anchor;
    // Kept on the screen: above the button where there is no room left below it.
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // QRect::bottom() is the last row inside, hence the + 1. On a screen of rows 0 to 1079, a
        // popup 300 high at y 900 would end at 1200, past 1080; with the button's top at 870 it
        // goes to 570.
        if (place.y() + popup_->height() > room.bottom() + 1)
            place.setY(mapToGlobal(QPoint(0, 0)).y() - popup_->height());
        // Comes last, so a popup too tall for either side keeps its top edge visible.
        place.setY(std::max(place.y(), room.top()));
    }
    popup_->move(place);
}

// The guarded pointers skip ancestors destroyed in the meantime; the emptied list lets the next
// opening start afresh.
void ChecklistButton::stopFollowing() {
    for (const auto& widget : watched_)
        if (widget)
            widget->removeEventFilter(this);
    watched_.clear();
}

ChecklistButton* scopesButton(PlayerController* controller, QWidget* parent) {
    auto* button = new ChecklistButton(QString::fromUtf8(ScopesMenu::title), parent);
    QPointer<PlayerController> guard(controller);
    auto refresh = [button, guard] {
        if (guard)
            button->setItems(ScopesMenu::items(guard->scopeOptions()),
                             ScopesMenu::symbol(guard->scopeOptions()));
    };
    // Fills the button once by hand; afterwards a flip comes back here through the controller's
    // change signal.
    refresh();
    QObject::connect(controller, &PlayerController::scopeOptionsChanged, button, refresh);
    QObject::connect(button, &ChecklistButton::toggled, button, [guard](const std::string& id, bool on) {
        if (guard)
            guard->setScopeOptions(ScopesMenu::toggled(guard->scopeOptions(), id, on));
    });
    return button;
}

ChecklistButton* guidesButton(PlayerController* controller, QWidget* parent) {
    auto* button = new ChecklistButton(QString::fromUtf8(GuidesMenu::title), parent);
    QPointer<PlayerController> guard(controller);
    // Needs a controller, as its video is read at once. Aspect and detection are captured by value
    // here, so later refreshes reread only the guide options.
    const AspectFamily aspect =
        classifyAspect(controller->video().width, controller->video().height, aspectTolerance);
    const bool detected = controller->video().activePicture.has_value();
    auto refresh = [button, guard, aspect, detected] {
        if (guard)
            button->setItems(GuidesMenu::items(guard->guideOptions(), aspect, detected),
                             GuidesMenu::symbol(guard->guideOptions()));
    };
    refresh();
    QObject::connect(controller, &PlayerController::guideOptionsChanged, button, refresh);
    QObject::connect(button, &ChecklistButton::toggled, button, [guard](const std::string& id, bool on) {
        if (guard)
            guard->setGuideOptions(GuidesMenu::toggled(guard->guideOptions(), id, on));
    });
    return button;
}

} // namespace trellmoor
