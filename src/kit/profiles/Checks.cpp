/*
 * Scores one described file against one profile and builds the report that goes with it. applies
 * answers first whether the profile has anything to ask of a file of this shape; evaluate does not
 * call it, so a caller that wants to leave a profile out has to ask beforehand. evaluate hands one
 * row list through the check families in turn, each of which appends to it, then copies the
 * profile's identity beside the rows. The small helpers in detail give the families one way to
 * build a row and to write figures.
 */
#include "kit/profiles/Checks.h"

#include "ChecksInternal.h"
#include "kit/profiles/PlatformZones.h"
#include "kit/profiles/SignalChecks.h"
#include "kit/base/Text.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace trellmoor::Checker {

namespace detail {

// The verdict alone decides whether `fix` is kept, so a caller may hand over advice before it
// knows the outcome.
CheckResult row(std::string id, std::string title, Verdict verdict, std::string measured,
                std::string expected, std::optional<std::string> fix) {
    CheckResult result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.verdict = verdict;
    result.measured = std::move(measured);
    result.expected = std::move(expected);
    // Passing and info rows never carry advice.
    if (verdict == Verdict::warn || verdict == Verdict::fail)
        result.fix = std::move(fix);
    return result;
}

// Rounds to the nearest frame instead of cutting down, so 2.0 s at 29.97 fps (59.94) is frame 60
// and not 59.
std::int64_t frameAt(double seconds, double fps) {
    return Text::toInt64Or(Text::roundHalfAway(seconds * fps), 0);
}

std::string integer(std::int64_t value) {
    return Text::format("%lld", static_cast<long long>(value));
}

std::string truncated(double value) {
    return integer(Text::toInt64Or(std::trunc(value), 0));
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    return Text::join(parts, separator);
}

std::string upper(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

std::string lower(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

std::string fileNameWithoutExtension(const MediaInfo& media) {
    return media.url.filename().stem().string();
}

std::string withNotes(const std::string& figure, const std::vector<std::string>& notes) {
    return notes.empty() ? figure : figure + " (" + join(notes, "; ") + ")";
}

// An absent frame count compares unequal to 1, so a file whose frames were not counted is not
// taken for a still.
bool singlePicture(const VideoStreamInfo& video) {
    return video.frameCount == 1;
}

} // namespace detail

// Within 0.05 of a whole number the decimal would print as .0, so it is dropped: 0.9004 gives
// 90.04 and reads "90%", while 0.925 reads "92.5%".
std::string pct(double fraction) {
    const double value = fraction * 100;
    const double whole = Text::roundHalfAway(value);
    if (std::fabs(value - whole) < 0.05)
        return detail::truncated(whole) + "%";
    return Text::format("%.1f%%", value);
}

bool applies(const Profile& profile, const MediaInfo& media) {
    if (!profile.content)
        return true;
    const ContentRule& content = *profile.content;
    if (!content.textClearOfZones || content.textClearOfZones->empty())
        return true;
    // A rule of another kind can judge a file of whatever shape, so the frame shape matters only
    // to a profile that passes this test and the next.
    if (profile.container || profile.video || profile.frameRate || profile.audio || profile.loudness ||
        profile.duration || profile.file || profile.recommendedBitrate)
        return true;
    // A flag that is present counts even when false: the profile then asks about the file as a whole.
    if (content.slate || content.letterboxForbidden || content.headTailBlackForbidden ||
        content.textSafeFraction || content.textRejectFraction)
        return true;
    if (!media.video)
        return false;
    // One listed zone drawn for this aspect family is enough. Ids that match no zone in the
    // catalogue count for nothing, so a list made of those alone ends in false.
    const AspectFamily family = classifyAspect(media.video->width, media.video->height, aspectTolerance);
    const auto& ids = *content.textClearOfZones;
    for (const PlatformZone& zone : PlatformZoneCatalog::all())
        if (zone.aspect == family && std::find(ids.begin(), ids.end(), zone.id) != ids.end())
            return true;
    return false;
}

// The order of the calls is the order of the rows in the report.
ProfileReport evaluate(const Profile& profile, const MediaInfo& media) {
    Rows rows;
    checkContainer(profile, media, rows);
    checkVideoCodec(profile, media, rows);
    checkResolution(profile, media, rows);
    checkPixels(profile, media, rows);
    checkChroma(profile, media, rows);
    checkFrameRate(profile, media, rows);
    checkCadence(profile, media, rows);
    // Unlike the families around it, this one returns its row, or nothing, instead of appending
    // it.
    if (profile.video && profile.video->levels)
        if (auto levels = SignalChecks::levelsRow(media, profile.video->levels, true))
            rows.push_back(std::move(*levels));
    checkBitrate(profile, media, rows);
    checkRecommendedBitrate(profile, media, rows);
    checkAudio(profile, media, rows);
    checkAudioCoverage(profile, media, rows);
    checkLoudness(profile, media, rows);
    checkDuration(profile, media, rows);
    checkContent(profile, media, rows);
    checkTextPlacement(profile, media, rows);
    checkFile(profile, media, rows);

    ProfileReport report;
    report.profileID = profile.id;
    report.profileName = profile.name;
    report.profileShortName = profile.shortName.value_or(profile.name);
    report.inferred = profile.inferred.value_or(false);
    report.sourceURL = profile.sourceURL;
    report.verifiedDate = profile.verifiedDate;
    if (profile.isAdvisory())
        report.advisory = true;
    report.checks = std::move(rows);
    return report;
}

} // namespace trellmoor::Checker
