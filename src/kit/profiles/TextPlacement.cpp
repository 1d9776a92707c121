/*
 * Measures recognised text against the picture's edges and the platforms' interface zones, and
 * turns offending regions into timeline events. Regions from the leader are dropped first; the
 * rest go through two independent passes. The first compares reach with the strictest rejecting
 * profile and yields failures, the second compares coverage with the zones the profiles ask for
 * and yields warnings. A region can therefore produce one event of each kind. The passes share
 * pointers into `media`, which must stay unchanged while they run.
 */
#include "kit/profiles/TextPlacement.h"

#include "kit/base/Text.h"
#include "kit/profiles/Checks.h"
#include "kit/profiles/SignalReport.h"

#include <QDir>
#include <QRectF>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <set>

namespace trellmoor {

// Takes the edge farthest from the centre and doubles its distance. A box from 0.1 to 0.6 across
// gives 2 × max(0.4, 0.1) = 0.8 horizontally; the larger of the two directions counts.
double TextPlacement::reach(const NormalizedRect& rect) {
    QRectF r = rect.rect().normalized();
    double horizontal = 2 * std::max(0.5 - r.left(), r.right() - 0.5);
    double vertical = 2 * std::max(0.5 - r.top(), r.bottom() - 0.5);
    return std::max({horizontal, vertical, 0.0});
}

double TextPlacement::coverage(const NormalizedRect& rect, const PlatformZone& zone) {
    QRectF box = rect.rect().normalized();
    double area = box.width() * box.height();
    // A box without area would divide by zero below; it counts as uncovered.
    if (!(area > 0))
        return 0;
    double covered = 0;
    for (const auto& region : zone.regions) {
        // Rectangles that only touch along an edge intersect in an empty rectangle and add nothing.
        QRectF common = box.intersected(region.rect.rect().normalized());
        if (!common.isEmpty())
            covered += common.width() * common.height();
    }
    return std::min(1.0, covered / area);
}

// Exactly 120 s still samples at 2, giving about 240 frames; 121 s drops to about 121.
double TextPlacementReader::sampleRate(double duration) {
    return duration > 120 ? 1.0 : 2.0;
}

namespace {

// The region's text trimmed and quoted, long texts cut to 38 user-perceived characters and two full stops.
std::string quoted(const std::string& text) {
    QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    std::vector<qsizetype> ends;
    // Stops at the 41st boundary, which is enough to know the text is too long without walking all
    // of it. Up to 40 characters stay whole; a longer text becomes 38 plus two stops, again 40.
    while (ends.size() <= 40) {
        qsizetype boundary = finder.toNextBoundary();
        if (boundary == -1)
            break;
        ends.push_back(boundary);
    }
    if (ends.size() <= 40)
        return "\"" + trimmed.toStdString() + "\"";
    // `ends[37]` is the end of the 38th character, so the cut never splits an accent or a joined
    // emoji.
    return "\"" + trimmed.left(ends[37]).toStdString() + "..\"";
}

NormalizedRect boxOf(const TextRegion& region) {
    return NormalizedRect{region.x, region.y, region.width, region.height};
}

// A region ends at the time of the last frame its text shows on; its event, as every event, ends on
// the frame after that.
std::int64_t endFrameOf(const TextRegion& region, const MediaInfo& media) {
    // Without the added frame, text seen on a single frame would span none.
    return SignalChecks::eventFrame(region.end, media) + 1;
}

} // namespace

std::vector<SignalEvent> TextEvents::events(const MediaInfo& media, const std::vector<Profile>& profiles) {
    std::vector<SignalEvent> safeArea, safeZone;
    if (!media.signal || !media.signal->textRegions || media.signal->textRegions->empty())
        return safeArea;
    double leaderEnd = Leader::end(media, profiles);
    std::vector<const TextRegion*> regions;
    // Only the start is tested, with half a second of slack: for a leader ending at 10 s, text
    // starting at 9.5 s is kept.
    for (const auto& region : *media.signal->textRegions)
        if (region.start >= leaderEnd - 0.5)
            regions.push_back(&region);

    // The strictest gate profile's safe area; advisory profiles never reject.
    const Profile* chosen = nullptr;
    for (const auto& profile : profiles) {
        if (profile.isAdvisory() || !profile.content || !profile.content->textRejectFraction)
            continue;
        // A smaller fraction is a smaller allowed area. On a tie the earlier profile stays chosen,
        // and its name goes into the message.
        if (!chosen || *profile.content->textRejectFraction < *chosen->content->textRejectFraction)
            chosen = &profile;
    }
    if (chosen) {
        double fraction = *chosen->content->textRejectFraction;
        for (const TextRegion* region : regions) {
            NormalizedRect box = boxOf(*region);
            // The 0.004 absorbs small measuring differences: against 0.9, a reach of 0.903 passes
            // and 0.91 is reported.
            if (!(TextPlacement::reach(box) > fraction + 0.004))
                continue;
            safeArea.emplace_back(SignalEvent::Kind::safeArea, SignalChecks::eventFrame(region->start, media),
                                  endFrameOf(*region, media), Verdict::fail,
                                  quoted(region->text) + " reaches past the " + Checker::pct(fraction) +
                                      " content-safe area. " + chosen->name + " will reject it.",
                                  box);
        }
    }

    // Zones belong to an aspect family, so without picture dimensions this pass cannot run.
    if (media.video) {
        AspectFamily family = classifyAspect(media.video->width, media.video->height, 0.02);
        // A set, so a zone asked for by several profiles is measured once. Advisory profiles count
        // here too, since this pass only warns.
        std::set<std::string> asked;
        for (const auto& profile : profiles)
            if (profile.content && profile.content->textClearOfZones)
                asked.insert(profile.content->textClearOfZones->begin(),
                             profile.content->textClearOfZones->end());
        std::vector<const PlatformZone*> zones;
        // The pointers are used after this loop, so the list from all() has to outlive it.
        for (const auto& zone : PlatformZoneCatalog::all())
            if (asked.count(zone.id) && zone.aspect == family)
                zones.push_back(&zone);
        for (const TextRegion* region : regions) {
            NormalizedRect box = boxOf(*region);
            std::vector<std::string> names;
            double largest = -1;
            for (const PlatformZone* zone : zones) {
                double covered = TextPlacement::coverage(box, *zone);
                // Overlaps below 5 % of the text box are ignored.
                if (covered < 0.05)
                    continue;
                names.push_back(zone->name);
                largest = std::max(largest, covered);
            }
            if (names.empty())
                continue;
            // Sorted so that the wording does not depend on the catalogue's order.
            std::sort(names.begin(), names.end());
            // Judged by the single zone that hides the most, not by the sum: two zones hiding half
            // each still give "partly".
            std::string verb = largest >= 0.9 ? "sits under" : "sits partly under";
            safeZone.emplace_back(
                SignalEvent::Kind::safeZone, SignalChecks::eventFrame(region->start, media),
                endFrameOf(*region, media), Verdict::warn,
                quoted(region->text) + " " + verb + " the " + Text::join(names, " and ") + " controls.", box);
        }
    }

    safeArea.insert(safeArea.end(), safeZone.begin(), safeZone.end());
    return safeArea;
}

} // namespace trellmoor
