/*
 * Pins Timecode with tables of inputs and exact results, going from frames and seconds to text and
 * back. Two rates are at work: seconds use the exact rate, while text counts frames by the rounded
 * whole rate, so frame 1800 at 29.97 reads as one minute but lies at 60.06 s. Finite seconds
 * outside the range are held to 0 or maxFrame by fromSeconds, while parse refuses them.
 */
#include "kit/base/Timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trellmoor;

namespace {
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(Timecode, TextCountsWholeFramesPerSecond) {
    struct Case {
        std::int64_t frame;
        double rate;
        const char* text;
    };
    // 3599 at 59.94 counts by 60, giving 59 seconds and 59 frames. maxFrame at 25 reads
    // 115:12:00:00, which is 414,720 s or 10,368,000 frames.
    const Case cases[] = {
        {90000, 25, "01:00:00:00"},
        {0, 25, "00:00:00:00"},
        {1800, 29.97, "00:01:00:00"}, // non-drop: 30 frames to the second in the text
        {3599, 59.94, "00:00:59:59"},
        {24, 23.976, "00:00:01:00"},
        {25 * 3600 * 25, 25, "25:00:00:00"}, // hours are not wrapped
        {Timecode::maxFrame, 25, "115:12:00:00"},
        {101, 120, "00:00:00:101"}, // three frame digits above 100 fps
        {3, 0.4, "00:00:03:00"},    // at least one frame per second
        {-5, 25, "00:00:00:00"},    // a negative frame becomes 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timecode(c.frame, c.rate).text(), c.text) << c.frame << " @ " << c.rate;

    Timecode hour(90000, 25);
    EXPECT_EQ(hour.fileSafeText(), "01-00-00-00");
    EXPECT_EQ(hour.seconds(), 3600);
    EXPECT_NEAR(Timecode(1800, 29.97).seconds(), 60.06, 0.001); // seconds use the exact rate
    EXPECT_EQ(Timecode(1800, 29.97).framesPerSecond(), 30);
    EXPECT_EQ(Timecode(0, 0.4).framesPerSecond(), 1);
    EXPECT_EQ(Timecode(5, 25), Timecode(5, 25.0));
    // The rate is part of the value: the same frame at another rate is a different timecode.
    EXPECT_NE(Timecode(5, 25), Timecode(5, 24));
}

TEST(Timecode, RatesThatAreNotPositiveMeanTwentyFive) {
    // With 25 in place of the bad rate, 2 s is frame 50, one second and 24 frames is frame 49, and
    // 90.5 s is 90 s and 12.5 frames, rounded to 13.
    for (double rate : {0.0, -30.0, notANumber}) {
        EXPECT_EQ(Timecode(10, rate).rate(), 25);
        EXPECT_EQ(Timecode::fromSeconds(2, rate), Timecode(50, 25));
        EXPECT_EQ(Timecode::parse("00:00:01:24", rate), Timecode(49, 25));
        EXPECT_EQ(Timecode::durationText(90.5, rate), "1:30:13");
    }
}

TEST(Timecode, FromSecondsRoundsAndHoldsToTheRange) {
    struct Case {
        double seconds;
        double rate;
        std::int64_t frame;
    };
    // A huge finite time stops at maxFrame, but an infinite time or rate gives 0. 12.5 s is 312.5
    // frames and rounds up to 313.
    const Case cases[] = {
        {-2, 25, 0},
        {0.02, 25, 1}, // 0.5 frames rounds up
        {12.5, 25, 313},
        {414720, 25, Timecode::maxFrame},
        {414719.99, 25, Timecode::maxFrame},
        {1e300, 25, Timecode::maxFrame},
        {notANumber, 25, 0},
        {infinity, 25, 0},
        {-infinity, 25, 0},
        {1, infinity, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timecode::fromSeconds(c.seconds, c.rate).frame(), c.frame) << c.seconds << " @ " << c.rate;
}

TEST(Timecode, ParseAcceptsTimecodesAndSeconds) {
    struct Case {
        const char* text;
        std::int64_t frame;
    };
    // Three fields are hours, minutes and seconds: 1:2:3 is 3,723 s, or frame 93,075. A plain
    // number is seconds, so 414719.9 is 10,367,997.5 frames and rounds to 10,367,998.
    const Case cases[] = {
        {"01:00:00:00", 90000},
        {" \t01;00;00;00\n", 90000},
        {"1:2:3", 93075},
        {"+01:00:00", 90000},
        {"00:00:00:24", 24},
        {"23:59:59:24", 2159999},
        {"12.5", 313},
        {"0", 0},
        {"-0", 0},
        {"1e2", 2500},
        {"414719.9", 10367998},
    };
    for (const auto& c : cases) {
        auto parsed = Timecode::parse(c.text, 25);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, Timecode(c.frame, 25)) << c.text;
    }
    // Whatever the file's rate, the frames of a timecode count by the whole rate.
    EXPECT_EQ(Timecode::parse("00:01:00:00", 29.97), Timecode(1800, 29.97));
    EXPECT_EQ(Timecode::parse("00:00:00:59", 59.94), Timecode(59, 59.94));
    // 59.94 counts by 60, so the frame field runs from 0 to 59.
    EXPECT_FALSE(Timecode::parse("00:00:00:60", 59.94));
}

TEST(Timecode, ParseRejectsEverythingElse) {
    // Parsing is narrower than writing: hours stop at 23 although text() goes past them. Blanks
    // are accepted around the text but not inside it, and 414720 s is refused as the first value
    // past the accepted range.
    for (const char* text : {"24:00:00:00",
                             "00:60:00:00",
                             "00:00:60:00",
                             "00:00:00:25",
                             "-1:00:00",
                             "01:00",
                             "01:00:00:00:00",
                             "01::00:00",
                             "01:00:00:",
                             ":01:00:00",
                             "01: 00:00",
                             "01:00:00.5",
                             "1:00:99999999999999999999",
                             "-3",
                             "abc",
                             "12s",
                             "",
                             "  \n",
                             "inf",
                             "nan",
                             "0x10",
                             "414720",
                             "1e400",
                             "1 2"})
        EXPECT_FALSE(Timecode::parse(text, 25)) << text;
    // A huge rate never overflows the frame count.
    EXPECT_FALSE(Timecode::parse("23:59:59", 1e18));
    // No result is laid down for an infinite rate; the calls only have to return.
    EXPECT_NO_FATAL_FAILURE(Timecode::parse("01:00:00:00", infinity));
    EXPECT_NO_FATAL_FAILURE(Timecode(5, infinity).text());
}

TEST(Timecode, DurationTextCountsMinutesWithoutWrapping) {
    struct Case {
        double seconds;
        double rate;
        const char* text;
    };
    // 60.06 s at 29.97 is 1,800 frames, which count by 30 to exactly one minute. The first field
    // is minutes, so an hour reads 60.
    const Case cases[] = {
        {30, 25, "0:30:00"},       {3600, 25, "60:00:00"}, {90.5, 25, "1:30:13"},       {0, 25, "0:00:00"},
        {60.06, 29.97, "1:00:00"}, {-1, 25, "0:00:00"},    {notANumber, 25, "0:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timecode::durationText(c.seconds, c.rate), c.text) << c.seconds << " @ " << c.rate;
}
