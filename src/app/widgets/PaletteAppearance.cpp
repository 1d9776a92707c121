#include "app/widgets/PaletteAppearance.h"

#include "app/model/Appearance.h"
#include "app/widgets/Style.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace trellmoor {

namespace {

const QColor lightAccent(0, 122, 255);

// Lets a slider's own code lay out its option (the call is protected in QSlider).
struct SliderOption : QSlider {
    static QStyleOptionSlider of(const QSlider& slider) {
        QStyleOptionSlider option;
        (slider.*(&SliderOption::initStyleOption))(&option);
        return option;
    }
};

// Whether the widget is drawn through a style sheet, its own or an ancestor's.
bool drawnThroughStyleSheet(const QWidget& widget) {
    return widget.style()->inherits("QStyleSheetStyle");
}

// Qt gives a widget drawn through a style sheet the application's palette, which is the appearance's,
// instead of its parent's, and passes it no later change of either. Inside a window of its own kind (the
// main window, the full-screen picture) that would leave such a widget with the ink of the appearance
// that was on when it was polished, on a surface whose palette is fixed. There it takes its parent's
// palette under the roles it set itself, as every other widget does, and keeps it: the surfaces never
// change. Menus, pop-overs, dialogs and tool tips are windows of other kinds and follow the appearance.
void takeParentPalette(QWidget& widget) {
    QWidget* parent = widget.parentWidget();
    if (!parent || widget.isWindow() || widget.window()->windowType() != Qt::Window ||
        !drawnThroughStyleSheet(widget))
        return;
    // A parent that is not polished yet still has the application's palette.
    takeParentPalette(*parent);
    QPalette palette = widget.palette().resolve(parent->palette());
    // Every role set as the widget's own, so neither the style sheet's polish nor a palette change
    // brings the application's back.
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole)
                palette.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                                 palette.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    widget.setPalette(palette);
}

// The window's style: Fusion, except that scroll bars always take the dark palette, that widgets drawn
// through a style sheet take their parent's palette on the window's surfaces, and that a left click
// on a slider's track moves its handle to the click (Fusion moves it one page) and goes on as a drag of
// the handle. A press on the handle itself drags it from where it was grabbed, as usual.
class WindowStyle : public QProxyStyle {
public:
    WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        takeParentPalette(*widget);
        if (qobject_cast<QSlider*>(widget))
            widget->installEventFilter(this);
    }
    void unpolish(QWidget* widget) override {
        if (qobject_cast<QSlider*>(widget))
            widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }
    // The application's and the palette's stay Fusion's.
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            if (auto* slider = qobject_cast<QSlider*>(watched))
                jumpToClick(*slider, *static_cast<QMouseEvent*>(event));
        return QProxyStyle::eventFilter(watched, event);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_ScrollBar)
            if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                QStyleOptionSlider dark = *slider;
                dark.palette = PaletteAppearance::darkPalette();
                QProxyStyle::drawComplexControl(control, &dark, painter, widget);
                return;
            }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelScrollAreaCorner) {
            painter->fillRect(option->rect, Theme::ground());
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    // Puts the handle's middle under a left click on the track, as a dragged handle would stand there; the
    // slider then takes the press on its handle.
    static void jumpToClick(QSlider& slider, const QMouseEvent& press) {
        if (press.button() != Qt::LeftButton || press.buttons() != Qt::LeftButton || !slider.isEnabled() ||
            slider.minimum() == slider.maximum())
            return;
        const QStyleOptionSlider option = SliderOption::of(slider);
        QStyle* style = slider.style();
        const QPoint at = press.position().toPoint();
        const QRect handle = style->subControlRect(CC_Slider, &option, SC_SliderHandle, &slider);
        if (handle.contains(at))
            return;
        const QRect groove = style->subControlRect(CC_Slider, &option, SC_SliderGroove, &slider);
        const bool horizontal = slider.orientation() == Qt::Horizontal;
        const int length = horizontal ? handle.width() : handle.height();
        const int start = horizontal ? groove.x() : groove.y();
        const int span = (horizontal ? groove.right() : groove.bottom()) - length + 1 - start;
        const int middle = (horizontal ? at.x() : at.y()) - (length - 1) / 2;
        slider.setSliderPosition(QStyle::sliderValueFromPosition(slider.minimum(), slider.maximum(),
                                                                 middle - start, span, option.upsideDown));
    }
};

} // namespace

QPalette PaletteAppearance::darkPalette() {
    return Style::surfacePalette();
}

QPalette PaletteAppearance::lightPalette() {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = fusion->standardPalette();
    p.setColor(QPalette::Highlight, lightAccent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

PaletteAppearance::PaletteAppearance() : system_(QGuiApplication::palette()) {
    QApplication::setStyle(new WindowStyle);
}

void PaletteAppearance::apply(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::dark:
        QApplication::setPalette(darkPalette());
        break;
    case AppearanceMode::light:
        QApplication::setPalette(lightPalette());
        break;
    case AppearanceMode::system:
        QApplication::setPalette(system_);
        break;
    }
}

} // namespace trellmoor
