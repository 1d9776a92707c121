#pragma once

// Generated pictures and clips with text drawn in DejaVu Sans, for the text reading tests.

#include "kit/base/FilterEscape.h"
#include "kit/base/Geometry.h"
#include "kit/base/Text.h"
#include "support/Media.h"

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace trellmoor::test {

// Where the light pixels of a picture lie, as fractions of it: the true box of text drawn alone.
inline std::optional<NormalizedRect> lightBox(const std::filesystem::path& picture) {
    QImage image;
    if (!image.load(QString::fromStdString(picture.string())))
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.constScanLine(y)[x] >= 128)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0)
        return std::nullopt;
    const double w = image.width(), h = image.height();
    return NormalizedRect{x0 / w, y0 / h, (x1 - x0 + 1) / w, (y1 - y0 + 1) / h};
}

// Intersection over union of two boxes.
inline double overlap(const NormalizedRect& a, const NormalizedRect& b) {
    double x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.width, b.x + b.width);
    double y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return 0;
    double common = (x1 - x0) * (y1 - y0);
    return common / (a.width * a.height + b.width * b.height - common);
}

// One drawtext filter: `text` at (x, y) in pixels, `size` pixels high, shown while `enable` holds
// (an ffmpeg expression of t; empty: always). Ready to be joined into a chain with ",".
inline std::string drawText(const std::string& text, int size, const std::string& colour,
                            const std::string& x, const std::string& y, const std::string& enable = {}) {
    std::string options =
        "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontsize=" + std::to_string(size) +
        ":fontcolor=" + colour + ":x=" + x + ":y=" + y +
        ":text=" + FilterEscape::escapeFilterOptionValue(text);
    if (!enable.empty())
        options += ":enable=" + FilterEscape::escapeFilterOptionValue(enable);
    return "drawtext=" + FilterEscape::escapeFilterGraph(options);
}

// A filled box shown while `enable` holds.
inline std::string drawBox(const std::string& box, const std::string& colour,
                           const std::string& enable = {}) {
    std::string options = box + ":color=" + colour + ":t=fill";
    if (!enable.empty())
        options += ":enable=" + FilterEscape::escapeFilterOptionValue(enable);
    return "drawbox=" + FilterEscape::escapeFilterGraph(options);
}

// A 10-second 960 x 540 clip of a lavfi `background` ("testsrc2", "smptehdbars", ...) with a 40-pixel
// white `text` at (x, y) from 3 to 8 s: a caption of 80 pixels at 1080 lines, read as the scan reads
// it. `truth` gets a picture of the same text alone, white on black, so that its pixels give the box.
inline std::filesystem::path captionOver(const std::string& background, const std::string& text,
                                         const std::string& x, const std::string& y,
                                         std::filesystem::path* truth = nullptr) {
    const std::string name = "caption-" + background;
    if (truth)
        *truth = makeMedia(name + "-truth.png", {"-f", "lavfi", "-i", "color=black:size=960x540", "-vf",
                                                 drawText(text, 40, "white", x, y), "-frames:v", "1"});
    return makeMedia(name + ".mp4", {"-f", "lavfi", "-i", background + "=size=960x540:rate=25:duration=10",
                                     "-vf", drawText(text, 40, "white", x, y, "between(t,3,8)"), "-c:v",
                                     "libx264", "-crf", "20", "-pix_fmt", "yuv420p", "-f", "mp4"});
}

// A caption as the analysis meets it in a spot: `text` in the DejaVu `face` ("DejaVuSans-Bold", ...),
// `size` pixels high, in `colour` with drawtext's own `style` options added (":borderw=2:bordercolor=
// black", a shadow or a box; empty for plain type), at (x, y) over the lavfi `background` chain (which
// makes frames of `frame` size at 25 fps for `seconds`), shown from `start` to `end` seconds. `truth` gets
// the same text alone, white on black, so that its pixels give the box.
struct Caption {
    std::string background;
    std::string text;
    std::string face;
    int size = 40;
    std::string colour;
    std::string style;
    std::string x, y;
    double start = 1, end = 3, seconds = 4;
    std::string frame = "960x540";
};

inline std::filesystem::path captionClip(const Caption& c, std::filesystem::path* truth = nullptr) {
    auto draw = [&](const std::string& colour, const std::string& style, const std::string& enable) {
        std::string options = "fontfile=/usr/share/fonts/truetype/dejavu/" + c.face +
                              ".ttf:fontsize=" + std::to_string(c.size) + ":fontcolor=" + colour +
                              ":x=" + c.x + ":y=" + c.y +
                              ":text=" + FilterEscape::escapeFilterOptionValue(c.text) + style;
        if (!enable.empty())
            options += ":enable=" + FilterEscape::escapeFilterOptionValue(enable);
        return "drawtext=" + FilterEscape::escapeFilterGraph(options);
    };
    if (truth)
        *truth = makeMedia("caption-truth.png", {"-f", "lavfi", "-i", "color=black:size=" + c.frame, "-vf",
                                                 draw("white", "", ""), "-frames:v", "1"});
    std::string shown = Text::format("between(t,%.2f,%.2f)", c.start, c.end);
    return makeMedia("caption.mp4", {"-f", "lavfi", "-t", Text::format("%.2f", c.seconds), "-i", c.background,
                                     "-vf", draw(c.colour, c.style, shown), "-c:v", "libx264", "-crf", "18",
                                     "-pix_fmt", "yuv420p", "-f", "mp4"});
}

} // namespace trellmoor::test
