#include "kit/base/ImageCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trellmoor::ImageCanvas {

std::optional<QImage> burnIn(const QImage& image, const QSizeF& pixelSize,
                             const std::function<void(QPainter&, const QRectF&)>& draw) {
    double fw = std::trunc(pixelSize.width()), fh = std::trunc(pixelSize.height());
    // QImage counts pixels in int and refuses more than 2^31 bytes; refuse such sizes before making one.
    if (!std::isfinite(fw) || !std::isfinite(fh) || fw < 1 || fh < 1 || fw > 32767 || fh > 32767 ||
        fw * fh * 4 > 2147483647.0)
        return std::nullopt;
    QImage out(static_cast<int>(fw), static_cast<int>(fh), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    if (!painter.isActive())
        return std::nullopt;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF whole(0, 0, fw, fh);
    if (!image.isNull())
        painter.drawImage(whole, image);
    draw(painter, whole);
    painter.end();
    return out;
}

QPaintDevice* pointDevice() {
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

void blurAlpha(QImage& image, double radius) {
    double sigma = radius / 2;
    if (!(sigma >= 0.5))
        return;
    int box = std::max(1, static_cast<int>(std::lround(std::sqrt(4.0 * sigma * sigma + 1))));
    int half = box / 2;
    int w = image.width(), h = image.height();
    std::vector<int> alpha(static_cast<std::size_t>(w) * h), scratch(alpha.size());
    for (int y = 0; y < h; ++y) {
        auto line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[static_cast<std::size_t>(y) * w + x] = qAlpha(line[x]);
    }
    auto pass = [&](const std::vector<int>& from, std::vector<int>& to, bool horizontal) {
        int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto index = [&](int i) {
                return horizontal ? static_cast<std::size_t>(o) * w + i : static_cast<std::size_t>(i) * w + o;
            };
            int sum = 0;
            for (int i = -half; i <= half; ++i)
                sum += (i >= 0 && i < inner) ? from[index(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                to[index(i)] = sum / (2 * half + 1);
                int leaving = i - half, entering = i + half + 1;
                if (leaving >= 0)
                    sum -= from[index(leaving)];
                if (entering < inner)
                    sum += from[index(entering)];
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(alpha, scratch, true);
        pass(scratch, alpha, false);
    }
    for (int y = 0; y < h; ++y) {
        auto line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(y) * w + x]);
    }
}

void drawShadow(QPainter& painter, const QRectF& bounds, double blur, double opacity,
                const std::function<void(QPainter&)>& paint) {
    constexpr double maxPixels = 16.0 * 1024 * 1024;
    if (bounds.isEmpty() || !(blur > 0))
        return;
    QTransform device = painter.deviceTransform();
    double scale = std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
    scale = std::clamp(scale, 0.05, 8.0);
    double margin = blur * 2;
    QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    double pixels = area.width() * area.height() * scale * scale;
    if (!std::isfinite(pixels) || !(pixels > 0))
        return;
    if (pixels > maxPixels)
        scale *= std::sqrt(maxPixels / pixels);
    double fw = std::ceil(area.width() * scale), fh = std::ceil(area.height() * scale);
    if (!(fw >= 1) || !(fh >= 1))
        return;
    QImage mask(static_cast<int>(fw), static_cast<int>(fh), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        paint(p);
    }
    blurAlpha(mask, blur * scale);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area, mask);
    painter.restore();
}

} // namespace trellmoor::ImageCanvas
