#include "LookAlikes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace trellmoor::LookAlikes {

namespace {

// The characters a recogniser takes for one another where letters meet digits.
const std::set<std::string>& twinsOf(const std::string& text) {
    static const std::map<std::string, std::set<std::string>> twins{
        {"0", {"O"}}, {"O", {"0"}}, {"1", {"I", "l"}}, {"I", {"1"}}, {"l", {"1"}}, {"5", {"S"}},
        {"S", {"5"}}, {"2", {"Z"}}, {"Z", {"2"}},      {"8", {"B"}}, {"B", {"8"}}};
    static const std::set<std::string> none;
    auto found = twins.find(text);
    return found == twins.end() ? none : found->second;
}

// A piece of ink: its box in picture pixels and its pixels, row by row within the box.
struct Mark {
    QRect box;
    std::vector<std::uint8_t> ink;

    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < box.width() && y < box.height() && ink[y * box.width() + x] != 0;
    }
};

// The pieces of ink in `line`: pixels that stand out from the line's ground (the grey around its edge)
// by at least half of the most any pixel does, on the side that the most does, joined through their
// corners too. A line whose ink barely stands out has none.
std::vector<Mark> marksIn(const QImage& picture, const QRect& line) {
    const QRect area = line.intersected(picture.rect());
    const QRect around = line.adjusted(-2, -2, 2, 2).intersected(picture.rect());
    if (area.width() < 2 || area.height() < 2)
        return {};
    std::vector<int> edge;
    for (int x = around.left(); x <= around.right(); ++x)
        edge.push_back(picture.constScanLine(around.top())[x]),
            edge.push_back(picture.constScanLine(around.bottom())[x]);
    for (int y = around.top(); y <= around.bottom(); ++y)
        edge.push_back(picture.constScanLine(y)[around.left()]),
            edge.push_back(picture.constScanLine(y)[around.right()]);
    std::nth_element(edge.begin(), edge.begin() + std::ptrdiff_t(edge.size() / 2), edge.end());
    const int ground = edge[edge.size() / 2];
    int strongest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int d = picture.constScanLine(y)[x] - ground;
            if (std::abs(d) > std::abs(strongest))
                strongest = d;
        }
    constexpr int faintest = 48;
    if (std::abs(strongest) < faintest)
        return {};
    const int w = area.width(), h = area.height();
    std::vector<std::uint8_t> ink(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = picture.constScanLine(area.top() + y)[area.left() + x] - ground;
            ink[std::size_t(y) * w + x] = 2 * d * (strongest > 0 ? 1 : -1) >= std::abs(strongest);
        }

    std::vector<Mark> marks;
    std::vector<int> stack;
    std::vector<int> pixels;
    for (int start = 0; start < w * h; ++start) {
        if (ink[start] != 1)
            continue;
        ink[start] = 2;
        stack.assign(1, start);
        pixels.clear();
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            pixels.push_back(p);
            const int px = p % w, py = p / w;
            x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || ink[ny * w + nx] != 1)
                        continue;
                    ink[ny * w + nx] = 2;
                    stack.push_back(ny * w + nx);
                }
        }
        // Specks of the picture's compression are no glyph.
        if (pixels.size() < 4)
            continue;
        Mark mark;
        mark.box = QRect(area.left() + x0, area.top() + y0, x1 - x0 + 1, y1 - y0 + 1);
        mark.ink.assign(std::size_t(mark.box.width()) * mark.box.height(), 0);
        for (int p : pixels)
            mark.ink[std::size_t(p / w - y0) * mark.box.width() + (p % w - x0)] = 1;
        marks.push_back(std::move(mark));
    }
    return marks;
}

// How much of two marks finds no ink of the other within a pixel, as a share of their ink, at the best
// shift of a pixel either way: edges that the picture's grid puts a pixel apart cost nothing.
double apart(const Mark& a, const Mark& b) {
    const int w = std::max(a.box.width(), b.box.width()) + 1,
              h = std::max(a.box.height(), b.box.height()) + 1;
    auto near = [](const Mark& m, int x, int y) {
        for (int v = -1; v <= 1; ++v)
            for (int u = -1; u <= 1; ++u)
                if (m.at(x + u, y + v))
                    return true;
        return false;
    };
    double best = 1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int alone = 0, ink = 0;
            for (int y = -1; y < h; ++y)
                for (int x = -1; x < w; ++x) {
                    const bool p = a.at(x, y), q = b.at(x + dx, y + dy);
                    ink += p + q;
                    alone += (p && !near(b, x + dx, y + dy)) + (q && !near(a, x, y));
                }
            if (ink > 0)
                best = std::min(best, double(alone) / ink);
        }
    return best;
}

// Two marks of the same shape: the same size within a tenth, and next to no ink of either away from
// the other's.
bool alike(const Mark& a, const Mark& b) {
    auto near = [](int p, int q) { return std::abs(p - q) <= std::max(1, std::max(p, q) / 10); };
    if (!near(a.box.width(), b.box.width()) || !near(a.box.height(), b.box.height()))
        return false;
    return apart(a, b) <= 0.05;
}

bool isDigit(const std::string& text) {
    return text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0]));
}

bool isLetter(const std::string& text) {
    return text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
}

// For each symbol, whether its word has both letters and digits: only there do twins need settling.
std::vector<bool> inMixedWords(const std::vector<Symbol>& symbols) {
    std::vector<bool> mixed(symbols.size(), false);
    for (std::size_t begin = 0; begin < symbols.size();) {
        std::size_t end = begin + 1;
        while (end < symbols.size() && !symbols[end].startsWord)
            ++end;
        bool letters = false, digits = false;
        for (std::size_t s = begin; s < end; ++s)
            letters |= isLetter(symbols[s].text), digits |= isDigit(symbols[s].text);
        std::fill(mixed.begin() + std::ptrdiff_t(begin), mixed.begin() + std::ptrdiff_t(end),
                  letters && digits);
        begin = end;
    }
    return mixed;
}

// A glyph of a line: the marks that share columns taken together (the dot of an i, the two of a
// colon), and its one mark when it has one.
struct Glyph {
    QRect box;
    const Mark* mark = nullptr;
};

// The glyphs of a line, left to right.
std::vector<Glyph> glyphsOf(const std::vector<Mark>& marks) {
    std::vector<const Mark*> sorted;
    for (const auto& mark : marks)
        sorted.push_back(&mark);
    std::sort(sorted.begin(), sorted.end(),
              [](const Mark* a, const Mark* b) { return a->box.left() < b->box.left(); });
    std::vector<Glyph> glyphs;
    for (const Mark* mark : sorted) {
        if (!glyphs.empty() && mark->box.left() <= glyphs.back().box.right())
            glyphs.back() = {glyphs.back().box.united(mark->box), nullptr};
        else
            glyphs.push_back({mark->box, mark});
    }
    return glyphs;
}

// In words that mix letters and digits, each twin on a glyph of one mark reads as the other glyphs of
// its shape do (most of them, then the surest). A glyph of a shape found nowhere else in the line that
// shares its reading with a surer glyph of another shape is not that character: it takes the twin it was
// also read as, else its twin, a capital or small letter as the nearest letter is.
void settleTwins(std::vector<Symbol>& symbols, const std::vector<std::string>& alsoRead,
                 const std::vector<Glyph>& glyphs) {
    const std::vector<bool> mixed = inMixedWords(symbols);
    // Another glyph read as `reading`, of another shape than symbol s's, and surer than `sureness`.
    auto unlikeAs = [&](std::size_t s, const std::string& reading, double sureness) {
        for (std::size_t t = 0; t < symbols.size(); ++t)
            if (t != s && symbols[t].text == reading && glyphs[t].mark && symbols[t].confidence > sureness &&
                !alike(*glyphs[s].mark, *glyphs[t].mark))
                return true;
        return false;
    };
    std::vector<std::string> readings(symbols.size());
    for (std::size_t s = 0; s < symbols.size(); ++s) {
        readings[s] = symbols[s].text;
        const auto& twins = twinsOf(symbols[s].text);
        if (!mixed[s] || twins.empty() || !glyphs[s].mark)
            continue;
        std::map<std::string, std::pair<int, double>> votes; // reading: glyphs, summed confidence
        for (std::size_t t = 0; t < symbols.size(); ++t) {
            const bool candidate = symbols[t].text == symbols[s].text || twins.count(symbols[t].text);
            if (candidate && glyphs[t].mark && (t == s || alike(*glyphs[s].mark, *glyphs[t].mark))) {
                auto& [count, sureness] = votes[symbols[t].text];
                ++count;
                sureness += symbols[t].confidence;
            }
        }
        if (votes.size() > 1 || votes.begin()->second.first > 1) {
            readings[s] = std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) {
                              return a.second.first != b.second.first ? a.second.first < b.second.first
                                                                      : a.second.second < b.second.second;
                          })->first;
            continue;
        }
        if (!unlikeAs(s, symbols[s].text, symbols[s].confidence))
            continue;
        std::vector<std::string> others;
        for (const std::string& twin : alsoRead[s].empty() ? twins : std::set<std::string>{alsoRead[s]})
            if (!unlikeAs(s, twin, -1))
                others.push_back(twin);
        if (others.size() > 1) {
            // A capital among capitals, a small letter among small ones.
            std::optional<bool> capital;
            for (std::size_t d = 1; d < symbols.size() && !capital; ++d)
                for (std::size_t t : {s - d, s + d})
                    if (t < symbols.size() && !capital && isLetter(symbols[t].text))
                        capital = std::isupper(static_cast<unsigned char>(symbols[t].text[0])) != 0;
            std::erase_if(others, [&](const std::string& twin) {
                return !isLetter(twin) || (std::isupper(static_cast<unsigned char>(twin[0])) != 0) != capital;
            });
        }
        if (others.size() == 1)
            readings[s] = others.front();
    }
    for (std::size_t s = 0; s < symbols.size(); ++s)
        symbols[s].text = readings[s];
}

} // namespace

std::optional<std::string> settle(const QImage& picture, const QRect& line, std::vector<Symbol> symbols) {
    // Every pair of twins is a letter and a digit, so a line without a word of both (most captions) has
    // nothing to settle, and its ink is not looked at.
    const std::vector<bool> mixed = inMixedWords(symbols);
    if (std::none_of(mixed.begin(), mixed.end(), [](bool m) { return m; }))
        return std::nullopt;
    const std::vector<Mark> marks = marksIn(picture, line);
    const std::vector<Glyph> glyphs = glyphsOf(marks);
    // The recogniser's boxes of single characters drift by a glyph or so; its order does not. A line
    // with one character more than glyphs read a glyph twice, or read two glyphs that run together
    // (kerned, or touching): the characters fit the glyphs in order best with two of them on that glyph.
    // When those two are twins, side by side in a word, on a glyph no wider than most, it is one glyph
    // read twice: the surer of the two stays, and the other is remembered.
    std::vector<std::string> alsoRead(symbols.size());
    if (!glyphs.empty() && symbols.size() == glyphs.size() + 1) {
        auto middle = [](const QRect& box) { return box.left() + box.right(); };
        std::vector<double> misfit(glyphs.size(), 0);
        for (std::size_t twice = 0; twice < glyphs.size(); ++twice)
            for (std::size_t s = 0; s < symbols.size(); ++s)
                misfit[twice] +=
                    std::abs(middle(symbols[s].box) - middle(glyphs[s <= twice ? s : s - 1].box));
        const double best = *std::min_element(misfit.begin(), misfit.end());
        std::vector<int> widths;
        for (const auto& glyph : glyphs)
            widths.push_back(glyph.box.width());
        std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
        const int typical = widths[widths.size() / 2];
        // A character read early stands in the gap before its glyph: a fit within half a glyph of the best
        // will do (the misfits add up twice the distances).
        std::vector<std::size_t> pairs;
        for (std::size_t s = 0; s < glyphs.size(); ++s)
            if (!symbols[s + 1].startsWord && twinsOf(symbols[s].text).count(symbols[s + 1].text) &&
                misfit[s] <= best + typical && 2 * glyphs[s].box.width() <= 3 * typical)
                pairs.push_back(s);
        if (pairs.size() == 1) {
            const std::size_t first = pairs.front();
            const std::size_t gone =
                symbols[first].confidence >= symbols[first + 1].confidence ? first + 1 : first;
            const std::size_t stays = gone == first ? first + 1 : first;
            alsoRead[stays] = symbols[gone].text;
            symbols[stays].startsWord = symbols[first].startsWord;
            symbols.erase(symbols.begin() + std::ptrdiff_t(gone));
            alsoRead.erase(alsoRead.begin() + std::ptrdiff_t(gone));
        }
    }
    if (symbols.size() != glyphs.size())
        return std::nullopt;
    const std::vector<Symbol> read = symbols;
    settleTwins(symbols, alsoRead, glyphs);
    const bool same = std::equal(read.begin(), read.end(), symbols.begin(), symbols.end(),
                                 [](const Symbol& a, const Symbol& b) { return a.text == b.text; });
    if (same && std::all_of(alsoRead.begin(), alsoRead.end(), [](const auto& t) { return t.empty(); }))
        return std::nullopt;

    std::string text;
    for (const auto& symbol : symbols) {
        if (symbol.startsWord && !text.empty())
            text += ' ';
        text += symbol.text;
    }
    return text;
}

} // namespace trellmoor::LookAlikes
