#include "kit/text/TextWindowFrames.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace trellmoor {
namespace {

// A YUV4MPEG2 header and frames of the given planes (samples of 8 bits, or 16 little-endian ones).
std::string stream(const std::string& header, const std::vector<std::vector<int>>& planes, int frames,
                   bool wide) {
    std::string bytes = header + "\n";
    for (int f = 0; f < frames; ++f) {
        bytes += "FRAME\n";
        for (const auto& plane : planes)
            for (int sample : plane) {
                bytes += char(sample & 0xff);
                if (wide)
                    bytes += char(sample >> 8);
            }
    }
    return bytes;
}

std::vector<int> times(std::vector<int> plane, int factor) {
    for (int& sample : plane)
        sample *= factor;
    return plane;
}

const NormalizedRect whole{0, 0, 1, 1};

TEST(TextWindowFrames, PicturesAreShrunkToTheHeldWidthInEveryFormat) {
    // A 4 x 2 picture held 2 wide: each held pixel is the mean of a 2 x 2 block of luma, each chroma
    // sample of what covers the same part of the picture.
    const std::vector<int> luma = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case {
        const char* name;
        std::string header;
        std::vector<std::vector<int>> planes;
        bool wide;
        std::int64_t rowStep; // 2: the pass sent every other row
        std::vector<std::uint8_t> y, cb, cr;
        int pictureHeight; // of the picture read back at its source size
    } cases[] = {
        {"4:2:0",
         "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg",
         {luma, {100, 110}, {200, 210}},
         false,
         1,
         {35, 55},
         {105, 105},
         {205, 205},
         2},
        {"4:2:2, 10 bits",
         "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C422p10",
         {times(luma, 4), {400, 440, 480, 520}, {800, 840, 880, 920}},
         true,
         1,
         {35, 55},
         {115, 115},
         {215, 215},
         2},
        {"4:4:4",
         "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C444",
         {luma, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 9, 9, 9, 9}},
         false,
         1,
         {35, 55},
         {5, 5},
         {9, 9},
         2},
        // Every other row of a 4 x 4 picture: the rows sent stand for two each.
        {"rows halved",
         "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg",
         {luma, {100, 110}, {200, 210}},
         false,
         2,
         {15, 35, 55, 75},
         {105, 105, 105, 105},
         {205, 205, 205, 205},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextWindowFrames frames(8, 2, c.rowStep, false, ColorMatrix::bt709);
        frames.feed(stream(c.header, c.planes, 1, c.wide));
        auto crop = frames.crop(0, 1, whole);
        ASSERT_TRUE(crop);
        ASSERT_EQ(crop->frames.size(), 1u);
        EXPECT_EQ(crop->frames[0].y, c.y);
        EXPECT_EQ(crop->frames[0].cb, c.cb);
        EXPECT_EQ(crop->frames[0].cr, c.cr);
        // Read back at the size the same part of the source has.
        QImage picture = frames.picture(*crop, 0, whole, 320);
        EXPECT_EQ(picture.width(), 4);
        EXPECT_EQ(picture.height(), c.pictureHeight);
    }
}

TEST(TextWindowFrames, CropsOnlyPicturesStillHeld) {
    const std::string header = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg";
    const std::vector<std::vector<int>> planes = {{10, 20, 30, 40, 50, 60, 70, 80}, {128, 128}, {128, 128}};
    TextWindowFrames frames(16, 2, 1, false, ColorMatrix::bt709);
    frames.feed(stream(header, planes, 5, false));
    EXPECT_EQ(frames.received(), 5);
    EXPECT_FALSE(frames.crop(3, 7, whole)); // pictures 5 and 6 have not come (the stream goes on)

    auto right = frames.crop(1, 3, {0.5, 0, 0.5, 1});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->first, 1);
    EXPECT_EQ(right->frames.size(), 2u);
    EXPECT_EQ(right->frames[0].y, std::vector<std::uint8_t>{55});
    EXPECT_DOUBLE_EQ(right->rect.x, 0.5);

    frames.release(2);
    EXPECT_FALSE(frames.crop(1, 3, whole)); // picture 1 was let go
    EXPECT_TRUE(frames.crop(2, 5, whole));

    TextWindowFrames broken(16, 2, 1, false, ColorMatrix::bt709);
    broken.feed("YUV4MPEG2 W4 H2 F25:1 Ip A1:1 Cmono\nFRAME\n");
    EXPECT_FALSE(broken.crop(0, 1, whole));
}

TEST(TextWindowFrames, ArrivalWaitsWhileTooManyPicturesAreHeld) {
    const std::string header = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg";
    const std::vector<std::vector<int>> planes = {{10, 20, 30, 40, 50, 60, 70, 80}, {128, 128}, {128, 128}};
    const std::string frame = stream(header, planes, 1, false).substr(header.size() + 1);

    // Two held: the third waits until one is let go.
    TextWindowFrames frames(2, 2, 1, false, ColorMatrix::bt709);
    frames.feed(header + "\n" + frame + frame);
    std::atomic<bool> fed = false;
    std::thread third([&] {
        frames.feed(frame);
        fed = true;
    });
    EXPECT_FALSE(test::waitFor([&] { return fed.load(); }, std::chrono::milliseconds(100)));
    frames.release(1);
    EXPECT_TRUE(test::waitFor([&] { return fed.load(); }));
    third.join();
    EXPECT_TRUE(frames.crop(1, 3, whole));

    // The scan moves on past a picture still waiting for room: that picture is let go, and the
    // pictures held after it keep their own numbers (each one's luma names it).
    auto numbered = [&](int n) {
        return stream(header, {std::vector<int>(8, 16 + 10 * n), {128, 128}, {128, 128}}, 1, false)
            .substr(header.size() + 1);
    };
    TextWindowFrames passed(2, 2, 1, false, ColorMatrix::bt709);
    passed.patience = std::chrono::milliseconds(200);
    passed.feed(header + "\n" + numbered(0) + numbered(1));
    std::atomic<bool> rest = false;
    std::thread later([&] {
        passed.feed(numbered(2) + numbered(3) + numbered(4) + numbered(5));
        rest = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return passed.received() == 3; }));
    passed.release(4);
    EXPECT_TRUE(test::waitFor([&] { return rest.load(); }));
    later.join();
    const auto tail = passed.crop(4, 6, whole);
    ASSERT_TRUE(tail);
    ASSERT_EQ(tail->frames.size(), 2u);
    EXPECT_EQ(tail->frames[0].y.front(), 16 + 10 * 4);
    EXPECT_EQ(tail->frames[1].y.front(), 16 + 10 * 5);

    // Nothing let go for longer than the patience: the oldest goes, so a scan that stopped taking
    // pictures cannot hold the pass back for ever.
    TextWindowFrames stalled(2, 2, 1, false, ColorMatrix::bt709);
    stalled.patience = std::chrono::milliseconds(20);
    stalled.feed(header + "\n" + frame + frame + frame);
    EXPECT_FALSE(stalled.crop(0, 1, whole));
    EXPECT_TRUE(stalled.crop(1, 3, whole));

    // Stopped: nothing waits.
    TextWindowFrames stopped(1, 2, 1, false, ColorMatrix::bt709);
    stopped.stop();
    stopped.feed(header + "\n" + frame + frame + frame);
    EXPECT_EQ(stopped.received(), 3);
}

} // namespace
} // namespace trellmoor
