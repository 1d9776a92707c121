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

// The window's style: Fusion, except that scroll bars always take the dark palette, and that a left click
// on a slider's track moves its handle to the click (Fusion moves it one page) and goes on as a drag of
// the handle. A press on the handle itself drags it from where it was grabbed, as usual.
class WindowStyle : public QProxyStyle {
public:
    WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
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
