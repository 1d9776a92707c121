// The review side's presentation rules: spans and timecodes with their rate fallbacks, drags into
// strokes, scrubber ticks, the sign-off texts and the panel's body choice.

#include "app/review/ReviewRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace trellmoor::test {
namespace {

// Pins down the pure functions behind the review panel and scrubber by giving them plain values
// and comparing the results. No widget, player or store is involved, and the tests share no state,
// so they can run in any order. Larger sets of inputs are tables walked by a loop, with the inputs
// streamed into the failure message to tell the row. This NaN is fed in wherever a rate, extent or
// time could be unusable, since it slips past ordinary comparisons.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Builds an event with just the fields these rules read. The end has no default, so each call says
// openly whether there is a span.
SignalEvent eventAt(std::int64_t frame, std::optional<std::int64_t> end, Verdict verdict = Verdict::warn,
                    std::string id = "e1") {
    SignalEvent event;
    event.id = std::move(id);
    event.frame = frame;
    event.endFrame = end;
    event.verdict = verdict;
    return event;
}

// A frame below zero is held at zero while the end is still counted: -5 to 30 at 25 runs from
// 00:00:00:00 to 30 frames, which is one second and 5 frames. At rate 0, frames 48 and 72 divided
// by 24 give 2 and 3 seconds.
TEST(ReviewRules, SpanCountsAtTheRowsRateWithTwentyFourAsFallback) {
    struct Case {
        std::int64_t frame;
        std::optional<std::int64_t> end;
        double rate;
        const char* text;
    } cases[] = {
        {48, 96, 24, "00:00:02:00 to 00:00:04:00"},
        {48, std::nullopt, 24, "00:00:02:00"},
        {48, 48, 24, "00:00:02:00"}, // an end equal to the start is no span
        {48, 20, 24, "00:00:02:00"}, // nor one before it
        {-5, std::nullopt, 25, "00:00:00:00"},
        {-5, 30, 25, "00:00:00:00 to 00:00:01:05"},
        {48, 72, 0, "00:00:02:00 to 00:00:03:00"}, // rate 0 counts 24
        {48, std::nullopt, nan, "00:00:02:00"},    // so does a rate that is not a number
        {50, std::nullopt, 25, "00:00:02:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(span(eventAt(c.frame, c.end), c.rate), c.text) << c.frame << " at " << c.rate;
}

TEST(ReviewRules, PlayheadTimecodeRoundsHalfAwayAndFallsBackToTwentyFive) {
    // 263 frames are ten seconds of 25 and 13 over, hence the last field.
    EXPECT_EQ(playheadTimecode(10.5, 25), "00:00:10:13"); // 262.5 frames round up
    EXPECT_EQ(playheadTimecode(1.0, 0), "00:00:01:00");   // 25 fps
    EXPECT_EQ(playheadTimecode(1.0, nan), "00:00:01:00");
    // A time before the start reads as zero, with no minus sign.
    EXPECT_EQ(playheadTimecode(-3, 25), "00:00:00:00");
    EXPECT_EQ(playheadTimecode(0.02, 25), "00:00:00:01"); // half a frame rounds up
}

// An extent under 1, or NaN, acts as 1: 0.4 over 0.5 stays 0.4, and 3 over 0 becomes 3 and is then
// held to 1. A NaN value gives 0 whatever the extent.
TEST(ReviewRules, NormaliseDividesByTheExtentAndHoldsToTheUnitRange) {
    struct Case {
        double value, extent, expected;
    } cases[] = {
        {50, 200, 0.25},
        {250, 200, 1},
        {-10, 200, 0},
        {0.4, 0.5, 0.4}, // extent below 1: unchanged
        {3, 0, 1},
        {nan, 200, 0},
        {50, nan, 1},
        {nan, 0, 0}, // NaN never escapes
        {std::numeric_limits<double>::infinity(), 200, 1},
    };
    for (const Case& c : cases) {
        double result = normalise(c.value, c.extent);
        // Asked separately so that a NaN is reported as such and not just as an unequal number.
        EXPECT_FALSE(std::isnan(result)) << c.value << " / " << c.extent;
        EXPECT_DOUBLE_EQ(result, c.expected) << c.value << " / " << c.extent;
    }
}

TEST(ReviewRules, DragPointsKeepThePensPathAndSpanShapesFromTheStart) {
    NormalizedPoint s{0.1, 0.1}, a{0.2, 0.3}, b{0.5, 0.6};
    EXPECT_TRUE(dragPoints(AnnotationTool::pointer, {}, s, a).empty());
    // The pen adds the current point at each step and leaves the start out: two steps give a and
    // b, without s.
    auto pen = dragPoints(AnnotationTool::pen, dragPoints(AnnotationTool::pen, {}, s, a), s, b);
    EXPECT_EQ(pen, (std::vector<NormalizedPoint>{a, b}));
    for (AnnotationTool shape : {AnnotationTool::ellipse, AnnotationTool::arrow}) {
        auto first = dragPoints(shape, {}, s, a);
        EXPECT_EQ(first, (std::vector<NormalizedPoint>{s, a}));
        // The start passed in the second step is deliberately different. The result still begins
        // with s, so a shape keeps the first point it already has and replaces just the end.
        EXPECT_EQ(dragPoints(shape, first, {0.9, 0.9}, b), (std::vector<NormalizedPoint>{s, b}));
    }
}

// A shape is dropped when it is small in both directions; enough extent along one axis keeps it.
// So 0.009 by 0.2 and 0.02 by 0 are kept, while 0.009 by 0.009 is taken for a click.
TEST(ReviewRules, FinishedStrokeDropsClicksOfShapesButKeepsAPenDot) {
    using Points = std::vector<NormalizedPoint>;
    struct Case {
        AnnotationTool tool;
        Points points;
        bool kept;
    } cases[] = {
        {AnnotationTool::ellipse, {{0.5, 0.5}, {0.509, 0.7}}, true},    // 0.009 across, 0.2 down
        {AnnotationTool::ellipse, {{0.5, 0.5}, {0.509, 0.509}}, false}, // 0.009 both ways
        {AnnotationTool::arrow, {{0.5, 0.5}, {0.52, 0.5}}, true},       // along x alone
        {AnnotationTool::arrow, {{0.5, 0.5}}, false},
        {AnnotationTool::ellipse, {}, false},
        {AnnotationTool::pen, {{0.5, 0.5}}, true}, // a pen click is a dot
        {AnnotationTool::pen, {}, false},
        {AnnotationTool::pointer, {{0.1, 0.1}, {0.9, 0.9}}, false},
    };
    for (const Case& c : cases) {
        auto stroke = finishedStroke(c.tool, c.points, AnnotationStroke::Ink::amber);
        // Asserted because a wrongly missing stroke would be skipped by the check below and its
        // other fields never compared.
        ASSERT_EQ(stroke.has_value(), c.kept) << toString(c.tool) << " with " << c.points.size() << " points";
        if (!stroke)
            continue;
        EXPECT_EQ(stroke->tool, strokeTool(c.tool));
        EXPECT_EQ(stroke->points, c.points);
        EXPECT_EQ(stroke->ink, AnnotationStroke::Ink::amber);
        // 36 characters is the length of a UUID written with its hyphens.
        EXPECT_EQ(stroke->id.size(), 36u);
    }
    // Equal input must still give separate ids, or two dots at the same place could not be told
    // apart.
    auto a = finishedStroke(AnnotationTool::pen, {{0.1, 0.1}}, AnnotationStroke::Ink::red);
    auto b = finishedStroke(AnnotationTool::pen, {{0.1, 0.1}}, AnnotationStroke::Ink::red);
    EXPECT_NE(a->id, b->id);
}

TEST(ReviewRules, ToolsReadOnlyTheirExactRawValues) {
    // Each tool's text must read back as the same tool, so a tool added to the list is covered
    // without a new line here.
    for (AnnotationTool tool : allAnnotationTools)
        EXPECT_EQ(fromString<AnnotationTool>(toString(tool)), tool);
    EXPECT_EQ(fromString<AnnotationTool>("Pen"), std::nullopt);
    EXPECT_EQ(fromString<AnnotationTool>(""), std::nullopt);
    // The pointer draws nothing, so it has no stroke tool to map to.
    EXPECT_EQ(strokeTool(AnnotationTool::pointer), std::nullopt);
}

TEST(ReviewRules, EventTicksFallBackToTwentyFourAndTintByVerdict) {
    // Events a and b share frame 48, and c and d frame 24: each still gets its own tick, in the
    // order given.
    std::vector<SignalEvent> events{
        eventAt(48, std::nullopt, Verdict::info, "a"), eventAt(48, std::nullopt, Verdict::fail, "b"),
        eventAt(24, std::nullopt, Verdict::pass, "c"), eventAt(24, std::nullopt, Verdict::warn, "d")};
    std::vector<std::string> selected;
    // Zero, negative and NaN rates all count 24 frames a second, so frame 48 lies at 2 seconds.
    for (double rate : {0.0, -1.0, nan}) {
        auto ticks = eventTicks(events, rate, [&](const SignalEvent& e) { selected.push_back(e.id); });
        ASSERT_EQ(ticks.size(), 4u);
        EXPECT_DOUBLE_EQ(ticks[0].seconds, 2.0);
        EXPECT_EQ(ticks[0].id, "e-a");
        EXPECT_EQ(ticks[0].tint, Style::ColorRole::secondary); // info is not the accent
        EXPECT_EQ(ticks[1].tint, Style::ColorRole::fail);
        EXPECT_EQ(ticks[2].tint, Style::ColorRole::pass);
        EXPECT_EQ(ticks[3].tint, Style::ColorRole::warn);
        // Selecting the second tick must hand back event b. Once for each of the three rates gives
        // the three entries checked after the loop.
        ticks[1].onSelect();
    }
    EXPECT_EQ(selected, (std::vector<std::string>{"b", "b", "b"}));
    // With a usable rate the fallback stays out: 48 over 48 is 1 second. The empty callback is
    // fine here because no tick is selected.
    EXPECT_DOUBLE_EQ(eventTicks(events, 48, {})[0].seconds, 1.0);
    EXPECT_TRUE(eventTicks({}, 25, {}).empty());
}

TEST(ReviewRules, CommentTicksUseTheirOwnRateOrTwentyFiveAndUpperCaseIDs) {
    ReviewComment stored;
    stored.id = "0A1B2C3D-0000-4000-8000-00000000ABCD";
    stored.frame = 50;
    stored.frameRate = 0;
    ReviewComment lower = stored;
    // Differs from the first id in its last letter as well as in case, so the two remain distinct
    // once upper-cased.
    lower.id = "0a1b2c3d-0000-4000-8000-00000000abce";
    lower.frameRate = nan;
    ReviewComment own = stored;
    own.id = makeUUID();
    own.frameRate = 50;
    int selected = 0;
    auto ticks = commentTicks({stored, lower, own}, [&](const ReviewComment&) { ++selected; });
    ASSERT_EQ(ticks.size(), 3u);
    // Frame 50 without a usable rate is divided by 25 and gives 2 seconds; the third comment's own
    // rate of 50 gives 1.
    EXPECT_DOUBLE_EQ(ticks[0].seconds, 2.0);
    EXPECT_DOUBLE_EQ(ticks[1].seconds, 2.0);
    EXPECT_DOUBLE_EQ(ticks[2].seconds, 1.0);
    EXPECT_EQ(ticks[0].id, "c-0A1B2C3D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(ticks[1].id, "c-0A1B2C3D-0000-4000-8000-00000000ABCE");
    // Compared without converting the case, so this also relies on makeUUID giving upper-case
    // letters.
    EXPECT_EQ(ticks[2].id, "c-" + own.id);
    for (const auto& tick : ticks)
        EXPECT_EQ(tick.tint, Style::ColorRole::accent);
    ticks[2].onSelect();
    EXPECT_EQ(selected, 1);

    // An event whose id looks like a comment's never collides with it.
    std::set<std::string> ids;
    // The event borrows the first comment's id on purpose. The prefixes e- and c- keep the two
    // apart, and since a set drops duplicates, one event and three comments must leave four
    // entries.
    for (const auto& tick : eventTicks({eventAt(1, std::nullopt, Verdict::warn, stored.id)}, 25, {}))
        ids.insert(tick.id);
    for (const auto& tick : ticks)
        ids.insert(tick.id);
    EXPECT_EQ(ids.size(), 4u);
}

// The result is a share of the strip's width from 0 to 1, and unusable input ends at the left
// edge, never as NaN.
TEST(ReviewRules, TickFractionHoldsToTheStrip) {
    EXPECT_DOUBLE_EQ(tickFraction(5, 10), 0.5);
    EXPECT_DOUBLE_EQ(tickFraction(15, 10), 1.0); // beyond the duration: the right edge
    EXPECT_DOUBLE_EQ(tickFraction(-1, 10), 0.0);
    EXPECT_DOUBLE_EQ(tickFraction(5, 0), 0.0); // no duration: the left edge
    EXPECT_DOUBLE_EQ(tickFraction(5, nan), 0.0);
    EXPECT_DOUBLE_EQ(tickFraction(nan, 10), 0.0);
}

TEST(ReviewRules, SignOffTextsAndPlural) {
    using D = ReviewSignOff::Decision;
    EXPECT_EQ(signOffTitle(D::approved, false), "Approve");
    EXPECT_EQ(signOffTitle(D::approved, true), "Approved");
    // This title is the same whether or not the decision is set, unlike Approve and Approved; the
    // help text is what changes with the state.
    EXPECT_EQ(signOffTitle(D::needsRevisions, false), "Needs revisions");
    EXPECT_EQ(signOffTitle(D::needsRevisions, true), "Needs revisions");
    EXPECT_EQ(signOffHelp(D::approved, false), "Mark the file approved");
    EXPECT_EQ(signOffHelp(D::needsRevisions, false), "Mark the file needs revisions");
    EXPECT_EQ(signOffHelp(D::approved, true), "Clear this decision");
    EXPECT_EQ(signOffHelp(D::needsRevisions, true), "Clear this decision");
    EXPECT_EQ(signOffTint(D::approved), Style::ColorRole::pass);
    EXPECT_EQ(signOffTint(D::needsRevisions), Style::ColorRole::warn);
    // Zero drops the sentence about notes altogether, and 1 alone takes the singular.
    EXPECT_EQ(notSignedOffText(0), "Not signed off");
    EXPECT_EQ(notSignedOffText(1), "Not signed off. 1 note to answer.");
    EXPECT_EQ(notSignedOffText(2), "Not signed off. 2 notes to answer.");
    EXPECT_EQ(notSignedOffText(11), "Not signed off. 11 notes to answer.");
}

// A single comment, a single event or composing is enough for the list. Composing counts with
// nothing else there, so a first note is written in the list and not over the empty state.
TEST(ReviewRules, PanelShowsTheEmptyStateOnlyWithNothingAtAll) {
    struct Case {
        std::size_t comments, events;
        bool composing;
        PanelBody body;
    } cases[] = {
        {0, 0, false, PanelBody::emptyState}, {0, 0, true, PanelBody::list}, {1, 0, false, PanelBody::list},
        {0, 3, false, PanelBody::list},       {2, 2, true, PanelBody::list},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panelBody(c.comments, c.events, c.composing), c.body)
            << c.comments << " notes, " << c.events << " events, composing " << c.composing;
}

} // namespace
} // namespace trellmoor::test
