#pragma once

// The scored result of one file: check rows, the checks of one profile or advisory section, the headline
// measurements, the picture facts, the timeline events and the whole file report, with the verdict
// roll-ups and status texts every view and export shows.

#include "kit/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// The grade of one check row. Info states a fact without grading it and ranks below pass.
enum class Verdict { pass, warn, fail, info };

std::string toString(Verdict verdict);
template <> std::optional<Verdict> fromString<Verdict>(std::string_view text);

// Rank used wherever the most severe of several verdicts is taken: info 0, pass 1, warn 2, fail 3.
int severityRank(Verdict verdict);

// One check row.
struct CheckResult {
    std::string id; // lower case with hyphens ("fast-start"); the row's identity
    std::string title;
    Verdict verdict = Verdict::pass;
    std::string measured;
    std::string expected;
    std::optional<std::string> fix;
};

void to_json(Json &json, const CheckResult &value);
void from_json(const Json &json, CheckResult &value);

// The checks of one platform profile, or of one advisory section ("signal", "captions").
struct ProfileReport {
    std::string profileID;
    std::string profileName;
    std::string profileShortName;
    bool inferred = false;
    std::string sourceURL;
    std::string verifiedDate;
    // Only true marks an advisory report; absent and false both mean a gate report.
    std::optional<bool> advisory;
    std::vector<CheckResult> checks;
    std::optional<std::string> tag;
    std::optional<std::string> passedSummary;

    const std::string &id() const { return profileID; }
    bool isAdvisory() const { return advisory.value_or(false); }

    // Fail if any check fails, else warn if any warns, else pass; info rows count for nothing.
    Verdict verdict() const;
    std::vector<CheckResult> failedChecks() const;
    std::vector<CheckResult> warnedChecks() const;
    // The verdict with fail shown as warn for an advisory report.
    Verdict displayVerdict() const;
    static Verdict displayVerdict(Verdict verdict, bool advisory);
    std::string statusSummary() const;
};

void to_json(Json &json, const ProfileReport &value);
void from_json(const Json &json, ProfileReport &value);

// The headline values of one file; every field optional.
struct Measurements {
    std::optional<double> integratedLKFS;
    std::optional<double> truePeakDb;
    std::optional<double> loudnessRangeLU;
    std::optional<double> phaseMean;
    std::optional<double> phaseMin;
    std::optional<bool> phaseInverted;
    std::optional<double> levelsYMinPercent;
    std::optional<double> levelsYMaxPercent;
    std::optional<double> levelsRejectSeconds;
    std::optional<double> levelsStrictSeconds;
    std::optional<bool> levelsGated;

    // True when none of the loudness values, the mean phase and the highest luma is known; the other
    // fields never make a report worth showing on their own.
    bool isEmpty() const;
};

void to_json(Json &json, const Measurements &value);
void from_json(const Json &json, Measurements &value);

} // namespace trellmoor
