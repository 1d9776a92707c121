#pragma once

// Text recognition of one picture, through Tesseract. It reports what the analysis expects of a
// recognition service: text lines with their text, a confidence from 0 to 1 and a box as fractions of
// the picture with the origin at the BOTTOM left (y grows upwards), in the order the engine found them.
// Callers flip the boxes into the top-left convention themselves.

#include "kit/base/Geometry.h"

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor::TextRecognizer {

enum class Level { accurate, fast };

struct Options {
    Level level = Level::accurate;
    // Word lists and language models steer readings towards dictionary words; off, a price or a code
    // is read as it stands.
    bool languageCorrection = false;
    // Lines lower than this fraction of the picture height are not reported (0: no limit).
    double minimumTextHeight = 0;
    // Find the lines of text first and read each one alone, instead of letting the engine lay out the
    // whole picture. Needed for text over a busy picture (moving video, colour bars), where the layout
    // merges text with the background; boxes then follow the glyphs' own pixels, and a line read with
    // too little confidence to be told from the background is left out. The engine's own layout suits
    // a card of text on a plain ground, such as a slate, better.
    bool findLinesFirst = false;
    // With lines found first: the longer side of the whole frame in the picture's pixels, when the
    // picture is only a part of it (a window cut close around a line); 0 when it is the whole frame.
    double wholeExtent = 0;
};

struct Line {
    std::string text;      // UTF-8, never empty or only white space
    double confidence = 0; // 0 to 1
    NormalizedRect box;    // fractions of the picture, origin at the bottom left
    bool inkBox = false;   // the box was measured from the glyphs' own pixels (lines found first)
};

// The lines of an image file; absent when the file cannot be read or recognition cannot run.
std::optional<std::vector<Line>> recognize(const std::filesystem::path& image, const Options& options = {});
// The lines of a decoded image; absent when it is empty or recognition cannot run.
std::optional<std::vector<Line>> recognize(const QImage& image, const Options& options = {});

} // namespace trellmoor::TextRecognizer
