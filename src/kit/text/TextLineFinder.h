#pragma once

// Finding lines of text in a busy picture before they are read. A caption over moving pictures, colour
// bars or a test pattern is lost when the recogniser lays out the whole picture itself: one threshold
// for the whole frame merges the text with every bright patch, and the layout reads the background as
// lines. Here each of a few grey planes (the smallest colour channel for white text, the smaller of red
// and green for yellow, the largest channel turned over for black, luma both ways, and the spread of
// the channels for coloured text) is thresholded against its own neighbourhood; the marks that look
// like glyphs are joined into lines, and each line is handed over alone, cut by closeness to its
// letters' colour, black on white, with the boxes of its marks.

#include <QImage>
#include <QRect>

#include <vector>

namespace trellmoor::TextLineFinder {

struct Candidate {
    QRect box;                // the line's marks, in picture pixels
    std::vector<QRect> marks; // each mark of the line, left to right, in picture pixels
    QImage ink;               // the line alone: its marks black on white, scaled, with a white margin
    QImage softInk;           // the same, cut nearer the background: strokes that the picture behind
                              // thins (a light box over a pattern) stay whole, at the cost of more of it
    QPointF origin;           // the picture position that the ink image's top-left pixel shows
    double scale = 1;         // ink image pixels per picture pixel
    int plane = 0;            // the grey plane of its most convincing sighting (0 white text ... 5 colour)
    int group = 0;            // candidates of one group are one line read two ways: try the next only
                              // when the first does not read
};

// At most `limit` candidate lines, the most convincing first; lines lower than `minimumLineHeight`
// pixels are left out. A line seen in several planes comes once for the planes showing it brighter than
// the picture and once for those showing it darker, the two in one group, the more convincing first.
// `wholeExtent` is the longer side of the whole frame in the picture's pixels when the picture is only
// a part of it (0: the picture is the whole frame); strokes are judged against the whole frame.
std::vector<Candidate> find(const QImage& picture, int minimumLineHeight, int limit, double wholeExtent = 0);

// True when two boxes overlap by at least half of the smaller one: the same line seen in two planes.
bool sameLine(const QRect& a, const QRect& b);

} // namespace trellmoor::TextLineFinder
