#include "kit/signal/LiveReaders.h"

#include "support/Media.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trellmoor {
namespace {

using Kind = AnalysisProgress::LiveEvent::Kind;
using AudioSample = AnalysisProgress::AudioSample;
using LiveEvent = AnalysisProgress::LiveEvent;

void feedLines(LiveLogReader& reader, std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        reader.feed(text.substr(start, end - start));
        start = end + 1;
    }
}

// Lines as ffmpeg 5.1 writes them during the measuring pass of a stereo file.
const char* recordedStereoLog = R"([Parsed_ametadata_16 @ 0x55acee4a69c0] frame:0    pts:0       pts_time:0
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.1.Peak_level=-3.000000
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.1.RMS_level=-20.500000
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.1.Bit_depth=16.000000
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.Overall.RMS_level=-12.000000
[Parsed_ebur128_18 @ 0x55acee4a8640] t: 0.0999792  TARGET:-23 LUFS    M:-120.7 S:-120.7     I: -70.0 LUFS       LRA:   0.0 LU
[Parsed_metadata_9 @ 0x55acee49e9c0] frame:1    pts:512     pts_time:0.04
[Parsed_metadata_9 @ 0x55acee49e9c0] lavfi.signalstats.YMIN=22
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.2.Peak_level=-inf
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.2.RMS_level=-inf
[Parsed_ametadata_16 @ 0x55acee4a69c0] frame:1    pts:4800    pts_time:0.12   
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.1.Peak_level=-4.5
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.1.RMS_level=-150
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.2.Peak_level=2.08333e-05
[Parsed_ametadata_16 @ 0x55acee4a69c0] lavfi.astats.2.RMS_level=nonsense
[Parsed_blackdetect_1 @ 0x1] black_start:0 black_end:1.2 black_duration:1.2
[silencedetect @ 0x2] silence_end: 5.2 | silence_duration: 5.2
[freezedetect @ 0x3] lavfi.freezedetect.freeze_start: 2.5
[freezedetect @ 0x3] lavfi.freezedetect.freeze_end: x
[Parsed_ametadata_16 @ 0x55acee4a69c0] frame:2    pts:9600    pts_time:bad
)";

TEST(LiveLogReader, RecordedLinesGiveTimesWindowsAndEvents) {
    AnalysisProgress progress;
    LiveLogReader reader(progress, 2);
    feedLines(reader, recordedStereoLog);

    auto s = progress.snapshot();
    EXPECT_EQ(s.mediaSeconds, 0.12);
    // Every time stamp line opens a window, the video's too; the incomplete window keeps its values, and
    // the window completes with channel 2's values and goes out at the next time stamp.
    ASSERT_EQ(s.audio.size(), 1u);
    EXPECT_EQ(s.audio[0], (AudioSample{0.04, {-20.5f, -99}, {-3, -99}}));
    EXPECT_EQ(
        s.events.toVector(),
        (std::vector<LiveEvent>{{Kind::blackStart, 0}, {Kind::silenceEnd, 5.2}, {Kind::freezeStart, 2.5}}));

    // The last window arrives with the final flush: levels below -99 and unreadable ones read -99.
    reader.finish();
    s = progress.snapshot();
    ASSERT_EQ(s.audio.size(), 2u);
    EXPECT_EQ(s.audio[1], (AudioSample{0.12, {-99, -99}, {-4.5f, 2.08333e-05f}}));
    reader.finish();
    EXPECT_EQ(progress.snapshot().audio.size(), 2u);
}

// Separate tracks find silence track by track: the programme on the first two is silent from the
// moment both are until the first sounds again; a track beyond it, or one alone, changes nothing.
TEST(LiveLogReader, SilenceOfTracksIsTheProgrammesWhenAllOfItsTracksAreSilent) {
    AnalysisProgress progress;
    LiveLogReader reader(progress, 2, true);
    feedLines(reader, R"([silencedetect @ 0x2] channel: 2 | silence_start: 0
[silencedetect @ 0x2] channel: 0 | silence_start: 1.5
[silencedetect @ 0x2] channel: 1 | silence_start: 1.25
[silencedetect @ 0x2] channel: 1 | silence_end: 3 | silence_duration: 1.75
[silencedetect @ 0x2] channel: 0 | silence_end: 3.5 | silence_duration: 2
[silencedetect @ 0x2] channel: 0 | silence_start: 6
[silencedetect @ 0x2] channel: 0 | silence_end: 7 | silence_duration: 1
)");
    EXPECT_EQ(progress.snapshot().events.toVector(),
              (std::vector<LiveEvent>{{Kind::silenceStart, 1.5}, {Kind::silenceEnd, 3}}));
}

TEST(LiveLogReader, WindowNeedsEveryChannel) {
    struct Case {
        const char* name;
        std::int64_t channels;
        const char* log;
        std::size_t windows;
    } cases[] = {
        {"mono needs one channel", 0,
         "pts_time:1\nlavfi.astats.1.RMS_level=-10\nlavfi.astats.1.Peak_level=-1\n", 1},
        {"stereo with one channel stays open", 2,
         "pts_time:1\nlavfi.astats.1.RMS_level=-10\nlavfi.astats.1.Peak_level=-1\npts_time:2\n", 0},
        {"no audio lines", 1, "pts_time:1\npts_time:2\n", 0},
        {"values without a time", 1, "lavfi.astats.1.RMS_level=-10\nlavfi.astats.1.Peak_level=-1\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisProgress progress;
        LiveLogReader reader(progress, c.channels);
        feedLines(reader, c.log);
        reader.finish();
        EXPECT_EQ(progress.snapshot().audio.size(), c.windows);
    }
}

std::string limitedFrame(std::uint8_t low, std::uint8_t high, std::int64_t width, std::int64_t height) {
    const std::size_t plane = static_cast<std::size_t>(width * height);
    std::string frame(3 * plane, char(128));
    for (std::size_t i = 0; i < plane; ++i)
        frame[i] = char(i < plane / 2 ? low : high);
    return frame;
}

TEST(LiveFrameReader, CutsFramesFromChunksOfAnySize) {
    AnalysisProgress progress;
    LiveFrameReader reader(progress, 192, 108, 4, false, ColorMatrix::bt709);
    std::string stream;
    for (int i = 0; i < 5; ++i)
        stream += limitedFrame(16, 235, 192, 108);
    ASSERT_EQ(stream.size(), 5u * 62208u);

    reader.feed(std::string_view(stream).substr(0, 100));
    EXPECT_EQ(progress.snapshot().frames.size(), 0u);
    reader.feed(std::string_view(stream).substr(100, 65536 - 100));
    EXPECT_EQ(progress.snapshot().frames.size(), 1u);
    std::size_t at = 65536;
    for (std::size_t size : {1u, 62207u, 3u, 200000u}) {
        const std::size_t take = std::min(size, stream.size() - at);
        reader.feed(std::string_view(stream).substr(at, take));
        at += take;
    }
    ASSERT_EQ(at, stream.size());
    auto s = progress.snapshot();
    ASSERT_EQ(s.frames.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(s.frames[i].time, 0.25 * double(i));
    EXPECT_EQ(s.mediaSeconds, 1.0);
    const auto& last = s.frames.back();
    EXPECT_EQ(last.frame.width, 192);
    EXPECT_EQ(last.frame.y.size(), 20736u);
    EXPECT_EQ(last.frame.cr.size(), 20736u);
    EXPECT_EQ(last.yMinPercent, 0);
    EXPECT_EQ(last.yMaxPercent, 100);
    EXPECT_EQ(last.yLowPercent, 0);
    EXPECT_EQ(last.yHighPercent, 100);
}

TEST(LiveFrameReader, LumaPercentOfTheNominalRange) {
    struct Case {
        std::uint8_t value;
        bool fullRange;
        float percent;
    } cases[] = {
        {16, false, 0},   {235, false, 100}, {0, false, -16 * (100.0f / 219.0f)},
        {255, true, 100}, {0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.value));
        const auto stats = lumaStatistics(std::string(100, char(c.value)), c.fullRange);
        EXPECT_FLOAT_EQ(stats.minPercent, c.percent);
        EXPECT_FLOAT_EQ(stats.maxPercent, c.percent);
        EXPECT_FLOAT_EQ(stats.meanPercent, c.percent);
    }

    // 0..99 full range: mean 49 (whole numbers), 5th percentile 4, 95th percentile 94.
    std::string ramp;
    for (int i = 0; i < 100; ++i)
        ramp += char(i);
    const auto stats = lumaStatistics(ramp, true);
    EXPECT_FLOAT_EQ(stats.meanPercent, 49 * (100.0f / 255.0f));
    EXPECT_FLOAT_EQ(stats.lowPercent, 4 * (100.0f / 255.0f));
    EXPECT_FLOAT_EQ(stats.highPercent, 94 * (100.0f / 255.0f));
    EXPECT_FLOAT_EQ(stats.maxPercent, 99 * (100.0f / 255.0f));
}

// The write end of `fifo`, opened once a reader has the read end open (a plain open would wait for one
// for ever); -1 when none has within the bound. Writes to it block as usual.
int openWriter(const std::filesystem::path& fifo) {
    int fd = -1;
    test::waitFor([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
                  std::chrono::seconds(10));
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

TEST(LivePreviewReader, ReadsWholeFramesUntilThePipeEnds) {
    const auto fifo = test::scratchFolder("preview") / "preview.yuv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AnalysisProgress progress;
    LivePreviewReader reader(progress, 4, 2, 2, true, ColorMatrix::bt601);
    auto reading = std::async(std::launch::async, [&] { reader.read(fifo); });

    std::string data;
    for (int i = 0; i < 3; ++i)
        data += std::string(24, char(10 * (i + 1)));
    data += std::string(10, char(99)); // a partial frame at the end is dropped
    const int fd = openWriter(fifo);
    if (fd < 0)
        reader.stop(); // so that leaving waits only for a stopped read
    ASSERT_GE(fd, 0) << "the reader never opened the pipe";
    for (std::size_t at = 0; at < data.size(); at += 7)
        if (::write(fd, data.data() + at, std::min<std::size_t>(7, data.size() - at)) <= 0) {
            ADD_FAILURE() << "the write at " << at << " failed";
            break;
        }
    ::close(fd);
    const bool ended = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended)
        reader.stop();
    reading.wait();
    ASSERT_TRUE(ended) << "the read went on after the pipe ended";

    auto s = progress.snapshot();
    ASSERT_TRUE(s.preview);
    EXPECT_EQ(s.previewTime, 1.0);
    EXPECT_EQ(s.mediaSeconds, 1.0);
    EXPECT_EQ(s.preview->y, std::vector<std::uint8_t>(8, 30));
    EXPECT_EQ(s.preview->cr, std::vector<std::uint8_t>(8, 30));
    EXPECT_TRUE(s.preview->fullRange);
    EXPECT_EQ(s.preview->matrix, ColorMatrix::bt601);

    // A path that cannot be opened means no preview.
    AnalysisProgress none;
    LivePreviewReader missing(none, 4, 2, 2, true, ColorMatrix::bt601);
    missing.read(fifo.parent_path() / "absent.yuv");
    EXPECT_FALSE(none.snapshot().preview);
}

// Whoever else holds the pipe's write end open, stopping ends the read, so its thread can be joined.
TEST(LivePreviewReader, StopEndsAReadThatThePipeWouldNotEnd) {
    const auto fifo = test::scratchFolder("preview-stop") / "preview.yuv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AnalysisProgress progress;
    LivePreviewReader reader(progress, 4, 2, 2, true, ColorMatrix::bt601);
    auto reading = std::async(std::launch::async, [&] { reader.read(fifo); });
    const int writer = openWriter(fifo);
    if (writer < 0)
        reader.stop();
    ASSERT_GE(writer, 0) << "the reader never opened the pipe";
    EXPECT_EQ(::write(writer, std::string(24, char(50)).data(), 24), 24);
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    reader.stop();
    const bool ended = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer);
    reading.wait();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(progress.snapshot().preview); // the whole frame before the stop was shown

    // A stop that comes before the read ends it at once, writer or not.
    LivePreviewReader early(progress, 4, 2, 2, true, ColorMatrix::bt601);
    early.stop();
    early.read(fifo);
}

} // namespace
} // namespace trellmoor
