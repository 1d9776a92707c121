/*
 * Verdicts build up in layers here: checks decide a profile report's verdict, and profile reports
 * decide the file's verdict, headline and subhead. These results are worked out from the stored
 * lists on each call, so they follow any change to the checks. An advisory profile's fail stays a
 * fail in its raw verdict and is softened to a warning only for display, which lets the file-level
 * filters still find it. The JSON functions store the checks but not the derived verdicts, and use
 * the same keys in both directions.
 */
#include "kit/profiles/Report.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <limits>

namespace trellmoor {

// MARK: Verdict

std::string toString(Verdict verdict) {
    switch (verdict) {
    case Verdict::pass:
        return "pass";
    case Verdict::warn:
        return "warn";
    case Verdict::fail:
        return "fail";
    case Verdict::info:
        return "info";
    }
    // Fallback for a value that matches none of the cases.
    return "info";
}

// The match is exact and case-sensitive, so "Pass" gives no value.
template <> std::optional<Verdict> fromString<Verdict>(std::string_view text) {
    if (text == "pass")
        return Verdict::pass;
    if (text == "warn")
        return Verdict::warn;
    if (text == "fail")
        return Verdict::fail;
    if (text == "info")
        return Verdict::info;
    return std::nullopt;
}

// Ranks verdicts so that FileReport::verdict can keep the worst one. The explicit numbers make the
// ranking independent of the order in which the enumerators are declared; info ranks below pass,
// so it can never displace one.
int severityRank(Verdict verdict) {
    switch (verdict) {
    case Verdict::info:
        return 0;
    case Verdict::pass:
        return 1;
    case Verdict::warn:
        return 2;
    case Verdict::fail:
        return 3;
    }
    return 0;
}

// MARK: CheckResult

void to_json(Json& json, const CheckResult& value) {
    jsonPut(json, "id", value.id);
    jsonPut(json, "title", value.title);
    jsonPut(json, "verdict", value.verdict);
    jsonPut(json, "measured", value.measured);
    jsonPut(json, "expected", value.expected);
    jsonPut(json, "fix", value.fix);
}

// The keys must stay equal to those in to_json, or saved reports stop reading back.
void from_json(const Json& json, CheckResult& value) {
    value.id = jsonRequired<std::string>(json, "id");
    value.title = jsonRequired<std::string>(json, "title");
    value.verdict = jsonRequired<Verdict>(json, "verdict");
    value.measured = jsonRequired<std::string>(json, "measured");
    value.expected = jsonRequired<std::string>(json, "expected");
    value.fix = jsonOptional<std::string>(json, "fix");
}

// MARK: ProfileReport

namespace {

std::vector<CheckResult> checksWith(const std::vector<CheckResult>& checks, Verdict verdict) {
    std::vector<CheckResult> out;
    for (const auto& check : checks)
        if (check.verdict == verdict)
            out.push_back(check);
    return out;
}

bool anyCheckWith(const std::vector<CheckResult>& checks, Verdict verdict) {
    for (const auto& check : checks)
        if (check.verdict == verdict)
            return true;
    return false;
}

} // namespace

// Finds the ffmpeg commands inside a fix text and returns two ranges for each, as byte offset and
// length: the program name, then its arguments. For "Trim (in ffmpeg: -t 30)" the marker is found
// at 6, the name starts at 9 and the arguments at 17, and the closing parenthesis is at 22, so the
// ranges are {9, 6} and {17, 5}. The ranges come out in ascending order and don't overlap.
std::vector<TextRange> quotedCommands(const std::string& fix) {
    std::vector<TextRange> ranges;
    constexpr std::string_view program = "ffmpeg";
    for (std::size_t from = 0;;) {
        std::size_t found = std::string::npos;
        // Takes the nearer of the two spellings. npos is the largest size_t, so a marker that
        // isn't found loses to one that is.
        for (const char* marker : {"in ffmpeg: ", "In ffmpeg: "})
            found = std::min(found, fix.find(marker, from));
        if (found == std::string::npos)
            break;
        // Both markers have the same length, so one set of offsets serves both: 3 skips "in " or
        // "In ", and the 2 below skips the colon and space. As the whole marker matched, `start`
        // is at most fix.size().
        const std::size_t name = found + 3;
        const std::size_t start = name + program.size() + 2;
        // "(in ffmpeg: …)" ends at its closing parenthesis; "In ffmpeg: … ." at the end of its sentence.
        const bool parenthesised = found > 0 && fix[found - 1] == '(';
        bool quoted = false;
        std::size_t end = start;
        for (; end < fix.size(); ++end) {
            const char c = fix[end];
            // Inside double quotes neither a parenthesis nor a full stop ends the command. Outside
            // them, a full stop counts only before a space or at the end of the text, so "In
            // ffmpeg: -t 1.5. Then" ends after "1.5". An unclosed quote runs the command to the
            // end of the text.
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && parenthesised && c == ')')
                break;
            else if (!quoted && !parenthesised && c == '.' && (end + 1 == fix.size() || fix[end + 1] == ' '))
                break;
        }
        // With nothing after the marker, the program name isn't reported either.
        if (end > start) {
            ranges.push_back({name, program.size()});
            ranges.push_back({start, end - start});
        }
        // `end` is always past the marker just found, so each round moves forward and the loop
        // terminates.
        from = end;
    }
    return ranges;
}

// One fail outweighs any number of warnings. Checks with an info verdict don't count, and a report
// with no checks passes.
Verdict ProfileReport::verdict() const {
    if (anyCheckWith(checks, Verdict::fail))
        return Verdict::fail;
    if (anyCheckWith(checks, Verdict::warn))
        return Verdict::warn;
    return Verdict::pass;
}

std::vector<CheckResult> ProfileReport::failedChecks() const {
    return checksWith(checks, Verdict::fail);
}

std::vector<CheckResult> ProfileReport::warnedChecks() const {
    return checksWith(checks, Verdict::warn);
}

Verdict ProfileReport::displayVerdict() const {
    return displayVerdict(verdict(), isAdvisory());
}

// Only a fail is softened; an advisory's warn or pass is returned unchanged.
Verdict ProfileReport::displayVerdict(Verdict verdict, bool advisory) {
    return advisory && verdict == Verdict::fail ? Verdict::warn : verdict;
}

// Fails hide warnings: with two failed and three warned checks, the text is just the two failed
// titles. `passedSummary` is used only when there are neither fails nor warnings. A single warning
// is named by its title, while three give "3 to review".
std::string ProfileReport::statusSummary() const {
    auto failed = failedChecks();
    if (!failed.empty()) {
        std::vector<std::string> titles;
        for (const auto& check : failed)
            titles.push_back(check.title);
        return Text::join(titles, ", ");
    }
    auto warned = warnedChecks();
    if (warned.empty()) {
        if (passedSummary)
            return *passedSummary;
        return isAdvisory() ? "Meets recommendations" : "Passed";
    }
    if (warned.size() == 1)
        return warned.front().title;
    return Text::format("%zu to review", warned.size());
}

void to_json(Json& json, const ProfileReport& value) {
    jsonPut(json, "profileID", value.profileID);
    jsonPut(json, "profileName", value.profileName);
    jsonPut(json, "profileShortName", value.profileShortName);
    jsonPut(json, "inferred", value.inferred);
    jsonPut(json, "sourceURL", value.sourceURL);
    jsonPut(json, "verifiedDate", value.verifiedDate);
    jsonPut(json, "advisory", value.advisory);
    jsonPut(json, "checks", value.checks);
    jsonPut(json, "tag", value.tag);
    jsonPut(json, "passedSummary", value.passedSummary);
}

void from_json(const Json& json, ProfileReport& value) {
    value.profileID = jsonRequired<std::string>(json, "profileID");
    value.profileName = jsonRequired<std::string>(json, "profileName");
    value.profileShortName = jsonRequired<std::string>(json, "profileShortName");
    value.inferred = jsonRequired<bool>(json, "inferred");
    value.sourceURL = jsonRequired<std::string>(json, "sourceURL");
    value.verifiedDate = jsonRequired<std::string>(json, "verifiedDate");
    value.advisory = jsonOptional<bool>(json, "advisory");
    value.checks = jsonRequired<std::vector<CheckResult>>(json, "checks");
    value.tag = jsonOptional<std::string>(json, "tag");
    value.passedSummary = jsonOptional<std::string>(json, "passedSummary");
}

// MARK: Measurements

bool Measurements::isEmpty() const {
    // Looks at five fields only. `phaseMean` stands for the phase values and `levelsYMaxPercent`
    // for the levels values, so a measurement that holds just `phaseMin` or `levelsGated` counts
    // as empty.
    return !integratedLKFS && !truePeakDb && !loudnessRangeLU && !phaseMean && !levelsYMaxPercent;
}

void to_json(Json& json, const Measurements& value) {
    // Every field is read back as optional, so the object is created up front: a measurement with
    // nothing set is still written as an object.
    json = Json::object();
    jsonPut(json, "integratedLKFS", value.integratedLKFS);
    jsonPut(json, "truePeakDb", value.truePeakDb);
    jsonPut(json, "loudnessRangeLU", value.loudnessRangeLU);
    jsonPut(json, "phaseMean", value.phaseMean);
    jsonPut(json, "phaseMin", value.phaseMin);
    jsonPut(json, "phaseInverted", value.phaseInverted);
    jsonPut(json, "levelsYMinPercent", value.levelsYMinPercent);
    jsonPut(json, "levelsYMaxPercent", value.levelsYMaxPercent);
    jsonPut(json, "levelsRejectSeconds", value.levelsRejectSeconds);
    jsonPut(json, "levelsStrictSeconds", value.levelsStrictSeconds);
    jsonPut(json, "levelsGated", value.levelsGated);
}

void from_json(const Json& json, Measurements& value) {
    value.integratedLKFS = jsonOptional<double>(json, "integratedLKFS");
    value.truePeakDb = jsonOptional<double>(json, "truePeakDb");
    value.loudnessRangeLU = jsonOptional<double>(json, "loudnessRangeLU");
    value.phaseMean = jsonOptional<double>(json, "phaseMean");
    value.phaseMin = jsonOptional<double>(json, "phaseMin");
    value.phaseInverted = jsonOptional<bool>(json, "phaseInverted");
    value.levelsYMinPercent = jsonOptional<double>(json, "levelsYMinPercent");
    value.levelsYMaxPercent = jsonOptional<double>(json, "levelsYMaxPercent");
    value.levelsRejectSeconds = jsonOptional<double>(json, "levelsRejectSeconds");
    value.levelsStrictSeconds = jsonOptional<double>(json, "levelsStrictSeconds");
    value.levelsGated = jsonOptional<bool>(json, "levelsGated");
}

// MARK: SignalEvent

namespace {

struct KindName {
    SignalEvent::Kind kind;
    const char* text;
};

// Both conversions search this table, so the two directions can't drift apart. A kind without a
// row would be written as "levels" and could not be read back as itself.
constexpr KindName kindNames[] = {
    {SignalEvent::Kind::levels, "levels"},
    {SignalEvent::Kind::blackFrame, "blackFrame"},
    {SignalEvent::Kind::flashFrame, "flashFrame"},
    {SignalEvent::Kind::duplicateFrame, "duplicateFrame"},
    {SignalEvent::Kind::phase, "phase"},
    {SignalEvent::Kind::deadChannel, "deadChannel"},
    {SignalEvent::Kind::safeArea, "safeArea"},
    {SignalEvent::Kind::safeZone, "safeZone"},
    {SignalEvent::Kind::captionSpelling, "captionSpelling"},
    {SignalEvent::Kind::captionDoubled, "captionDoubled"},
};

// Gives ids such as "blackFrame-120". Two events of the same kind at the same frame get the same
// id until renumber is called.
std::string eventID(SignalEvent::Kind kind, std::int64_t frame) {
    return toString(kind) + Text::format("-%lld", static_cast<long long>(frame));
}

} // namespace

std::string toString(SignalEvent::Kind kind) {
    for (const auto& entry : kindNames)
        if (entry.kind == kind)
            return entry.text;
    return "levels";
}

template <> std::optional<SignalEvent::Kind> fromString<SignalEvent::Kind>(std::string_view text) {
    for (const auto& entry : kindNames)
        if (text == entry.text)
            return entry.kind;
    return std::nullopt;
}

// The id is computed from the parameters, which hide the members of the same name here, so it
// doesn't depend on the order in which the members are initialised.
SignalEvent::SignalEvent(Kind kind, std::int64_t frame, std::optional<std::int64_t> endFrame, Verdict verdict,
                         std::string text, std::optional<NormalizedRect> box)
    : id(eventID(kind, frame)), kind(kind), frame(frame), endFrame(endFrame), verdict(verdict),
      text(std::move(text)), box(box) {}

// Makes ids unique within the list by adding the position: the fourth event, a black frame at 120,
// becomes "blackFrame-120-3". The id is rebuilt from kind and frame, so repeated calls don't pile
// up suffixes. Sorting or inserting afterwards leaves ids that no longer match the positions, so
// call it once the order is final.
void SignalEvent::renumber(std::vector<SignalEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].id = eventID(events[i].kind, events[i].frame) + Text::format("-%zu", i);
}

void to_json(Json& json, const SignalEvent& value) {
    jsonPut(json, "id", value.id);
    jsonPut(json, "kind", value.kind);
    jsonPut(json, "frame", value.frame);
    jsonPut(json, "endFrame", value.endFrame);
    jsonPut(json, "verdict", value.verdict);
    jsonPut(json, "text", value.text);
    jsonPut(json, "box", value.box);
}

void from_json(const Json& json, SignalEvent& value) {
    // The stored id is kept and not recomputed, so a suffix added by renumber survives a save and
    // load.
    value.id = jsonRequired<std::string>(json, "id");
    value.kind = jsonRequired<SignalEvent::Kind>(json, "kind");
    value.frame = jsonRequired<std::int64_t>(json, "frame");
    value.endFrame = jsonOptional<std::int64_t>(json, "endFrame");
    value.verdict = jsonRequired<Verdict>(json, "verdict");
    value.text = jsonRequired<std::string>(json, "text");
    value.box = jsonOptional<NormalizedRect>(json, "box");
}

// MARK: VideoSummary

void to_json(Json& json, const VideoSummary& value) {
    jsonPut(json, "width", value.width);
    jsonPut(json, "height", value.height);
    jsonPut(json, "frameRate", value.frameRate);
    jsonPut(json, "durationSeconds", value.durationSeconds);
    jsonPut(json, "frameCount", value.frameCount);
    jsonPut(json, "activePicture", value.activePicture);
    jsonPut(json, "embeddedCaptions", value.embeddedCaptions);
    jsonPut(json, "fullRange", value.fullRange);
    jsonPut(json, "matrix", value.matrix);
}

void from_json(const Json& json, VideoSummary& value) {
    value.width = jsonRequired<std::int64_t>(json, "width");
    value.height = jsonRequired<std::int64_t>(json, "height");
    value.frameRate = jsonRequired<double>(json, "frameRate");
    value.durationSeconds = jsonRequired<double>(json, "durationSeconds");
    value.frameCount = jsonOptional<std::int64_t>(json, "frameCount");
    value.activePicture = jsonOptional<CropRect>(json, "activePicture");
    value.embeddedCaptions = jsonOptional<std::vector<EmbeddedCaptionSource>>(json, "embeddedCaptions");
    value.fullRange = jsonOptional<bool>(json, "fullRange");
    value.matrix = jsonOptional<ColorMatrix>(json, "matrix");
}

// MARK: FileReport

namespace {

// Returns copies in their original order, so a result stays valid after the file report changes or
// goes away.
template <class Keep>
std::vector<ProfileReport> select(const std::vector<ProfileReport>& reports, Keep keep) {
    std::vector<ProfileReport> out;
    for (const auto& report : reports)
        if (keep(report))
            out.push_back(report);
    return out;
}

std::string shortNames(const std::vector<ProfileReport>& reports) {
    std::vector<std::string> names;
    for (const auto& report : reports)
        names.push_back(report.profileShortName);
    return Text::join(names, ", ");
}

} // namespace

// Profiles come first, then the sections if there are any. Sections are rows for showing: they
// don't enter the file's verdict or the platform counts, and only sectionsWarn looks at their
// results.
std::vector<ProfileReport> FileReport::allRows() const {
    auto rows = profiles;
    if (sections)
        rows.insert(rows.end(), sections->begin(), sections->end());
    return rows;
}

// Together with advisoryProfiles this splits `profiles` in two, each report landing in exactly one
// list. The summary counts platforms from this list alone.
std::vector<ProfileReport> FileReport::gateProfiles() const {
    return select(profiles, [](const ProfileReport& r) { return !r.isAdvisory(); });
}

std::vector<ProfileReport> FileReport::advisoryProfiles() const {
    return select(profiles, [](const ProfileReport& r) { return r.isAdvisory(); });
}

std::vector<ProfileReport> FileReport::failingProfiles() const {
    return select(profiles,
                  [](const ProfileReport& r) { return !r.isAdvisory() && r.verdict() == Verdict::fail; });
}

std::vector<ProfileReport> FileReport::warningProfiles() const {
    return select(profiles,
                  [](const ProfileReport& r) { return !r.isAdvisory() && r.verdict() == Verdict::warn; });
}

// Tests the raw verdict, because displayVerdict would already have turned an advisory's fail into
// a warning. An advisory that only warns is in neither this list nor warningProfiles.
std::vector<ProfileReport> FileReport::advisoriesBelow() const {
    return select(profiles,
                  [](const ProfileReport& r) { return r.isAdvisory() && r.verdict() == Verdict::fail; });
}

// A platform that passed with warnings counts as passing: of five with one failing and two warned,
// four pass. Failing profiles are a subset of the gate profiles, so the unsigned subtraction can't
// wrap.
int FileReport::passingProfileCount() const {
    return static_cast<int>(gateProfiles().size() - failingProfiles().size());
}

bool FileReport::sectionsWarn() const {
    if (!sections)
        return false;
    for (const auto& section : *sections) {
        auto v = section.verdict();
        if (v == Verdict::fail || v == Verdict::warn)
            return true;
    }
    return false;
}

Verdict FileReport::verdict() const {
    // A report's verdict is never info, so starting from pass loses nothing.
    Verdict worst = Verdict::pass;
    for (const auto& report : profiles) {
        // The display verdict is used, so an advisory can pull the file down to a warning but
        // never to a fail.
        auto v = report.displayVerdict();
        if (severityRank(v) > severityRank(worst))
            worst = v;
    }
    return worst;
}

// Coarser than verdict(): once there is a gate profile, only gate fails count, and warnings and
// advisories are ignored. With passing platforms and one advisory below its recommendations, this
// gives pass where verdict() gives warn. Advisories decide only when they are all there is.
Verdict FileReport::summaryVerdict() const {
    if (!gateProfiles().empty())
        return failingProfiles().empty() ? Verdict::pass : Verdict::fail;
    if (!advisoryProfiles().empty())
        return advisoriesBelow().empty() ? Verdict::pass : Verdict::warn;
    return Verdict::pass;
}

// With five platforms and two failing, the text is "Passes 3 of 5 platforms". The order of the
// tests matters: the first three return for any report that has a gate profile, so the lines about
// recommendations are reached only when there is none.
std::string FileReport::summaryHeadline() const {
    const auto n = gateProfiles().size();
    const auto f = failingProfiles().size();
    const auto below = advisoriesBelow();
    const auto advisory = advisoryProfiles();
    if (n >= 1 && f >= 1)
        return Text::format("Passes %zu of %zu platforms", n - f, n);
    if (n == 1)
        return "Passes";
    if (n >= 2)
        return Text::format("Passes all %zu platforms", n);
    // Advisories that fell short are tested before those that were met, so one below out of three
    // is named and the other two go unmentioned.
    if (below.size() == 1)
        return "Below " + below.front().profileShortName + " recommendations";
    if (below.size() >= 2)
        return "Below recommendations";
    if (advisory.size() == 1)
        return "Meets " + advisory.front().profileShortName + " recommendations";
    if (advisory.size() >= 2)
        return "Meets all recommendations";
    return "No platforms selected";
}

std::optional<std::string> FileReport::advisoryNote() const {
    const auto below = advisoriesBelow();
    // Without gate profiles the headline already reports the advisories, so a note would say the
    // same thing twice.
    if (gateProfiles().empty() || below.empty())
        return std::nullopt;
    if (below.size() == 1)
        return "Below " + below.front().profileShortName + " recommendations";
    return "Below recommendations: " + shortNames(below);
}

// `maxNamed` limits platform names when a gate profile fails, and check titles when there are only
// advisories. A negative value is treated as zero.
std::string FileReport::summarySubhead(int maxNamed) const {
    const std::size_t limit = maxNamed > 0 ? static_cast<std::size_t>(maxNamed) : 0;
    const auto n = gateProfiles().size();
    const auto failing = failingProfiles();
    const auto w = warningProfiles().size();
    if (n >= 1 && !failing.empty()) {
        // The names are given in full or not at all: three failing out of five with a limit of two
        // gives "Fails 3 of 5 platforms".
        if (limit >= failing.size())
            return "Fails " + shortNames(failing);
        return Text::format("Fails %zu of %zu platforms", failing.size(), n);
    }
    if (n >= 1 && w >= 1)
        return Text::format("%zu platform%s passed with something worth a look", w, w == 1 ? "" : "s");
    // An empty text here means that the platforms passed and there is nothing to add; the sections
    // get a mention only after fails and warnings are ruled out.
    if (n >= 1)
        return sectionsWarn() ? "Picture and sound worth a look" : "";

    std::vector<std::string> titles;
    for (const auto& report : advisoriesBelow()) {
        for (const auto& check : report.failedChecks()) {
            // Several advisories can fail the same check, so each title is kept once, in the order
            // first met. The cut to the limit comes after this, so it counts distinct titles.
            // Titles beyond it are dropped without a sign.
            if (std::find(titles.begin(), titles.end(), check.title) == titles.end())
                titles.push_back(check.title);
        }
    }
    if (titles.size() > limit)
        titles.resize(limit);
    return Text::join(titles, ", ");
}

std::string FileReport::summarySubhead() const {
    // The largest int acts as no limit, so every failing platform or check title is named.
    return summarySubhead(std::numeric_limits<int>::max());
}

void to_json(Json& json, const FileReport& value) {
    jsonPut(json, "fileName", value.fileName);
    jsonPut(json, "filePath", value.filePath);
    jsonPut(json, "summaryLine", value.summaryLine);
    jsonPut(json, "measurements", value.measurements);
    jsonPut(json, "video", value.video);
    jsonPut(json, "profiles", value.profiles);
    jsonPut(json, "sections", value.sections);
    jsonPut(json, "events", value.events);
}

void from_json(const Json& json, FileReport& value) {
    value.fileName = jsonRequired<std::string>(json, "fileName");
    value.filePath = jsonRequired<std::string>(json, "filePath");
    value.summaryLine = jsonRequired<std::string>(json, "summaryLine");
    value.measurements = jsonOptional<Measurements>(json, "measurements");
    value.video = jsonOptional<VideoSummary>(json, "video");
    value.profiles = jsonRequired<std::vector<ProfileReport>>(json, "profiles");
    value.sections = jsonOptional<std::vector<ProfileReport>>(json, "sections");
    value.events = jsonOptional<std::vector<SignalEvent>>(json, "events");
}

} // namespace trellmoor
