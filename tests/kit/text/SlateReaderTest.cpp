#include "kit/text/SlateReader.h"

#include "kit/text/TextRecognizer.h"

#include "kit/base/FilterEscape.h"
#include "kit/base/Text.h"
#include "support/Environment.h"
#include "support/Media.h"
#include "support/TextMedia.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> slateLines{"CLIENT: NORTHWIND FOODS", "TITLE: SUMMER HARVEST",
                                          "DURATION: 30 SEC", "AD-ID: NWF-2026-0142"};

// A white card with the slate lines for 1 s, then 1 s of black.
fs::path slateSpot() {
    std::string chain;
    for (std::size_t i = 0; i < slateLines.size(); ++i)
        chain +=
            test::drawText(slateLines[i], 64, "black", "200", std::to_string(250 + 150 * i), "lt(t,1)") + ",";
    chain += test::drawBox("x=0:y=0:w=iw:h=ih", "black", "gte(t,1)");
    return test::makeMedia("slate.mp4",
                           {"-f", "lavfi", "-i", "color=white:size=1920x1080:rate=25:duration=2", "-vf",
                            chain, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4"});
}

// Letters and digits only, upper-cased: what a slate check compares.
std::string compact(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

using test::TemporaryFolder;

TEST(SlateReader, ReadsTheCardTopToBottomAndLeavesNoScratchFile) {
    fs::path spot = slateSpot();
    ASSERT_FALSE(spot.empty());
    TemporaryFolder temporary;

    auto lines = SlateReader::readText(spot, 0.5);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), slateLines.size());
    // Close enough for the slate check, which compares letters and digits; DejaVu's capital I and
    // small l are alike, so the Ad-ID line is compared from its number on.
    EXPECT_EQ(compact((*lines)[0]), "CLIENTNORTHWINDFOODS");
    EXPECT_EQ(compact((*lines)[1]), "TITLESUMMERHARVEST");
    EXPECT_EQ(compact((*lines)[2]), "DURATION30SEC");
    EXPECT_NE(compact((*lines)[3]).find("NWF20260142"), std::string::npos) << (*lines)[3];
    EXPECT_TRUE(temporary.empty());

    // Black after the card: recognition ran and found nothing.
    auto black = SlateReader::readText(spot, 1.5);
    ASSERT_TRUE(black);
    EXPECT_TRUE(black->empty());
    EXPECT_TRUE(temporary.empty());
}

TEST(SlateReader, FailuresGiveNoLinesAndNoScratchFile) {
    fs::path spot = slateSpot();
    fs::path missing = test::scratchFolder("none") / "missing.mp4";
    TemporaryFolder temporary;
    EXPECT_FALSE(SlateReader::readText(spot, 30)); // past the end: ffmpeg writes no frame
    EXPECT_FALSE(SlateReader::readText(missing, 0.5));
    EXPECT_TRUE(temporary.empty());
}

TEST(SlateReader, CallsAtTheSameTimeUseTheirOwnScratchFiles) {
    fs::path spot = slateSpot();
    TemporaryFolder temporary;
    std::vector<std::future<std::optional<std::vector<std::string>>>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return SlateReader::readText(spot, 0.5); }));
    for (auto& call : calls) {
        auto lines = call.get();
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->size(), slateLines.size());
    }
    EXPECT_TRUE(temporary.empty());
}

// Clock numbers run letters straight into digits, where O and 0, I and 1 look alike: each is read
// exactly as printed on a clean card, through the same 4:2:0 picture the analysis reads.
TEST(SlateReader, ReadsCleanClockNumbersExactly) {
    struct Card {
        std::string clock, face;
        int size;
        std::string ground;
    };
    const Card cards[] = {
        {"ACM/FIZZ001/020", "DejaVuSans-Bold", 54, "0x102a5c"}, // a glyph read twice as 1 and I
        {"DDB/KLMN002/030", "DejaVuSans-Bold", 54, "0x102a5c"}, // a zero read twice as O and 0
        {"JNL/FLIP090/020", "DejaVuSans", 48, "0x102a5c"},      // a zero read as O
        {"ABC/TEST001/030", "DejaVuSans-Bold", 48, "black"},
        {"XYZ/LIFT123/010", "DejaVuSans-Bold", 64, "black"},
    };
    constexpr double shown = 0.4;
    std::string chain;
    for (std::size_t i = 0; i < std::size(cards); ++i) {
        const Card& c = cards[i];
        const std::string when =
            Text::format("between(t,%.1f,%.1f)", shown * double(i), shown * double(i + 1) - 0.01);
        const std::string text = "fontfile=/usr/share/fonts/truetype/dejavu/" + c.face +
                                 ".ttf:fontsize=" + std::to_string(c.size) +
                                 ":fontcolor=white:x=(w-text_w)/2:y=(h-text_h)/2:text=" +
                                 FilterEscape::escapeFilterOptionValue(c.clock) +
                                 ":enable=" + FilterEscape::escapeFilterOptionValue(when);
        chain += (i ? "," : "") + test::drawBox("x=0:y=0:w=iw:h=ih", c.ground, when) +
                 ",drawtext=" + FilterEscape::escapeFilterGraph(text);
    }
    const fs::path spot = test::makeMedia(
        "clock-numbers.mp4",
        {"-f", "lavfi", "-i",
         Text::format("color=black:size=1920x1080:rate=25:duration=%.1f", shown * std::size(cards)), "-vf",
         chain, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4"});
    for (std::size_t i = 0; i < std::size(cards); ++i) {
        auto lines = SlateReader::readText(spot, shown * (double(i) + 0.5));
        ASSERT_TRUE(lines) << cards[i].clock;
        EXPECT_EQ(*lines, std::vector<std::string>{cards[i].clock}) << cards[i].face << " " << cards[i].size;
    }
}

TEST(TextRecognizer, ReportsLinesWithBottomLeftBoxesAndConfidence) {
    // A 1000 x 500 picture with one line whose top is at y 100 and one at y 350.
    fs::path picture =
        test::makeMedia("recognizer.png", {"-f", "lavfi", "-i", "color=white:size=1000x500", "-vf",
                                           test::drawText("UPPER LINE", 40, "black", "100", "100") + "," +
                                               test::drawText("Lower 42", 40, "black", "500", "350"),
                                           "-frames:v", "1"});
    auto lines = TextRecognizer::recognize(picture);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    std::map<std::string, NormalizedRect> boxes;
    for (const auto& line : *lines) {
        EXPECT_GT(line.confidence, 0.5);
        EXPECT_LE(line.confidence, 1.0);
        boxes[line.text] = line.box;
    }
    ASSERT_TRUE(boxes.count("UPPER LINE") && boxes.count("Lower 42"));
    const auto& upper = boxes["UPPER LINE"];
    const auto& lower = boxes["Lower 42"];
    EXPECT_NEAR(upper.x, 0.1, 0.01);
    EXPECT_NEAR(lower.x, 0.5, 0.01);
    // Origin at the bottom: the top line's box ends near 1 - 100/500 and lies above the other.
    EXPECT_NEAR(upper.y + upper.height, 0.8, 0.02);
    EXPECT_NEAR(lower.y + lower.height, 0.3, 0.02);
    EXPECT_NEAR(upper.height, 0.06, 0.02);

    TextRecognizer::Options tall;
    tall.minimumTextHeight = 0.2;
    auto none = TextRecognizer::recognize(picture, tall);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(TextRecognizer::recognize(fs::path("/nonexistent.png")));
}

} // namespace
} // namespace trellmoor
