/*
 * Checks how ffmpeg's text output is judged, without running ffmpeg: made-up logs and output sizes
 * go in and a verdict comes out. One table pins how the regex helpers report groups. The other
 * tests join fixture summaries with frameLine() entries, whose pts_time tells how far decoding
 * got, and hand the log to validate() with a fabricated result. The verdict is read from whether
 * validate() returns, throws FFToolError or throws DamagedMediaError.
 */
#include "kit/signal/SignalAnalyzer.h"
#include "kit/base/Regex.h"
#include "kit/base/Text.h"
#include "kit/signal/PassFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trellmoor {
namespace {

using Groups = std::vector<std::vector<std::string>>;
namespace SA = SignalAnalyzer;

// A group that took no part is dropped, not kept as an empty string, so later groups move down:
// "b" yields only the text of group 2. A pattern without groups still yields one empty list per
// match, which preserves the number of matches. firstMatch() looks at group 1 of the first match
// alone, so it gives nothing for "b ab" although the second match has an "a".
TEST(SignalAnalyzerMatches, CapturesEveryMatchAndLeavesOutGroupsThatTookNoPart) {
    struct Case {
        std::string pattern, text;
        Groups groups;
        std::optional<std::string> first;
    } cases[] = {
        {"crop=(\\d+):(\\d+)", "crop=320:180 x crop=1920:800", {{"320", "180"}, {"1920", "800"}}, "320"},
        {"(a)?(b)", "b ab", {{"b"}, {"a", "b"}}, std::nullopt}, // group 1 missing from the first match
        {"silence_end", "silence_end silence_end", {{}, {}}, std::nullopt},
        {"I:\\s+(-?[\\d.]+|-inf)\\s+LUFS", "  I:   -inf LUFS", {{"-inf"}}, "-inf"},
        {"(\\d+", "12", {}, std::nullopt}, // invalid pattern
        {"(x)", "", {}, std::nullopt},
        {"caf(\\S)", "caf\xC3\xA9", {{"\xC3\xA9"}}, "\xC3\xA9"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Regex::matches(c.pattern, c.text), c.groups) << c.pattern;
        EXPECT_EQ(Regex::firstMatch(c.pattern, c.text), c.first) << c.pattern;
    }
}

// These cases vary only the number of bytes, so zeros will do. The second field stays empty
// because the log goes to validate() as an argument of its own.
FFTool::Result output(std::size_t bytes, std::int32_t status) {
    return FFTool::Result{std::string(bytes, '\0'), "", status};
}

// A video frame as the metadata printer logs it.
std::string frameLine(int frame, double seconds) {
    // Frame 749 at 29.96 s logs pts 383488 and pts_time:29.96; %g drops trailing zeros, so 12.0 is
    // logged as 12.
    return Text::format("[Parsed_metadata_9 @ 0x5566] frame:%d    pts:%d   pts_time:%g\n", frame, frame * 512,
                        seconds);
}

TEST(SignalAnalyzerValidate, AcceptsOnlyOutputThatCoversTheFile) {
    const std::size_t frames100 = 62208 * 100;
    const std::string ranToTheEnd =
        placeholderSummary + frameLine(749, 29.96) + finalSummary("-18.0", "1.0", "-17.0");
    // This log has a final summary too, so only its last time, 12 s of 30 s, tells it from a
    // complete one.
    const std::string diedHalfWay =
        placeholderSummary + frameLine(300, 12) + finalSummary("-18.0", "1.0", "-17.0");
    const std::string placeholderOnly = placeholderSummary + frameLine(749, 29.96);
    // ffmpeg echoes a file's tags, indented, in the stream listing: they are no media time.
    const std::string taggedHalfWay = placeholderSummary + "    comment         : pts_time:29.96\n" +
                                      frameLine(300, 12) + finalSummary("-18.0", "1.0", "-17.0");
    struct Case {
        const char* name;
        MediaInfo media;
        FFTool::Result result;
        std::string log;
        const char* outcome; // "accepted", "failed" (FFToolError) or "damaged"
    } cases[] = {
        {"whole levels frames", media(true, 2), output(frames100, 0), ranToTheEnd, "accepted"},
        {"a byte too many", media(true, 2), output(frames100 + 1, 0), ranToTheEnd, "failed"},
        {"no levels frames", media(true, 2), output(0, 0), ranToTheEnd, "failed"},
        {"sound only without summary", media(false, 2), output(0, 0), frameLine(1, 29.9), "failed"},
        {"sound only with summary", media(false, 2), output(0, 0), ranToTheEnd, "accepted"},
        {"failed exit after the whole file", media(true, 2), output(frames100, 1), ranToTheEnd, "accepted"},
        {"failed exit half way", media(true, 2), output(frames100, 1), diedHalfWay, "damaged"},
        {"clean exit half way (a truncated file)", media(true, 2), output(frames100, 0), diedHalfWay,
         "damaged"},
        {"a tag is no media time", media(true, 2), output(frames100, 0), taggedHalfWay, "damaged"},
        {"failed exit with only the early summary", media(true, 2), output(frames100, 1), placeholderOnly,
         "failed"},
        {"failed exit, picture only, to the end", media(true, 0), output(frames100, 1), frameLine(749, 29.2),
         "accepted"},
        {"failed exit, picture only, half way", media(true, 0), output(frames100, 1), frameLine(300, 12),
         "damaged"},
        {"failed exit with nothing", media(true, 2), output(frames100, 1), "Conversion failed!\n", "failed"},
    };
    // The picture-only case that ends at 29.2 s counts as complete, so validate() has to allow at
    // least 0.8 s of slack before the 30 s end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SA::validate(c.media, c.result, c.log);
            // Reached only when validate() returns, so a case that should have been refused fails
            // here.
            EXPECT_STREQ(c.outcome, "accepted");
        } catch (const FFToolError& e) {
            EXPECT_STREQ(c.outcome, "failed");
            // The error carries the exit status as it was, even 0: a byte too many or no levels
            // frames fail a run that exited cleanly.
            EXPECT_EQ(e.kind, FFToolError::Kind::failed);
            EXPECT_EQ(e.status, c.result.status);
            EXPECT_EQ(e.stderrText, c.log);
        } catch (const SA::DamagedMediaError& e) {
            EXPECT_STREQ(c.outcome, "damaged");
            // Each damaged case logs its last frame at 12 s, the tagged one included, where the
            // 29.96 in the tag must not count.
            EXPECT_EQ(e.stoppedAtSeconds, 12);
            EXPECT_STREQ(e.what(),
                         "Decoding stopped at 12.00 s of 30.00 s: the file looks truncated or damaged.");
        }
    }
}

TEST(SignalAnalyzerValidate, DecodeErrorsFailTheAnalysisWithTheirCountAndFirstPlace) {
    std::string log = placeholderSummary + frameLine(100, 4);
    log += "[h264 @ 0x77] Invalid NAL unit size (-259158988 > 845).\n";
    log += "Error while decoding stream #0:0: Invalid data found when processing input\n";
    // Indented like a tag, yet it has to count: the log holds only four unindented error messages,
    // and five errors are expected.
    log += "    Last message repeated 2 times\n";
    log += frameLine(110, 4.4);
    log += "/tmp/signal-X/input.mp4: corrupt decoded frame in stream 0\n";
    log += "Error while decoding stream #0:1: Invalid data found when processing input\n";
    log += "    comment         : Error while decoding stream #0:1: a tag\n"; // indented: a tag, not an error
    log += frameLine(749, 29.96) + finalSummary("-18.0", "1.0", "-17.0");

    const auto found = SA::inspectDecode(log);
    EXPECT_EQ(found.errors, 5);
    // Error messages carry no time, so the first is placed at the last frame logged before it, 4
    // s, not at the 4.4 s of the next one.
    EXPECT_EQ(found.firstErrorSeconds, 4);
    EXPECT_EQ(found.reachedSeconds, 29.96);
    try {
        // Whole levels frames, exit status 0 and frames up to 29.96 s leave the decode errors as
        // the only ground for refusal.
        SA::validate(media(true, 2), output(62208 * 100, 0), log);
        ADD_FAILURE() << "accepted";
    } catch (const SA::DamagedMediaError& e) {
        // Decoding reached the end, so there is no stopping point, and the message gives the error
        // count instead.
        EXPECT_FALSE(e.stoppedAtSeconds);
        EXPECT_EQ(e.decodeErrors, 5);
        EXPECT_STREQ(e.what(),
                     "ffmpeg reported 5 decode errors, the first at about 4.00 s: the file looks damaged.");
    }
}

} // namespace
} // namespace trellmoor
