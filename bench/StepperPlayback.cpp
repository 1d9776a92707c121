// Which delivery formats the player plays through the media framework and which it steps through
// decoded stills, and how closely a stepped file keeps its rate when it is played (by stepping).
//
//   formats  For short 1080p masters of each delivery format (with sound, as delivered): what the
//            player decides (the real decision: the media framework prepares the file, or the player
//            turns to stills), how the stills are made (decoded in this process, or one ffmpeg run
//            each), and for the stepped ones the share of the rate that playing by stepping paints.
//   play     1080p ProRes 422 HQ at 29.97 and 25 fps (a noisy test picture, about the data rate of a
//            real master), played by stepping for a few seconds in the player's picture at the
//            report's size (800x450) and at a maximised window's (1440x810), and backward (J): new
//            frames painted per second against the rate, the position's pace, frames skipped (never
//            painted between two painted ones), the longest wait for a new frame, and processor time
//            per painted frame for the whole process and for the main thread alone. Then paused arrow
//            steps and jumps, from the seek to the paint of the frame asked for.
//   stages   Where a stepped frame's time goes, one stage at a time: decoding (one thread, four threads
//            each on a frame, four threads on one frame, with the wait for the first frame after a
//            seek), the conversion to RGB at the still's width, and painting it into the picture.
//   file     bench_StepperPlayback file SECONDS FILE RATE [DURATION [backward]]: plays a file of your
//            own as the play section does (its frame number is read from ten bars across the middle,
//            so other pictures only give the processor time).
//
// Every line carries the 1-minute load average when it was printed: the rates and waits mean something
// only on a quiet machine (load below about 2 on 8 cores); the processor times are less disturbed by a
// busy one, though they too grow with it.
//
// Run: bench_StepperPlayback [formats|play|stages|all] [seconds of play, default 6]
// (QT_QPA_PLATFORM=offscreen works; so does a virtual X server)

#include "app/playback/FrameStepper.h"
#include "app/playback/PlayerController.h"
#include "app/playback/QtPlaybackBackend.h"
#include "app/playback/StillDecoder.h"
#include "app/player/PlayerPane.h"
#include "support/Media.h"
#include "support/Wait.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace trellmoor;

namespace {

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits in the event loop, looking every millisecond.
bool waitFor(const std::function<bool()>& done, int ms) {
    return test::waitFor(done, std::chrono::milliseconds(ms), std::chrono::milliseconds(1));
}

// Frame numbers up to 1023 as ten bars across the middle of the picture, 120 lines high: bar b white
// when bit b is set.
constexpr int bars = 10;

std::string idBand(const std::string& rate, int seconds) {
    return "color=black:s=" + std::to_string(bars * 8) + "x16:r=" + rate + ":d=" + std::to_string(seconds);
}

// The filter graph that draws the frame numbers of input 1 over the picture `picture` makes of input 0
// (labelled [pic]).
std::string idGraph(const std::string& picture) {
    return picture + "[1]format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/8)))\\,235\\,16)',"
                     "scale=1920:120:flags=neighbor,format=yuv420p[ids];[pic][ids]overlay=0:480";
}

int shownFrame(const QImage& picture) {
    if (picture.isNull())
        return -1;
    int y = picture.height() / 2;
    int n = 0;
    for (int bar = 0; bar < bars; ++bar)
        if (qGray(picture.pixel((bar * 8 + 4) * picture.width() / (bars * 8), y)) > 128)
            n |= 1 << bar;
    return n;
}

// 1080p ProRes 422 HQ (or 4444 with `fourFourFour`) with 24-bit PCM, its frame number in bars, and
// grain all over, so that it carries about the data a real master does.
std::filesystem::path proresMaster(const std::string& rate, int seconds, bool fourFourFour = false) {
    return test::makeMedia(std::string("bench-prores-") + (fourFourFour ? "4444-" : "hq-") +
                               std::to_string(seconds) + "s-" + (rate == "25" ? "25" : "2997") + ".mov",
                           {"-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=1920x1080:rate=" + rate + ":duration=" + std::to_string(seconds),
                            "-f",
                            "lavfi",
                            "-i",
                            idBand(rate, seconds),
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds),
                            "-filter_complex",
                            idGraph("[0]noise=alls=14:allf=t[pic];"),
                            "-c:v",
                            "prores_ks",
                            "-profile:v",
                            fourFourFour ? "4" : "3",
                            "-pix_fmt",
                            fourFourFour ? "yuv444p10le" : "yuv422p10le",
                            "-c:a",
                            "pcm_s24le",
                            "-shortest"});
}

VideoSummary summaryOf(double rate, int seconds) {
    VideoSummary video;
    video.width = 1920;
    video.height = 1080;
    video.frameRate = rate;
    video.durationSeconds = seconds;
    video.frameCount = static_cast<std::int64_t>(std::lround(seconds * rate));
    return video;
}

// The player's picture as the window shows it, timing each paint and noting the frame it painted.
class TimedViewport : public PictureViewport {
public:
    TimedViewport(PlayerController* controller) : PictureViewport(controller), controller_(controller) {}
    struct Paint {
        double at = 0;
        int frame = -1;
    };
    std::vector<Paint> paints;
    double paintCpu = 0;
    QElapsedTimer clock;

protected:
    void paintEvent(QPaintEvent* event) override {
        double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        PictureViewport::paintEvent(event);
        paintCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
        if (clock.isValid())
            paints.push_back(
                {static_cast<double>(clock.nsecsElapsed()) / 1e9, shownFrame(controller_->picture())});
    }

private:
    PlayerController* controller_;
};

struct Played {
    bool stepped = false;
    double seconds = 0;
    int newFrames = 0;
    int skipped = 0;
    int paints = 0;
    double longestGap = 0;
    double advance = 0; // frames the position moved per second
    double processCpu = 0, mainCpu = 0, paintCpu = 0;
};

// Opens `file` in a player with the real media framework and stills, as the window does, and plays it
// for `seconds` in a picture of `size`: forward from frame 0 (space), or with `backward` from the last
// frame (J).
Played play(const std::filesystem::path& file, const VideoSummary& video, QSize size, double seconds,
            bool backward = false) {
    Played result;
    PlayerController controller(file, video, std::nullopt);
    TimedViewport viewport(&controller);
    viewport.resize(size);
    controller.setContainerSize({static_cast<double>(size.width()), static_cast<double>(size.height())});
    viewport.show();
    waitFor([&] { return controller.hasPlayer() || controller.usesFrameStepper(); }, 60000);
    result.stepped = controller.usesFrameStepper();
    if (!result.stepped) {
        controller.tearDown();
        return result;
    }
    waitFor([&] { return !controller.fallbackImage().isNull(); }, 30000);
    if (backward) {
        const auto end = controller.lastFrameIndex();
        controller.seek(end);
        waitFor([&] { return shownFrame(controller.picture()) == end; }, 30000);
    }
    // A moment to settle, as an editor takes one before pressing play.
    spin(500);
    viewport.clock.start();
    viewport.paints.clear();
    viewport.paintCpu = 0;
    double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double main = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    if (backward)
        controller.shuttle().press(ShuttleState::Direction::backward, false);
    else
        controller.togglePlay();
    QElapsedTimer clock;
    clock.start();
    {
        // Waits in the event loop, as the window does, until the time is up or the file has ended.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        QObject::connect(&controller.shuttle(), &ShuttleEngine::stateChanged, &loop, [&] {
            if (controller.shuttle().state().isStopped())
                loop.quit();
        });
        loop.exec();
    }
    if (!controller.shuttle().state().isStopped())
        controller.shuttle().stop();
    result.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    result.processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    result.mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main;
    result.paintCpu = viewport.paintCpu;
    result.paints = static_cast<int>(viewport.paints.size());
    const int way = backward ? -1 : 1;
    int last = -1;
    double lastAt = 0;
    int first = -1;
    for (const auto& paint : viewport.paints) {
        if (paint.frame < 0 || paint.frame == last)
            continue;
        if (last >= 0 && (paint.frame - last) * way > 0) {
            result.skipped += (paint.frame - last) * way - 1;
            result.longestGap = std::max(result.longestGap, paint.at - lastAt);
        }
        if (first < 0)
            first = paint.frame;
        ++result.newFrames;
        last = paint.frame;
        lastAt = paint.at;
    }
    if (first >= 0)
        result.advance = (last - first) * way / result.seconds;
    controller.tearDown();
    return result;
}

void printPlayed(const char* what, const Played& p, double rate) {
    if (!p.stepped) {
        std::printf("  %-30s plays through the media framework, not stepped  [load %.1f]\n", what,
                    loadAverage());
        return;
    }
    double painted = p.newFrames / p.seconds;
    std::printf("  %-30s %5.1f new frames/s of %5.2f (%3.0f%%), position %5.1f frames/s, %3d skipped, "
                "longest wait %3.0f ms; per painted frame: process %5.1f ms, main thread %4.1f ms (paint "
                "%4.1f ms over %d paints)  [load %.1f]\n",
                what, painted, rate, 100 * painted / rate, p.advance, p.skipped, p.longestGap * 1000,
                p.newFrames ? 1000 * p.processCpu / p.newFrames : 0.0,
                p.newFrames ? 1000 * p.mainCpu / p.newFrames : 0.0,
                p.newFrames ? 1000 * p.paintCpu / p.newFrames : 0.0, p.paints, loadAverage());
}

// Paused steps and jumps on the 29.97 fps master, each timed from the seek to the paint of its frame:
// ten arrow steps forward from frame 150, then End, Home and frame 100.
void jumpSection() {
    auto file = proresMaster("30000/1001", 10);
    PlayerController controller(file, summaryOf(30000.0 / 1001, 10), std::nullopt);
    TimedViewport viewport(&controller);
    viewport.resize(800, 450);
    controller.setContainerSize({800, 450});
    viewport.show();
    waitFor([&] { return controller.usesFrameStepper() && !controller.fallbackImage().isNull(); }, 60000);
    auto go = [&](std::int64_t frame) {
        QElapsedTimer clock;
        clock.start();
        controller.seek(frame);
        bool shown = waitFor([&] { return shownFrame(controller.picture()) == frame; }, 10000);
        return shown ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1.0;
    };
    go(150);
    spin(500);
    std::vector<double> steps;
    for (int i = 1; i <= 10; ++i) {
        steps.push_back(go(150 + i));
        spin(100);
    }
    std::sort(steps.begin(), steps.end());
    spin(300);
    double end = go(controller.lastFrameIndex());
    spin(300);
    double home = go(0);
    spin(300);
    double typed = go(100);
    std::printf(
        "Paused on the 29.97 fps master, seek to paint: arrow step median %.0f ms (worst %.0f), End %.0f ms, "
        "Home %.0f ms, a typed frame %.0f ms  [load %.1f]\n",
        steps[steps.size() / 2], steps.back(), end, home, typed, loadAverage());
    controller.tearDown();
}

void playSection(double seconds) {
    std::printf("Playing 1080p ProRes 422 HQ by stepping, %.0f s from frame 0:\n", seconds);
    struct Case {
        const char* rate;
        double value;
    };
    for (Case c : {Case{"30000/1001", 30000.0 / 1001}, Case{"25", 25.0}}) {
        auto file = proresMaster(c.rate, 10);
        for (QSize size : {QSize(800, 450), QSize(1440, 810)}) {
            std::string what = std::string(c.value < 26 ? "25 fps" : "29.97 fps") + ", picture " +
                               std::to_string(size.width()) + "x" + std::to_string(size.height()) + ":";
            printPlayed(what.c_str(), play(file, summaryOf(c.value, 10), size, seconds), c.value);
        }
        std::string what = std::string(c.value < 26 ? "25 fps" : "29.97 fps") + " backward (J), 800x450:";
        printPlayed(what.c_str(), play(file, summaryOf(c.value, 10), QSize(800, 450), seconds, true),
                    c.value);
    }
}

struct Format {
    const char* name;
    const char* extension;
    std::vector<std::string> codec; // the encoding of picture and sound
    const char* rate = "25";
    bool interlaced = false;
};

std::vector<Format> formats() {
    const std::vector<std::string> pcm{"-c:a", "pcm_s24le"}, aac{"-c:a", "aac"};
    auto with = [](std::vector<std::string> codec, const std::vector<std::string>& sound) {
        codec.insert(codec.end(), sound.begin(), sound.end());
        return codec;
    };
    return {
        {"H.264 4:2:0 8 bit", ".mp4", with({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "10M"}, aac)},
        {"H.264 4:2:0 10 bit", ".mp4",
         with({"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-b:v", "10M"}, aac)},
        {"AVC-Intra 100 (MXF)", ".mxf",
         with({"-c:v", "libx264", "-pix_fmt", "yuv422p10le", "-x264-params", "avcintra-class=100"}, pcm)},
        {"ProRes 422 HQ", ".mov",
         with({"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"}, pcm), "30000/1001"},
        {"ProRes 4444", ".mov",
         with({"-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuv444p10le"}, pcm)},
        {"ProRes 4444 with alpha", ".mov",
         with({"-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuva444p10le"}, pcm)},
        {"DNxHR HQX (MOV)", ".mov",
         with({"-c:v", "dnxhd", "-profile:v", "dnxhr_hqx", "-pix_fmt", "yuv422p10le"}, pcm)},
        {"DNxHR HQX (MXF)", ".mxf",
         with({"-c:v", "dnxhd", "-profile:v", "dnxhr_hqx", "-pix_fmt", "yuv422p10le"}, pcm)},
        {"XDCAM HD422 (MXF, 1080i25)", ".mxf",
         with({"-c:v",
               "mpeg2video",
               "-pix_fmt",
               "yuv422p",
               "-intra_vlc",
               "1",
               "-non_linear_quant",
               "1",
               "-qmin",
               "1",
               "-qmax",
               "12",
               "-dc",
               "10",
               "-flags",
               "+ildct+ilme",
               "-top",
               "1",
               "-b:v",
               "50000k",
               "-minrate",
               "50000k",
               "-maxrate",
               "50000k",
               "-bufsize",
               "36408333",
               "-rc_init_occupancy",
               "36408333",
               "-bf",
               "2",
               "-g",
               "12",
               "-aspect",
               "16:9"},
              pcm),
         "25", true},
        {"HEVC Main 10", ".mp4",
         with({"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1", "-x265-params",
               "log-level=error"},
              aac)},
    };
}

std::string probed(const std::filesystem::path& file) {
    std::string out;
    test::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,profile,pix_fmt", "-of", "csv=p=0", file.string()},
                     &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ','))
        out.pop_back();
    return out;
}

void formatsSection() {
    std::printf("Delivery formats, 1920x1080, 3 s with sound: what the player decides (the media framework "
                "prepares each file as the window does)\n");
    for (const Format& format : formats()) {
        // An interlaced picture is woven from 50 fields a second; its frame number is drawn on each frame.
        std::string picture = std::string("testsrc2=size=1920x1080:rate=") +
                              (format.interlaced ? "50" : format.rate) + ":duration=3";
        std::string graph =
            idGraph(format.interlaced ? "[0]tinterlace=interleave_top,setfield=tff[pic];" : "[0]null[pic];");
        std::vector<std::string> args{"-f",
                                      "lavfi",
                                      "-i",
                                      picture,
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      idBand(format.rate, 3),
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=1000:sample_rate=48000:duration=3",
                                      "-filter_complex",
                                      graph};
        args.insert(args.end(), format.codec.begin(), format.codec.end());
        std::string name = std::string("bench-format-") + format.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '-';
        std::filesystem::path file;
        try {
            file = test::makeMedia(name + format.extension, args);
        } catch (const std::exception& error) {
            std::printf("  %-28s could not be made: %s\n", format.name, error.what());
            continue;
        }
        double rate = std::strcmp(format.rate, "25") == 0 ? 25.0 : 30000.0 / 1001;
        Played p = play(file, summaryOf(rate, 3), QSize(800, 450), 2.5);
        std::string stills = "-";
        if (p.stepped) {
            try {
                StillDecoder decoder(file, {});
                stills = "decoded in process";
            } catch (const std::exception&) {
                stills = "one ffmpeg run each";
            }
        }
        std::printf("  %-28s %-32s %-6s stills %-20s", format.name, probed(file).c_str(),
                    p.stepped ? "STEPS" : "plays", stills.c_str());
        if (p.stepped)
            std::printf(" playing by stepping paints %5.1f new frames/s of %5.2f (%3.0f%%), %5.1f ms process "
                        "time each",
                        p.newFrames / p.seconds, rate, 100 * p.newFrames / p.seconds / rate,
                        p.newFrames ? 1000 * p.processCpu / p.newFrames : 0.0);
        std::printf("  [load %.1f]\n", loadAverage());
    }
}

// One stage at a time on this thread, over the frames of the 29.97 fps master.
void stagesSection(const std::filesystem::path& file, const char* what) {
    std::printf("Where a stepped frame's time goes, %s (processor time per frame on one thread unless "
                "said):\n",
                what);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        std::printf("  cannot open the file\n");
        return;
    }
    const AVCodec* decoder = nullptr;
    int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    auto open = [&](int threads, int type) {
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = threads;
        codec->thread_type = type;
        avcodec_open2(codec, decoder, nullptr);
        return codec;
    };
    auto decodeAll = [&](int threads, int type, const std::function<void(AVFrame*)>& each) {
        av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        AVCodecContext* codec = open(threads, type);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int frames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                ++frames;
                each(frame);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                avcodec_send_packet(codec, packet);
                drain();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        return frames;
    };
    // The wall time from a seek to its first frame: what a jump, or a read back, waits for.
    auto firstFrameAfterSeek = [&](int threads, int type) {
        AVCodecContext* codec = open(threads, type);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<double> waits;
        const double duration = static_cast<double>(format->duration) / AV_TIME_BASE;
        for (int i = 1; i <= 10; ++i) {
            QElapsedTimer wall;
            wall.start();
            const AVStream* video = format->streams[stream];
            av_seek_frame(format, stream,
                          static_cast<std::int64_t>(duration * i / 12 / av_q2d(video->time_base)),
                          AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(codec);
            bool got = false;
            while (!got && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream) {
                    avcodec_send_packet(codec, packet);
                    got = avcodec_receive_frame(codec, frame) == 0;
                }
                av_packet_unref(packet);
            }
            waits.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e6);
        }
        std::sort(waits.begin(), waits.end());
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        return waits[waits.size() / 2];
    };
    struct Threads {
        const char* what;
        int count, type;
    };
    for (Threads t : {Threads{"1 thread", 1, FF_THREAD_FRAME | FF_THREAD_SLICE},
                      Threads{"4 frame threads", 4, FF_THREAD_FRAME | FF_THREAD_SLICE},
                      Threads{"4 slice threads", 4, FF_THREAD_SLICE}}) {
        double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        int frames = decodeAll(t.count, t.type, [](AVFrame*) {});
        double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        double process = 1000 * (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / frames;
        std::printf("  decoding, %-16s %5.1f ms process time a frame, %5.1f ms wall (%4.0f frames/s), first "
                    "frame %5.1f ms after a seek  [load %.1f]\n",
                    (t.what + std::string(":")).c_str(), process, 1000 * seconds / frames, frames / seconds,
                    firstFrameAfterSeek(t.count, t.type), loadAverage());
    }
    // The conversions, on frames kept from one decode.
    std::vector<AVFrame*> kept;
    decodeAll(4, FF_THREAD_FRAME | FF_THREAD_SLICE, [&](AVFrame* frame) {
        if (kept.size() < 30)
            kept.push_back(av_frame_clone(frame));
    });
    struct Conversion {
        const char* what;
        int width, height, flags;
    };
    for (Conversion c :
         {Conversion{"to RGB 960x540, bilinear, exact rounding", 960, 540, SWS_BILINEAR | SWS_ACCURATE_RND},
          Conversion{"to RGB 960x540, bilinear", 960, 540, SWS_BILINEAR},
          Conversion{"to RGB 960x540, fast bilinear", 960, 540, SWS_FAST_BILINEAR},
          Conversion{"to RGB 1920x1080, point, exact rounding", 1920, 1080, SWS_POINT | SWS_ACCURATE_RND}}) {
        const AVFrame* first = kept.front();
        SwsContext* sws =
            sws_getContext(first->width, first->height, static_cast<AVPixelFormat>(first->format), c.width,
                           c.height, AV_PIX_FMT_RGB32, c.flags, nullptr, nullptr, nullptr);
        QImage image(c.width, c.height, QImage::Format_RGB32);
        double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (AVFrame* frame : kept) {
            std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
            int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
        }
        std::printf("  converting %-44s %5.1f ms a frame  [load %.1f]\n", (c.what + std::string(":")).c_str(),
                    1000 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu) / static_cast<double>(kept.size()),
                    loadAverage());
        sws_freeContext(sws);
    }
    for (AVFrame* frame : kept)
        av_frame_free(&frame);
    avformat_close_input(&format);
}

// Painting a 960-wide still into the picture, as the picture pane paints it.
void paintingSection() {
    QImage still(960, 540, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    for (QSize size : {QSize(800, 450), QSize(1440, 810)}) {
        for (bool smooth : {true, false}) {
            QImage target(size, QImage::Format_ARGB32_Premultiplied);
            double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const int paints = 30;
            for (int i = 0; i < paints; ++i) {
                QPainter painter(&target);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), still);
            }
            std::printf(
                "  painting the still into %4dx%-4d %-10s %5.1f ms a frame (main thread)  [load %.1f]\n",
                size.width(), size.height(), smooth ? "smoothed:" : "unsmoothed:",
                1000 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu) / paints, loadAverage());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QtPlaybackBackend::chooseFFmpegBackend();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string what = argc > 1 ? argv[1] : "all";
    double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 6;
    std::printf("Load average at the start: %.1f on %u cores\n", loadAverage(),
                std::thread::hardware_concurrency());
    if (what == "formats" || what == "all")
        formatsSection();
    if (what == "play" || what == "all") {
        playSection(seconds);
        jumpSection();
    }
    if (what == "stages" || what == "all") {
        stagesSection(proresMaster("30000/1001", 10), "1080p ProRes 422 HQ at 29.97 fps");
        stagesSection(proresMaster("25", 4, true), "1080p ProRes 4444 at 25 fps");
        paintingSection();
    }
    if (what == "file" && argc > 4) {
        // bench_StepperPlayback file SECONDS FILE RATE [DURATION [backward]]: a file of your own
        double rate = std::atof(argv[4]);
        int duration = argc > 5 ? std::atoi(argv[5]) : 10;
        bool backward = argc > 6 && std::string(argv[6]) == "backward";
        printPlayed(argv[3], play(argv[3], summaryOf(rate, duration), QSize(800, 450), seconds, backward),
                    rate);
    }
    std::printf("Load average at the end: %.1f\n", loadAverage());
    return 0;
}
