#pragma once

// Letters and digits that look alike, read against the ink of the line. A code printed on a card (a
// clock number, an Ad-ID) runs letters straight into digits, and there the recogniser wavers between
// twins such as O and 0 or I and 1: it reads one glyph as both ("FIZZ" read "F1IZZ", "N00" read
// "NO00"), or one zero as O beside other zeros. Each glyph of a printed line is a piece of ink of its
// own, and one typeface draws the same character the same way every time, so when the line has as many
// characters as glyphs, or one more where two twins stand side by side:
// - two twins read on one glyph are one character;
// - in a word of letters and digits, a twin reads as the other glyphs of its shape in the line do, and
//   a glyph that shares its reading with a surer glyph of another shape takes its twin instead.
// Words of letters alone or digits alone keep their reading, and so does a line whose glyphs do not
// match its characters (text run together, a picture behind it).

#include <QImage>
#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace trellmoor::LookAlikes {

struct Symbol {
    std::string text;      // one character, UTF-8
    double confidence = 0; // 0 to 1
    QRect box;             // picture pixels
    bool startsWord = false;
};

// The text of one line (words joined by one space) once its symbols are settled against the ink of
// `picture` (grey) inside `line` as said above; absent when that changes nothing.
std::optional<std::string> settle(const QImage& picture, const QRect& line, std::vector<Symbol> symbols);

} // namespace trellmoor::LookAlikes
