// The report page's presentation rules as tables: verdict marks with the advisory rule, the strip's
// tiles and read-outs, the code range, the loudness gauge's geometry and needle, and channel names.

#include "app/report/ReportRules.h"
#include "app/model/Appearance.h"
#include "app/report/MeasurementRules.h"
#include "app/widgets/ChannelMeter.h"
#include "app/widgets/Style.h"
#include "kit/signal/PhaseAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace trellmoor {
namespace {

using Style::ColorRole;

// Sets no verdict on the profile itself. What the tests read from the profile's marks therefore
// comes from its single check and the advisory flag.
ProfileReport profileEnding(Verdict verdict, bool advisory) {
    ProfileReport profile;
    profile.profileID = "p";
    profile.profileName = "P";
    // When not advisory the optional stays unset instead of being set to false, as in a report
    // that doesn't mention it.
    if (advisory)
        profile.advisory = true;
    CheckResult check;
    check.id = "c";
    check.verdict = verdict;
    profile.checks.push_back(check);
    return profile;
}

// A profile's section uses the filled glyphs and its check rows the outlined ones. The advisory
// flag softens a fail to a warn and leaves pass and warn as they are.
TEST(ReportRules, VerdictMarksFollowTheAdvisoryRuleInSectionsAndRows) {
    struct Case {
        Verdict verdict;
        bool advisory;
        const char* filled;
        const char* outlined;
        QColor colour;
    };
    const QColor secondary = Style::color(ColorRole::secondary);
    const Case cases[] = {
        {Verdict::pass, false, "checkmark.circle.fill", "checkmark.circle", Theme::pass()},
        {Verdict::warn, false, "exclamationmark.triangle.fill", "exclamationmark.triangle", Theme::warn()},
        {Verdict::fail, false, "exclamationmark.octagon.fill", "exclamationmark.octagon", Theme::fail()},
        // An advisory profile's fail is drawn as a warn, in the triangle of each family.
        {Verdict::fail, true, "exclamationmark.triangle.fill", "exclamationmark.triangle", Theme::warn()},
        {Verdict::warn, true, "exclamationmark.triangle.fill", "exclamationmark.triangle", Theme::warn()},
        {Verdict::pass, true, "checkmark.circle.fill", "checkmark.circle", Theme::pass()},
    };
    for (const auto& c : cases) {
        const std::string what = toString(c.verdict) + (c.advisory ? " advisory" : "");
        const ProfileReport profile = profileEnding(c.verdict, c.advisory);
        EXPECT_STREQ(profileSymbol(profile), c.filled) << what;
        EXPECT_EQ(profileSymbolColor(profile), c.colour) << what;
        // The summary text follows the mark's colour except on a pass, where it is secondary and
        // not green. An advisory fail gives the warn colour here too.
        EXPECT_EQ(statusSummaryColor(profile), c.verdict == Verdict::pass ? secondary : c.colour) << what;
        // The check is passed without its profile, so the advisory flag has to come along as an
        // argument.
        EXPECT_STREQ(checkSymbol(profile.checks[0], c.advisory), c.outlined) << what;
        EXPECT_EQ(checkSymbolColor(profile.checks[0], c.advisory), c.colour) << what;
    }
    // Info is the same circle in both families, in the secondary colour; the headline's table (no
    // advisory rule) keeps a fail a fail.
    CheckResult info;
    info.verdict = Verdict::info;
    EXPECT_STREQ(checkSymbol(info, false), "info.circle");
    // The advisory flag is set here on purpose: it must not change the colour of an info.
    EXPECT_EQ(checkSymbolColor(info, true), secondary);
    EXPECT_STREQ(verdictGlyph(Verdict::info, GlyphFamily::filled), "info.circle");
    EXPECT_STREQ(verdictGlyph(Verdict::fail, GlyphFamily::filled), "exclamationmark.octagon.fill");
    EXPECT_EQ(verdictColor(Verdict::fail), Theme::fail());
}

TEST(ReportRules, ExpectedLinesOnlyUnderWarnAndFail) {
    const std::pair<Verdict, bool> cases[] = {
        {Verdict::pass, false}, {Verdict::info, false}, {Verdict::warn, true}, {Verdict::fail, true}};
    for (const auto& [verdict, shown] : cases) {
        CheckResult check;
        check.verdict = verdict;
        EXPECT_EQ(showsExpectedLines(check), shown) << toString(verdict);
        // Not the same split as above: info shows no expected lines either, yet its measured value
        // keeps the primary colour. Only a pass steps back to secondary.
        EXPECT_EQ(measuredColor(check),
                  Style::color(verdict == Verdict::pass ? ColorRole::secondary : ColorRole::primary));
    }
}

// The steps build on one another in a single object. An unset and a false advisory both give no
// tag, true gives the default word, and an own tag then wins over it.
TEST(ReportRules, TagIsTheProfilesOwnElseRecommendationForAdvisory) {
    ProfileReport profile;
    EXPECT_EQ(profileTag(profile), std::nullopt);
    profile.advisory = false;
    EXPECT_EQ(profileTag(profile), std::nullopt);
    profile.advisory = true;
    EXPECT_EQ(profileTag(profile), "recommendation");
    profile.tag = "measured";
    EXPECT_EQ(profileTag(profile), "measured");
    // The own tag doesn't depend on the advisory flag, so it stays when the flag is taken away.
    profile.advisory = std::nullopt;
    EXPECT_EQ(profileTag(profile), "measured");
}

TEST(ReportRules, SignOffStampInCapitals) {
    // The stamp is two words, so it can't be made by just putting the enumerator's name in
    // capitals.
    EXPECT_EQ(signOffStamp(ReviewSignOff::Decision::needsRevisions), "NEEDS REVISIONS");
    EXPECT_EQ(signOffStamp(ReviewSignOff::Decision::approved), "APPROVED");
    EXPECT_EQ(signOffColor(ReviewSignOff::Decision::needsRevisions), Theme::warn());
    EXPECT_EQ(signOffColor(ReviewSignOff::Decision::approved), Theme::pass());
}

// The limit is inclusive: 820 splits and 819 stacks. Without a player the width doesn't matter, as
// the rows with 2000 and 400 show.
TEST(ReportRules, LayoutSplitsFrom820WithAPlayer) {
    EXPECT_EQ(reportLayout(true, 820), ReportLayout::split);
    EXPECT_EQ(reportLayout(true, 819), ReportLayout::stacked);
    EXPECT_EQ(reportLayout(false, 2000), ReportLayout::columnOnly);
    EXPECT_EQ(reportLayout(false, 400), ReportLayout::columnOnly);
}

TEST(ReportRules, ProfilesOfTheReportInLoadOrderWithoutSections) {
    auto profile = [](const char* id) {
        Profile p;
        p.id = id;
        return p;
    };
    // The order here differs from the order of the report's rows below, so the test can tell which
    // of the two the result follows.
    const std::vector<Profile> loaded = {profile("youtube"), profile("ebu-r128"), profile("uk-clearcast")};
    FileReport report;
    for (const char* id : {"uk-clearcast", "youtube", "gone"}) {
        ProfileReport row;
        row.profileID = id;
        report.profiles.push_back(row);
    }
    ProfileReport section;
    section.profileID = "ebu-r128"; // a section with a profile's id still does not count
    report.sections = std::vector{section};
    std::vector<std::string> ids;
    for (const auto& p : profilesOfReport(report, loaded))
        ids.push_back(p.id);
    // youtube comes first because it was loaded first, although the report lists uk-clearcast
    // before it. "gone" is dropped since no loaded profile has that id.
    EXPECT_EQ(ids, (std::vector<std::string>{"youtube", "uk-clearcast"}));

    ProfileReport captions;
    captions.profileID = "captions";
    std::vector<std::string> rows;
    for (const auto& row : sectionRows(report, captions))
        rows.push_back(row.profileID);
    // Rows keep the report's own order: its profiles, then its sections, then the captions. "gone"
    // stays in this list, because a row needs no loaded profile.
    EXPECT_EQ(rows, (std::vector<std::string>{"uk-clearcast", "youtube", "gone", "ebu-r128", "captions"}));
}

// ---- The measurement strip

TEST(MeasurementRules, TruePeakAgainstTheWindow) {
    struct Case {
        double peak;
        // The first value is an optional lower edge and the second the ceiling. Both edges belong
        // to the window: -1.0 and -3.0 are good, -0.4 and -3.2 are not.
        std::optional<TruePeakRule> rule;
        bool good;
        std::string note;
        // Marks a note that tells of a missing rule and not of a rule. Such a note is drawn
        // fainter, and the value beside it counts as good.
        bool absence;
    };
    const Case cases[] = {
        {-0.4, TruePeakRule{std::nullopt, -1}, false, "ceiling -1", false},
        {-1.0, TruePeakRule{std::nullopt, -1}, true, "ceiling -1", false},
        {-0.4, std::nullopt, true, "no rule for the selected platforms", true},
        {-3.2, TruePeakRule{-3.0f, -1}, false, "window -3 to -1", false},
        {-3.0, TruePeakRule{-3.0f, -1}, true, "window -3 to -1", false},
    };
    for (const auto& c : cases) {
        const TileContent tile = truePeakTile(c.peak, c.rule);
        EXPECT_EQ(tile.label, "True peak");
        EXPECT_EQ(tile.unit, "dBTP");
        EXPECT_EQ(tile.good, c.good) << c.peak;
        EXPECT_EQ(tile.note, c.note) << c.peak;
        EXPECT_EQ(tile.noteIsAbsence, c.absence) << c.peak;
        EXPECT_EQ(tile.tint, std::nullopt);
        // Not good and untinted: the system red, not the theme's fail.
        EXPECT_EQ(tileValueColor(tile, ColorScheme::dark),
                  c.good ? Style::color(ColorRole::primary) : systemRed(ColorScheme::dark));
        EXPECT_EQ(tileNoteColor(tile), Style::color(c.absence ? ColorRole::quaternary : ColorRole::tertiary));
    }
    EXPECT_EQ(truePeakTile(-0.4, std::nullopt).value, "-0.4");
    // The colour check in the loop would prove nothing if the two reds were equal, so their
    // difference is checked as well.
    EXPECT_NE(systemRed(ColorScheme::dark), Theme::fail());
}

TEST(MeasurementRules, LumaAgainstEbuR103) {
    struct Case {
        const char* what;
        // Seconds beyond the limits. Zero is treated like an unset value, so both give "within EBU
        // R 103".
        std::optional<double> reject;
        std::optional<double> strict;
        // Decides the tint of a reject: gated leaves the tint unset, so by the rule for untinted
        // tiles the value turns system red; otherwise it is the warn colour.
        std::optional<bool> gated;
        bool good;
        std::optional<QColor> tint;
        const char* note;
    };
    // A reject outranks the strict limit: with 2.0 and 1.0 seconds the note is "beyond EBU R 103",
    // not "over the line, allowed".
    const Case cases[] = {
        {"within", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, "within EBU R 103"},
        {"zero times count as within", 0.0, 0.0, true, true, std::nullopt, "within EBU R 103"},
        {"strict only", std::nullopt, 1.5, std::nullopt, false, Theme::warn(), "over the line, allowed"},
        {"reject", 2.0, 1.0, false, false, Theme::warn(), "beyond EBU R 103"},
        {"reject and gated", 2.0, std::nullopt, true, false, std::nullopt, "beyond EBU R 103"},
    };
    for (const auto& c : cases) {
        Measurements m;
        m.levelsYMinPercent = 2;
        m.levelsYMaxPercent = 101;
        m.levelsRejectSeconds = c.reject;
        m.levelsStrictSeconds = c.strict;
        m.levelsGated = c.gated;
        auto tile = lumaTile(m);
        ASSERT_TRUE(tile) << c.what;
        // The two percentages are joined by an en dash, not a hyphen.
        EXPECT_EQ(tile->value, "2\u2013101") << c.what;
        EXPECT_EQ(tile->unit, "%");
        EXPECT_EQ(tile->good, c.good) << c.what;
        EXPECT_EQ(tile->tint, c.tint) << c.what;
        EXPECT_EQ(tile->note, c.note) << c.what;
        EXPECT_FALSE(tile->noteIsAbsence);
    }
    Measurements onlyMax;
    onlyMax.levelsYMaxPercent = 101;
    // The tile shows a span, so the highest value alone is not enough to make one.
    EXPECT_EQ(lumaTile(onlyMax), std::nullopt);
}

// An unset range flag is taken as video range and says so with ", assumed" after the matrix name.
// Without a matrix there is no tile, even when the range is known.
TEST(MeasurementRules, PictureRangeFromMatrixAndRange) {
    struct Case {
        const char* what;
        std::optional<ColorMatrix> matrix;
        std::optional<bool> fullRange;
        std::optional<std::pair<std::string, std::string>> range;
        const char* note;
    };
    using Pair = std::pair<std::string, std::string>;
    const Case cases[] = {
        {"unknown range", ColorMatrix::bt709, std::nullopt, Pair{"Video", "Rec.709, assumed"}, "16 to 235"},
        {"full bt2020", ColorMatrix::bt2020, true, Pair{"Full", "Rec.2020"}, "0 to 255"},
        {"video bt601", ColorMatrix::bt601, false, Pair{"Video", "Rec.601"}, "16 to 235"},
        {"no matrix", std::nullopt, true, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        VideoSummary video;
        video.matrix = c.matrix;
        video.fullRange = c.fullRange;
        EXPECT_EQ(pictureRange(video), c.range) << c.what;
        auto tile = rangeTile(video);
        // Fatal on purpose: the checks below dereference the expected range, which is there just
        // when the tile is.
        ASSERT_EQ(tile.has_value(), c.range.has_value()) << c.what;
        if (tile) {
            EXPECT_EQ(tile->label, "Range");
            EXPECT_EQ(tile->value, c.range->first);
            EXPECT_EQ(tile->unit, c.range->second);
            // The row without a matrix has a null note, which is not read because that row yields
            // no tile.
            EXPECT_EQ(tile->note, c.note) << c.what;
            EXPECT_TRUE(tile->good);
        }
    }
    EXPECT_EQ(pictureRange(std::nullopt), std::nullopt);
}

TEST(MeasurementRules, StripPlanForItsEdgeCases) {
    VideoSummary bt709;
    bt709.matrix = ColorMatrix::bt709;
    ChannelLevelSeries stereo;
    // Two channels with a single value each, which is enough for the plan to find something to
    // meter.
    stereo.sampleHz = 10;
    stereo.rms = {{-20}, {-20}};
    stereo.peak = {{-6}, {-6}};

    { // Only luma values: the picture read-out alone, then the flexible space.
        Measurements m;
        m.levelsYMinPercent = 2;
        m.levelsYMaxPercent = 98;
        const StripPlan plan = planStrip(m, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_FALSE(plan.sound);
        EXPECT_TRUE(plan.picture);
        EXPECT_TRUE(plan.luma);
        // There is no video summary in this call, so the range tile has nothing to show even
        // though the picture read-out is open.
        EXPECT_FALSE(plan.range);
        EXPECT_TRUE(plan.trailingSpace);
    }
    { // A true peak without loudness: a sound read-out at its natural width, no gauge.
        Measurements m;
        m.truePeakDb = -2;
        m.levelsYMinPercent = 2;
        m.levelsYMaxPercent = 98;
        const StripPlan plan = planStrip(m, std::nullopt, std::nullopt, bt709);
        EXPECT_TRUE(plan.sound);
        // Filling the width depends on the loudness, not on having sound at all. As nothing
        // stretches, the trailing space is still needed.
        EXPECT_FALSE(plan.soundFills);
        EXPECT_FALSE(plan.gauge);
        EXPECT_TRUE(plan.truePeak);
        EXPECT_FALSE(plan.loudnessRange);
        EXPECT_TRUE(plan.picture);
        EXPECT_TRUE(plan.range);
        EXPECT_TRUE(plan.trailingSpace);
    }
    { // With loudness the sound read-out stretches; every sound item shows.
        Measurements m;
        m.integratedLKFS = -23;
        m.truePeakDb = -2;
        m.loudnessRangeLU = 5;
        const StripPlan plan = planStrip(m, std::nullopt, stereo, std::nullopt);
        EXPECT_TRUE(plan.sound && plan.soundFills && plan.gauge && plan.channels);
        EXPECT_TRUE(plan.truePeak && plan.loudnessRange);
        EXPECT_FALSE(plan.picture);
        // The stretched sound read-out already takes up the free width, so no space is added
        // behind it.
        EXPECT_FALSE(plan.trailingSpace);
    }
    { // A series without channels still opens the sound read-out, but shows no meter.
        const StripPlan plan = planStrip({}, std::nullopt, ChannelLevelSeries{}, std::nullopt);
        EXPECT_TRUE(plan.sound);
        EXPECT_FALSE(plan.channels);
    }
    { // The highest luma alone opens the picture read-out, which then holds only the range tile.
        Measurements m;
        m.levelsYMaxPercent = 98;
        StripPlan plan = planStrip(m, std::nullopt, std::nullopt, bt709);
        EXPECT_TRUE(plan.picture);
        EXPECT_FALSE(plan.luma);
        EXPECT_TRUE(plan.range);
        // The same measurements without a video summary: the read-out still opens, now with
        // neither a luma nor a range tile.
        plan = planStrip(m, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(plan.picture);
        EXPECT_FALSE(plan.range);
    }
    // With nothing measured the plan is just the flexible space. The whole struct is compared, so
    // a flag set by mistake fails here.
    EXPECT_EQ(planStrip({}, std::nullopt, std::nullopt, std::nullopt), (StripPlan{.trailingSpace = true}));
}

TEST(MeasurementRules, LoudnessRangeHasNoPublishedRule) {
    const TileContent tile = loudnessRangeTile(6.25);
    EXPECT_EQ(tile.label, "Loudness range");
    // 6.25 is exact in binary and lies halfway between 6.2 and 6.3, so this fixes how a tie is
    // rounded: down to the even digit here.
    EXPECT_EQ(tile.value, "6.2");
    EXPECT_EQ(tile.unit, "LU");
    EXPECT_TRUE(tile.good);
    EXPECT_EQ(tile.note, "no published rule");
    EXPECT_TRUE(tile.noteIsAbsence);
}

// ---- Meters

TEST(LoudnessMeterRules, NeedleColourByDistanceToTheNearestTarget) {
    // The second argument is the tolerance around a single target. A list of targets takes none.
    const auto single = LoudnessTarget::single(-23, 1);
    const auto several = LoudnessTarget::several({-23, -16});
    struct Case {
        double lkfs;
        LoudnessTarget target;
        QColor colour;
    };
    const auto dark = ColorScheme::dark;
    // With the single target at -23, distances of 0.8 and 1.0 are green, 1.5 and 3.0 amber, and
    // 4.0 red. With several targets the nearest one counts: -20.5 is 2.5 from -23 and 4.5 from
    // -16, so it is amber. The green zone is wider there, since -25.0 is 2.0 away and still green.
    // Without a target there is nothing to judge and the needle is secondary.
    const Case cases[] = {
        {-23.8, single, systemGreen(dark)},
        {-24.0, single, systemGreen(dark)},
        {-21.5, single, amber(dark)},
        {-20.0, single, amber(dark)},
        {-19.0, single, systemRed(dark)},
        {-20.5, several, amber(dark)},
        {-25.0, several, systemGreen(dark)},
        {-16.0, several, systemGreen(dark)},
        {-11.5, several, systemRed(dark)},
        {-23.0, LoudnessTarget::none(), Style::color(ColorRole::secondary)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needleColor(c.lkfs, c.target, dark), c.colour) << c.lkfs << " " << c.target.caption();
    // The needle is 1.5 from the target as in the dark row above, but the light scheme uses a
    // darker amber. The plain colour values catch a change that a comparison with amber() would
    // miss.
    EXPECT_EQ(needleColor(-21.5, single, ColorScheme::light), QColor::fromRgbF(0.706f, 0.325f, 0.035f));
    EXPECT_EQ(amber(dark), QColor::fromRgbF(0.988f, 0.827f, 0.302f));
}

TEST(LoudnessMeterRules, GaugeGeometryBandAndMarksUnclampedNeedlePinned) {
    // 200 wide from -34 to -14: 10 points per LU.
    const auto single = gaugeGeometry(200, -23.8, LoudnessTarget::single(-23, 1), -34, -14);
    // Fatal, because the next lines dereference the band.
    ASSERT_TRUE(single.band);
    EXPECT_DOUBLE_EQ(single.band->first, 100); // from -24
    EXPECT_DOUBLE_EQ(single.band->second, 20); // to -22
    // The mark sits on the target itself: -23 is 11 above the low end, times 10 points.
    EXPECT_EQ(single.marks, std::vector<double>{110});
    EXPECT_DOUBLE_EQ(single.markOpacity, 0.8);
    // -23.8 lies at 102 on the track. The result is the needle's left edge, so half its width of 3
    // is taken off to centre it there.
    EXPECT_DOUBLE_EQ(single.needleLeft, 102 - 1.5);

    const auto several = gaugeGeometry(200, -40, LoudnessTarget::several({-23, -10}), -34, -14);
    // Several targets have no tolerance to draw, so they get marks alone, and these are fainter
    // than a single target's.
    EXPECT_FALSE(several.band);
    EXPECT_EQ(several.marks, (std::vector<double>{110, 240})); // -10 is off the scale and stays there
    EXPECT_DOUBLE_EQ(several.markOpacity, 0.5);
    EXPECT_DOUBLE_EQ(several.needleLeft, -1.5); // pinned at the low end, half outside

    // 0 is above the top of the scale, so the needle is held at 200 and its left edge is at 198.5.
    EXPECT_DOUBLE_EQ(gaugeGeometry(200, 0, LoudnessTarget::none(), -34, -14).needleLeft, 198.5);
    EXPECT_TRUE(gaugeGeometry(200, 0, LoudnessTarget::none(), -34, -14).marks.empty());
    EXPECT_DOUBLE_EQ(gaugeGeometry(200, -INFINITY, LoudnessTarget::none(), -34, -14).needleLeft, -1.5);
    // NaN compares false with everything, so a plain clamp could let it through. It has to end at
    // the low end like minus infinity.
    EXPECT_DOUBLE_EQ(gaugeGeometry(200, NAN, LoudnessTarget::none(), -34, -14).needleLeft, -1.5);
    const auto wide = gaugeGeometry(200, -23, LoudnessTarget::single(-40, 3), -34, -14);
    // The band starts at -43, which is 9 below the low end and so 90 points to the left. Only the
    // needle is held on the scale.
    EXPECT_DOUBLE_EQ(wide.band->first, -90); // a band off the scale is drawn off the track
}

// A known layout gives its own names and a missing layout with two channels gives L and R. An
// unknown layout name falls back to numbers, which start at 1 for index 0.
TEST(ChannelMeterRules, ChannelNamesOfTheMeter) {
    struct Case {
        std::optional<std::string> layout;
        int count;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"5.1", 6, {"L", "R", "C", "LFE", "Ls", "Rs"}},
        {"quad-of-sorts", 4, {"1", "2", "3", "4"}},
        {std::nullopt, 2, {"L", "R"}},
    };
    for (const auto& c : cases) {
        // The labels are asked for by index up to the channel count, so each channel has to get
        // one even when the layout isn't known.
        const auto names = ChannelNames::names(c.layout, c.count);
        std::vector<std::string> labels;
        for (int i = 0; i < c.count; ++i)
            labels.push_back(channelLabel(names, i));
        EXPECT_EQ(labels, c.labels) << c.layout.value_or("none");
    }
}

// -0.1 already counts as a fail and -0.2 doesn't, so the limit itself belongs to the fail side. A
// level equal to the second argument is drawn in the faint secondary ink, not in a pale green.
TEST(ChannelMeterRules, ColourOfEachInk) {
    EXPECT_EQ(meterColour(meterInk(-0.05f, -60)), Theme::fail());
    EXPECT_EQ(meterColour(meterInk(-0.1f, -60)), Theme::fail());
    EXPECT_EQ(meterColour(meterInk(-0.2f, -60)), Style::faded(Theme::pass(), 0.75));
    EXPECT_EQ(meterColour(meterInk(-60, -60)), Style::faded(Style::color(ColorRole::secondary), 0.35));
}

} // namespace
} // namespace trellmoor
