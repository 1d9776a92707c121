#include "app/widgets/PaletteAppearance.h"

#include "app/model/Appearance.h"
#include "app/widgets/Style.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace trellmoor {

namespace {

const QColor lightAccent(0, 122, 255);

// Fusion, except that scroll bars always take the dark palette.
class DarkScrollBarStyle : public QProxyStyle {
public:
    DarkScrollBarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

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
    QApplication::setStyle(new DarkScrollBarStyle);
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
