/*
 * Checks how check rows roll up into a profile's verdict, and profiles into a file's verdict,
 * headline and subhead, and how the whole report is written to JSON and read back. Small builders
 * make the rows, profiles and files, and tables of cases state the expected roll-up for each mix.
 * Profiles are either gates, which decide whether a file passes, or advisories, which can at worst
 * warn; sections are kept apart from both. The JSON tests hold to one rule throughout: an optional
 * value may be absent or null, but a wrong kind or an unknown enum text fails the whole report.
 */
#include "kit/profiles/Report.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

CheckResult check(std::string title, Verdict verdict) {
    // The title is used twice, for the lowercased id and for the title itself, so it is copied and
    // not moved. The last value is the fix text, absent unless a test sets it.
    return CheckResult{Text::toLower(title), title, verdict, "measured", "expected", std::nullopt};
}

// The advisory flag has three states, absent, false and true; the default leaves it absent so that
// tests can tell that from an explicit false.
ProfileReport profileReport(std::string shortName, std::vector<CheckResult> checks,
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

// The worst row decides, with fail above warn above pass. Info rows carry no weight: a profile
// with nothing but info rows passes, as does one without rows.
TEST(ProfileReport, VerdictAndStatusSummaryFollowTheWorstRows) {
    const auto pass = Verdict::pass, warn = Verdict::warn, fail = Verdict::fail, info = Verdict::info;
    struct Case {
        std::vector<CheckResult> checks;
        std::optional<bool> advisory;
        std::optional<std::string> passedSummary;
        Verdict verdict;
        // Differs from the plain verdict in one situation, a failing advisory profile, which is
        // displayed as a warning.
        Verdict display;
        std::string status;
    };
    // The status text depends on the worst verdict. A pass gives passedSummary if it is set, else
    // a fixed text that differs for advisories. One warning gives its title and two give "2 to
    // review". Failures are listed by title in row order and hide the warnings, so warn, fail,
    // warn, fail gives "Codec, Size". An advisory keeps its failing titles here even though its
    // display verdict is softened.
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
    for (const auto& c : cases) {
        auto report = profileReport("P", c.checks, c.advisory);
        report.passedSummary = c.passedSummary;
        SCOPED_TRACE(c.status);
        EXPECT_EQ(report.verdict(), c.verdict);
        EXPECT_EQ(report.displayVerdict(), c.display);
        EXPECT_EQ(report.statusSummary(), c.status);
    }

    // Failures and warnings alternate, so each filtered list must skip rows and still keep their
    // order.
    auto mixed = profileReport("P", {check("A", fail), check("B", warn), check("C", fail), check("D", warn)});
    ASSERT_EQ(mixed.failedChecks().size(), 2u);
    EXPECT_EQ(mixed.failedChecks()[1].title, "C");
    ASSERT_EQ(mixed.warnedChecks().size(), 2u);
    EXPECT_EQ(mixed.warnedChecks()[0].title, "B");

    // Runs all four verdicts through the static form: without the advisory flag nothing changes,
    // and with it fail alone becomes warn.
    for (auto v : {pass, warn, fail, info}) {
        EXPECT_EQ(ProfileReport::displayVerdict(v, false), v);
        EXPECT_EQ(ProfileReport::displayVerdict(v, true), v == fail ? warn : v);
    }
}

// Each quoted command as the program's name and its options, as written.
TEST(CheckResult, FixTextsQuoteTheirCommandsUpToTheirClosingParenthesisOrFullStop) {
    struct Case {
        std::string fix;
        std::vector<std::string> quoted;
    };
    // A command in parentheses ends at the closing one, and a command in a sentence ends at its
    // full stop or at the end of the text. The dot in "out.mov" does not end it, while the one in
    // "+faststart. Then" does. An empty command yields no ranges, not even the program's name, and
    // "In ffmpeg," without a colon is ordinary prose.
    const Case cases[] = {
        {"Re-export (in ffmpeg: -c:v copy -movflags +faststart out.mov). MP4 cannot hold PCM.",
         {"ffmpeg", "-c:v copy -movflags +faststart out.mov"}},
        {"Re-export with fast start on. In ffmpeg: -map 0 -c copy -movflags +faststart. Then check it.",
         {"ffmpeg", "-map 0 -c copy -movflags +faststart"}},
        {"Re-encode. In ffmpeg: -c:v libx264 out.mp4", {"ffmpeg", "-c:v libx264 out.mp4"}},
        // Inside double quotes a parenthesis or a full stop belongs to the command.
        {"Lower it (in ffmpeg: -af \"pan=stereo|c0=c0. c1=c1 (x)\" -c:v copy).",
         {"ffmpeg", "-af \"pan=stereo|c0=c0. c1=c1 (x)\" -c:v copy"}},
        {"Either (in ffmpeg: -r 25) or (in ffmpeg: -vf fps=25).",
         {"ffmpeg", "-r 25", "ffmpeg", "-vf fps=25"}},
        {"Deliver a stereo mixdown (in ffmpeg: ).", {}},
        {"In ffmpeg, -shortest cuts the sound.", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fix);
        std::vector<std::string> quoted;
        // Ranges come in pairs, the program's name and then its options, so two quoted commands
        // give four. Start and length are used directly as std::string offsets, which count bytes.
        for (const TextRange& range : quotedCommands(c.fix))
            quoted.push_back(c.fix.substr(range.start, range.length));
        EXPECT_EQ(quoted, c.quoted);
    }
}

TEST(ReportJson, VerdictRawTextsAndRanks) {
    const std::pair<Verdict, const char*> table[] = {
        {Verdict::pass, "pass"}, {Verdict::warn, "warn"}, {Verdict::fail, "fail"}, {Verdict::info, "info"}};
    for (const auto& [verdict, text] : table) {
        EXPECT_EQ(toString(verdict), text);
        EXPECT_EQ(fromString<Verdict>(text), verdict);
    }
    EXPECT_FALSE(fromString<Verdict>("skip"));
    EXPECT_FALSE(fromString<Verdict>("Pass"));
    // Info ranks below pass, so verdicts have to be compared by severityRank when looking for the
    // worst one; the order in which they are usually listed, with info last, would put it above
    // fail.
    EXPECT_LT(severityRank(Verdict::info), severityRank(Verdict::pass));
    EXPECT_LT(severityRank(Verdict::pass), severityRank(Verdict::warn));
    EXPECT_LT(severityRank(Verdict::warn), severityRank(Verdict::fail));
}

TEST(ReportJson, CheckAndProfileRoundTripLeavingOutAbsentFields) {
    auto plain = check("Fast start", Verdict::warn);
    // Comparing the exact text pins two things: keys come out in alphabetical order, and the
    // absent fix leaves no key behind.
    EXPECT_EQ(
        JsonIO::write(plain).dump(),
        R"({"expected":"expected","id":"fast start","measured":"measured","title":"Fast start","verdict":"warn"})");

    auto report = profileReport("YT", {plain, check("Codec", Verdict::fail)}, true);
    report.checks[1].fix = "Re-encode";
    report.inferred = true;
    report.tag = "measured";
    report.passedSummary = "Fine";
    // Comparing the two written forms covers every field that is written; the checks after it make
    // sure that the set fields really arrived and were not lost both times.
    auto back = JsonIO::read<ProfileReport>(JsonIO::write(report));
    EXPECT_EQ(JsonIO::write(back), JsonIO::write(report));
    EXPECT_EQ(back.checks[1].fix, "Re-encode");
    EXPECT_EQ(back.advisory, true);

    auto bare = JsonIO::write(profileReport("YT", {}));
    for (const char* key : {"advisory", "tag", "passedSummary"})
        EXPECT_FALSE(bare.contains(key)) << key;
    // An empty list of checks is still written, because checks is a required key and a report
    // without it can't be read back.
    EXPECT_EQ(bare["checks"], Json::array());
}

TEST(ReportJson, AdvisoryAbsentFalseAndNullRollUpAlike) {
    auto json = JsonIO::write(profileReport("YT", {check("Codec", Verdict::fail)}));
    auto absent = JsonIO::read<ProfileReport>(json);
    // The same document is read three times with just this key changed. False is kept as false and
    // null is read as absent, so the stored values differ while all the roll-ups below must agree.
    json["advisory"] = false;
    auto no = JsonIO::read<ProfileReport>(json);
    json["advisory"] = nullptr;
    auto null = JsonIO::read<ProfileReport>(json);
    EXPECT_FALSE(absent.advisory);
    EXPECT_EQ(no.advisory, false);
    EXPECT_FALSE(null.advisory);
    for (const auto& r : {absent, no, null}) {
        EXPECT_FALSE(r.isAdvisory());
        EXPECT_EQ(r.displayVerdict(), Verdict::fail);
        EXPECT_EQ(r.statusSummary(), "Codec");
    }
}

TEST(Measurements, EmptinessCountsOnlyTheHeadlineValues) {
    EXPECT_TRUE(Measurements{}.isEmpty());
    // These values go along with a measurement but don't make one: with all six set, the record
    // still counts as empty.
    Measurements sideFacts;
    sideFacts.phaseMin = -0.5;
    sideFacts.phaseInverted = true;
    sideFacts.levelsYMinPercent = -2;
    sideFacts.levelsRejectSeconds = 1;
    sideFacts.levelsStrictSeconds = 1;
    sideFacts.levelsGated = true;
    EXPECT_TRUE(sideFacts.isEmpty());
    Measurements m;
    // The highest luma level counts as a headline value, although the lowest one, set above, does
    // not.
    m.levelsYMaxPercent = 101;
    EXPECT_FALSE(m.isEmpty());
    // Pointers to members let one loop test each headline field alone. The value is 0 on purpose:
    // emptiness asks whether a value is present, so a measured zero must count.
    for (auto field : {&Measurements::integratedLKFS, &Measurements::truePeakDb,
                       &Measurements::loudnessRangeLU, &Measurements::phaseMean}) {
        Measurements one;
        one.*field = 0;
        EXPECT_FALSE(one.isEmpty());
    }
    // The extra parentheses are needed because the preprocessor would split the braced list at its
    // commas and see several macro arguments.
    EXPECT_FALSE((Measurements{-23, std::nullopt, std::nullopt}.isEmpty()));
}

TEST(ReportJson, MeasurementsWriteOnlyWhatIsKnown) {
    EXPECT_EQ(JsonIO::write(Measurements{}).dump(), "{}");
    Measurements m{-23.5, -1.0, 6.0};
    m.phaseInverted = false;
    m.levelsGated = true;
    // JSON has no way to write NaN, so the value is left out like an absent one; the expected text
    // has no levelsYMaxPercent.
    m.levelsYMaxPercent = std::numeric_limits<double>::quiet_NaN();
    // False is a known value and is written, unlike an absent one. Doubles keep a decimal point
    // even when whole, so 6 comes out as 6.0.
    EXPECT_EQ(JsonIO::write(m).dump(), R"({"integratedLKFS":-23.5,"levelsGated":true,"loudnessRangeLU":6.0,)"
                                       R"("phaseInverted":false,"truePeakDb":-1.0})");
    // Reading is more lenient than writing: the integer -23 is accepted for a double, null means
    // absent and the unknown key is ignored.
    auto back = JsonIO::read<Measurements>(parseJson(R"({"integratedLKFS":-23,"phaseMin":null,"x":1})"));
    EXPECT_EQ(back.integratedLKFS, -23.0);
    EXPECT_FALSE(back.phaseMin);
}

namespace {

// The advisory flag stays absent, which makes this a gate. The passing Codec row is there so that
// the verdict has to come from the second row.
ProfileReport gate(std::string name, Verdict verdict, std::string title = "Loudness") {
    return profileReport(std::move(name), {check("Codec", Verdict::pass), check(std::move(title), verdict)});
}

// Every title in the list gets the given verdict, which may also be pass or warn despite the
// parameter's name. The info row in front must not influence the roll-up or appear in the subhead.
ProfileReport advisory(std::string name, Verdict verdict, std::vector<std::string> failing = {"Loudness"}) {
    std::vector<CheckResult> checks{check("Codec", Verdict::info)};
    for (auto& title : failing)
        checks.push_back(check(title, verdict));
    return profileReport(std::move(name), std::move(checks), true);
}

FileReport fileWith(std::vector<ProfileReport> profiles,
                    std::optional<std::vector<ProfileReport>> sections = {}) {
    FileReport file;
    file.fileName = "spot.mov";
    file.filePath = "/media/spot.mov";
    file.summaryLine = "12 MB";
    file.profiles = std::move(profiles);
    file.sections = std::move(sections);
    return file;
}

// A section has the same type as a profile and is flagged advisory, but it goes into the sections
// list of a file and so stays out of the platform counts.
ProfileReport section(Verdict verdict) {
    auto report = profileReport("Picture and sound", {check("Black frames", verdict)}, true);
    report.profileID = "signal";
    report.tag = "measured";
    return report;
}

} // namespace

TEST(FileReport, RollUpHeadlineSubheadAndNote) {
    const auto pass = Verdict::pass, warn = Verdict::warn, fail = Verdict::fail;
    struct Case {
        const char* name;
        FileReport file;
        // The worst display verdict among the profiles. A failing advisory adds no more than a
        // warning, and sections are left out: a passing gate beside a failing section is still a
        // pass.
        Verdict verdict;
        // Milder than the verdict. With gates present it is fail if one of them fails and
        // otherwise pass, even when a gate warns or an advisory is below. A warning appears when
        // there are no gates and an advisory fails.
        Verdict summary;
        // Counts gates alone, and a gate that warns counts as passed: fail, warn, pass, fail gives
        // "Passes 2 of 4 platforms". A single passing gate gives just "Passes". Without gates the
        // text speaks of recommendations, and names the advisory if just one is below or just one
        // is there.
        std::string headline;
        // With no names allowed, failing gates are given as a count. Advisory titles have no such
        // count form, so that text is empty.
        std::string subheadNone; // limit 0
        // Gate names are listed whole or not at all: A and D fit the limit, but three failing
        // gates fall back to "Fails 3 of 4 platforms". Advisory titles are cut off instead, so
        // three of them give "Loudness, Peak".
        std::string subheadTwo;  // limit 2, as the file list shows it
        // Titles shared by several advisories appear once, in the order first met: Loudness and
        // Peak from EBU, then Range from ATSC, whose own Loudness is dropped.
        std::string subheadAll;
        // Set when gates and failing advisories occur together. With advisories alone it stays
        // absent, because the headline already says the same thing.
        std::optional<std::string> note;
        // Gates that pass or warn. Advisories don't count, so the number is 0 for a file that
        // meets all its recommendations.
        int passing;
    };
    // Sections show up in the subhead alone, with the same words whether they warn or fail, and
    // even there they need a gate: a failing section without profiles still gives "No platforms
    // selected" and an empty subhead.
    const Case cases[] = {
        {"no profiles", fileWith({}), pass, pass, "No platforms selected", "", "", "", {}, 0},
        {"one gate fails",
         fileWith({gate("YT", fail)}),
         fail,
         fail,
         "Passes 0 of 1 platforms",
         "Fails 1 of 1 platforms",
         "Fails YT",
         "Fails YT",
         {},
         0},
        {"three of four fail",
         fileWith({gate("A", fail), gate("B", pass), gate("C", fail), gate("D", fail)}),
         fail,
         fail,
         "Passes 1 of 4 platforms",
         "Fails 3 of 4 platforms",
         "Fails 3 of 4 platforms",
         "Fails A, C, D",
         {},
         1},
        {"two of four fail",
         fileWith({gate("A", fail), gate("B", warn), gate("C", pass), gate("D", fail)}),
         fail,
         fail,
         "Passes 2 of 4 platforms",
         "Fails 2 of 4 platforms",
         "Fails A, D",
         "Fails A, D",
         {},
         2},
        {"one gate warns",
         fileWith({gate("YT", warn)}),
         warn,
         pass,
         "Passes",
         "1 platform passed with something worth a look",
         "1 platform passed with something worth a look",
         "1 platform passed with something worth a look",
         {},
         1},
        {"two of three warn",
         fileWith({gate("A", warn), gate("B", pass), gate("C", warn)}),
         warn,
         pass,
         "Passes all 3 platforms",
         "2 platforms passed with something worth a look",
         "2 platforms passed with something worth a look",
         "2 platforms passed with something worth a look",
         {},
         3},
        {"advisory below beside passing gates",
         fileWith({gate("A", pass), advisory("EBU", fail), gate("B", pass)}), warn, pass,
         "Passes all 2 platforms", "", "", "", "Below EBU recommendations", 2},
        {"two advisories below beside a failing gate",
         fileWith({advisory("EBU", fail), gate("A", fail), advisory("ATSC", fail), advisory("X", pass)}),
         fail, fail, "Passes 0 of 1 platforms", "Fails 1 of 1 platforms", "Fails A", "Fails A",
         "Below recommendations: EBU, ATSC", 0},
        {"section warns",
         fileWith({gate("A", pass)}, {{section(warn)}}),
         pass,
         pass,
         "Passes",
         "Picture and sound worth a look",
         "Picture and sound worth a look",
         "Picture and sound worth a look",
         {},
         1},
        {"section fails",
         fileWith({gate("A", pass)}, {{section(fail)}}),
         pass,
         pass,
         "Passes",
         "Picture and sound worth a look",
         "Picture and sound worth a look",
         "Picture and sound worth a look",
         {},
         1},
        {"section passes",
         fileWith({gate("A", pass)}, {{section(pass)}}),
         pass,
         pass,
         "Passes",
         "",
         "",
         "",
         {},
         1},
        {"sections alone are no profiles",
         fileWith({}, {{section(fail)}}),
         pass,
         pass,
         "No platforms selected",
         "",
         "",
         "",
         {},
         0},
        {"advisories only, shared titles",
         fileWith({advisory("EBU", fail, {"Loudness", "Peak"}), advisory("ATSC", fail, {"Range", "Loudness"}),
                   advisory("X", pass)}),
         warn,
         warn,
         "Below recommendations",
         "",
         "Loudness, Peak",
         "Loudness, Peak, Range",
         {},
         0},
        {"one advisory below",
         fileWith({advisory("EBU", fail), advisory("X", pass)}),
         warn,
         warn,
         "Below EBU recommendations",
         "",
         "Loudness",
         "Loudness",
         {},
         0},
        {"one advisory meets",
         fileWith({advisory("EBU", warn)}),
         warn,
         pass,
         "Meets EBU recommendations",
         "",
         "",
         "",
         {},
         0},
        {"advisories meet",
         fileWith({advisory("EBU", pass), advisory("X", pass)}),
         pass,
         pass,
         "Meets all recommendations",
         "",
         "",
         "",
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.file.verdict(), c.verdict);
        EXPECT_EQ(c.file.summaryVerdict(), c.summary);
        EXPECT_EQ(c.file.summaryHeadline(), c.headline);
        EXPECT_EQ(c.file.summarySubhead(0), c.subheadNone);
        EXPECT_EQ(c.file.summarySubhead(2), c.subheadTwo);
        // Called without an argument the subhead has no limit and names everything.
        EXPECT_EQ(c.file.summarySubhead(), c.subheadAll);
        EXPECT_EQ(c.file.advisoryNote(), c.note);
        EXPECT_EQ(c.file.passingProfileCount(), c.passing);
    }
}

TEST(FileReport, ProfileListsKeepOrderAndSectionsStayApart) {
    // The advisory stands first and the gates carry mixed verdicts, so each list below has to pick
    // its entries out without changing their order.
    auto file = fileWith({advisory("EBU", Verdict::fail), gate("A", Verdict::warn), gate("B", Verdict::fail),
                          gate("C", Verdict::pass), gate("D", Verdict::fail)},
                         {{section(Verdict::warn)}});
    auto names = [](const std::vector<ProfileReport>& reports) {
        std::string out;
        for (const auto& r : reports)
            out += r.profileShortName + ";";
        return out;
    };
    // The sections are appended after the profiles; the remaining lists don't contain them.
    EXPECT_EQ(names(file.allRows()), "EBU;A;B;C;D;Picture and sound;");
    EXPECT_EQ(names(file.gateProfiles()), "A;B;C;D;");
    EXPECT_EQ(names(file.advisoryProfiles()), "EBU;");
    // EBU fails as well, but as an advisory it is not among the failing profiles.
    EXPECT_EQ(names(file.failingProfiles()), "B;D;");
    EXPECT_EQ(names(file.warningProfiles()), "A;");
    EXPECT_TRUE(file.sectionsWarn());
    // Absent sections must behave like none: allRows ends with the last profile and there is
    // nothing to warn about.
    file.sections.reset();
    EXPECT_EQ(names(file.allRows()), "EBU;A;B;C;D;");
    EXPECT_FALSE(file.sectionsWarn());
}

TEST(FileReport, AdvisoryAbsentAndFalseRollUpAlike) {
    auto file =
        fileWith({gate("A", Verdict::fail), gate("B", Verdict::warn), advisory("EBU", Verdict::fail)});
    auto json = JsonIO::write(file);
    // Makes sure that the file built in memory really stands for the absent case; if the flag were
    // written, the comparison below would prove nothing.
    ASSERT_FALSE(json["profiles"][0].contains("advisory"));
    json["profiles"][0]["advisory"] = false;
    json["profiles"][1]["advisory"] = nullptr;
    auto withFalse = JsonIO::read<FileReport>(json);
    EXPECT_EQ(withFalse.profiles[0].advisory, false);
    EXPECT_FALSE(withFalse.profiles[1].advisory);
    // One of the two gates fails, so a limit of 0 gives the count form, while 1 and 5 both leave
    // room for its name.
    for (int limit : {0, 1, 5}) {
        EXPECT_EQ(withFalse.summarySubhead(limit), file.summarySubhead(limit));
    }
    EXPECT_EQ(withFalse.verdict(), file.verdict());
    EXPECT_EQ(withFalse.summaryVerdict(), file.summaryVerdict());
    EXPECT_EQ(withFalse.summaryHeadline(), file.summaryHeadline());
    EXPECT_EQ(withFalse.advisoryNote(), file.advisoryNote());
    EXPECT_EQ(withFalse.passingProfileCount(), file.passingProfileCount());
}

TEST(SignalEvent, IdsFromKindFrameAndPosition) {
    // The id is built from the kind's text and the start frame, so two events of one kind on the
    // same frame begin with equal ids.
    SignalEvent flash(SignalEvent::Kind::flashFrame, 0, std::nullopt, Verdict::warn, "Flash frame");
    EXPECT_EQ(flash.id, "flashFrame-0");
    SignalEvent black(SignalEvent::Kind::blackFrame, 120, 130, Verdict::info, "Black");
    EXPECT_EQ(black.id, "blackFrame-120");

    std::vector<SignalEvent> events{flash, black, black};
    // Adds each event's position in the list to its id, which tells the two identical black events
    // apart as blackFrame-120-1 and blackFrame-120-2. An id therefore depends on the order of the
    // list when this is called.
    SignalEvent::renumber(events);
    EXPECT_EQ(events[0].id, "flashFrame-0-0");
    EXPECT_EQ(events[1].id, "blackFrame-120-1");
    EXPECT_EQ(events[2].id, "blackFrame-120-2");
    EXPECT_EQ(events[2].endFrame, 130);

    auto boxed = black;
    // Equality includes the box, both whether there is one and each of its sides: next, a change
    // of height from 0.4 to 0.5 alone is enough to differ.
    boxed.box = NormalizedRect{0.1, 0.2, 0.3, 0.4};
    EXPECT_FALSE(boxed == black);
    auto otherBox = boxed;
    otherBox.box->height = 0.5;
    EXPECT_FALSE(boxed == otherBox);
    // The list held copies, so renumbering left this event's id as blackFrame-120 and it still
    // equals a freshly built one.
    EXPECT_TRUE(black == SignalEvent(SignalEvent::Kind::blackFrame, 120, 130, Verdict::info, "Black"));
}

TEST(SignalEvent, KindRawTexts) {
    using K = SignalEvent::Kind;
    // These texts are stored in reports and used in event ids, so changing one would make reports
    // already written unreadable. A new kind needs its row here, as the table is written by hand.
    const std::pair<K, const char*> table[] = {
        {K::levels, "levels"},
        {K::blackFrame, "blackFrame"},
        {K::flashFrame, "flashFrame"},
        {K::duplicateFrame, "duplicateFrame"},
        {K::phase, "phase"},
        {K::deadChannel, "deadChannel"},
        {K::safeArea, "safeArea"},
        {K::safeZone, "safeZone"},
        {K::captionSpelling, "captionSpelling"},
        {K::captionDoubled, "captionDoubled"},
    };
    for (const auto& [kind, text] : table) {
        EXPECT_EQ(toString(kind), text);
        EXPECT_EQ(fromString<K>(text), kind);
    }
    EXPECT_FALSE(fromString<K>("blackframe"));
}

namespace {

// Sets nearly every optional part once, so that the round trip has something to lose. The
// bad-document test points into this report by index, for example at the second check of the first
// profile and the box of the second event, so the order of the lists matters there.
FileReport fullReport() {
    auto file =
        fileWith({gate("A", Verdict::fail), advisory("EBU", Verdict::warn)}, {{section(Verdict::warn)}});
    // Row 1 is the Loudness row that gate() puts after Codec.
    file.profiles[0].checks[1].fix = "Normalize to -23 LUFS";
    Measurements m{-23.1, -1.5, 7.25};
    m.phaseMean = 0.9;
    m.phaseMin = -0.2;
    m.phaseInverted = true;
    m.levelsYMinPercent = -1;
    m.levelsYMaxPercent = 104.5;
    m.levelsRejectSeconds = 0.5;
    m.levelsStrictSeconds = 2;
    m.levelsGated = false;
    file.measurements = m;
    VideoSummary video;
    video.width = 1920;
    video.height = 1080;
    video.frameRate = 29.97;
    video.durationSeconds = 30.03;
    video.frameCount = 900;
    // The order is width, height, x, y: a picture of 800 lines centred in 1080 leaves (1080 - 800)
    // / 2 = 140 lines above it, and the round trip checks that y.
    video.activePicture = CropRect{1920, 800, 0, 140};
    // The second source has nothing but its kind, the one required key, so both a full and a
    // minimal entry are written.
    video.embeddedCaptions = std::vector<EmbeddedCaptionSource>{
        {EmbeddedCaptionSource::Kind::track, 2, "subrip", "eng"},
        {EmbeddedCaptionSource::Kind::cea608, std::nullopt, std::nullopt, std::nullopt}};
    video.fullRange = false;
    video.matrix = ColorMatrix::bt709;
    file.video = video;
    file.events =
        std::vector<SignalEvent>{SignalEvent(SignalEvent::Kind::blackFrame, 0, 12, Verdict::info, "Black"),
                                 SignalEvent(SignalEvent::Kind::safeArea, 40, 80, Verdict::warn, "Text",
                                             NormalizedRect{0.1, 0.8, 0.5, 0.1})};
    // Has to come after the list is complete, since the ids take the positions: blackFrame-0-0 and
    // safeArea-40-1.
    SignalEvent::renumber(*file.events);
    return file;
}

} // namespace

TEST(ReportJson, FileReportRoundTripsWhole) {
    auto file = fullReport();
    auto json = JsonIO::write(file);
    auto back = JsonIO::read<FileReport>(json);
    // The written forms are compared as JSON, so a field lost while reading shows up as a missing
    // key.
    EXPECT_EQ(JsonIO::write(back), json);
    EXPECT_EQ(back.events, file.events);
    EXPECT_EQ(back.video->embeddedCaptions, file.video->embeddedCaptions);
    EXPECT_EQ(back.video->matrix, ColorMatrix::bt709);
    EXPECT_EQ(back.video->activePicture->y, 140);
    EXPECT_EQ(json["video"]["matrix"], "bt709");
    EXPECT_EQ(json["events"][1]["kind"], "safeArea");
    // The first event has no box while the second has one, so the key is left out per event.
    EXPECT_FALSE(json["events"][0].contains("box"));
    EXPECT_EQ(back.summarySubhead(), file.summarySubhead());

    auto bare = fileWith({});
    // An empty profiles list is written because the key is required, while measurements, video,
    // events and sections leave no trace when absent.
    EXPECT_EQ(JsonIO::write(bare).dump(),
              R"({"fileName":"spot.mov","filePath":"/media/spot.mov","profiles":[],"summaryLine":"12 MB"})");
    // The four values are width, height, frame rate and duration, the required part of a video
    // summary; the whole-numbered doubles come out as 25.0 and 10.0.
    auto minimalVideo = JsonIO::write(VideoSummary{640, 360, 25, 10});
    EXPECT_EQ(minimalVideo.dump(), R"({"durationSeconds":10.0,"frameRate":25.0,"height":360,"width":640})");

    // Null for sections reads as absent, and an empty summaryLine is fine because the key just has
    // to be there with a string in it.
    auto read = JsonIO::read<FileReport>(parseJson(
        R"({"fileName":"a","filePath":"/a","summaryLine":"","profiles":[],"sections":null,"extra":1})"));
    EXPECT_FALSE(read.sections);
    EXPECT_FALSE(read.events);
    EXPECT_FALSE(read.measurements);
    EXPECT_FALSE(read.video);
}

TEST(ReportJson, BadDocumentsFailTheWholeFileReport) {
    const auto good = JsonIO::write(fullReport());
    // Shows that the unchanged report can be read, so each failure below comes from its one
    // change.
    ASSERT_NO_THROW(JsonIO::read<FileReport>(good));
    using Pointer = Json::json_pointer;
    struct Case {
        const char* path;
        // An optional around Json keeps removal apart from a null value, so the table can test
        // both for "/profiles": neither is accepted, whereas null was fine for the optional
        // sections.
        std::optional<Json> value; // absent: remove the key
    };
    // One bad value at any depth fails the whole report; no row, event or section is skipped. No
    // kinds are converted either: 1 is not a boolean, "-23" is not a number and frame 1.5 is not
    // an integer. An event's id is required although it could be built from the other fields.
    const Case cases[] = {
        {"/profiles", std::nullopt},
        {"/profiles", nullptr},
        {"/fileName", 3},
        {"/summaryLine", std::nullopt},
        {"/profiles/0/checks/1/verdict", "skip"},
        {"/profiles/0/checks/1/measured", std::nullopt},
        {"/profiles/0/checks/1/fix", 1},
        {"/profiles/0/inferred", "false"},
        {"/profiles/1/advisory", "yes"},
        {"/profiles/1/verifiedDate", std::nullopt},
        {"/sections/0/checks", Json::object()},
        {"/sections", Json::object()},
        {"/measurements/phaseInverted", 1},
        {"/measurements/integratedLKFS", "-23"},
        {"/measurements", Json::array()},
        {"/video/width", std::nullopt},
        {"/video/frameRate", "25"},
        {"/video/frameCount", 900.5},
        {"/video/matrix", "bt2100"},
        {"/video/activePicture/x", std::nullopt},
        {"/video/embeddedCaptions/0/kind", "dvb"},
        {"/video/embeddedCaptions/1/kind", std::nullopt},
        {"/video/embeddedCaptions/0/streamIndex", "2"},
        {"/events/0/kind", "blackframe"},
        {"/events/0/frame", 1.5},
        {"/events/0/id", std::nullopt},
        {"/events/0/endFrame", "12"},
        {"/events/1/box/width", std::nullopt},
        {"/events/1/verdict", "skip"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so changes don't pile up.
        auto doc = good;
        Pointer pointer(c.path);
        if (c.value)
            doc[pointer] = *c.value;
        else
            doc[pointer.parent_pointer()].erase(pointer.back());
        EXPECT_THROW(JsonIO::read<FileReport>(doc), JsonError) << c.path;
    }
}
