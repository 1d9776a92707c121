/*
 * Builds check results and profile reports in memory and checks how they are summed up and how
 * they are stored as JSON. The helpers check() and profile() fill the descriptive fields with
 * fixed text, so a test varies only titles, verdicts and the advisory flag. The roll-up tests go
 * from rows to a verdict, a displayed verdict and a status line. The JSON tests write values, read
 * them back and pin down which fields are left out when they hold nothing.
 */
#include "kit/Report.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

// The values are given by position, so they depend on the member order of CheckResult. The id is
// the title in lower case: "Fast start" becomes "fast start".
CheckResult check(std::string title, Verdict verdict) {
    return CheckResult{Text::toLower(title), title, verdict, "measured", "expected", std::nullopt};
}

// Leaving out the advisory argument keeps the field absent, which is stored differently from false
// though it is judged the same way.
ProfileReport profile(std::string shortName, std::vector<CheckResult> checks,
                      std::optional<bool> advisory = std::nullopt) {
    ProfileReport report;
    report.profileID = Text::toLower(shortName);
    report.profileName = shortName + " delivery";
    report.profileShortName = shortName;
    report.sourceURL = "https://example.com/" + report.profileID;
    report.verifiedDate = "2026-01-02";
    report.advisory = advisory;
    report.checks = std::move(checks);
    return report;
}

} // namespace

TEST(ProfileReport, VerdictAndStatusSummaryFollowTheWorstRows) {
    const auto pass = Verdict::pass, warn = Verdict::warn, fail = Verdict::fail, info = Verdict::info;
    struct Case {
        std::vector<CheckResult> checks;
        std::optional<bool> advisory;
        std::optional<std::string> passedSummary;
        Verdict verdict;
        // Differs from the verdict only where an advisory profile fails: the verdict stays fail
        // and is shown as warn.
        Verdict display;
        std::string status;
    };
    // With nothing to warn about, the status is the profile's own passed text if it has one, then
    // "Meets recommendations" for an advisory profile, then "Passed". A single warning is named by
    // its title and two are counted, "2 to review". Once a check fails, the failed titles are
    // joined in row order and the warnings are not mentioned. Info rows change nothing, so a
    // report made only of them passes.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, pass, pass, "Passed"},
        {{check("Codec", info), check("Size", info)}, false, std::nullopt, pass, pass, "Passed"},
        {{check("Codec", pass)}, true, std::nullopt, pass, pass, "Meets recommendations"},
        {{check("Codec", info)}, true, "All good", pass, pass, "All good"},
        {{check("Codec", pass)}, std::nullopt, "All good", pass, pass, "All good"},
        {{check("Codec", pass), check("Loudness", warn)}, std::nullopt, "All good", warn, warn, "Loudness"},
        {{check("Loudness", warn), check("Codec", info), check("Peak", warn)},
         std::nullopt,
         std::nullopt,
         warn,
         warn,
         "2 to review"},
        {{check("Loudness", warn), check("Codec", fail), check("Peak", warn), check("Size", fail)},
         std::nullopt,
         std::nullopt,
         fail,
         fail,
         "Codec, Size"},
        {{check("Codec", fail)}, true, "All good", fail, warn, "Codec"},
        {{check("Codec", fail)}, false, std::nullopt, fail, fail, "Codec"},
    };
    for (const auto &c : cases) {
        auto report = profile("P", c.checks, c.advisory);
        report.passedSummary = c.passedSummary;
        SCOPED_TRACE(c.status);
        EXPECT_EQ(report.verdict(), c.verdict);
        EXPECT_EQ(report.displayVerdict(), c.display);
        EXPECT_EQ(report.statusSummary(), c.status);
    }

    // Both lists keep the order of the rows: A and C failed, B and D warned.
    auto mixed = profile("P", {check("A", fail), check("B", warn), check("C", fail), check("D", warn)});
    ASSERT_EQ(mixed.failedChecks().size(), 2u);
    EXPECT_EQ(mixed.failedChecks()[1].title, "C");
    ASSERT_EQ(mixed.warnedChecks().size(), 2u);
    EXPECT_EQ(mixed.warnedChecks()[0].title, "B");

    // The static form softens a fail alone; the other verdicts come back unchanged even for an
    // advisory profile.
    for (auto v : {pass, warn, fail, info}) {
        EXPECT_EQ(ProfileReport::displayVerdict(v, false), v);
        EXPECT_EQ(ProfileReport::displayVerdict(v, true), v == fail ? warn : v);
    }
}

TEST(ReportJson, VerdictRawTextsAndRanks) {
    const std::pair<Verdict, const char *> table[] = {
        {Verdict::pass, "pass"}, {Verdict::warn, "warn"}, {Verdict::fail, "fail"}, {Verdict::info, "info"}};
    for (const auto &[verdict, text] : table) {
        EXPECT_EQ(toString(verdict), text);
        EXPECT_EQ(fromString<Verdict>(text), verdict);
    }
    // Matching is exact and case matters. An unknown word gives an empty result, not a default
    // verdict.
    EXPECT_FALSE(fromString<Verdict>("skip"));
    EXPECT_FALSE(fromString<Verdict>("Pass"));
    // Info ranks below pass, so when the worst row is sought an info row cannot outweigh a passed
    // one.
    EXPECT_LT(severityRank(Verdict::info), severityRank(Verdict::pass));
    EXPECT_LT(severityRank(Verdict::pass), severityRank(Verdict::warn));
    EXPECT_LT(severityRank(Verdict::warn), severityRank(Verdict::fail));
}

TEST(ReportJson, CheckAndProfileRoundTripLeavingOutAbsentFields) {
    auto plain = check("Fast start", Verdict::warn);
    // The exact text shows two things: the keys are in alphabetical order, and an absent fix
    // leaves no key at all, not even a null.
    EXPECT_EQ(
        JsonIO::write(plain).dump(),
        R"({"expected":"expected","id":"fast start","measured":"measured","title":"Fast start","verdict":"warn"})");

    auto report = profile("YT", {plain, check("Codec", Verdict::fail)}, true);
    report.checks[1].fix = "Re-encode";
    report.inferred = true;
    report.tag = "measured";
    report.passedSummary = "Fine";
    auto back = JsonIO::read<ProfileReport>(JsonIO::write(report));
    // Comparing JSON with JSON would not notice a field that the writer leaves out, as it would be
    // missing on both sides. The two values below are therefore also checked on the object itself.
    EXPECT_EQ(JsonIO::write(back), JsonIO::write(report));
    EXPECT_EQ(back.checks[1].fix, "Re-encode");
    EXPECT_EQ(back.advisory, true);

    auto bare = JsonIO::write(profile("YT", {}));
    for (const char *key : {"advisory", "tag", "passedSummary"})
        EXPECT_FALSE(bare.contains(key)) << key;
    // An empty list of checks is still written, as [], unlike the optional fields above.
    EXPECT_EQ(bare["checks"], Json::array());
}

TEST(ReportJson, AdvisoryAbsentFalseAndNullRollUpAlike) {
    // The same JSON object is changed step by step, so the reading without the key has to come
    // first.
    auto json = JsonIO::write(profile("YT", {check("Codec", Verdict::fail)}));
    auto absent = JsonIO::read<ProfileReport>(json);
    json["advisory"] = false;
    auto no = JsonIO::read<ProfileReport>(json);
    json["advisory"] = nullptr;
    auto null = JsonIO::read<ProfileReport>(json);
    EXPECT_FALSE(absent.advisory);
    EXPECT_EQ(no.advisory, false);
    EXPECT_FALSE(null.advisory);
    // False is kept as a value, while null is read as absent. All three must still count as not
    // advisory, so the failed check stays a fail.
    for (const auto &r : {absent, no, null}) {
        EXPECT_FALSE(r.isAdvisory());
        EXPECT_EQ(r.displayVerdict(), Verdict::fail);
        EXPECT_EQ(r.statusSummary(), "Codec");
    }
}

TEST(Measurements, EmptinessCountsOnlyTheHeadlineValues) {
    EXPECT_TRUE(Measurements{}.isEmpty());
    // Every field set here is a side fact, and even all of them together leave the measurements
    // empty.
    Measurements sideFacts;
    sideFacts.phaseMin = -0.5;
    sideFacts.phaseInverted = true;
    sideFacts.levelsYMinPercent = -2;
    sideFacts.levelsRejectSeconds = 1;
    sideFacts.levelsStrictSeconds = 1;
    sideFacts.levelsGated = true;
    EXPECT_TRUE(sideFacts.isEmpty());
    Measurements m;
    // The highest luma level counts as a headline value, while the lowest, set above, does not.
    m.levelsYMaxPercent = 101;
    EXPECT_FALSE(m.isEmpty());
    // Zero is a measured value: what counts is whether the field is set, not what it holds.
    for (auto field : {&Measurements::integratedLKFS, &Measurements::truePeakDb,
                       &Measurements::loudnessRangeLU, &Measurements::phaseMean}) {
        Measurements one;
        one.*field = 0;
        EXPECT_FALSE(one.isEmpty());
    }
    EXPECT_FALSE((Measurements{-23, std::nullopt, std::nullopt}.isEmpty()));
}

TEST(ReportJson, MeasurementsWriteOnlyWhatIsKnown) {
    EXPECT_EQ(JsonIO::write(Measurements{}).dump(), "{}");
    Measurements m{-23.5, -1.0, 6.0};
    // False is a known answer and is written, whereas the NaN below is left out although its field
    // is set.
    m.phaseInverted = false;
    m.levelsGated = true;
    m.levelsYMaxPercent = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(JsonIO::write(m).dump(), R"({"integratedLKFS":-23.5,"levelsGated":true,"loudnessRangeLU":6.0,)"
                                       R"("phaseInverted":false,"truePeakDb":-1.0})");
    // A null reads as absent, an unknown key is ignored, and a whole number is accepted where a
    // fraction is usual.
    auto back = JsonIO::read<Measurements>(parseJson(R"({"integratedLKFS":-23,"phaseMin":null,"x":1})"));
    EXPECT_EQ(back.integratedLKFS, -23.0);
    EXPECT_FALSE(back.phaseMin);
}
