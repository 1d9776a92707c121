/*
 * Rolls graded check rows up into one verdict and one status text per report, and converts rows,
 * reports and measurements to and from JSON. The roll-up is worked out from the stored checks at
 * every call and nothing is cached, so editing the checks changes the answer at once. The verdict
 * of a report is not written to JSON; a report read back derives it again from its rows. Writers
 * and readers come in pairs that must agree on key names.
 */
#include "kit/Report.h"

#include "kit/Text.h"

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
    // Reached only by a value outside the four enumerators. The switch has no default, so a
    // compiler that warns about unhandled cases can point at a newly added verdict.
    return "info";
}

// Accepts exactly the four spellings toString writes, case included: "Pass" gives no value instead
// of falling back to info.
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

// The ranks are spelled out because the enum is declared pass, warn, fail, info; comparing its raw
// values would put info above fail.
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

void to_json(Json &json, const CheckResult &value) {
    jsonPut(json, "id", value.id);
    jsonPut(json, "title", value.title);
    jsonPut(json, "verdict", value.verdict);
    jsonPut(json, "measured", value.measured);
    jsonPut(json, "expected", value.expected);
    jsonPut(json, "fix", value.fix);
}

void from_json(const Json &json, CheckResult &value) {
    value.id = jsonRequired<std::string>(json, "id");
    value.title = jsonRequired<std::string>(json, "title");
    value.verdict = jsonRequired<Verdict>(json, "verdict");
    value.measured = jsonRequired<std::string>(json, "measured");
    value.expected = jsonRequired<std::string>(json, "expected");
    // A row may come without a fix, while the five keys above are required.
    value.fix = jsonOptional<std::string>(json, "fix");
}

// MARK: ProfileReport

namespace {

// Returns copies in the order of the checks, which is also the order of the titles in
// statusSummary.
std::vector<CheckResult> checksWith(const std::vector<CheckResult> &checks, Verdict verdict) {
    std::vector<CheckResult> out;
    for (const auto &check : checks)
        if (check.verdict == verdict)
            out.push_back(check);
    return out;
}

// Stops at the first match and copies no rows, which is all verdict() needs.
bool anyCheckWith(const std::vector<CheckResult> &checks, Verdict verdict) {
    for (const auto &check : checks)
        if (check.verdict == verdict)
            return true;
    return false;
}

} // namespace

// Asks for the most severe grade first, so pass, warn, fail, warn gives fail. A report with no
// checks, or with info rows alone, gives pass and never info.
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

// Changes one combination only: advisory with fail becomes warn. A gate report keeps its fail, and
// pass, warn and info come back as given.
Verdict ProfileReport::displayVerdict(Verdict verdict, bool advisory) {
    return advisory && verdict == Verdict::fail ? Verdict::warn : verdict;
}

// Failures hide warnings: with any failed row the text lists the failed titles alone, such as "A,
// B". This goes by the rows, not displayVerdict, so an advisory report shown as warn still lists
// its failed titles.
std::string ProfileReport::statusSummary() const {
    auto failed = failedChecks();
    if (!failed.empty()) {
        std::vector<std::string> titles;
        for (const auto &check : failed)
            titles.push_back(check.title);
        return Text::join(titles, ", ");
    }
    auto warned = warnedChecks();
    if (warned.empty()) {
        // A report's own summary goes ahead of the stock wording, but only when nothing failed or
        // warned.
        if (passedSummary)
            return *passedSummary;
        return isAdvisory() ? "Meets recommendations" : "Passed";
    }
    // A single warning is named by its title; from two on only the count is shown, so three give
    // "3 to review".
    if (warned.size() == 1)
        return warned.front().title;
    return Text::format("%zu to review", warned.size());
}

void to_json(Json &json, const ProfileReport &value) {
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

void from_json(const Json &json, ProfileReport &value) {
    value.profileID = jsonRequired<std::string>(json, "profileID");
    value.profileName = jsonRequired<std::string>(json, "profileName");
    value.profileShortName = jsonRequired<std::string>(json, "profileShortName");
    value.inferred = jsonRequired<bool>(json, "inferred");
    value.sourceURL = jsonRequired<std::string>(json, "sourceURL");
    value.verifiedDate = jsonRequired<std::string>(json, "verifiedDate");
    // Kept optional rather than collapsed to false, so an absent key and a stored false stay
    // distinct even though isAdvisory treats them alike.
    value.advisory = jsonOptional<bool>(json, "advisory");
    value.checks = jsonRequired<std::vector<CheckResult>>(json, "checks");
    value.tag = jsonOptional<std::string>(json, "tag");
    value.passedSummary = jsonOptional<std::string>(json, "passedSummary");
}

// MARK: Measurements

bool Measurements::isEmpty() const {
    // Tests whether a value is present, not what it is: a measured mean phase of 0.0 makes the
    // measurements non-empty.
    return !integratedLKFS && !truePeakDb && !loudnessRangeLU && !phaseMean && !levelsYMaxPercent;
}

void to_json(Json &json, const Measurements &value) {
    // Drops whatever json held before and makes the result an object even if no field adds a key.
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

void from_json(const Json &json, Measurements &value) {
    // No key is required here, so a file with just some of the readings still loads.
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

} // namespace trellmoor
