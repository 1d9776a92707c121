#include "TextLineFinder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace trellmoor::TextLineFinder {

namespace {

// A pixel is a mark when it is this much brighter than the mean of its neighbourhood.
constexpr int markContrast = 35;
// Marks of one line differ in their mean value by no more than this.
constexpr double sameColour = 45;
// Sightings of one line in several planes are of one colour: no channel of their letters' colours
// differs by more than this.
constexpr double markColour = 70;
// A dot, comma or accent beside a line differs from its letters' mean value by no more than this.
constexpr double dotColour = 2 * sameColour;
// Lines are handed over scaled to about this height, which the recogniser reads best.
constexpr double readingHeight = 40;
constexpr int readingMargin = 10;
constexpr int planeCount = 6;
// Marks beside a line that come along with it (dots, commas, accents) are at most this share of its height.
constexpr double smallShare = 0.6;
// Where between the line's background and its marks their pixels are cut.
constexpr double cutShare = 0.6;
constexpr double softCutShare = 0.5;
// Letters that touch make one mark at most this many times as wide as it is high.
constexpr int runOfLetters = 8;
// A line found this many times over in one picture, the same size and shape, is a pattern.
constexpr int repeatedLines = 3;

using Plane = std::vector<std::uint8_t>;

struct Mark {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive
    int pixels = 0;
    int edge = 0;         // pixels with a 4-neighbour outside the mark
    std::int64_t sum = 0; // of the plane's values over the mark
    bool flatTop = false; // its top row is one long straight run: the edge of an area, not letters
    double level() const { return double(sum) / std::max(1, pixels); }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    QRect rect() const { return QRect(x0, y0, width(), height()); }
};

// The planes in which a caption of a common colour stands out bright: white text in the smallest
// channel, yellow in the smaller of red and green, black in the largest channel turned over, anything
// else in luma, either way round, and coloured text over a black, white or grey picture in the spread
// between the largest and the smallest channel.
void planesOf(const QImage& rgb, std::array<Plane, planeCount>& planes) {
    const int w = rgb.width(), h = rgb.height();
    for (auto& p : planes)
        p.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* s = rgb.constScanLine(y);
        std::size_t row = std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            int r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
            int luma = (r * 299 + g * 587 + b * 114 + 500) / 1000;
            int rg = std::min(r, g);
            planes[0][row + x] = std::uint8_t(std::min(rg, b));
            planes[1][row + x] = std::uint8_t(rg);
            planes[2][row + x] = std::uint8_t(255 - std::max({r, g, b}));
            planes[3][row + x] = std::uint8_t(luma);
            planes[4][row + x] = std::uint8_t(255 - luma);
            planes[5][row + x] = std::uint8_t(std::max({r, g, b}) - std::min(rg, b));
        }
    }
}

// Marks: pixels whose 3 x 3 mean (so that grain in the picture does not break flat patches into
// glyph-like specks) is brighter than the mean of the (2r+1)-square around them by `markContrast`.
template <typename Sum>
void thresholdWith(const Plane& plane, int w, int h, int r, std::vector<Sum>& sum,
                   std::vector<std::uint8_t>& marks) {
    const std::size_t stride = std::size_t(w) + 1;
    sum.resize(stride * std::size_t(h + 1));
    std::fill_n(sum.begin(), stride, Sum(0));
    for (int y = 0; y < h; ++y) {
        sum[std::size_t(y + 1) * stride] = 0;
        Sum row = 0;
        const std::uint8_t* in = plane.data() + std::size_t(y) * std::size_t(w);
        Sum* above = sum.data() + std::size_t(y) * stride + 1;
        Sum* out = above + stride;
        for (int x = 0; x < w; ++x) {
            row += in[x];
            out[x] = above[x] + row;
        }
    }
    auto box = [&](int x0, int y0, int x1, int y1) { // [x0, x1) x [y0, y1)
        return sum[std::size_t(y1) * stride + std::size_t(x1)] -
               sum[std::size_t(y0) * stride + std::size_t(x1)] -
               sum[std::size_t(y1) * stride + std::size_t(x0)] +
               sum[std::size_t(y0) * stride + std::size_t(x0)];
    };
    // Inside a large letter the near neighbourhood is mostly the letter itself; the wider one (three
    // times the radius) still sees the picture around it.
    const int R = 3 * r;
    marks.resize(plane.size());
    // Away from the picture's edges every window is whole, so the test needs no clamping and, with the
    // window sizes fixed, stays in 32-bit whole numbers: own / 9 - min(near mean, wide mean) >= contrast
    // is own * N - 9 * nearSum >= 9 * contrast * N for either window.
    const std::int64_t N = std::int64_t(2 * r + 1) * (2 * r + 1), W = std::int64_t(2 * R + 1) * (2 * R + 1);
    const bool fast = std::is_same_v<Sum, std::uint32_t> && 9 * 255 * W < (std::int64_t(1) << 31) &&
                      w > 2 * R + 2 && h > 2 * R + 2;
    for (int y = 0; y < h; ++y) {
        int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
        int yA = std::max(0, y - R), yB = std::min(h, y + R + 1);
        int yc = std::max(0, y - 1), yd = std::min(h, y + 2);
        std::uint8_t* out = marks.data() + std::size_t(y) * std::size_t(w);
        const bool inside = fast && y >= R && y + R + 1 <= h;
        if (inside) {
            const Sum* o0 = sum.data() + std::size_t(y - 1) * stride;
            const Sum* o1 = sum.data() + std::size_t(y + 2) * stride;
            const Sum* n0 = sum.data() + std::size_t(y - r) * stride;
            const Sum* n1 = sum.data() + std::size_t(y + r + 1) * stride;
            const Sum* w0 = sum.data() + std::size_t(y - R) * stride;
            const Sum* w1 = sum.data() + std::size_t(y + R + 1) * stride;
            const std::int32_t n = std::int32_t(N), wd = std::int32_t(W);
            const std::int32_t nearBar = std::int32_t(9 * markContrast * N),
                               wideBar = std::int32_t(9 * markContrast * W);
            for (int x = R; x + R + 1 <= w; ++x) {
                const auto own = std::int32_t(o1[x + 2] - o0[x + 2] - o1[x - 1] + o0[x - 1]);
                const auto nearSum = std::int32_t(n1[x + r + 1] - n0[x + r + 1] - n1[x - r] + n0[x - r]);
                const auto wideSum = std::int32_t(w1[x + R + 1] - w0[x + R + 1] - w1[x - R] + w0[x - R]);
                out[x] =
                    std::uint8_t((own * n - 9 * nearSum >= nearBar) | (own * wd - 9 * wideSum >= wideBar));
            }
        }
        for (int x = 0; x < w; ++x) {
            if (inside && x == R) { // the loop above did the middle of the row
                x = w - R - 1;
                continue;
            }
            int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
            int xA = std::max(0, x - R), xB = std::min(w, x + R + 1);
            int xc = std::max(0, x - 1), xd = std::min(w, x + 2);
            std::uint64_t near = std::uint64_t(yb - ya) * std::uint64_t(xb - xa);
            std::uint64_t wide = std::uint64_t(yB - yA) * std::uint64_t(xB - xA);
            std::uint64_t ownArea = std::uint64_t(yd - yc) * std::uint64_t(xd - xc);
            std::uint64_t own = box(xc, yc, xd, yd), nearSum = box(xa, ya, xb, yb),
                          wideSum = box(xA, yA, xB, yB);
            // The lower of the two means, in whole numbers: nearSum / near <= wideSum / wide.
            bool nearLower = nearSum * wide <= wideSum * near;
            std::uint64_t around = nearLower ? nearSum : wideSum, area = nearLower ? near : wide;
            // own / ownArea >= around / area + contrast
            out[x] = own * area >= (around + std::uint64_t(markContrast) * area) * ownArea;
        }
    }
}

// Working memory kept by each thread from one picture to the next: fresh memory of this size for every
// frame costs more than the work done in it.
struct Scratch {
    std::array<Plane, planeCount> planes;
    std::vector<std::uint32_t> sum32;
    std::vector<std::uint64_t> sum64;
    std::vector<int> stack;
};

void threshold(const Plane& plane, int w, int h, int r, Scratch& scratch, std::vector<std::uint8_t>& marks) {
    // Sums of 8-bit values fit 32 bits up to 16 million pixels, which covers every frame read here.
    if (std::uint64_t(w) * std::uint64_t(h) * 255u < (std::uint64_t(1) << 32))
        thresholdWith(plane, w, h, r, scratch.sum32, marks);
    else
        thresholdWith(plane, w, h, r, scratch.sum64, marks);
}

// Four-connected marks; `label` gets each pixel's mark index or -1.
std::vector<Mark> label(const std::vector<std::uint8_t>& on, const Plane& values, int w, int h,
                        std::vector<int>& labels, std::vector<int>& stack) {
    labels.assign(on.size(), -1);
    std::vector<Mark> marks;
    auto lit = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && on[std::size_t(y) * w + x]; };
    for (int start = 0; start < w * h; ++start) {
        if (!on[std::size_t(start)] || labels[std::size_t(start)] >= 0)
            continue;
        int id = int(marks.size());
        Mark m{start % w, start / w, start % w, start / w, 0, 0, 0};
        labels[std::size_t(start)] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            int x = i % w, y = i / w;
            m.x0 = std::min(m.x0, x), m.x1 = std::max(m.x1, x);
            m.y0 = std::min(m.y0, y), m.y1 = std::max(m.y1, y);
            ++m.pixels;
            m.sum += values[std::size_t(i)];
            bool edge = false;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (!lit(nx[k], ny[k])) {
                    edge = true;
                    continue;
                }
                int j = ny[k] * w + nx[k];
                if (labels[std::size_t(j)] < 0) {
                    labels[std::size_t(j)] = id;
                    stack.push_back(j);
                }
            }
            m.edge += edge;
        }
        marks.push_back(m);
    }
    // A mark wider than a few letters is either letters run together or a band of the picture that
    // touches them; near their tops, letters have no straight run longer than a couple of them.
    for (std::size_t id = 0; id < marks.size(); ++id) {
        Mark& m = marks[id];
        if (m.width() <= 3 * m.height() + 2)
            continue;
        int longest = 0;
        for (int y = m.y0; y <= m.y0 + m.height() / 4; ++y) {
            const int* row = labels.data() + std::size_t(y) * std::size_t(w);
            for (int x = m.x0, run = 0; x <= m.x1; ++x) {
                run = row[x] == int(id) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        m.flatTop = longest > 2.5 * m.height();
    }
    return marks;
}

// Whether a mark could be a glyph (or a few glyphs run together): not a speck, not a long bar, not a
// filled block, and drawn with strokes that are thin for its height.
bool glyphLike(const Mark& m, int smallest, int tallest, int thickest) {
    int w = m.width(), h = m.height();
    // A stem narrower than this is an edge in the picture, not the stroke of a letter. Letters set
    // close (bold serif type, a shadow or outline joining them) run together into one mark as wide as a
    // word; the stroke test below still tells such a run from a bar.
    if (h < smallest || h > tallest || w > runOfLetters * h + 2 || w < 0.06 * h || m.flatTop)
        return false;
    double fill = double(m.pixels) / (double(w) * double(h));
    if (fill < 0.08 || (fill > 0.9 && w > 0.4 * h))
        return false;
    double stroke = 2.0 * m.pixels / std::max(1, m.edge);
    return stroke <= 0.3 * h + 3.5 && stroke <= thickest;
}

struct Line {
    int x0, y0, x1, y1;
    double heights = 0;
    double levels = 0;
    std::vector<int> marks;
    int height() const { return y1 - y0 + 1; }
};

// Glyph-like marks joined left to right into lines: marks of a similar height and brightness (the
// letters of a caption share one colour) that overlap the line vertically and follow it closely.
std::vector<Line> linesOf(const std::vector<Mark>& marks, int smallest, int tallest, int thickest) {
    std::vector<int> order;
    for (int i = 0; i < int(marks.size()); ++i)
        if (glyphLike(marks[std::size_t(i)], smallest, tallest, thickest))
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return marks[std::size_t(a)].x0 < marks[std::size_t(b)].x0; });
    std::vector<Line> lines;
    for (int i : order) {
        const Mark& m = marks[std::size_t(i)];
        Line* joined = nullptr;
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            double typical = line->heights / double(line->marks.size());
            double overlap = std::min(line->y1, m.y1) - std::max(line->y0, m.y0) + 1;
            double ratio = m.height() / typical;
            double gap = m.x0 - line->x1;
            bool alike = std::abs(m.level() - line->levels / double(line->marks.size())) <= sameColour;
            if (alike && overlap >= 0.5 * std::min<double>(m.height(), typical) && ratio >= 0.4 &&
                ratio <= 2.5 && gap <= 1.2 * std::max<double>(m.height(), typical)) {
                joined = &*line;
                break;
            }
        }
        if (!joined) {
            lines.push_back({m.x0, m.y0, m.x1, m.y1, double(m.height()), m.level(), {i}});
            continue;
        }
        joined->x0 = std::min(joined->x0, m.x0), joined->x1 = std::max(joined->x1, m.x1);
        joined->y0 = std::min(joined->y0, m.y0), joined->y1 = std::max(joined->y1, m.y1);
        joined->heights += m.height();
        joined->levels += m.level();
        joined->marks.push_back(i);
    }
    return lines;
}

// A thin upright bar at either end of a line that reaches both above and below every other mark of it
// is the edge of a box or a bar of the picture beside the text, not a letter: it is left out.
void trimBars(Line& line, const std::vector<Mark>& marks) {
    auto bar = [&](std::size_t end) {
        const Mark& m = marks[std::size_t(line.marks[end])];
        if (line.marks.size() < 3 || m.width() > 0.2 * m.height())
            return false;
        for (std::size_t k = 0; k < line.marks.size(); ++k) {
            const Mark& other = marks[std::size_t(line.marks[k])];
            if (k != end && (other.y0 <= m.y0 || other.y1 >= m.y1))
                return false;
        }
        return true;
    };
    bool trimmed = false;
    while (bar(0))
        line.marks.erase(line.marks.begin()), trimmed = true;
    while (bar(line.marks.size() - 1))
        line.marks.pop_back(), trimmed = true;
    if (!trimmed)
        return;
    line.heights = line.levels = 0;
    line.x0 = line.y0 = std::numeric_limits<int>::max();
    line.x1 = line.y1 = std::numeric_limits<int>::min();
    for (int i : line.marks) {
        const Mark& m = marks[std::size_t(i)];
        line.x0 = std::min(line.x0, m.x0), line.x1 = std::max(line.x1, m.x1);
        line.y0 = std::min(line.y0, m.y0), line.y1 = std::max(line.y1, m.y1);
        line.heights += m.height();
        line.levels += m.level();
    }
}

// Whether the marks of a line sit like letters: most of them on one baseline, close together.
bool textLike(const Line& line, const std::vector<Mark>& marks) {
    std::vector<int> bottoms, heights, gaps;
    for (std::size_t k = 0; k < line.marks.size(); ++k) {
        const Mark& m = marks[std::size_t(line.marks[k])];
        bottoms.push_back(m.y1);
        heights.push_back(m.height());
        if (k > 0)
            gaps.push_back(std::max(0, m.x0 - marks[std::size_t(line.marks[k - 1])].x1 - 1));
    }
    auto median = [](std::vector<int> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    int baseline = median(bottoms), height = median(heights);
    double tolerance = std::max(1.0, 0.12 * height);
    int aligned = int(std::count_if(bottoms.begin(), bottoms.end(),
                                    [&](int b) { return std::abs(b - baseline) <= tolerance; }));
    return aligned >= 2 && aligned >= 0.6 * double(bottoms.size()) && median(gaps) <= 0.5 * height;
}

// Whether a line comes back, the same size and made of as many marks, in several places of the
// picture: a texture (a cellular pattern, a grid of shapes) repeating row after row, not a caption.
bool repeated(const Line& line, const std::vector<Line>& lines) {
    int same = 0;
    for (const Line& other : lines)
        if (other.marks.size() == line.marks.size() && std::abs(other.height() - line.height()) <= 1 &&
            std::abs((other.x1 - other.x0) - (line.x1 - line.x0)) <= 1)
            ++same;
    return same >= repeatedLines;
}

struct Sighting {
    Line line;
    int plane;
    QRect box() const { return QRect(QPoint(line.x0, line.y0), QPoint(line.x1, line.y1)); }
};

// Planes 0, 1, 3 and 5 show text brighter than the picture, planes 2 and 4 darker.
bool bright(int plane) {
    return plane != 2 && plane != 4;
}

// The median of `count` values counted by level.
int medianLevel(const std::array<int, 256>& levels, int count) {
    for (int v = 0, seen = 0; v < 256; ++v)
        if ((seen += levels[std::size_t(v)]) * 2 >= count)
            return v;
    return 255;
}

struct PlaneMarks {
    std::vector<std::uint8_t> on;
    std::vector<int> labels;
    std::vector<Mark> marks;
};

// The spread of the channels shows coloured text apart from a black, white or grey picture; over a
// coloured one it shows the picture's own shapes as well, which the other planes read better.
constexpr int colourPlane = 5;
// A line stands on a grey picture when the spread of the channels between and around its marks is
// mostly below this.
constexpr int greySpread = 48;

bool greyAround(const Line& line, const PlaneMarks& plane, const Plane& spread, int w) {
    std::array<int, 256> levels{};
    int count = 0;
    for (int y = line.y0; y <= line.y1; ++y)
        for (int x = line.x0; x <= line.x1; ++x) {
            std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            if (!plane.on[i])
                ++levels[spread[i]], ++count;
        }
    return medianLevel(levels, count) < greySpread;
}

// One line as the recogniser gets it, from its sightings in planes of one polarity: the closeness of
// the pixels around the line to the colour of its letters (`ink`), scaled up smoothly and cut between
// the closeness of the line's marks and that of the picture around each stretch of it, where a mark
// of a sighting, or a dot or comma beside the line, is at most a pixel away; black on white. Cutting
// after scaling keeps the letters' curves, which small type needs to be read.
Candidate candidateOf(const std::vector<const Sighting*>& sightings, int group,
                      const std::array<PlaneMarks, planeCount>& planes, const QImage& rgb,
                      const std::array<double, 3>& ink) {
    const int w = rgb.width(), h = rgb.height();
    Candidate c;
    c.group = group;
    c.plane = sightings.front()->plane;
    // The lead sighting sets the line's rows. Another plane may hold a letter the lead missed, but a
    // mark of it reaching well above or below those rows has run into the picture (a patch behind the
    // text, a bar's edge) and stays out, lest it swell the box and blot the letters.
    const QRect lead = sightings.front()->box();
    const int tolerance = std::max(1, int(0.15 * lead.height()));
    auto fits = [&](const QRect& mark) {
        return mark.top() >= lead.top() - tolerance && mark.bottom() <= lead.bottom() + tolerance;
    };
    std::vector<std::vector<int>> taken(sightings.size());
    int height = lead.height();
    for (std::size_t k = 0; k < sightings.size(); ++k) {
        const Sighting* s = sightings[k];
        for (int i : s->line.marks) {
            QRect mark = planes[std::size_t(s->plane)].marks[std::size_t(i)].rect();
            if (k > 0 && !fits(mark))
                continue;
            taken[k].push_back(i);
            c.box = c.box.united(mark);
            c.marks.push_back(mark);
        }
    }
    std::sort(c.marks.begin(), c.marks.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    int pad = std::max(2, height / 3);
    QRect area = c.box.adjusted(-pad, -pad, pad, pad).intersected(QRect(0, 0, w, h));
    const int aw = area.width(), ah = area.height();
    c.scale = std::clamp(readingHeight / height, 1.0, 4.0);
    const int sw = std::max(1, int(std::lround(aw * c.scale))),
              sh = std::max(1, int(std::lround(ah * c.scale)));
    c.ink = QImage(sw + 2 * readingMargin, sh + 2 * readingMargin, QImage::Format_Grayscale8);
    c.ink.fill(255);
    c.softInk = c.ink.copy();

    // The line is cut from each pixel's closeness to its letters' colour, not from the planes that
    // found it: there the picture beside the letters can stand out as brightly (yellow cells beside
    // white type, a light patch beside yellow type), here it falls away. Thin strokes are mostly edge
    // blended with the picture, so closeness falls off gently for small type and more steeply for
    // large type, whose letters have solid cores.
    const double steepness = std::clamp(height / 30.0, 1.0, 2.0);
    QImage crop(aw, ah, QImage::Format_Grayscale8);
    for (int y = 0; y < ah; ++y) {
        const uchar* in = rgb.constScanLine(y + area.top()) + 3 * area.left();
        uchar* row = crop.scanLine(y);
        for (int x = 0; x < aw; ++x) {
            double distance = 0;
            for (std::size_t k = 0; k < 3; ++k)
                distance += (in[3 * x + int(k)] - ink[k]) * (in[3 * x + int(k)] - ink[k]);
            row[x] = std::uint8_t(255 - std::min(255, int(std::lround(steepness * std::sqrt(distance)))));
        }
    }
    const QImage scaled =
        c.scale > 1 ? crop.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : crop;

    for (std::size_t n = 0; n < sightings.size(); ++n) {
        const Sighting* s = sightings[n];
        if (taken[n].empty())
            continue;
        const PlaneMarks& plane = planes[std::size_t(s->plane)];
        std::vector<std::uint8_t> near(std::size_t(aw) * std::size_t(ah), 0);
        std::vector<std::uint8_t> isMark(near.size(), 0);
        std::array<int, 256> onLevels{}, offLevels{};
        int on = 0, off = 0;
        // The line's own marks, and beside them only what is small enough to be a dot, a comma or an
        // accent: a larger shape in the line's box is the picture (a bar edge, a patch), not its text.
        std::vector<std::uint8_t> takes(plane.marks.size(), 0);
        for (int k : taken[n])
            takes[std::size_t(k)] = 1;
        // Those small marks share the line's colour too (a dot is mostly soft edge, so it may look a
        // little dimmer), and come from the lead plane only, where the line stands out best: flecks of
        // the picture beside the letters (the cells of a pattern) would only blot them.
        const double lineHeight = s->line.heights / double(s->line.marks.size());
        const double lineLevel = s->line.levels / double(s->line.marks.size());
        // They also stand where such marks stand: on the baseline (a full stop, a comma), over a letter
        // or over such a mark (the dot of an i, an accent, a colon's upper dot), or across the middle of
        // the line (a dash). Flecks of a pattern elsewhere in the line's rows are the picture.
        if (n == 0) {
            std::vector<int> bottoms;
            for (int i : s->line.marks)
                bottoms.push_back(plane.marks[std::size_t(i)].y1);
            std::nth_element(bottoms.begin(), bottoms.begin() + std::ptrdiff_t(bottoms.size() / 2),
                             bottoms.end());
            const int baseline = bottoms[bottoms.size() / 2];
            auto over = [](const Mark& top, const Mark& below) {
                return top.x1 >= below.x0 && top.x0 <= below.x1 && top.y1 < below.y0;
            };
            std::vector<std::size_t> small, onBaseline;
            for (std::size_t k = 0; k < plane.marks.size(); ++k) {
                const Mark& m = plane.marks[k];
                if (!takes[k] && area.contains(m.rect()) && m.height() <= smallShare * lineHeight &&
                    m.width() <= lineHeight && std::abs(m.level() - lineLevel) <= dotColour)
                    small.push_back(k);
            }
            for (std::size_t k : small) {
                const Mark& m = plane.marks[k];
                const double middle = 0.5 * (m.y0 + m.y1);
                if (m.y0 < s->line.y0 - 0.1 * lineHeight || m.y1 > baseline + 0.35 * lineHeight)
                    continue;
                bool stop = std::abs(m.y1 - baseline) <= 0.1 * lineHeight ||
                            (m.y0 <= baseline && m.y1 > baseline && m.y0 >= baseline - 0.25 * lineHeight);
                bool dash = m.width() >= 1.5 * m.height() && middle >= s->line.y0 + 0.25 * lineHeight &&
                            middle <= baseline - 0.1 * lineHeight;
                bool dot = std::any_of(s->line.marks.begin(), s->line.marks.end(),
                                       [&](int i) { return over(m, plane.marks[std::size_t(i)]); });
                if (stop || dash || dot)
                    takes[k] = 1;
                if (stop)
                    onBaseline.push_back(k);
            }
            for (std::size_t k : small)
                if (!takes[k] && std::any_of(onBaseline.begin(), onBaseline.end(), [&](std::size_t b) {
                        return over(plane.marks[k], plane.marks[b]);
                    }))
                    takes[k] = 1;
        }
        for (int y = 0; y < ah; ++y) {
            const uchar* row = crop.constScanLine(y);
            for (int x = 0; x < aw; ++x) {
                std::size_t i = std::size_t(y + area.top()) * std::size_t(w) + std::size_t(x + area.left());
                const int v = row[x];
                bool mark = plane.on[i] && takes[std::size_t(plane.labels[i])];
                isMark[std::size_t(y) * std::size_t(aw) + std::size_t(x)] = mark;
                if (mark) {
                    ++onLevels[v], ++on;
                    for (int dy = std::max(0, y - 1); dy <= std::min(ah - 1, y + 1); ++dy)
                        for (int dx = std::max(0, x - 1); dx <= std::min(aw - 1, x + 1); ++dx)
                            near[std::size_t(dy) * std::size_t(aw) + std::size_t(dx)] = 1;
                } else {
                    ++offLevels[v], ++off;
                }
            }
        }
        if (on == 0 || off == 0)
            continue;
        const int onLevel = medianLevel(onLevels, on), offLevel = medianLevel(offLevels, off);
        // The picture behind a line changes along it (a bar of another colour, a gradient, a shape
        // behind one word), so each stretch of the line is cut against the background around it, its
        // letters against the colour of the whole line.
        const int band = std::max(4, int(std::lround(2 * lineHeight)));
        const int bands = (aw + band - 1) / band;
        std::vector<std::array<int, 256>> bandLevels(std::size_t(bands), std::array<int, 256>{});
        std::vector<int> bandCounts(std::size_t(bands), 0);
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x)
                if (!isMark[std::size_t(y) * std::size_t(aw) + std::size_t(x)]) {
                    std::size_t b = std::size_t(x / band);
                    ++bandLevels[b][crop.constScanLine(y)[x]], ++bandCounts[b];
                }
        std::vector<int> cuts(std::size_t(bands), 0), softCuts(std::size_t(bands), 0);
        for (int b = 0; b < bands; ++b) {
            std::array<int, 256> levels{};
            int count = 0;
            for (int k = std::max(0, b - 1); k <= std::min(bands - 1, b + 1); ++k) {
                for (int v = 0; v < 256; ++v)
                    levels[std::size_t(v)] += bandLevels[std::size_t(k)][std::size_t(v)];
                count += bandCounts[std::size_t(k)];
            }
            int local = count > 0 ? medianLevel(levels, count) : offLevel;
            if (local >= onLevel)
                local = offLevel;
            cuts[std::size_t(b)] = int(std::lround(local + cutShare * (onLevel - local)));
            softCuts[std::size_t(b)] = int(std::lround(local + softCutShare * (onLevel - local)));
        }
        for (int y = 0; y < sh; ++y) {
            const uchar* in = scaled.constScanLine(y);
            uchar* out = c.ink.scanLine(y + readingMargin) + readingMargin;
            uchar* softOut = c.softInk.scanLine(y + readingMargin) + readingMargin;
            int sy = std::min(ah - 1, int(y / c.scale));
            for (int x = 0; x < sw; ++x) {
                int sx = std::min(aw - 1, int(x / c.scale));
                if (!near[std::size_t(sy) * std::size_t(aw) + std::size_t(sx)])
                    continue;
                const std::size_t b = std::size_t(sx / band);
                if (in[x] >= cuts[b])
                    out[x] = 0;
                if (in[x] >= softCuts[b])
                    softOut[x] = 0;
            }
        }
    }
    c.origin = QPointF(area.left() - readingMargin / c.scale, area.top() - readingMargin / c.scale);
    return c;
}

// The sightings of one line in several planes stand about as high: one may miss the letters that
// reach below the line, not more. A much lower line inside another (flecks of the picture between
// large letters) is another line, and must not take the larger one's sightings into its group.
bool alikeHeight(int a, int b) {
    return 2 * std::min(a, b) >= std::max(a, b);
}

} // namespace

bool sameLine(const QRect& a, const QRect& b) {
    QRect common = a.intersected(b);
    if (common.isEmpty())
        return false;
    double smaller = std::min(double(a.width()) * a.height(), double(b.width()) * b.height());
    return double(common.width()) * common.height() >= 0.5 * smaller;
}

std::vector<Candidate> find(const QImage& picture, int minimumLineHeight, int limit, double wholeExtent) {
    if (picture.isNull() || picture.width() < 4 || picture.height() < 4 || limit < 1)
        return {};
    QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    thread_local Scratch scratch;
    thread_local std::array<PlaneMarks, planeCount> found;
    auto& planes = scratch.planes;
    planesOf(rgb, planes);
    // The neighbourhood is wider than the strokes of the largest captions; the smallest mark is a
    // lower-case letter of the lowest line.
    const int radius = std::max(8, h / 40);
    const int smallest = std::max(3, int(std::floor(minimumLineHeight * 0.45)));
    const int tallest = std::max(smallest, int(h * 0.9));
    // Even the boldest caption across a frame has strokes thinner than this share of the frame's longer
    // side; wider ones are areas of the picture. Judged against the width alone, a portrait frame's
    // large bold supers lose their broadest letters, and a picture cut close around a line loses all.
    const double extent = wholeExtent > 0 ? wholeExtent : double(std::max(w, h));
    const int thickest = int(0.03 * extent) + 2;

    std::vector<Sighting> sightings;
    for (int p = 0; p < planeCount; ++p) {
        PlaneMarks& plane = found[std::size_t(p)];
        threshold(planes[std::size_t(p)], w, h, radius, scratch, plane.on);
        plane.marks = label(plane.on, planes[std::size_t(p)], w, h, plane.labels, scratch.stack);
        std::vector<Line> lines;
        for (auto& line : linesOf(plane.marks, smallest, tallest, thickest)) {
            trimBars(line, plane.marks);
            if (line.marks.size() >= 2 && line.height() >= minimumLineHeight && textLike(line, plane.marks))
                lines.push_back(std::move(line));
        }
        for (auto& line : lines)
            if (!repeated(line, lines) &&
                (p != colourPlane || greyAround(line, plane, planes[std::size_t(p)], w)))
                sightings.push_back({std::move(line), p});
    }
    // More letters make a line more convincing; between equals the plane order decides (white text
    // first). A mark as wide as a few letters, and no taller than the line's typical mark, counts as
    // that many: letters that run together in the plane where they stand out best must not lose the
    // lead to a plane that shows only a few of them apart. A taller one has taken in some of the
    // picture and counts once.
    auto letters = [&](const Sighting& s) {
        const auto& marks = found[std::size_t(s.plane)].marks;
        std::vector<int> heights;
        for (int i : s.line.marks)
            heights.push_back(marks[std::size_t(i)].height());
        std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2),
                         heights.end());
        const double typical = heights[heights.size() / 2];
        int count = 0;
        for (int i : s.line.marks) {
            const Mark& m = marks[std::size_t(i)];
            count +=
                m.height() <= 1.25 * typical ? std::max(1, int(std::lround(m.width() / (0.7 * typical)))) : 1;
        }
        return count;
    };
    std::vector<int> letterCount;
    for (const auto& s : sightings)
        letterCount.push_back(letters(s));
    std::vector<std::size_t> order(sightings.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return letterCount[a] > letterCount[b]; });
    {
        std::vector<Sighting> sorted;
        for (std::size_t i : order)
            sorted.push_back(std::move(sightings[i]));
        sightings = std::move(sorted);
    }

    // The sightings of one line in several planes form a group behind the most convincing one. The
    // group is read from the sightings of the lead's polarity together (a letter one plane misses,
    // another one holds), then, if that fails, from those of the other polarity.
    std::vector<bool> placed(sightings.size(), false);
    // The colour of a sighting's letters, in the picture itself.
    std::vector<std::optional<std::array<double, 3>>> colours(sightings.size());
    auto colour = [&](std::size_t index) {
        if (colours[index])
            return *colours[index];
        const Sighting& s = sightings[index];
        const PlaneMarks& plane = found[std::size_t(s.plane)];
        const Plane& values = planes[std::size_t(s.plane)];
        // The letters' own colour is that of their cores, the pixels that stand out most in the plane;
        // their edges are blended with the picture behind them.
        std::array<int, 256> levels{};
        int total = 0;
        auto visit = [&](auto&& pixel) {
            for (int id : s.line.marks) {
                const Mark& m = plane.marks[std::size_t(id)];
                for (int y = m.y0; y <= m.y1; ++y) {
                    const int* labels = plane.labels.data() + std::size_t(y) * std::size_t(w);
                    for (int x = m.x0; x <= m.x1; ++x)
                        if (labels[x] == id)
                            pixel(x, y, values[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
                }
            }
        };
        visit([&](int, int, std::uint8_t v) { ++levels[v], ++total; });
        int core = 255;
        for (int seen = 0; core > 0 && (seen += levels[std::size_t(core)]) * 4 < total;)
            --core;
        std::array<double, 3> sum{};
        double count = 0;
        visit([&](int x, int y, std::uint8_t v) {
            if (v < core)
                return;
            const uchar* p = rgb.constScanLine(y) + 3 * x;
            for (int k = 0; k < 3; ++k)
                sum[std::size_t(k)] += p[k];
            ++count;
        });
        for (auto& v : sum)
            v /= std::max(1.0, count);
        colours[index] = sum;
        return sum;
    };
    auto alike = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        double most = 0;
        for (std::size_t k = 0; k < 3; ++k)
            most = std::max(most, std::abs(a[k] - b[k]));
        return most <= markColour;
    };
    std::vector<Candidate> candidates;
    int group = 0;
    for (std::size_t i = 0; i < sightings.size() && int(candidates.size()) < limit; ++i, ++group) {
        if (placed[i])
            continue;
        QRect lead = sightings[i].box();
        std::vector<const Sighting*> same, other;
        std::vector<std::size_t> otherIndex;
        for (std::size_t j = i; j < sightings.size(); ++j) {
            if (placed[j] || (j != i && !(sameLine(lead, sightings[j].box()) &&
                                          alikeHeight(lead.height(), sightings[j].box().height()))))
                continue;
            placed[j] = true;
            // Another plane may show the line's letters, or the picture between them: the gaps of the
            // letters stand out in a plane where the picture is the brighter. Only marks of the
            // letters' own colour are the line.
            if (bright(sightings[j].plane) == bright(sightings[i].plane)) {
                if (j == i || alike(colour(i), colour(j)))
                    same.push_back(&sightings[j]);
            } else if (other.empty() || alike(colour(otherIndex.front()), colour(j))) {
                other.push_back(&sightings[j]);
                otherIndex.push_back(j);
            }
        }
        candidates.push_back(candidateOf(same, group, found, rgb, colour(i)));
        if (!other.empty() && int(candidates.size()) < limit)
            candidates.push_back(candidateOf(other, group, found, rgb, colour(otherIndex.front())));
    }
    return candidates;
}

} // namespace trellmoor::TextLineFinder
