#pragma once

// Turning what recognition read in sampled frames into pieces of text held on screen: boxes on one
// line are joined, lines are followed from sample to sample, and regions that belong together are
// folded; plus the halving search that finds where a text first or last shows in a window of frames.

#include "kit/base/Geometry.h"
#include "kit/media/MediaInfo.h"
#include "kit/profiles/TextPlacement.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor::TextPlacement {

// How long a text must be followed to count as held on screen, in seconds.
constexpr double minimumSeconds = 1.0;
// How far, as a fraction of the picture, a followed line's centre may move between two samples.
constexpr double maximumDrift = 0.015;

// Joins boxes that sit on one text line, left to right, texts separated by one space.
std::vector<TextSample::Box> mergeLines(const std::vector<TextSample::Box>& boxes);
// Follows lines across the samples; a line followed for at least `minimumSeconds` becomes a region.
// Folded and sorted by start.
std::vector<TextRegion> track(const std::vector<TextSample>& samples,
                              double minimumSeconds = TextPlacement::minimumSeconds);

// What track() does, one sample at a time (times ascending), telling as it goes which followed lines
// began in the sample just added and which ended with the sample before it.
class Tracker {
public:
    // A followed line: `id` numbers the lines in the order they began.
    struct Line {
        std::int64_t id = 0;
        double start = 0;
        double end = 0;      // the time it was last seen
        NormalizedRect rect; // where it began for a line that began; its typical box for one that ended
    };
    struct Changes {
        std::vector<Line> began;
        std::vector<Line> ended;
    };

    Changes add(const TextSample& sample);
    // The lines still followed after the last sample.
    std::vector<Line> open() const;
    // The regions of every line followed for at least `minimumSeconds`, folded and sorted by start.
    std::vector<TextRegion> regions(double minimumSeconds = TextPlacement::minimumSeconds) const;

private:
    struct Track {
        std::int64_t id = 0;
        double start = 0;
        double end = 0;
        NormalizedRect first;
        NormalizedRect last;
        std::vector<NormalizedRect> rects;
        std::vector<std::string> texts;
    };
    static Line line(const Track& track, bool began);

    std::vector<Track> open_;
    std::vector<Track> closed_;
    std::int64_t nextId_ = 0;
};
// The median box of three or more rectangles; the union of fewer.
NormalizedRect typical(const std::vector<NormalizedRect>& rects);
// The reading seen most often; between equal counts the longer one, then the first seen.
std::string commonest(const std::vector<std::string>& texts);
// Joins regions that overlap in time and stand on one line or over one another; sorted by start.
std::vector<TextRegion> fold(const std::vector<TextRegion>& regions);

// Halving search over ascending times for a window that changes once: the first time the test holds
// (absent, then present) or the last (present, then absent).
std::optional<double> firstPresent(const std::vector<double>& times,
                                   const std::function<bool(double)>& present);
std::optional<double> lastPresent(const std::vector<double>& times,
                                  const std::function<bool(double)>& present);
// The same searches for a window beside a region, where recognition may miss the text in one frame of
// its showing: the head window's times come just before the region's first sighting, the tail
// window's start with its last sighting. A single missed frame inside the showing does not move the
// answer; a miss on the very first (last) frame of the showing moves it by that one frame.
std::optional<double> firstShowing(const std::vector<double>& head, const std::function<bool(double)>& shows);
std::optional<double> lastShowing(const std::vector<double>& tail, const std::function<bool(double)>& shows);
// The region with its start moved to the first present head time when earlier and its end to the last
// present tail time when later.
TextRegion narrowed(const TextRegion& region, const std::vector<double>& before,
                    const std::vector<double>& after, const std::function<bool(double)>& present);

// A region's box and a region made from a box (stored with positive extents).
NormalizedRect rectOf(const TextRegion& region);
TextRegion makeRegion(double start, double end, const NormalizedRect& rect, std::string text);

} // namespace trellmoor::TextPlacement
