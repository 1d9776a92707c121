// Every fix that quotes an ffmpeg command, followed as a user would: the command runs on the file it was
// given, and its output, analysed again, passes the row it mends and fails no row that passed.

#include "PipelineProfiles.h"
#include "kit/base/Text.h"
#include "support/FixCommand.h"
#include "support/Media.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <array>
#include <functional>
#include <map>

using namespace trellmoor;
using test::bare;
using test::concat;
using test::shipped;

namespace {

const std::string picture = "testsrc2=size=320x180:rate=25:duration=2";
// Noise, which an encoder spends its whole rate on, as on a real mix.
const std::string noise = "anoisesrc=c=pink:r=48000:a=0.1:d=2";

// 2 s of a lavfi picture and sound, encoded by `encoding`, and then by `options` where they differ.
std::filesystem::path clip(const std::string& name, std::vector<std::string> encoding,
                           const std::vector<std::string>& options, const std::string& video = picture,
                           const std::string& audio = noise) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio};
    args.insert(args.end(), encoding.begin(), encoding.end());
    args.insert(args.end(), options.begin(), options.end());
    return test::makeMedia(name, args);
}

// H.264 (High, 4:2:0) with stereo AAC at 192k, movie header last, as a plain export writes it.
std::filesystem::path h264(const std::string& name, const std::vector<std::string>& options = {},
                           const std::string& video = picture, const std::string& audio = noise) {
    return clip(name,
                {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                 "192k", "-ac", "2"},
                options, video, audio);
}

// ProRes 422 HQ with stereo 24-bit PCM, as an edit suite exports a master.
std::filesystem::path prores(const std::string& name, const std::vector<std::string>& options = {},
                             const std::string& audio = noise) {
    return clip(
        name,
        {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s24le", "-ac", "2"},
        options, picture, audio);
}

namespace fs = std::filesystem;

// A profile that asks H.264 for a declared constant bit rate, and nothing else.
Profile constantBitRate() {
    Profile cbr = bare("cbr");
    cbr.video = VideoRule{};
    CodecOption constant;
    constant.codec = "h264";
    constant.cbrRequired = true;
    cbr.video->codecs = {constant};
    return cbr;
}

// A lavfi picture of `seconds` at `size` and `rate` (which upperFieldFirst halves, one frame of two fields
// from two frames).
std::vector<std::string> pictureInput(const std::string& size, int rate, double seconds) {
    return {"-f", "lavfi", "-i",
            "testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
                ":duration=" + Text::format("%g", seconds)};
}
const std::vector<std::string> upperFieldFirst = {"-vf", "tinterlace=interleave_top,setfield=tff"};
const std::vector<std::string> interlacedCoding = {"-flags", "+ildct+ilme", "-top", "1"};
// The same, with the `upper` or the lower field first (mpeg2video and prores_ks take -top).
std::vector<std::string> fieldsFirst(bool upper) {
    return {"-vf",
            upper ? "tinterlace=interleave_top,setfield=tff" : "tinterlace=interleave_bottom,setfield=bff"};
}
std::vector<std::string> fieldCoding(bool upper) {
    return {"-flags", "+ildct+ilme", "-top", upper ? "1" : "0"};
}

// A caption file as a data address, so the recipe (and the cached master) does not name a scratch file.
std::string dataURI(const std::string& text) {
    return "data:text/plain;base64," + QByteArray::fromStdString(text).toBase64().toStdString();
}

// 3 s of H.264 High at 320x180 with 96k stereo AAC at 44.1 kHz and a timed-text caption track, movie
// header first: a web export with captions (long enough for a re-encode at the minimum rate to reach it).
fs::path captionedMP4() {
    return test::makeMedia(
        "fix-captioned.mp4",
        concat({pictureInput("320x180", 25, 3),
                {"-f",        "lavfi",     "-i",       "anoisesrc=c=pink:r=44100:a=0.1:d=3",
                 "-f",        "srt",       "-i",       dataURI("1\n00:00:00,000 --> 00:00:01,500\nHello\n\n"),
                 "-map",      "0",         "-map",     "1",
                 "-map",      "2",         "-c:v",     "libx264",
                 "-preset",   "veryfast",  "-pix_fmt", "yuv420p",
                 "-c:a",      "aac",       "-b:a",     "96k",
                 "-ac",       "2",         "-c:s",     "mov_text",
                 "-movflags", "+faststart"}}));
}

// A CEA-608 caption ("HELLO") from 0.2 s to 1 s, as a Scenarist file.
const std::string scc = "Scenarist_SCC V1.0\r\n\r\n00:00:00:05\t9420 9420 94ae 94ae 9452 9452 97a2 97a2 "
                        "c845 4c4c 4f80 942f 942f\r\n\r\n00:00:01:00\t942c 942c\r\n\r\n";

// 2 s of interlaced ProRes 422 LT (upper field first) with 24-bit PCM at 44.1 kHz and a CEA-608
// caption track: a master from an edit suite.
fs::path captioned608() {
    return test::makeMedia("fix-608.mov",
                           concat({pictureInput("320x180", 50, 2),
                                   {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=44100:a=0.1:d=2", "-f", "scc",
                                    "-i", dataURI(scc), "-map", "0", "-map", "1", "-map", "2"},
                                   upperFieldFirst,
                                   {"-c:v", "prores_ks", "-profile:v", "1", "-pix_fmt", "yuv422p10le"},
                                   interlacedCoding,
                                   {"-c:a", "pcm_s24le", "-ac", "2", "-c:s", "copy"}}));
}

// 2 s of 10-bit H.264 (High 10) tagged full range that dropped frames 30 to 44, a 5.1 stream of 32-bit
// PCM beside a stereo one, and a CEA-608 caption track, in MOV: a master with something for most fixes
// to mend. Its white stands a tenth below the top of the range: the re-encoding fixes keep the master's
// low rate, and their ringing around full white would reach past the preferred levels on some encoder
// thread counts and not on others.
fs::path captionedMaster() {
    return test::makeMedia(
        "fix-608-master.mov",
        concat({pictureInput("320x180", 25, 2), {"-f",           "lavfi",
                                                 "-i",           "anoisesrc=c=pink:r=48000:a=0.1:d=2",
                                                 "-f",           "lavfi",
                                                 "-i",           "anoisesrc=c=white:r=48000:a=0.05:d=2",
                                                 "-f",           "scc",
                                                 "-i",           dataURI(scc),
                                                 "-map",         "0",
                                                 "-map",         "1",
                                                 "-map",         "2",
                                                 "-map",         "3",
                                                 "-vf",          "select='not(between(n,30,44))',lutyuv=y=val*0.9",
                                                 "-fps_mode",    "vfr",
                                                 "-c:v",         "libx264",
                                                 "-preset",      "veryfast",
                                                 "-pix_fmt",     "yuv420p10le",
                                                 "-color_range", "pc",
                                                 "-c:a",         "pcm_s32le",
                                                 "-ac:a:0",      "6",
                                                 "-ac:a:1",      "2",
                                                 "-c:s",         "copy"}}));
}

// AVC-Intra 100 at 1080i25, upper field first, with 24-bit PCM: 0.4 s with two mono tracks in MXF, as
// a broadcast master carries them, or 1.2 s with stereo in MOV, long enough for its measured scan to
// settle once deinterlaced (on a picture that idet reads: testsrc, not testsrc2).
fs::path avcIntra(const std::string& container) {
    const bool mxf = container == "mxf";
    const double seconds = mxf ? 0.4 : 1.2;
    const std::string d = Text::format("%g", seconds);
    std::vector<std::string> sound =
        mxf ? std::vector<std::string>{"-f",   "lavfi", "-i",   "sine=f=440:r=48000:d=" + d,
                                       "-f",   "lavfi", "-i",   "sine=f=660:r=48000:d=" + d,
                                       "-map", "0",     "-map", "1",
                                       "-map", "2"}
            : std::vector<std::string>{"-f",  "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.1:d=" + d,
                                       "-ac", "2"};
    return test::makeMedia("fix-avc-intra." + container,
                           concat({{"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=50:duration=" + d},
                                   sound,
                                   upperFieldFirst,
                                   {"-c:v", "libx264", "-avcintra-class", "100", "-pix_fmt", "yuv422p10le"},
                                   interlacedCoding,
                                   {"-c:a", "pcm_s24le"}}));
}

// 1 s of MPEG-2 at 1080i25 (or, from `rate` 60000/1001, 1080i29.97), upper field first unless `upper`
// is false, in a fixed GOP of 12 with two B-frames, and two mono 24-bit PCM tracks in MXF: XDCAM HD422
// at `kbps` (`profile` 422), or 4:2:0 at Main profile.
fs::path xdcam(const std::string& name, bool fourTwoTwo, int kbps, bool upper = true,
               const std::string& rate = "50") {
    const std::string k = std::to_string(kbps) + "k";
    return test::makeMedia(
        name, concat({{"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=" + rate + ":duration=1"},
                      {"-f", "lavfi", "-i", "sine=f=440:r=48000:d=1", "-f", "lavfi", "-i",
                       "sine=f=660:r=48000:d=1", "-map", "0", "-map", "1", "-map", "2"},
                      fieldsFirst(upper),
                      fourTwoTwo ? std::vector<std::string>{"-c:v", "mpeg2video", "-profile:v", "422",
                                                            "-pix_fmt", "yuv422p"}
                                 : std::vector<std::string>{"-c:v", "mpeg2video", "-pix_fmt", "yuv420p"},
                      {"-g", "12", "-bf", "2", "-sc_threshold", "1000000000", "-b:v", k, "-minrate", k,
                       "-maxrate", k, "-bufsize", std::to_string(kbps / 2) + "k"},
                      fieldCoding(upper),
                      {"-c:a", "pcm_s24le"}}));
}

// What ffprobe says of the first picture stream: "profile,level,field_order", and its picture types
// in order ("IBBPBB…").
std::string pictureStream(const fs::path& file) {
    std::string out;
    test::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=profile,level,field_order", "-of", "csv=p=0", file.string()},
                     &out);
    return out.substr(0, out.find('\n'));
}
std::string pictureTypes(const fs::path& file) {
    std::string out;
    test::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pict_type",
                      "-of", "csv=p=0", file.string()},
                     &out);
    std::string types;
    for (char c : out)
        if (c == 'I' || c == 'P' || c == 'B')
            types += c;
    return types;
}

// The masters `makers` make, made side by side (each is one ffmpeg run); their paths in the same order.
template <std::size_t N>
std::array<fs::path, N> made(const std::array<std::function<fs::path()>, N>& makers) {
    std::array<fs::path, N> files;
    test::sideBySide(N, [&](std::size_t i) { files[i] = makers[i](); });
    return files;
}

using Case = test::FixCase;

// Follows every case's fix and expects each to mend its row and fail no other; returns the outcomes by
// case name.
std::map<std::string, test::FixOutcome> followEach(const std::vector<Case>& cases) {
    std::vector<test::FixOutcome> followed = test::followAll(cases);
    std::map<std::string, test::FixOutcome> outcomes;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name + ": " + followed[i].fix);
        EXPECT_TRUE(followed[i].problems.empty()) << Text::join(followed[i].problems, "\n");
        outcomes.emplace(cases[i].name, std::move(followed[i]));
    }
    return outcomes;
}

} // namespace

// Each case is a file, the profile it is scored against and the row whose fix is followed: the fixes of
// the picture and its container, then those of the sound.
TEST(FixCommands, FollowedPictureFixesMendTheirRowAndFailNoOther) {
    const Profile cbr = constantBitRate();
    const Profile hulu = shipped("hulu"), youtube = shipped("youtube");
    const auto [interlaced, plain, proresLT, variable, high10, high422, fullRange] = made<7>({
        // Three seconds, over which a re-encode at the minimum rate reaches it.
        [] {
            return h264("fix-interlaced.mp4",
                        {"-vf", "tinterlace=interleave_top,setfield=tff", "-flags", "+ildct+ilme",
                         "-x264-params", "tff=1"},
                        "testsrc2=size=320x180:rate=50:duration=3", "anoisesrc=c=pink:r=48000:a=0.1:d=3");
        },
        [] { return h264("fix-h264.mp4"); },
        [] {
            return prores("fix-prores-lt.mov", {"-profile:v", "1"});
        },
        [] {
            return h264("fix-vfr.mp4", {"-vf", "select='not(eq(mod(n,4),0))'", "-fps_mode", "vfr"});
        },
        [] {
            return h264("fix-high10.mp4", {"-pix_fmt", "yuv420p10le"});
        },
        [] {
            return h264("fix-high422.mp4", {"-pix_fmt", "yuv422p10le"});
        },
        [] {
            return h264("fix-full-range.mp4", {"-pix_fmt", "yuvj420p", "-color_range", "pc"});
        },
    });
    followEach({
        {"movie header last", plain, youtube, "youtube", "fast-start"},
        {"ProRes LT where HQ is asked", proresLT, hulu, "hulu", "video-codec"},
        {"interlaced picture", interlaced, hulu, "hulu", "scan-type"},
        {"bitrate under the minimum", interlaced, hulu, "hulu", "bitrate"},
        {"variable frame rate", variable, shipped("meta-feed"), "meta-feed", "cfr"},
        {"no constant-rate declaration", plain, cbr, "cbr", "cbr"},
        {"High 10", high10, youtube, "youtube", "encoder-profile"},
        {"High 4:2:2", high422, youtube, "youtube", "encoder-profile"},
        {"tagged full range", fullRange, youtube, "signal", "color-tags"},
    });
}

TEST(FixCommands, FollowedSoundFixesMendTheirRowAndFailNoOther) {
    const Profile hulu = shipped("hulu");
    const auto [resampled, surround, deep, lowRate, twoStreams, loud, peaks] = made<7>({
        [] {
            return prores("fix-44k.mov", {"-ar", "44100"});
        },
        [] {
            return prores("fix-51.mov", {"-ac", "6"});
        },
        [] {
            return prores("fix-s32.mov", {"-c:a", "pcm_s32le"});
        },
        [] {
            return h264("fix-aac96.mp4", {"-b:a", "96k"});
        },
        [] {
            return clip("fix-two-streams.mp4",
                        {"-f", "lavfi", "-i", "anoisesrc=c=white:r=48000:a=0.05:d=2", "-map", "0", "-map",
                         "1", "-map", "2"},
                        {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                         "-b:a", "192k", "-ac", "2"});
        },
        // About -16 LUFS in bursts, which a single loudnorm pass leaves a decibel or more off target.
        [] {
            return h264("fix-loud.mp4", {}, picture,
                        "aevalsrc='if(lt(mod(t,1),0.5),0.25,0.025)*sin(2*PI*997*t)':s=48000:d=2");
        },
        // On target (-23.2 LUFS), with short peaks over the ceiling (-0.7 dBTP).
        [] {
            const std::string peak = "0.045*sin(2*PI*997*t)+if(lt(mod(t,1),0.002),0.9*sin(2*PI*3000*t),0)";
            return prores("fix-peaks.mov", {}, "aevalsrc='" + peak + "|" + peak + "':s=48000:d=2");
        },
    });
    followEach({
        {"44.1 kHz sound", resampled, hulu, "hulu", "sample-rate"},
        {"5.1 where stereo is asked", surround, hulu, "hulu", "channels"},
        {"32-bit PCM", deep, hulu, "hulu", "bit-depth"},
        {"AAC at 96k", lowRate, hulu, "hulu", "audio-bitrate"},
        {"two audio streams", twoStreams, hulu, "hulu", "audio-streams"},
        {"loud mix", loud, shipped("de-rtl"), "de-rtl", "loudness"},
        {"peaks over the ceiling", peaks, shipped("ebu-r128"), "ebu-r128", "true-peak"},
    });
}

// A caption track, an interlaced picture and fast start are kept by every fix that does not mend them:
// the caption track is copied (an MP4's timed text, a MOV's CEA-608 track), the picture keeps its
// fields, and an MP4 or MOV whose movie header came first still has it first. One test for each master.
TEST(FixCommands, FixesKeepAnMp4sTimedTextAndFastStart) {
    const Profile hulu = shipped("hulu");
    const fs::path web = captionedMP4();
    followEach({
        {"timed text: resampled", web, shipped("youtube"), "youtube", "sample-rate"},
        {"timed text: sound at its minimum rate", web, hulu, "hulu", "audio-bitrate"},
        {"timed text: picture at its minimum rate", web, hulu, "hulu", "bitrate"},
        // Scored against a 1 LU window: re-encoding this noise as 96k AAC adds up to 0.35 LU to whatever
        // gain is applied, more than a 0.2 LU window leaves.
        {"timed text: loudness", web, shipped("ebu-r128"), "ebu-r128", "loudness"},
    });
}

TEST(FixCommands, FixesKeepACea608TrackAndTheFields) {
    const Profile hulu = shipped("hulu");
    const fs::path master = captioned608();
    followEach({
        {"CEA-608: resampled", master, hulu, "hulu", "sample-rate"},
        {"CEA-608: resampled to AAC", master, shipped("youtube"), "youtube", "sample-rate"},
        {"CEA-608: ProRes LT as HQ, still interlaced", master, hulu, "hulu", "video-codec"},
        {"CEA-608: deinterlaced", master, hulu, "hulu", "scan-type"},
        {"CEA-608: loudness", master, shipped("ebu-r128"), "ebu-r128", "loudness"},
    });
}

TEST(FixCommands, FixesKeepTheCea608TrackOfAMasterWithManyFaults) {
    const Profile hulu = shipped("hulu");
    const fs::path many = captionedMaster();
    followEach({
        {"CEA-608: constant rate", many, hulu, "hulu", "cfr"},
        {"CEA-608: bit depth", many, hulu, "hulu", "bit-depth"},
        {"CEA-608: the stereo stream alone", many, hulu, "hulu", "channels"},
        {"CEA-608: the extra stream stripped", many, hulu, "hulu", "audio-streams"},
        {"CEA-608: encoder profile", many, shipped("youtube"), "youtube", "encoder-profile"},
        {"CEA-608: constant bit rate", many, constantBitRate(), "cbr", "cbr"},
        {"CEA-608: colour tags", many, hulu, "signal", "color-tags"},
    });
}

// Where the codec a fix writes cannot go in the master's container, the command writes one that holds
// it, names the output and says why: PCM from an MP4, AAC from an MXF (MP4 beside H.264, MOV beside
// MPEG-2).
TEST(FixCommands, FixesWriteAContainerThatHoldsWhatTheyWrite) {
    const Profile tvp = shipped("pl-tvp"), meta = shipped("meta-feed"), youtube = shipped("youtube");
    const fs::path web = captionedMP4(), intra = avcIntra("mxf"),
                   xdcamMaster = xdcam("fix-xdcam.mxf", true, 30000);
    struct Expect {
        std::string name, extension, note;
    };
    const std::vector<Expect> expected = {
        {"PCM from an MP4", ".mov", "MP4 cannot hold PCM sound, so the command writes a MOV file."},
        {"PCM gain from an MP4", ".mov", "MP4 cannot hold PCM sound, so the command writes a MOV file."},
        {"AAC from AVC-Intra in MXF", ".mp4",
         "MXF cannot hold AAC sound, so the command writes an MP4 file."},
        {"AAC from AVC-Intra in MXF, for an MP4 platform", ".mp4",
         "MXF cannot hold AAC sound, so the command writes an MP4 file."},
        {"AAC from XDCAM in MXF", ".mov", "MXF cannot hold AAC sound, so the command writes a MOV file."},
    };
    const auto outcomes = followEach({
        {"AAC from AVC-Intra in MXF", intra, meta, "meta-feed", "audio-streams"},
        {"AAC from AVC-Intra in MXF, for an MP4 platform", intra, youtube, "youtube", "audio-streams"},
        {"AAC from XDCAM in MXF", xdcamMaster, meta, "meta-feed", "audio-streams"},
        {"PCM from an MP4", web, tvp, "pl-tvp", "sample-rate"},
        {"PCM gain from an MP4", web, tvp, "pl-tvp", "loudness"},
    });
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const test::FixOutcome& outcome = outcomes.at(e.name);
        EXPECT_EQ(outcome.output.extension(), e.extension);
        EXPECT_NE(outcome.fix.find(" out" + e.extension + ")"), std::string::npos) << outcome.fix;
        EXPECT_NE(outcome.fix.find(e.note), std::string::npos) << outcome.fix;
    }
}

// The AVC-Intra encoder takes 1920x1080 and 1280x720 only: a master coded at 1920x1088 is cropped to
// 1080 lines on the way in. An interlaced master stays interlaced.
TEST(FixCommands, AvcIntraFixesConformTheSizeAndKeepTheFields) {
    const Profile clearcast = shipped("uk-clearcast");
    const fs::path tall = test::makeMedia(
        "fix-1088.mov",
        concat({pictureInput("1920x1088", 25, 0.4),
                {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.05:d=0.4", "-c:v", "libx264", "-preset",
                 "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s24le", "-ac", "2"}}));
    const fs::path interlaced = test::makeMedia(
        "fix-1080i.mov", concat({pictureInput("1920x1080", 50, 0.4),
                                 {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.05:d=0.4"},
                                 upperFieldFirst,
                                 {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                                 interlacedCoding,
                                 {"-c:a", "pcm_s24le", "-ac", "2"}}));
    const auto outcomes = followEach({
        {"1920x1088", tall, clearcast, "uk-clearcast", "encoder-profile"},
        {"1080i25", interlaced, clearcast, "uk-clearcast", "encoder-profile"},
    });
    EXPECT_NE(outcomes.at("1920x1088").fix.find("-vf crop=1920:1080:0:0"), std::string::npos);
    const FileReport cropped = test::score(outcomes.at("1920x1088").output, {clearcast});
    const CheckResult* resolution = test::reportRow(cropped, "uk-clearcast", "resolution");
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->verdict, Verdict::pass);
}

// The filters that make a lavfi picture Rec.601 at `range` ("tv", "pc") and tag its frames so, upper field
// first where `interlaced`: every encoder writes the tags from the frames.
std::vector<std::string> rec601(const std::string& range, bool interlaced = false) {
    return {"-vf", "scale=out_color_matrix=bt601:out_range=" + range +
                       (interlaced ? ",tinterlace=interleave_top,setfield=tff" : "") + ",setparams=range=" +
                       range + ":colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m"};
}

// How far apart two pictures are, each turned into RGB as its own tags say: PSNR in dB.
double psnrByTags(const fs::path& a, const fs::path& b) {
    std::string log;
    test::runProgram({"ffmpeg", "-nostdin", "-i", a.string(), "-i", b.string(), "-lavfi",
                      "[0]format=gbrp[a];[1]format=gbrp[b];[a][b]psnr", "-f", "null", "-"},
                     nullptr, &log);
    const std::size_t at = log.rfind("average:");
    if (at == std::string::npos)
        return 0;
    const std::string value = log.substr(at + 8, log.find(' ', at) - at - 8);
    return value == "inf" ? 1000 : Text::parseDouble(value).value_or(0);
}

// The colour-tag fix converts an HD picture whose samples and tags are Rec.601 (or full range) rather
// than relabelling it, whatever its encoder: the result looks as the source does, carries the tags of
// what its samples now are, and keeps the master's codec, profile, bit depth, chroma, rate, fields and
// container, so no row of the broadcast profiles that passed fails or warns. One test per kind of
// master, so that each stays short on a busy machine.
void expectColourFixesKeep(const std::vector<Case>& cases) {
    const auto outcomes = followEach(cases);
    // Compared side by side, and once where two cases' fixes wrote the same file.
    std::map<std::pair<fs::path, fs::path>, double> psnr;
    for (const Case& c : cases)
        psnr.emplace(std::make_pair(c.file, outcomes.at(c.name).output), 0.0);
    std::vector<std::pair<const std::pair<fs::path, fs::path>, double>*> pairs;
    for (auto& entry : psnr)
        pairs.push_back(&entry);
    test::sideBySide(pairs.size(), [&](std::size_t i) {
        pairs[i]->second = psnrByTags(pairs[i]->first.first, pairs[i]->first.second);
    });
    for (const Case& c : cases) {
        const test::FixOutcome& outcome = outcomes.at(c.name);
        SCOPED_TRACE(c.name + ": " + outcome.fix);
        EXPECT_EQ(outcome.output.extension(), c.file.extension());
        EXPECT_GT(psnr.at({c.file, outcome.output}), 35.0);
    }
}

TEST(FixCommands, TheColourFixConvertsTheWebMastersPicture) {
    const fs::path web =
        h264("fix-601.mov", concat({rec601("pc"), {"-pix_fmt", "yuvj420p", "-c:a", "pcm_s24le", "-t", "1"}}),
             "testsrc2=size=1280x720:rate=25:duration=1");
    const fs::path hevc = test::makeMedia(
        "fix-601-hevc.mp4", concat({pictureInput("1280x720", 25, 1),
                                    {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.1:d=1"},
                                    rec601("tv"),
                                    {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                                     "aac", "-b:a", "192k", "-ac", "2", "-movflags", "+faststart"}}));
    const fs::path proresMaster = test::makeMedia(
        "fix-601-prores.mov", concat({pictureInput("1280x720", 25, 1),
                                      {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.1:d=1"},
                                      rec601("tv"),
                                      {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le",
                                       "-c:a", "pcm_s24le", "-ac", "2"}}));
    const Profile hulu = shipped("hulu"), youtube = shipped("youtube");
    expectColourFixesKeep({
        {"H.264, full range", web, hulu, "signal", "color-tags"},
        {"HEVC", hevc, youtube, "signal", "color-tags"},
        {"ProRes", proresMaster, hulu, "signal", "color-tags"},
    });
}

TEST(FixCommands, TheColourFixKeepsAnXdcamMaster) {
    // XDCAM HD422 at its constant 50 Mb/s, upper field first, two mono tracks.
    const fs::path xdcamMaster = test::makeMedia(
        "fix-601-xdcam.mxf",
        concat({pictureInput("1920x1080", 50, 1),
                {"-f", "lavfi", "-i", "sine=f=440:r=48000:d=1", "-f", "lavfi", "-i", "sine=f=660:r=48000:d=1",
                 "-map", "0", "-map", "1", "-map", "2"},
                rec601("tv", true),
                {"-c:v",     "mpeg2video", "-profile:v", "422",           "-pix_fmt",   "yuv422p", "-g",
                 "12",       "-bf",        "2",          "-sc_threshold", "1000000000", "-b:v",    "50000k",
                 "-minrate", "50000k",     "-maxrate",   "50000k",        "-bufsize",   "25000k"},
                interlacedCoding,
                {"-c:a", "pcm_s24le"}}));
    expectColourFixesKeep({
        {"XDCAM for TVP", xdcamMaster, shipped("pl-tvp"), "signal", "color-tags"},
        {"XDCAM for Clearcast", xdcamMaster, shipped("uk-clearcast"), "signal", "color-tags"},
    });
}

TEST(FixCommands, TheColourFixKeepsAnAvcIntraMaster) {
    // AVC-Intra 100, full range, upper field first; its colours kept inside the gamut with a margin, as
    // a graded master's are (testsrc's sit on its edge, where any lossy coding steps over).
    const fs::path intraMaster = test::makeMedia(
        "fix-601-avc-intra.mxf",
        concat({{"-f", "lavfi", "-i",
                 "testsrc=size=1920x1080:rate=50:duration=0.4,lutrgb=r=val*0.8+25:g=val*0.8+25:b=val*0.8+25",
                 "-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.4", "-f", "lavfi", "-i",
                 "sine=f=660:r=48000:d=0.4", "-map", "0", "-map", "1", "-map", "2"},
                rec601("pc", true),
                {"-c:v", "libx264", "-avcintra-class", "100", "-pix_fmt", "yuv422p10le"},
                interlacedCoding,
                {"-c:a", "pcm_s24le"}}));
    expectColourFixesKeep({
        {"AVC-Intra for TVP", intraMaster, shipped("pl-tvp"), "signal", "color-tags"},
        {"AVC-Intra for Clearcast", intraMaster, shipped("uk-clearcast"), "signal", "color-tags"},
    });
}

// A master made in Rec.709 whose tags alone say Rec.601 is retagged with its picture copied: the
// decoded pictures are the same, and the tags pass.
TEST(FixCommands, TheRetagCommandChangesOnlyTheTags) {
    const fs::path mistagged = h264("fix-709-tagged-601.mp4",
                                    {"-colorspace", "smpte170m", "-color_primaries", "smpte170m",
                                     "-color_trc", "smpte170m", "-movflags", "+faststart"},
                                    "testsrc2=size=1280x720:rate=25:duration=1");
    const Profile youtube = shipped("youtube");
    const FileReport scored = test::score(mistagged, {youtube});
    const CheckResult* tags = test::reportRow(scored, "signal", "color-tags");
    ASSERT_TRUE(tags && tags->fix);
    const std::size_t retag = tags->fix->find("retag it instead");
    ASSERT_NE(retag, std::string::npos) << *tags->fix;
    const auto options = test::fixOptions(tags->fix->substr(retag));
    ASSERT_TRUE(options) << *tags->fix;
    const fs::path output = test::scratchFolder("retag") / "retagged.mp4";
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", mistagged.string()};
    command.insert(command.end(), options->begin(), options->end());
    command.push_back(output.string());
    ASSERT_EQ(test::runProgram(command), 0);
    const auto pictureHash = [](const fs::path& file) {
        std::string out;
        test::runProgram(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v", "-f", "hash", "-"},
            &out);
        return out;
    };
    EXPECT_EQ(pictureHash(output), pictureHash(mistagged));
    const FileReport followed = test::score(output, {youtube});
    const CheckResult* retagged = test::reportRow(followed, "signal", "color-tags");
    ASSERT_TRUE(retagged);
    EXPECT_EQ(retagged->verdict, Verdict::pass) << retagged->measured;
}

// An AVC-Intra master in MXF declares video range and no colour tags; written again as High for a web
// platform, it still declares video range, which libx264 leaves out on its own.
TEST(FixCommands, AReencodedMasterKeepsItsVideoRange) {
    const fs::path master = avcIntra("mxf");
    const auto outcomes = followEach({{"YouTube", master, shipped("youtube"), "youtube", "scan-type"}});
    const FileReport followed = test::score(outcomes.at("YouTube").output, {shipped("youtube")});
    const CheckResult* tags = test::reportRow(followed, "signal", "color-tags");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->measured.rfind("video range", 0), 0u) << tags->measured;
}

// A variable-rate master re-encoded for its bit rate keeps its frames and their times: only the
// constant-rate fix fills the gaps.
TEST(FixCommands, AVariableRateMasterKeepsItsTiming) {
    const fs::path variable = h264("fix-vfr-bitrate.mp4", {"-vf", "select='not(eq(mod(n,4),0))'", "-fps_mode",
                                                           "vfr", "-b:v", "300k", "-movflags", "+faststart"});
    const auto outcomes = followEach({{"bit rate", variable, shipped("hulu"), "hulu", "bitrate"}});
    const auto frames = [](const fs::path& file) {
        std::string out;
        test::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time", "-of", "csv=p=0", file.string()},
                         &out);
        return out;
    };
    const std::string before = frames(variable), after = frames(outcomes.at("bit rate").output);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(before.begin(), before.end(), '\n'));
}

// An AVC-Intra master re-encoded for a platform that takes 8-bit 4:2:0 High is written so: ffmpeg's MOV
// writer labels any 10-bit 4:2:2 H.264 of that size AVC-Intra, which no reader then decodes. The
// master's fields are found although MOV declares none, whether or not the scan is measured (Meta
// does not measure it).
TEST(FixCommands, ReencodesOfAnAvcIntraMasterDecode) {
    const fs::path master = avcIntra("mov");
    followEach({
        {"Hulu", master, shipped("hulu"), "hulu", "scan-type"},
        {"Meta", master, shipped("meta-feed"), "meta-feed", "scan-type"},
        {"YouTube", master, shipped("youtube"), "youtube", "scan-type"},
    });
}

// A 25 fps master that dropped frames is held at the 25 fps it declares, not at the allowed rate nearest
// its average.
TEST(FixCommands, TheConstantRateIsTheFilesOwn) {
    const fs::path dropped = test::makeMedia(
        "fix-dropped.mov",
        concat({pictureInput("320x180", 25, 2),
                {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.1:d=2", "-vf",
                 "select='not(between(n,30,44))'", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
                 "veryfast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s24le", "-ac", "2"}}));
    const Profile hulu = shipped("hulu");
    const auto outcomes = followEach({
        {"Hulu", dropped, hulu, "hulu", "cfr"},
        {"Meta", dropped, shipped("meta-feed"), "meta-feed", "cfr"},
    });
    for (const auto& [name, outcome] : outcomes) {
        SCOPED_TRACE(name);
        EXPECT_NE(outcome.fix.find("-fps_mode cfr -r 25 "), std::string::npos) << outcome.fix;
    }
    const FileReport scored = test::score(dropped, {hulu});
    const CheckResult* rate = test::reportRow(scored, "hulu", "frame-rate");
    ASSERT_TRUE(rate && rate->fix);
    EXPECT_EQ(rate->fix->rfind("Re-export at 25 fps ", 0), 0u) << *rate->fix;
}

// Mono tracks labelled with their channel (FL, FR), as editing systems write them, are encoded as mono.
TEST(FixCommands, LabelledMonoTracksAreEncodedAsMono) {
    const fs::path labelled = test::makeMedia(
        "fix-labelled.mov", concat({pictureInput("320x180", 25, 2),
                                    {"-f",
                                     "lavfi",
                                     "-i",
                                     "sine=f=440:r=44100:d=2",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=f=660:r=44100:d=2",
                                     "-filter_complex",
                                     "[1]aformat=channel_layouts=FL[l];[2]aformat=channel_layouts=FR[r]",
                                     "-map",
                                     "0",
                                     "-map",
                                     "[l]",
                                     "-map",
                                     "[r]",
                                     "-c:v",
                                     "prores_ks",
                                     "-profile:v",
                                     "3",
                                     "-c:a",
                                     "pcm_s24le"}}));
    followEach({{"YouTube resample", labelled, shipped("youtube"), "youtube", "sample-rate"}});
}

// A long-GOP XDCAM master re-encoded for its bit rate or its profile stays XDCAM HD422: 4:2:2 at High
// level, the GOP of 12 with two B-frames, upper field first.
TEST(FixCommands, XdcamStaysXdcam) {
    const Profile tvp = shipped("pl-tvp");
    const fs::path under = xdcam("fix-xdcam.mxf", true, 30000),
                   mainProfile = xdcam("fix-xdcam-420.mxf", false, 35000);
    const auto outcomes = followEach({
        {"under the bit rate", under, tvp, "pl-tvp", "bitrate"},
        {"4:2:0 at Main profile", mainProfile, tvp, "pl-tvp", "encoder-profile"},
    });
    const std::string structure = pictureTypes(under);
    ASSERT_EQ(structure.substr(0, 12), "IBBPBBPBBPBB");
    for (const auto& [name, outcome] : outcomes) {
        SCOPED_TRACE(name + ": " + outcome.fix);
        EXPECT_EQ(pictureStream(outcome.output).substr(0, 10), "4:2:2,2,tt");
        EXPECT_EQ(pictureTypes(outcome.output), structure);
    }
}

// H.264 High at 320x180, 29.97 interlaced frames a second at 4 Mb/s, with stereo PCM in MOV: libx264
// codes either field first when its parameters say so. Three seconds where a fix's bit rate is measured
// (over a shorter file a constant-rate encode falls short of its rate while its buffer fills), else one.
fs::path fieldsH264(bool upper, int seconds) {
    const std::string d = std::to_string(seconds);
    return test::makeMedia(
        std::string("fix-fields-h264-") + (upper ? "upper" : "lower") + ".mov",
        concat(
            {{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=60000/1001:duration=" + d, "-f", "lavfi", "-i",
              "anoisesrc=c=pink:r=48000:a=0.1:d=" + d},
             fieldsFirst(upper),
             {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "4M", "-flags",
              "+ildct+ilme", "-x264-params", upper ? "tff=1" : "bff=1", "-c:a", "pcm_s24le", "-ac", "2"}}));
}

// The fixes that encode an interlaced H.264 or MPEG-2 master's picture again, its `upper` or lower field
// first: held at a minimum rate, declared constant, in another profile.
std::vector<Case> fieldOrderCases(bool upper) {
    const Profile amazon = shipped("amazon-streaming-tv"), tvp = shipped("pl-tvp"), cbr = constantBitRate();
    const std::string first = upper ? "upper first: " : "lower first: ";
    const fs::path mpeg2 = xdcam(std::string("fix-fields-mpeg2-") + (upper ? "upper" : "lower") + ".mxf",
                                 false, 10000, upper, "60000/1001");
    return {
        {first + "MPEG-2 at TVP's minimum rate", mpeg2, tvp, tvp.id, "bitrate"},
        {first + "MPEG-2 in TVP's 4:2:2 profile", mpeg2, tvp, tvp.id, "encoder-profile"},
        {first + "MPEG-2 at Amazon's minimum rate", mpeg2, amazon, amazon.id, "bitrate"},
        {first + "H.264 held at Amazon's minimum rate", fieldsH264(upper, 3), amazon, amazon.id, "bitrate"},
        {first + "H.264 declared constant", fieldsH264(upper, 1), cbr, cbr.id, "cbr"},
    };
}

// Every fix that encodes an interlaced master's picture again keeps the field it shows first, upper or
// lower, whichever encoder writes it: libx264 (told in its own parameters, beside a constant-rate
// declaration), mpeg2video, and AVC-Intra, which ffmpeg codes upper field first only and declares in
// MXF alone. Lower field first in an MXF of 1080 lines reads "tb": coded upper first, shown lower first.
TEST(FixCommands, ReencodedUpperFieldFirstMastersKeepTheirFieldOrder) {
    // The AVC-Intra pictures, the largest, first.
    std::vector<Case> cases = {
        {"upper first: H.264 as AVC-Intra for Clearcast", fieldsH264(true, 1), shipped("uk-clearcast"),
         "uk-clearcast", "encoder-profile"},
        {"upper first: AVC-Intra as High for Meta", avcIntra("mxf"), shipped("meta-feed"), "meta-feed",
         "encoder-profile"},
    };
    for (Case& c : fieldOrderCases(true))
        cases.push_back(std::move(c));
    const auto outcomes = followEach(cases);
    // MXF is kept where it declares the fields the picture is written with.
    const test::FixOutcome& avcIntraOut = outcomes.at("upper first: H.264 as AVC-Intra for Clearcast");
    EXPECT_EQ(avcIntraOut.output.extension(), ".mxf") << avcIntraOut.fix;
    EXPECT_EQ(pictureStream(avcIntraOut.output), "High 4:2:2 Intra,41,tt");
}

TEST(FixCommands, ReencodedLowerFieldFirstMastersKeepTheirFieldOrder) {
    followEach(fieldOrderCases(false));
    // ffmpeg cannot write a lower-field-first AVC-Intra picture: the fix says what to do instead.
    const Profile clearcast = shipped("uk-clearcast");
    const FileReport lower = test::score(fieldsH264(false, 1), {clearcast});
    const CheckResult* row = test::reportRow(lower, clearcast.id, "encoder-profile");
    ASSERT_TRUE(row && row->fix);
    EXPECT_EQ(test::fixOptions(*row->fix), std::nullopt) << *row->fix;
    EXPECT_NE(row->fix->find("ffmpeg writes AVC-Intra upper field first only"), std::string::npos)
        << *row->fix;
}
