// Every surface that shows a file's picture shows the colours ffmpeg's own conversion gives for it: the
// media framework's frame on show, a frame stepper's still, an exported clean still and the scopes'
// frame, over fixtures of each tagged matrix and range, 8 and 10 bits, and untagged SD and HD pictures.

#include "app/playback/QtPlaybackBackend.h"
#include "app/playback/ScopeFrames.h"
#include "app/playback/ScopesFeed.h"
#include "app/playback/StillDecoder.h"
#include "app/playback/StillExport.h"
#include "app/playback/VideoFrameImage.h"

#include "kit/media/Prober.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/Scopes.h"
#include "kit/signal/SignalAnalyzer.h"

#include "PlayerTestSupport.h"
#include "support/Media.h"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace trellmoor {
namespace {

constexpr int tolerance = 2;

struct Fixture {
    const char* name;
    const char* size;
    // The scale filter's conversion from RGB, the pixel format and the encoder's tags.
    const char* encode;
    std::vector<std::string> codec;
    // How the file is read: its tag, or the analysis's reading of an untagged picture.
    ColorMatrix matrix;
    bool fullRange;
    // ffmpeg's raw 4:4:4 layout of the file's own samples, and the shift that brings them to 8 bits.
    const char* samples;
    int sampleShift;
    // Whether Qt Multimedia's frames of this file can be read whole; the others step frame by frame.
    bool framework;
};

void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

const char* filterName(ColorMatrix matrix) {
    switch (matrix) {
    case ColorMatrix::bt601:
        return "bt601";
    case ColorMatrix::bt2020:
        return "bt2020";
    case ColorMatrix::bt709:
        break;
    }
    return "bt709";
}

std::vector<Fixture> fixtures() {
    const std::vector<std::string> h264{"-c:v", "libx264", "-preset", "ultrafast"};
    auto tagged = [](std::vector<std::string> codec, const char* space, const char* range) {
        codec.insert(codec.end(), {"-colorspace", space, "-color_primaries",
                                   space == std::string("bt2020nc") ? "bt2020" : space, "-color_trc", "bt709",
                                   "-color_range", range});
        return codec;
    };
    return {
        {"bt601-limited", "720x576", "out_color_matrix=bt601:out_range=tv,format=yuv420p",
         tagged(h264, "smpte170m", "tv"), ColorMatrix::bt601, false, "yuv444p", 0, true},
        {"bt709-limited", "1280x720", "out_color_matrix=bt709:out_range=tv,format=yuv420p",
         tagged(h264, "bt709", "tv"), ColorMatrix::bt709, false, "yuv444p", 0, true},
        {"bt709-422", "1280x720", "out_color_matrix=bt709:out_range=tv,format=yuv422p",
         tagged(h264, "bt709", "tv"), ColorMatrix::bt709, false, "yuv444p", 0, true},
        {"bt709-444", "1280x720", "out_color_matrix=bt709:out_range=tv,format=yuv444p",
         tagged(h264, "bt709", "tv"), ColorMatrix::bt709, false, "yuv444p", 0, false},
        {"bt709-full-yuvj", "1280x720", "out_color_matrix=bt709:out_range=pc,format=yuvj420p",
         tagged(h264, "bt709", "pc"), ColorMatrix::bt709, true, "yuvj444p", 0, true},
        {"bt2020-10bit", "1280x720", "out_color_matrix=bt2020:out_range=tv,format=yuv420p10le",
         tagged(h264, "bt2020nc", "tv"), ColorMatrix::bt2020, false, "yuv444p10le", 2, true},
        {"prores-422-10bit",
         "1280x720",
         "out_color_matrix=bt709:out_range=tv,format=yuv422p10le",
         {"-c:v", "prores_ks", "-profile:v", "2"},
         ColorMatrix::bt709,
         false,
         "yuv444p10le",
         2,
         false},
        {"prores-4444",
         "1280x720",
         "out_color_matrix=bt709:out_range=tv,format=yuv444p10le",
         {"-c:v", "prores_ks", "-profile:v", "4"},
         ColorMatrix::bt709,
         false,
         "yuv444p12le",
         4,
         false},
        {"untagged-hd", "1280x720", "out_color_matrix=bt709:out_range=tv,format=yuv420p", h264,
         ColorMatrix::bt709, false, "yuv444p", 0, true},
        {"untagged-sd", "720x576", "out_color_matrix=bt601:out_range=tv,format=yuv420p", h264,
         ColorMatrix::bt601, false, "yuv444p", 0, true},
    };
}

// A flat orange quarter, then colour bars.
std::filesystem::path make(const Fixture& fixture) {
    const std::string size = fixture.size;
    const int width = std::stoi(size.substr(0, size.find('x')));
    const int height = std::stoi(size.substr(size.find('x') + 1));
    const std::string flat = std::to_string(width / 4) + "x" + std::to_string(height);
    const std::string bars = std::to_string(width - width / 4) + "x" + std::to_string(height);
    std::vector<std::string> args{"-f",
                                  "lavfi",
                                  "-i",
                                  "color=c=0xC04020:r=25:d=2:s=" + flat,
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "smptebars=r=25:d=2:s=" + bars,
                                  "-filter_complex",
                                  "[0]format=rgb24[a];[1]format=rgb24[b];[a][b]hstack,scale=" +
                                      std::string(fixture.encode)};
    args.insert(args.end(), fixture.codec.begin(), fixture.codec.end());
    const std::string extension = fixture.codec[1] == "prores_ks" ? ".mov" : ".mp4";
    args.push_back("-an");
    return test::makeMedia(std::string("colour-") + fixture.name + extension, args);
}

// Where the colours are read, as fractions of the picture: the middle of the flat quarter and of the
// seven upper bars.
std::vector<std::array<double, 2>> spots() {
    std::vector<std::array<double, 2>> all{{0.125, 0.3}};
    for (int bar = 0; bar < 7; ++bar)
        all.push_back({0.25 + 0.75 * (bar + 0.5) / 7, 0.3});
    return all;
}

struct Samples {
    int width = 0;
    int height = 0;
    int components = 3;
    std::vector<int> values; // interleaved RGB, or three planes for 4:4:4

    std::array<int, 3> rgb(double fx, double fy) const {
        const int x = static_cast<int>(fx * width), y = static_cast<int>(fy * height);
        const auto at = static_cast<std::size_t>((y * width + x) * 3);
        return {values[at], values[at + 1], values[at + 2]};
    }
    std::array<int, 3> planar(double fx, double fy) const {
        const int x = static_cast<int>(fx * width), y = static_cast<int>(fy * height);
        const auto at = static_cast<std::size_t>(y * width + x),
                   plane = static_cast<std::size_t>(width * height);
        return {values[at], values[at + plane], values[at + 2 * plane]};
    }
};

// ffmpeg's conversion of the first frame: RGB as it reads the file, or its own samples in 4:4:4. RGB is
// ffmpeg's exactly rounded conversion at 16 bits, rounded to 8: its fast paths land up to 3 levels low
// (a green bar of exactly 187.5 comes out 185 in 8 bits, 186 in 16).
Samples ffmpegFrame(const std::filesystem::path& file, const Fixture& fixture, bool rgb, int width,
                    int height) {
    std::string out;
    const std::string filter =
        rgb ? std::string("scale=flags=accurate_rnd+full_chroma_int:in_color_matrix=") +
                  filterName(fixture.matrix) + ",format=rgb48le"
            : std::string("format=") + fixture.samples;
    const bool wide = rgb || fixture.sampleShift > 0;
    EXPECT_EQ(test::runProgram({"ffmpeg", "-v", "error", "-i", file.string(), "-frames:v", "1", "-vf", filter,
                                "-f", "rawvideo", "-"},
                               &out),
              0);
    Samples samples{width, height};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    EXPECT_EQ(out.size(), count * (wide ? 2 : 1));
    if (out.size() != count * (wide ? 2 : 1))
        return samples;
    samples.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (wide) {
            const int value =
                static_cast<unsigned char>(out[2 * i]) | static_cast<unsigned char>(out[2 * i + 1]) << 8;
            samples.values[i] = rgb ? (value + 128) / 257 : value >> fixture.sampleShift;
        } else {
            samples.values[i] = static_cast<unsigned char>(out[i]);
        }
    }
    return samples;
}

void expectNear(std::array<int, 3> shown, std::array<int, 3> wanted, const std::string& where) {
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(shown[c], wanted[c], tolerance)
            << where << " channel " << c << ": shows " << shown[0] << "," << shown[1] << "," << shown[2]
            << ", wanted " << wanted[0] << "," << wanted[1] << "," << wanted[2];
}

void expectImage(const QImage& image, const Samples& reference, const std::string& surface) {
    ASSERT_FALSE(image.isNull()) << surface;
    for (const auto& [fx, fy] : spots()) {
        const QRgb pixel =
            image.pixel(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height()));
        expectNear({qRed(pixel), qGreen(pixel), qBlue(pixel)}, reference.rgb(fx, fy),
                   surface + " at " + std::to_string(fx));
    }
}

class PictureColour : public ::testing::TestWithParam<Fixture> {
protected:
    static void SetUpTestSuite() { test::ensureApplication(); }
};

TEST_P(PictureColour, EverySurfaceShowsFfmpegsConversionWithinTwoLevels) {
    const Fixture& fixture = GetParam();
    const auto file = make(fixture);
    const std::string size = fixture.size;
    const int width = std::stoi(size.substr(0, size.find('x')));
    const int height = std::stoi(size.substr(size.find('x') + 1));
    const Samples rgb = ffmpegFrame(file, fixture, true, width, height);
    const Samples own = ffmpegFrame(file, fixture, false, width, height);
    ASSERT_FALSE(rgb.values.empty());
    ASSERT_FALSE(own.values.empty());

    // The media framework's frame on show, and the scopes' frame read from it.
    QtPlaybackBackend backend(nullptr, false);
    backend.setPreparePatience(120000);
    QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
    backend.load(file);
    ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }, std::chrono::seconds(150)));
    const bool playable = prepared.at(0).at(0).toBool();
    EXPECT_EQ(playable, fixture.framework);
    if (playable) {
        // The first frame is shown once its picture is converted.
        ASSERT_TRUE(test::waitFor([&] { return !backend.frameImage().isNull(); }, std::chrono::seconds(60)));
        expectImage(backend.frameImage(), rgb, "player");
        auto scope =
            ScopeFrames::fromVideoFrame(backend.videoFrame(), 320, ScopeFrames::frameHeight(width, height),
                                        fixture.fullRange, fixture.matrix);
        ASSERT_TRUE(scope);
        for (const auto& [fx, fy] : spots()) {
            const auto at =
                static_cast<std::size_t>(static_cast<std::int64_t>(fy * scope->height) * scope->width +
                                         static_cast<std::int64_t>(fx * scope->width));
            expectNear({scope->y[at], scope->cb[at], scope->cr[at]}, own.planar(fx, fy),
                       "scope frame at " + std::to_string(fx));
        }
    }
    backend.shutDown();

    // The scopes' frame while frame stepping, which ffmpeg reads from the file.
    const std::int64_t scopeHeight = ScopeFrames::frameHeight(width, height);
    const std::string bytes =
        ScopesFeed::ffmpegFrames()(file, 0, 320, scopeHeight, fixture.fullRange, std::stop_token{});
    auto stepped = ScopeFrame::make({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 320,
                                    scopeHeight, fixture.fullRange, fixture.matrix);
    ASSERT_TRUE(stepped);
    for (const auto& [fx, fy] : spots()) {
        const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(fy * scopeHeight) * 320 +
                                                 static_cast<std::int64_t>(fx * 320));
        expectNear({stepped->y[at], stepped->cb[at], stepped->cr[at]}, own.planar(fx, fy),
                   "stepping scope frame at " + std::to_string(fx));
    }

    // A still of frame stepping, which shows the files the framework cannot.
    std::stop_source closing;
    StillDecoder decoder(file, closing.get_token());
    expectImage(decoder.still(0, 1, {}), rgb, "stepper still");

    // The exported clean still, read with the matrix the file is read with.
    const auto folder = test::scratchFolder("colour");
    StillExport::Job job;
    job.media = file;
    job.destination = folder / "still.png";
    job.pixelSize = QSize(width, height);
    job.matrix = fixture.matrix;
    StillExport::run(job);
    expectImage(QImage(QString::fromStdString(job.destination.string())), rgb, "clean still");
}

// The live analysis page paints the analysis's own preview frames: the same colours as the player.
TEST_P(PictureColour, TheLivePageShowsThePlayersColours) {
    const Fixture& fixture = GetParam();
    const auto file = make(fixture);
    AnalysisProgress progress;
    const MediaInfo media = Prober::probe(file);
    SignalAnalyzer::Options options;
    options.previewWidth = 960; // as the application asks for it
    SignalAnalyzer::analyze(file, media, options, &progress);
    const auto snapshot = progress.snapshot();
    ASSERT_TRUE(snapshot.preview);
    const auto live = ScopeRenderer::picture(*snapshot.preview);
    ASSERT_TRUE(live);

    QImage player;
    QtPlaybackBackend backend(nullptr, false);
    QSignalSpy prepared(&backend, &PlaybackBackend::prepared);
    backend.load(file);
    ASSERT_TRUE(test::waitFor([&] { return prepared.count() == 1; }, std::chrono::seconds(30)));
    if (prepared.at(0).at(0).toBool()) {
        ASSERT_TRUE(test::waitFor([&] { return !backend.frameImage().isNull(); }, std::chrono::seconds(60)));
        player = backend.frameImage();
    } else {
        std::stop_source closing;
        player = StillDecoder(file, closing.get_token()).still(0, 1, {});
    }
    backend.shutDown();
    ASSERT_FALSE(player.isNull());
    for (const auto& [fx, fy] : spots()) {
        const QRgb a =
            live->pixel(static_cast<int>(fx * live->width()), static_cast<int>(fy * live->height()));
        const QRgb b =
            player.pixel(static_cast<int>(fx * player.width()), static_cast<int>(fy * player.height()));
        expectNear({qRed(a), qGreen(a), qBlue(a)}, {qRed(b), qGreen(b), qBlue(b)},
                   "live page against player at " + std::to_string(fx));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PictureColour, ::testing::ValuesIn(fixtures()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

// The conversion's reading of a frame's tags: untagged pictures as the analysis reads them.
TEST(VideoFrameReading, TagsWinAndUntaggedPicturesAreReadBySize) {
    using F = QVideoFrameFormat;
    struct Case {
        F::ColorSpace space;
        F::ColorRange range;
        int height;
        VideoFrameImage::Reading reading;
    };
    for (const auto& c : std::vector<Case>{
             {F::ColorSpace_BT601, F::ColorRange_Video, 1080, {ColorMatrix::bt601, false}},
             {F::ColorSpace_BT709, F::ColorRange_Full, 576, {ColorMatrix::bt709, true}},
             {F::ColorSpace_BT2020, F::ColorRange_Video, 2160, {ColorMatrix::bt2020, false}},
             {F::ColorSpace_Undefined, F::ColorRange_Unknown, 720, {ColorMatrix::bt709, false}},
             {F::ColorSpace_Undefined, F::ColorRange_Unknown, 576, {ColorMatrix::bt601, false}},
         })
        EXPECT_EQ(VideoFrameImage::readingOf(c.space, c.range, c.height), c.reading) << c.height;
}

} // namespace
} // namespace trellmoor
