/*
 * Turns the text boxes of sampled frames into timed regions. track() sorts the samples and feeds
 * them to a Tracker, whose add() joins boxes into lines, matches each line to one open track and
 * closes the tracks left unmatched. regions() then gives each track that lasted long enough one
 * box and one reading, and folds the regions that belong together. Samples must reach add() in
 * ascending time, since it treats each as the successor of the one before. The searches at the end
 * share no state with the tracker: they ask a caller's test about single times.
 */
#include "kit/text/TextTracking.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace trellmoor::TextPlacement {

namespace {

// Extents may be negative, so edges are the smaller and larger of the two ends: x 0.5 with width
// -0.2 spans 0.3 to 0.5.
double minX(const NormalizedRect& r) {
    return std::min(r.x, r.x + r.width);
}
double maxX(const NormalizedRect& r) {
    return std::max(r.x, r.x + r.width);
}
double minY(const NormalizedRect& r) {
    return std::min(r.y, r.y + r.height);
}
double maxY(const NormalizedRect& r) {
    return std::max(r.y, r.y + r.height);
}
double w(const NormalizedRect& r) {
    return std::abs(r.width);
}
double h(const NormalizedRect& r) {
    return std::abs(r.height);
}
double midX(const NormalizedRect& r) {
    return (minX(r) + maxX(r)) / 2;
}
double midY(const NormalizedRect& r) {
    return (minY(r) + maxY(r)) / 2;
}

NormalizedRect unite(const NormalizedRect& a, const NormalizedRect& b) {
    double x0 = std::min(minX(a), minX(b)), y0 = std::min(minY(a), minY(b));
    return {x0, y0, std::max(maxX(a), maxX(b)) - x0, std::max(maxY(a), maxY(b)) - y0};
}

// The overlap of two rectangles; absent when they do not overlap with some area.
std::optional<NormalizedRect> intersect(const NormalizedRect& a, const NormalizedRect& b) {
    double x0 = std::max(minX(a), minX(b)), x1 = std::min(maxX(a), maxX(b));
    double y0 = std::max(minY(a), minY(b)), y1 = std::min(maxY(a), maxY(b));
    // Boxes that merely touch share no area and count as apart.
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return NormalizedRect{x0, y0, x1 - x0, y1 - y0};
}

bool between(double value, double low, double high) {
    return value >= low && value <= high;
}

// Needs at least one value, as an empty list has no middle to read. An even count averages the two
// middle values, so 0.1, 0.2, 0.4 and 0.6 give 0.3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double duration(const TextRegion& r) {
    return std::max(0.0, r.end - r.start);
}

// Whether a line at `r` continues the track last seen at `p` that began at `f`.
bool continues(const NormalizedRect& p, const NormalizedRect& f, const NormalizedRect& r) {
    // Measured from the last sighting, not the first, so a line may creep further than the limit
    // over several samples.
    if (std::abs(midY(p) - midY(r)) > maximumDrift)
        return false;
    // The floor keeps the ratio finite when the last box had no height.
    double ph = h(p) <= 0.000001 ? 0.000001 : h(p);
    if (!between(h(r) / ph, 0.7, 1.43))
        return false;
    double pw = w(p) <= 0.000001 ? 0.000001 : w(p);
    // A line passes when its centre and width hold steady, or when it lies within the first box or
    // encloses it. The last two follow text that is typed out or cut short: a first box from 0.2
    // to 0.4 followed by one from 0.2 to 0.7 moves the centre by 0.15, yet holdsFirst accepts it.
    bool sameCentre = std::abs(midX(p) - midX(r)) <= maximumDrift && between(w(r) / pw, 0.75, 1.34);
    bool insideFirst = minX(r) >= minX(f) - maximumDrift && maxX(r) <= maxX(f) + maximumDrift;
    bool holdsFirst = minX(f) >= minX(r) - maximumDrift && maxX(f) <= maxX(r) + maximumDrift;
    return sameCentre || insideFirst || holdsFirst;
}

} // namespace

NormalizedRect rectOf(const TextRegion& region) {
    return {region.x, region.y, region.width, region.height};
}

TextRegion makeRegion(double start, double end, const NormalizedRect& rect, std::string text) {
    return {start, end, minX(rect), minY(rect), w(rect), h(rect), std::move(text)};
}

// Adds each box to a line already begun or begins a new line with it. Comparisons use the line's
// united box so far, so a long line grows word by word and the next word is measured from its
// current right end.
std::vector<TextSample::Box> mergeLines(const std::vector<TextSample::Box>& boxes) {
    std::vector<TextSample::Box> sorted = boxes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return minX(a.rect) < minX(b.rect); });
    std::vector<TextSample::Box> lines;
    for (const auto& b : sorted) {
        TextSample::Box* joined = nullptr;
        // The line begun last is tried first, and the first fit wins even if another lies nearer.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const NormalizedRect& l = it->rect;
            double minH = std::min(h(l), h(b.rect));
            // Boxes without height never join, which also protects the division by h(l) below.
            if (!(minH > 0))
                continue;
            // With heights 0.05 and 0.04 the centres may lie 0.024 apart.
            if (std::abs(midY(l) - midY(b.rect)) > 0.6 * minH)
                continue;
            if (!between(h(b.rect) / h(l), 0.6, 1.67))
                continue;
            // Negative when the boxes overlap sideways, which passes. The gap is a fraction of the
            // picture's width and the limit one of its height, so in a wide picture the limit is
            // more than three line heights in pixels.
            double gap = std::max(minX(b.rect) - maxX(l), minX(l) - maxX(b.rect));
            if (gap > 3 * std::max(h(l), h(b.rect)))
                continue;
            joined = &*it;
            break;
        }
        if (joined) {
            joined->rect = unite(joined->rect, b.rect);
            joined->text += " " + b.text;
        } else {
            lines.push_back(b);
        }
    }
    return lines;
}

std::vector<TextRegion> track(const std::vector<TextSample>& samples, double minimumSeconds) {
    std::vector<TextSample> ordered = samples;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    Tracker tracker;
    for (const auto& sample : ordered)
        tracker.add(sample);
    return tracker.regions(minimumSeconds);
}

Tracker::Line Tracker::line(const Track& track, bool began) {
    return {track.id, track.start, track.end, began ? track.first : typical(track.rects)};
}

// Each line takes the nearest open track that it continues. A track without a line in this sample
// is closed at once, so text missed in one sample comes back as a new track with a new id.
Tracker::Changes Tracker::add(const TextSample& sample) {
    Changes changes;
    double t = sample.time;
    // Marks tracks already matched, so two lines of one sample cannot continue the same track. New
    // tracks go to `next` and are not candidates until the following sample.
    std::vector<bool> taken(open_.size(), false);
    std::vector<Track> next;
    for (const auto& merged : mergeLines(sample.boxes)) {
        const NormalizedRect& r = merged.rect;
        std::optional<std::size_t> chosen;
        double best = 0;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            if (taken[i] || !continues(open_[i].last, open_[i].first, r))
                continue;
            // The larger of the sideways and vertical shifts of the centre decides which track is
            // nearest.
            double distance =
                std::max(std::abs(midX(open_[i].last) - midX(r)), std::abs(midY(open_[i].last) - midY(r)));
            if (!chosen || distance < best) {
                chosen = i;
                best = distance;
            }
        }
        if (chosen) {
            taken[*chosen] = true;
            Track continued = open_[*chosen];
            continued.end = t;
            continued.last = r;
            continued.rects.push_back(r);
            continued.texts.push_back(merged.text);
            next.push_back(std::move(continued));
        } else {
            // Start and end are both this sample's time, so a line seen once has no duration.
            next.push_back(Track{nextId_++, t, t, r, r, {r}, {merged.text}});
            changes.began.push_back(line(next.back(), true));
        }
    }
    for (std::size_t i = 0; i < open_.size(); ++i)
        if (!taken[i]) {
            // Must come before the move below, which empties the boxes that the typical box is
            // taken from.
            changes.ended.push_back(line(open_[i], false));
            closed_.push_back(std::move(open_[i]));
        }
    open_ = std::move(next);
    return changes;
}

std::vector<Tracker::Line> Tracker::open() const {
    std::vector<Line> lines;
    for (const auto& track : open_)
        lines.push_back(line(track, false));
    return lines;
}

// Leaves the tracker unchanged, so it can be called between samples; open tracks count up to their
// last sighting. Length is tested before folding, so short pieces cannot add up to the minimum.
// The small tolerance keeps a track whose length falls just short through rounding.
std::vector<TextRegion> Tracker::regions(double minimumSeconds) const {
    std::vector<TextRegion> regions;
    for (const auto* tracks : {&closed_, &open_})
        for (const auto& track : *tracks)
            if (track.end - track.start >= minimumSeconds - 0.000001)
                regions.push_back(
                    makeRegion(track.start, track.end, typical(track.rects), commonest(track.texts)));
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    return fold(regions);
}

NormalizedRect typical(const std::vector<NormalizedRect>& rects) {
    if (rects.empty())
        return {};
    if (rects.size() < 3) {
        NormalizedRect u = rects.front();
        for (const auto& r : rects)
            u = unite(u, r);
        return u;
    }
    // Each edge gets its own median, so one bad reading does not stretch the box: left edges 0.10,
    // 0.11 and 0.30 give 0.11.
    std::vector<double> x0, x1, y0, y1;
    for (const auto& r : rects) {
        x0.push_back(minX(r));
        x1.push_back(maxX(r));
        y0.push_back(minY(r));
        y1.push_back(maxY(r));
    }
    double left = median(x0), top = median(y0);
    return {left, top, std::max(0.0, median(x1) - left), std::max(0.0, median(y1) - top)};
}

std::string commonest(const std::vector<std::string>& texts) {
    std::map<std::string, int> counts;
    for (const auto& text : texts)
        ++counts[text];
    std::string best;
    int bestCount = 0;
    std::size_t bestLength = 0;
    for (const auto& text : texts) { // in order seen, so the first seen wins a full tie
        int count = counts[text];
        // Counted in characters rather than bytes, so accented letters do not make a reading seem
        // longer.
        std::size_t length = Text::characterCount(text);
        if (count > bestCount || (count == bestCount && length > bestLength)) {
            best = text;
            bestCount = count;
            bestLength = length;
        }
    }
    return best;
}

// Goes through the regions once, joining each to the first result that fits. A result that has
// grown is not compared with the other results again, so the input order matters.
std::vector<TextRegion> fold(const std::vector<TextRegion>& regions) {
    std::vector<TextRegion> result;
    for (const auto& r : regions) {
        NormalizedRect rr = rectOf(r);
        TextRegion* into = nullptr;
        for (auto& e : result) {
            // Both ends are inclusive: a region ending at 4.0 meets one starting at 4.0.
            if (!(e.start <= r.end && r.start <= e.end))
                continue;
            NormalizedRect er = rectOf(e);
            bool sameLine = false;
            double minH = std::min(h(rr), h(er));
            if (minH > 0) {
                // Heights 0.04 and 0.06 need a shared height of 0.02 and allow a gap of 0.18.
                double overlap = std::min(maxY(rr), maxY(er)) - std::max(minY(rr), minY(er));
                double gap = std::max(minX(rr) - maxX(er), minX(er) - maxX(rr));
                sameLine = overlap >= 0.5 * minH && gap <= 3 * std::max(h(rr), h(er));
            }
            bool overlapping = false;
            if (auto common = intersect(rr, er)) {
                double smaller = std::min(w(rr) * h(rr), w(er) * h(er));
                overlapping = smaller > 0 && common->width * common->height >= 0.6 * smaller;
            }
            if (sameLine || overlapping) {
                into = &e;
                break;
            }
        }
        if (!into) {
            result.push_back(r);
            continue;
        }
        const TextRegion& e = *into;
        // Unlike mergeLines(), a join keeps one text and drops the other: that of the longer
        // region, or at equal length the one with more characters. A full tie keeps the text
        // already in the result.
        bool preferR;
        double de = duration(e), dr = duration(r);
        if (std::abs(de - dr) > 0.000000001)
            preferR = dr > de;
        else
            preferR = Text::characterCount(r.text) > Text::characterCount(e.text);
        std::string text = preferR ? r.text : e.text;
        *into = makeRegion(std::min(e.start, r.start), std::max(e.end, r.end), unite(rectOf(e), rr),
                           std::move(text));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    return result;
}

std::optional<double> firstPresent(const std::vector<double>& times,
                                   const std::function<bool(double)>& present) {
    // Times before `low` fail the test and times from `high` on pass it. With times 1, 2, 3, 4 and
    // text from 3 on, the test runs at 3 and 2 and the answer is 3. An empty list gives no answer
    // without calling the test.
    std::size_t low = 0, high = times.size();
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (present(times[mid]))
            high = mid;
        else
            low = mid + 1;
    }
    if (low < times.size())
        return times[low];
    return std::nullopt;
}

std::optional<double> lastPresent(const std::vector<double>& times,
                                  const std::function<bool(double)>& present) {
    // Here times before `low` pass and those from `high` on fail, so the answer is the one just
    // below `low`.
    std::size_t low = 0, high = times.size();
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (present(times[mid]))
            low = mid + 1;
        else
            high = mid;
    }
    if (low >= 1)
        return times[low - 1];
    return std::nullopt;
}

// The text counts as present at a head frame when it shows there or in the next frame (after the last
// head frame comes the region's first sighting, where it shows), and at a tail frame when it shows
// there or in the frame before (the first tail frame is the last sighting). With one miss inside the
// showing that test still changes only once, so halving stays right; the frame it finds is then
// checked on its own, and when it does not show the text the edge is its neighbour towards the region.
std::optional<double> firstShowing(const std::vector<double>& head,
                                   const std::function<bool(double)>& shows) {
    // Finds an exact position, because the times asked about come from `head` itself, which must
    // be ascending.
    auto index = [&](double time) {
        return std::size_t(std::lower_bound(head.begin(), head.end(), time) - head.begin());
    };
    auto present = [&](double time) {
        std::size_t i = index(time);
        return shows(time) || i + 1 >= head.size() || shows(head[i + 1]);
    };
    std::optional<double> first = firstPresent(head, present);
    // With head 1, 2, 3, 4 and text seen at 2 and 4 only, the search ends at 1, whose neighbour
    // shows; the step forward gives 2. When no head frame shows the text, the search ends at the
    // last one and the step leads past the end, so the result is absent.
    if (first && !shows(*first)) {
        std::size_t next = index(*first) + 1;
        first = next < head.size() ? std::optional<double>(head[next]) : std::nullopt;
    }
    return first;
}

std::optional<double> lastShowing(const std::vector<double>& tail, const std::function<bool(double)>& shows) {
    auto index = [&](double time) {
        return std::size_t(std::lower_bound(tail.begin(), tail.end(), time) - tail.begin());
    };
    auto present = [&](double time) {
        std::size_t i = index(time);
        return shows(time) || i == 0 || shows(tail[i - 1]);
    };
    // Mirror of firstShowing(): with tail 5, 6, 7, 8 and text seen at 5 and 7, the search ends at
    // 8 and the step back gives 7.
    std::optional<double> last = lastPresent(tail, present);
    if (last && !shows(*last)) {
        std::size_t i = index(*last);
        last = i > 0 ? std::optional<double>(tail[i - 1]) : std::nullopt;
    }
    return last;
}

// The region can only grow here. An absent result, or a time inside the region, leaves that end
// where it was.
TextRegion narrowed(const TextRegion& region, const std::vector<double>& before,
                    const std::vector<double>& after, const std::function<bool(double)>& present) {
    TextRegion result = region;
    if (auto first = firstPresent(before, present); first && *first < region.start)
        result.start = *first;
    if (auto last = lastPresent(after, present); last && *last > region.end)
        result.end = *last;
    return result;
}

} // namespace trellmoor::TextPlacement
