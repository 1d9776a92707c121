// Where on-screen text sits: inside the centred text-safe area, and clear of the controls that social
// platforms draw over vertical video.

#include "ChecksInternal.h"
#include "kit/profiles/PlatformZones.h"
#include "kit/profiles/SignalReport.h"
#include "kit/base/Text.h"
#include "kit/profiles/TextPlacement.h"
#include "kit/base/Timecode.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace trellmoor::Checker {

using detail::integer;
using detail::join;
using detail::row;

namespace {

// Both rows take these wordings, so the safe-area row and the zones row of one file describe the
// same scan state in the same words.
const char* const notScanned = "text not scanned";
const char* const scanFailed = "the text scan could not run";
const char* const scanFailedFix =
    "The frames could not be read. Check the placement yourself with the guides on.";
const char* const noText = "no text held on screen for a second or longer";

NormalizedRect rectOf(const TextRegion& region) {
    return {region.x, region.y, region.width, region.height};
}

// The region's text, trimmed, in straight quotes; 41 characters or more are cut to 38 and two full stops.
std::string quoted(const TextRegion& region) {
    // Trimmed before counting, so surrounding white space does not use up the length allowed.
    const QString text = QString::fromStdString(region.text).trimmed();
    // Counts what a reader sees as one character, not UTF-16 units: the cut then cannot split an
    // emoji or part an accent from its letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // ends[i] is the string position just after character i + 1, so ends[37] closes the 38th.
    std::vector<qsizetype> ends;
    while (finder.toNextBoundary() != -1)
        ends.push_back(finder.position());
    // A text of 40 characters is quoted whole; one of 41 becomes 38 and "..", which is 40 again.
    if (ends.size() >= 41)
        return "\"" + text.left(ends[37]).toStdString() + "..\"";
    return "\"" + text.toStdString() + "\"";
}

// The regions left once the leader is filtered out, with what is needed to word a sentence about
// them. furthest() and past() need at least one region; both row builders return early on an empty
// list before they call either.
struct Considered {
    std::vector<TextRegion> regions;
    double fps = 24;
    std::string profileName;

    std::string timecode(double seconds) const { return Timecode::fromSeconds(seconds, fps).text(); }

    // The first region of greatest reach: a later one replaces it only when it reaches strictly further.
    const TextRegion& furthest() const {
        // front() is undefined on an empty vector, hence the precondition. The result refers into
        // regions and lasts only while that vector is left unchanged.
        const TextRegion* best = &regions.front();
        for (const TextRegion& region : regions)
            if (TextPlacement::reach(rectOf(region)) > TextPlacement::reach(rectOf(*best)))
                best = &region;
        return *best;
    }

    // The sentence about the regions past a limit.
    std::string past(const std::vector<TextRegion>& list, const std::string& limit) const {
        // Taken from all regions, not from the list, yet it is in the list: the caller puts in
        // every region whose reach exceeds one threshold, so a non-empty list must hold the one of
        // greatest reach. That is why the single-entry sentence can describe it too.
        const TextRegion& far = furthest();
        const std::string reach = Checker::pct(TextPlacement::reach(rectOf(far)));
        if (list.size() == 1)
            return quoted(far) + " reaches " + reach + " at " + timecode(far.start) + ", past " + limit + ".";
        // From here the list has two entries or more. Two of five regions give "2 of 5 text
        // elements are", two of two give "Both text elements are", and three of three give "All 3
        // text elements are".
        const std::size_t n = list.size();
        const std::size_t all = regions.size();
        std::string lead;
        if (n < all)
            lead = integer(static_cast<std::int64_t>(n)) + " of " + integer(static_cast<std::int64_t>(all)) +
                   " text elements are";
        else if (n == 2)
            lead = "Both text elements are";
        else
            lead = "All " + integer(static_cast<std::int64_t>(all)) + " text elements are";
        return lead + " past " + limit + ". " + quoted(far) + " goes furthest, reaching " + reach + " at " +
               timecode(far.start) + ".";
    }
};

// Adds exactly one row. At least one of the two fractions must be set, since the first two lines
// dereference one of them; checkTextPlacement calls this only under that condition.
void safeAreaRow(const ContentRule& rule, const Considered& text, const std::string& expected, Rows& rows) {
    // A missing fraction borrows the other. With only a reject limit, the two limits are equal,
    // and the advice to move the text "inside" names that same limit.
    const double safe = rule.textSafeFraction ? *rule.textSafeFraction : *rule.textRejectFraction;
    const double reject = rule.textRejectFraction ? *rule.textRejectFraction : *rule.textSafeFraction;
    if (text.regions.empty()) {
        rows.push_back(row("text-safe", "Safe area", Verdict::pass, noText, expected));
        return;
    }
    const TextRegion& far = text.furthest();
    // A little slack keeps a box that just touches the limit from counting as past it.
    std::vector<TextRegion> pastSafe;
    // With a limit of 0.9, a reach of 0.903 is still within it and a reach of 0.905 is past it.
    std::vector<TextRegion> pastReject;
    for (const TextRegion& region : text.regions) {
        const double reach = TextPlacement::reach(rectOf(region));
        // The two tests are independent, so a region beyond both limits is in both lists.
        if (reach > safe + 0.004)
            pastSafe.push_back(region);
        if (reach > reject + 0.004)
            pastReject.push_back(region);
    }
    const std::string safeText = pct(safe);
    // The reject limit is tested first so that the gravest finding wins. Its presence is checked
    // again because pastReject is also filled when only the safe fraction is set, and exceeding a
    // mere recommendation must not fail.
    if (rule.textRejectFraction && !pastReject.empty()) {
        rows.push_back(row("text-safe", "Safe area", Verdict::fail, text.past(pastReject, pct(reject)),
                           expected,
                           text.profileName + " will reject this. Move " + quoted(far) + " inside " +
                               safeText + " and re-export."));
    } else if (rule.textRejectFraction && !pastSafe.empty()) {
        // Reached only when both fractions are set: with a reject limit alone the two lists are
        // identical, so an empty pastReject means an empty pastSafe.
        rows.push_back(
            row("text-safe", "Safe area", Verdict::warn,
                "Accepted. " + text.past(pastSafe, "the " + safeText + " title-safe area"), expected,
                "This is inside " + pct(reject) +
                    ", so it will not be rejected for placement. On a TV that overscans, the edge of " +
                    quoted(far) + " may be cut."));
    } else if (!rule.textRejectFraction && !pastSafe.empty()) {
        // No limit here leads to rejection, so the finding is information and carries no advice on
        // how to correct it.
        rows.push_back(row(
            "text-safe", "Safe area", Verdict::info,
            "Accepted. " + text.past(pastSafe, "the " + safeText + " " + text.profileName + " recommends"),
            expected));
    } else {
        const std::string farReach = pct(TextPlacement::reach(rectOf(far)));
        const std::size_t n = text.regions.size();
        rows.push_back(row("text-safe", "Safe area", Verdict::pass,
                           n == 1 ? "The text reaches " + farReach + ", inside " + safeText + "."
                                  : "All " + integer(static_cast<std::int64_t>(n)) +
                                        " text elements are inside " + safeText + ". The furthest reaches " +
                                        farReach + ".",
                           expected));
    }
}

// Adds exactly one row. media.video must be set, as it is dereferenced at once; the caller checks
// it.
void zonesRow(const std::vector<PlatformZone>& zones, const std::string& zoneNames, const MediaInfo& media,
              const Considered& text, const std::string& expected, Rows& rows) {
    const VideoStreamInfo& video = *media.video;
    const AspectFamily family = classifyAspect(video.width, video.height, aspectTolerance);
    // Only zones drawn for this frame shape are measured. This comes before the test for missing
    // text, so a wide frame without text is told that the zones do not apply instead of getting a
    // pass.
    std::vector<PlatformZone> applicable;
    for (const PlatformZone& zone : zones)
        if (zone.aspect == family)
            applicable.push_back(zone);
    if (applicable.empty()) {
        rows.push_back(row("text-zones", "Safe zones", Verdict::info,
                           "This is a " + integer(video.width) + "x" + integer(video.height) +
                               " frame. The " + zoneNames + " zones apply to 9:16 cuts.",
                           expected));
        return;
    }
    if (text.regions.empty()) {
        rows.push_back(row("text-zones", "Safe zones", Verdict::pass, noText, expected));
        return;
    }

    // Holds pointers into text.regions and applicable, so neither may change while the hits are in
    // use.
    struct Hit {
        const TextRegion* region;
        const PlatformZone* zone;
        double share;
    };
    // One entry for each pair of region and zone set that overlaps enough: a text under both
    // platforms' controls gives two.
    std::vector<Hit> hits;
    for (const TextRegion& region : text.regions) {
        // Written as a negated comparison so that a NaN area is skipped along with a zero or
        // negative one.
        if (!(region.width * region.height > 0))
            continue;
        for (const PlatformZone& zone : applicable) {
            // The cap keeps the share printed below from exceeding 100%.
            const double share = std::min(TextPlacement::coverage(rectOf(region), zone), 1.0);
            // The threshold is inclusive: a share of 0.05 is a hit, 0.049 is not.
            if (share >= 0.05)
                hits.push_back({&region, &zone, share});
        }
    }
    const std::size_t n = text.regions.size();
    if (hits.empty()) {
        rows.push_back(row("text-zones", "Safe zones", Verdict::pass,
                           n == 1 ? "The text is clear of the " + zoneNames + " controls."
                                  : "All " + integer(static_cast<std::int64_t>(n)) +
                                        " text elements are clear of the " + zoneNames + " controls.",
                           expected));
        return;
    }
    // The strict comparison in the loop keeps the first of equal shares, in the order of the
    // regions and then of the zones.
    const Hit* worst = &hits.front();
    std::set<double> starts;
    std::set<std::string> names;
    for (const Hit& hit : hits) {
        if (hit.share > worst->share)
            worst = &hit;
        // A region under two zone sets brings the same start twice, and the set counts it once.
        starts.insert(hit.region->start);
        // The set removes repeats and sorts, so each platform is named once in the advice, in
        // alphabetical order.
        names.insert(hit.zone->name);
    }
    std::string measured = quoted(*worst->region) + " sits " + pct(worst->share) + " under the " +
                           worst->zone->name + " controls at " + text.timecode(worst->region->start) + ".";
    // With a single start the first sentence has already said everything, so the count is left
    // out.
    if (starts.size() >= 2)
        measured += " " + integer(static_cast<std::int64_t>(starts.size())) + " of " +
                    integer(static_cast<std::int64_t>(n)) + " text elements are affected.";
    rows.push_back(row("text-zones", "Safe zones", Verdict::fail, measured, expected,
                       "Move the text clear of where " + join({names.begin(), names.end()}, " and ") +
                           " draw their controls. Turn the zone guides on to see where they sit."));
}

} // namespace

// Adds no row, one or two: one for the safe area when a fraction is set, one for the zones when a
// listed id is known. The expectations are worded first because every outcome shows them; then
// come the two early exits for a scan that was not made or failed, and only after those are the
// regions filtered and measured.
void checkTextPlacement(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.content)
        return;
    const ContentRule& rule = *profile.content;
    // A missing list and an empty one mean the same here: no zones to keep clear of.
    const std::vector<std::string> ids = rule.textClearOfZones.value_or(std::vector<std::string>{});
    const bool safeRule = rule.textSafeFraction || rule.textRejectFraction;
    if (!safeRule && ids.empty())
        return;

    // Ids the catalogue does not know are dropped, so from here on zones, not ids, decides whether
    // there is a zones row.
    std::vector<PlatformZone> zones;
    for (const std::string& id : ids)
        if (const auto zone = PlatformZoneCatalog::zone(id))
            zones.push_back(*zone);
    std::vector<std::string> names;
    for (const PlatformZone& zone : zones)
        names.push_back(zone.name);
    const std::string zoneNames = join(names, " and ");

    // Stays empty only when neither fraction is set, and then no safe-area row is written to show
    // it.
    std::string expSafe;
    if (rule.textSafeFraction && rule.textRejectFraction)
        expSafe = "text and graphics inside " + pct(*rule.textSafeFraction) + ", rejected past " +
                  pct(*rule.textRejectFraction);
    else if (rule.textSafeFraction)
        expSafe = "text and graphics inside " + pct(*rule.textSafeFraction) +
                  ", and anything up to 100% is accepted";
    else if (rule.textRejectFraction)
        expSafe = "text and graphics inside " + pct(*rule.textRejectFraction);
    const std::string expZones = "text clear of the " + zoneNames + " controls";

    // An absent flag counts as not attempted. That is no fault of the video, so the verdict is
    // information.
    if (!media.signal || !media.signal->textScanAttempted.value_or(false)) {
        if (safeRule)
            rows.push_back(row("text-safe", "Safe area", Verdict::info, notScanned, expSafe));
        if (!zones.empty())
            rows.push_back(row("text-zones", "Safe zones", Verdict::info, notScanned, expZones));
        return;
    }
    // Attempted but without a list means the scan failed. An empty list is different: it goes on
    // to the row builders, which pass it as no text found.
    if (!media.signal->textRegions) {
        if (safeRule)
            rows.push_back(row("text-safe", "Safe area", Verdict::warn, scanFailed, expSafe, scanFailedFix));
        if (!zones.empty())
            rows.push_back(
                row("text-zones", "Safe zones", Verdict::warn, scanFailed, expZones, scanFailedFix));
        return;
    }

    // Text on the slate and leader is the slate's business, not the ad's.
    const double leaderEnd = Leader::end(media, {profile});
    Considered text;
    // The rate serves only to print timecodes, so a fixed 24 will do when there is no video
    // stream.
    text.fps = media.video ? media.video->nominalFrameRate : 24;
    text.profileName = profile.name;
    // The start alone decides, with half a second of allowance: for a leader ending at 10 s, text
    // starting at 9.5 s is kept and text starting at 9.4 s is dropped.
    for (const TextRegion& region : *media.signal->textRegions)
        if (region.start >= leaderEnd - 0.5)
            text.regions.push_back(region);

    if (safeRule)
        safeAreaRow(rule, text, expSafe, rows);
    // Without a video stream there is no frame shape to match zones against, so no zones row is
    // added.
    if (!zones.empty() && media.video)
        zonesRow(zones, zoneNames, media, text, expZones, rows);
}

} // namespace trellmoor::Checker
