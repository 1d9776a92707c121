/*
 * Pins the exact text that TextRenderer::render makes from a FileReport, mostly by comparing whole
 * strings, so spacing, blank lines and line ends count as much as the words. Small builders make
 * the input: checks go into a profile report, and profile reports go into the profiles or sections
 * of a header-only file report. The second argument of render turns terminal escape codes on, and
 * the expectations for the plain form contain none. A change to a column width, a glyph or a
 * verdict word therefore has to be made in the expected strings here too.
 */
#include "kit/export/TextRenderer.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

// Rows share one id, so no expected text can depend on it. The defaults give a check with nothing
// expected and no fix, which renders as a single line.
CheckResult row(std::string title, Verdict verdict, std::string measured, std::string expected = "",
                std::optional<std::string> fix = std::nullopt) {
    CheckResult check;
    check.id = "x";
    check.title = std::move(title);
    check.verdict = verdict;
    check.measured = std::move(measured);
    check.expected = std::move(expected);
    check.fix = std::move(fix);
    return check;
}

// advisory has three states. Unset and false both lead to the PASS and FAIL family of words, while
// true selects the softer wording, so a caller that leaves it out gets a binding profile.
ProfileReport profileReport(std::string id, std::string name, std::vector<CheckResult> checks,
                            std::optional<bool> advisory = std::nullopt, bool inferred = false) {
    ProfileReport report;
    report.profileID = std::move(id);
    report.profileName = std::move(name);
    report.inferred = inferred;
    report.advisory = advisory;
    report.checks = std::move(checks);
    return report;
}

// The summary is ready-made text that must appear unchanged after the name and four spaces.
// Measurements, profiles and sections stay unset, so each test adds just the part it is about.
FileReport file() {
    FileReport report;
    report.fileName = "spot.mp4";
    report.summaryLine = "1.2 MB \u00b7 0:30 \u00b7 1920\u00d71080 \u00b7 h264";
    return report;
}

} // namespace

TEST(TextRenderer, HeaderAloneEndsWithOneLineBreak) {
    EXPECT_EQ(TextRenderer::render(file(), false),
              "spot.mp4    1.2 MB \u00b7 0:30 \u00b7 1920\u00d71080 \u00b7 h264\n");
}

TEST(TextRenderer, MeasurementLineShowsOnlyPresentValues) {
    struct Case {
        Measurements m;
        std::string line; // empty: no measurement line
    };
    Measurements peakOnly;
    peakOnly.truePeakDb = -1.04;
    Measurements positivePhase;
    positivePhase.phaseMean = 0.5;
    positivePhase.levelsYMinPercent = 0.4; // luma needs both ends
    Measurements all;
    // Traces the rounding: -14.04 becomes -14.0, and 3.25, which binary holds exactly, is a tie
    // that goes to the even digit and reads 3.2, not 3.3. The phase -0.2 is padded to -0.20, and
    // 100.6 becomes 101, so luma is not capped at 100.
    all.integratedLKFS = -14.04;
    all.truePeakDb = -1.5;
    all.loudnessRangeLU = 3.25;
    all.phaseMean = -0.2;
    all.levelsYMinPercent = 0.4;
    all.levelsYMaxPercent = 100.6;
    Measurements none;
    // A value is present here, but not one the line prints. The whole line must vanish, since
    // testing merely whether something was measured would leave an empty one.
    none.phaseMin = 0.1;
    Measurements underBlack; // a minimum a hair under black reads 0, never -0
    underBlack.levelsYMinPercent = -0.46;
    underBlack.levelsYMaxPercent = 90.2;
    const Case cases[] = {
        {underBlack, "  luma 0\u201390%"},
        {peakOnly, "  true peak -1.0 dBTP"},
        {positivePhase, "  correlation +0.50"},
        {all,
         "  loudness -14.0 LKFS \u00b7 true peak -1.5 dBTP \u00b7 LRA 3.2 LU \u00b7 correlation -0.20 \u00b7 "
         "luma 0\u2013101%"},
        {none, ""},
    };
    for (const auto& c : cases) {
        FileReport report = file();
        report.measurements = c.m;
        std::string text = TextRenderer::render(report, false);
        std::string header = "spot.mp4    " + report.summaryLine + "\n";
        // The line break belongs to the measurement line. Without measurements the text must stop
        // right after the header's own break, with no blank line following.
        std::string expected = header + (c.line.empty() ? "" : c.line + "\n");
        EXPECT_EQ(text, expected) << c.line;
    }
}

TEST(TextRenderer, ProfilesAndSectionsWithVerdictWordsGlyphsAndFixLines) {
    FileReport report = file();
    // The title column is 22 characters wide plus a space, so the first title is cut to
    // "Integrated loudness me" and the measured values stay aligned. The expected line appears for
    // fail and warn but not for pass or info, even though the Codec and Note rows carry a value;
    // the fix of the info row is dropped as well. One failed row makes the whole profile FAIL.
    report.profiles.push_back(profileReport("ebu", "Broadcast",
                                            {row("Integrated loudness measured too long", Verdict::fail,
                                                 "-14.0 LKFS", "-23 LKFS \u00b11", "Normalise to -23 LKFS."),
                                             row("Codec", Verdict::pass, "h264", "h264"),
                                             row("Peak", Verdict::warn, "-0.5 dBTP", "-1 dBTP"),
                                             row("Note", Verdict::info, "stated", "nothing", "never shown")},
                                            std::nullopt, true));
    // In an advisory profile a failed check is toned down: its glyph is !! instead of XX and the
    // heading says BELOW instead of FAIL. The expected and fix lines still show.
    report.profiles.push_back(
        profileReport("rec", "Good practice", {row("Levels", Verdict::fail, "a", "b", "c")}, true));
    // Sections use the same layout as profiles and follow them, whatever their verdict.
    report.sections = std::vector<ProfileReport>{
        profileReport("signal", "Picture and sound", {row("Phase", Verdict::pass, "fine")}, true)};

    const std::string expected = "spot.mp4    " + report.summaryLine +
                                 "\n"
                                 "\n"
                                 "  BROADCAST (spec inferred)  FAIL\n"
                                 "    XX Integrated loudness me -14.0 LKFS\n"
                                 "       expected: -23 LKFS \u00b11\n"
                                 "       fix: Normalise to -23 LKFS.\n"
                                 "    ok Codec                  h264\n"
                                 "    !! Peak                   -0.5 dBTP\n"
                                 "       expected: -1 dBTP\n"
                                 "    -- Note                   stated\n"
                                 "\n"
                                 "  GOOD PRACTICE  BELOW\n"
                                 "    !! Levels                 a\n"
                                 "       expected: b\n"
                                 "       fix: c\n"
                                 "\n"
                                 "  PICTURE AND SOUND  OK\n"
                                 "    ok Phase                  fine\n";
    EXPECT_EQ(TextRenderer::render(report, false), expected);
    EXPECT_EQ(TextRenderer::render(report, false).find('\x1b'), std::string::npos);
}

TEST(TextRenderer, VerdictWordsByKindOfReport) {
    struct Case {
        std::string id;
        std::optional<bool> advisory;
        Verdict verdict;
        std::string word;
    };
    // The id "signal" decides first: its failure reads REVIEW even with advisory unset. Otherwise
    // advisory true gives MEETS or BELOW, and unset or false gives PASS, PASS* or FAIL. A report
    // holding just an info row counts as passed.
    const Case cases[] = {
        {"signal", true, Verdict::pass, "OK"},
        {"signal", true, Verdict::warn, "REVIEW"},
        {"signal", std::nullopt, Verdict::fail, "REVIEW"},
        {"rec", true, Verdict::pass, "MEETS"},
        {"rec", true, Verdict::warn, "BELOW"},
        {"gate", std::nullopt, Verdict::pass, "PASS"},
        {"gate", false, Verdict::warn, "PASS*"},
        {"gate", std::nullopt, Verdict::fail, "FAIL"},
        {"gate", std::nullopt, Verdict::info, "PASS"},
    };
    for (const auto& c : cases) {
        FileReport report = file();
        report.profiles.push_back(profileReport(c.id, "P", {row("T", c.verdict, "m")}, c.advisory));
        std::string text = TextRenderer::render(report, false);
        // The line breaks at both ends of the search text matter: without the closing one, looking
        // for PASS would also succeed on a line that says PASS*.
        EXPECT_NE(text.find("\n  P  " + c.word + "\n"), std::string::npos) << c.id << " " << c.word << "\n"
                                                                           << text;
    }
}

TEST(TextRenderer, ColourMarksNamesWordsAndGlyphs) {
    FileReport report = file();
    report.profiles.push_back(
        profileReport("gate", "Web", {row("A", Verdict::fail, "m", "e"), row("B", Verdict::info, "i")}));
    // Each coloured piece closes with its own reset, so colour never runs into the spaces or text
    // after it. The summary, titles, values and the info glyph stay plain, and the padding is the
    // same as without colour.
    const std::string expected = "\x1b[1mspot.mp4\x1b[0m    " + report.summaryLine +
                                 "\n"
                                 "\n"
                                 "  \x1b[1mWEB\x1b[0m  \x1b[31mFAIL\x1b[0m\n"
                                 "    \x1b[31mXX\x1b[0m A                      m\n"
                                 "       expected: e\n"
                                 "    -- B                      i\n";
    EXPECT_EQ(TextRenderer::render(report, true), expected);
}
