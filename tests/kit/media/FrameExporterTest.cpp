/*
 * Exercises the three ways FrameExporter delivers a picture, as raw bytes, as PNG data and as a
 * PNG file, mostly by running ffmpeg on generated clips. The frame-identity clips draw each
 * frame's number into the picture, so a decoded result tells which frame was really taken. Other
 * tests look at sizes, pixel format, file names and the exact argument list. Some of them change
 * the environment or the working folder, which belong to the whole process, so guard objects put
 * these back when the test ends.
 */
#include "kit/media/FrameExporter.h"

#include "kit/media/FFTool.h"

#include "support/FrameIdentity.h"
#include "support/Media.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

// The frame number in a raw grey row of the 64-wide frame-identity clip, one byte per column.
template <typename Luma> int frameNumber(Luma luma) {
    // Each bit fills a block eight columns wide, lowest bit at the left, and is read at column 4
    // of its block, clear of blurred edges. Frame 37 is 32 + 4 + 1, so columns 44, 20 and 4 are
    // bright.
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (luma(bit * 8 + 4) > 128)
            n |= 1 << bit;
    return n;
}

// Hides every ffmpeg from FFTool::find for the life of the guard.
class NoFFmpeg {
public:
    // Both variables must be hidden, because the search looks in the named folder and then falls
    // back to PATH. The old values are saved before either is overwritten.
    NoFFmpeg() {
        save("PATH", path_);
        save("TRELLMOOR_FFMPEG_DIR", dir_);
        setenv("PATH", "/nonexistent", 1);
        setenv("TRELLMOOR_FFMPEG_DIR", "/nonexistent", 1);
    }
    ~NoFFmpeg() {
        restore("PATH", path_);
        restore("TRELLMOOR_FFMPEG_DIR", dir_);
    }

private:
    // The value is copied because the pointer from getenv may not survive a later setenv. An empty
    // slot records that the variable was not set, so restore removes it again instead of leaving
    // an empty string behind.
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name))
            slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> path_, dir_;
};

TEST(FrameExporter, EveryFormLandsOnTheFrameShownAtTheRequestedTime) {
    // The clip runs at 25 frames a second, so 1.48 s is frame 37, 5.16 s is frame 129 and 7.96 s
    // is frame 199. A negative time lands on the first frame.
    struct Case {
        double seconds;
        int frame;
    } cases[] = {{1.48, 37}, {5.16, 129}, {7.96, 199}, {-3, 0}};
    fs::path folder = test::scratchFolder("frames");
    // The same times must give the same frames whether the clip is made with offset 0 or 10, so a
    // seek that confused stream timestamps with time from the start would fail on the second pass.
    for (bool offset : {false, true}) {
        fs::path clip = test::frameIdentityClip(".mp4", offset ? 10 : 0);
        ASSERT_FALSE(clip.empty());
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " at " << c.seconds);

            std::string raw = FrameExporter::rawFrame(clip, c.seconds, 64, 16);
            ASSERT_EQ(raw.size(), 3u * 64 * 16);
            // The output is planar, so the first 64 * 16 bytes are one full plane and the index
            // picks its row 8, halfway down. The cast is needed because char may be signed, and a
            // bright sample would then be negative and read as dark.
            EXPECT_EQ(frameNumber([&](int x) { return static_cast<unsigned char>(raw[8 * 64 + x]); }),
                      c.frame);

            std::string png = FrameExporter::frameData(clip, c.seconds);
            QImage fromData;
            ASSERT_TRUE(
                fromData.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
            EXPECT_EQ(test::frameIdentity(fromData), c.frame);

            fs::path file = folder / "frame.png";
            // The same file name serves each pass, so a write that did not replace the earlier
            // picture would show up as the wrong frame.
            FrameExporter::writeFrame(clip, c.seconds, file);
            QImage fromFile(QString::fromStdString(file.string()));
            ASSERT_FALSE(fromFile.isNull());
            EXPECT_EQ(fromFile.size(), QSize(64, 16));
            EXPECT_EQ(test::frameIdentity(fromFile), c.frame);
        }
    }
}

TEST(FrameExporter, ScalesAsEachUseNeeds) {
    // The size is part of the file name, which keeps clips of different sizes apart. At 25 frames
    // a second, 0.2 s gives five frames, and the 0.04 s used below is the second.
    auto clip = [](const std::string& size) {
        return test::makeMedia("exporter-" + size + ".mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=0.2",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4"});
    };
    fs::path folder = test::scratchFolder("scale");
    // For reading: never enlarged, height even, 8-bit RGB (PNG colour type 2).
    struct Reading {
        std::string size;
        QSize expected;
    } reading[] = {{"1280x720", {1280, 720}}, {"3840x2160", {1920, 1080}}};
    for (const auto& c : reading) {
        SCOPED_TRACE(c.size);
        fs::path file = folder / "read.png";
        // 1920 is an upper limit here, not a target: the 1280-wide picture keeps its size and the
        // 3840-wide one is halved.
        FrameExporter::writeFrame(clip(c.size), 0.04, file, 1920);
        EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), c.expected);
        std::ifstream in(file, std::ios::binary);
        // A PNG starts with an 8-byte signature, then 8 bytes of chunk length and type, then width
        // and height of 4 bytes each. Bit depth and colour type follow at offsets 24 and 25, so 26
        // bytes are enough.
        std::string header(26, '\0');
        in.read(header.data(), 26);
        EXPECT_EQ(header[24], 8); // bits per sample
        EXPECT_EQ(header[25], 2); // truecolour, no alpha
    }
    // PNG data: exactly the width asked, smaller pictures enlarged, height even.
    struct Data {
        std::string size;
        std::int64_t width;
        // 480 * 1920 / 1080 is 853.3, which becomes the even 854.
        QSize expected;
    } data[] = {{"320x240", 640, {640, 480}}, {"1080x1920", 480, {480, 854}}};
    for (const auto& c : data) {
        SCOPED_TRACE(c.size);
        std::string png = FrameExporter::frameData(clip(c.size), 0.04, c.width);
        QImage image;
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
        EXPECT_EQ(image.size(), c.expected);
    }
    // Raw: exactly the size asked, whatever the proportions; three full planes.
    EXPECT_EQ(FrameExporter::rawFrame(clip("1080x1920"), 0.04, 256, 144).size(), 110592u);
}

TEST(FrameExporter, WritesExactlyTheFileNamedAndReplacesWhatWasThere) {
    fs::path clip = test::frameIdentityClip();
    fs::path folder = test::scratchFolder("still");
    // A "%d" in a chosen name is part of the name, not an image-sequence number.
    fs::path still = folder / "still%d.png";
    // The old content is not an image, so loading the file afterwards proves that it was replaced.
    std::ofstream(still) << "old";
    FrameExporter::writeFrame(clip, 1.48, still);
    QImage image(QString::fromStdString(still.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(test::frameIdentity(image), 37);
    EXPECT_FALSE(fs::exists(folder / "still1.png"));
    // A single entry in the folder also shows that no temporary file is left beside the picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(FrameExporter, TimeIsWrittenWithSixDecimalsAndNeverNegative) {
    EXPECT_EQ(FrameExporter::timeArgument(-3), "0.000000");
    // NaN compares false with every number, so a plain "less than zero" test would let it through
    // into the argument.
    EXPECT_EQ(FrameExporter::timeArgument(std::nan("")), "0.000000");
    EXPECT_EQ(FrameExporter::timeArgument(1.25), "1.250000");
    auto args = FrameExporter::writeFrameArguments("/m.mov", 12.5, "/o.png", 1920);
    // With -ss ahead of -i, ffmpeg seeks in the input instead of decoding and discarding up to
    // that time. In the filter, min keeps small pictures from being enlarged, the inner quotes
    // stop its comma from separating two filters, and -2 picks an even height in proportion.
    // -update 1 makes the output one plain file instead of a numbered sequence.
    std::vector<std::string> expected{"-hide_banner",
                                      "-loglevel",
                                      "error",
                                      "-y",
                                      "-ss",
                                      "12.500000",
                                      "-i",
                                      "/m.mov",
                                      "-frames:v",
                                      "1",
                                      "-vf",
                                      "scale='min(1920,iw)':-2",
                                      "-pix_fmt",
                                      "rgb24",
                                      "-compression_level",
                                      "1",
                                      "-update",
                                      "1",
                                      "/o.png"};
    EXPECT_EQ(args, expected);
}

TEST(FrameExporter, MissingFFmpegFailsBeforeAnythingRuns) {
    // The clip has to be fetched before the guard exists, since making it may need the very ffmpeg
    // that the guard hides.
    fs::path clip = test::frameIdentityClip();
    fs::path out = test::scratchFolder("missing") / "x.png";
    NoFFmpeg guard;
    auto expectNotFound = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const FFToolError& e) {
            EXPECT_EQ(e.kind, FFToolError::Kind::notFound);
            EXPECT_EQ(e.tool, "ffmpeg");
        }
    };
    expectNotFound([&] { FrameExporter::writeFrame(clip, 1, out); });
    expectNotFound([&] { FrameExporter::frameData(clip, 1); });
    expectNotFound([&] { FrameExporter::rawFrame(clip, 1, 8, 8); });
    EXPECT_FALSE(fs::exists(out));
}

// Names such as "a:b.mp4" given relative to the working folder are files, not ffmpeg protocols.
TEST(FrameExporter, RelativeNamesWithAColonAreFiles) {
    const fs::path folder = test::scratchFolder("relative");
    fs::copy_file(test::frameIdentityClip(), folder / "take:2.mp4");
    struct WorkingFolder {
        // This member is initialised before the constructor body runs, so it holds the folder from
        // before the change. The destructor goes back there even when an ASSERT leaves the test
        // early.
        fs::path previous = fs::current_path();
        explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
        ~WorkingFolder() { fs::current_path(previous); }
    } inFolder(folder);

    const std::string png = FrameExporter::frameData("take:2.mp4", 1.48, std::nullopt);
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
    EXPECT_EQ(test::frameIdentity(image), 37);
    EXPECT_EQ(FrameExporter::rawFrame("take:2.mp4", 0, 4, 2).size(), 24u);
    // The output name is relative and has a colon too, so both ends of the command need the same
    // treatment.
    FrameExporter::writeFrame("take:2.mp4", 1.48, "still:1.png");
    EXPECT_TRUE(fs::is_regular_file(folder / "still:1.png"));
}

} // namespace
} // namespace trellmoor
