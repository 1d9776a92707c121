// Every fix that quotes an ffmpeg command, followed as a user would: the command runs on the file it was
// given, and its output, analysed again, passes the row it mends and fails no row that passed.

#include "PipelineProfiles.h"
#include "kit/base/Text.h"
#include "support/FixCommand.h"
#include "support/Media.h"

#include <gtest/gtest.h>

#include <future>

using namespace trellmoor;
using test::bare;
using test::shipped;

namespace {

const std::string picture = "testsrc2=size=320x180:rate=25:duration=3";
// Noise, which an encoder spends its whole rate on, as on a real mix.
const std::string noise = "anoisesrc=c=pink:r=48000:a=0.1:d=3";

// 3 s of a lavfi picture and sound, encoded by `encoding`, and then by `options` where they differ.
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

} // namespace

// Each case is a file, the profile it is scored against and the row whose fix is followed.
TEST(FixCommands, FollowedFixesMendTheirRowAndFailNoOther) {
    Profile cbr = bare("cbr");
    cbr.video = VideoRule{};
    CodecOption constant;
    constant.codec = "h264";
    constant.cbrRequired = true;
    cbr.video->codecs = {constant};
    const Profile hulu = shipped("hulu"), youtube = shipped("youtube");

    const auto interlaced = h264(
        "fix-interlaced.mp4",
        {"-vf", "tinterlace=interleave_top,setfield=tff", "-flags", "+ildct+ilme", "-x264-params", "tff=1"},
        "testsrc2=size=320x180:rate=50:duration=3");
    const std::string peak = "0.045*sin(2*PI*997*t)+if(lt(mod(t,1),0.002),0.9*sin(2*PI*3000*t),0)";
    struct Case {
        std::string name;
        std::filesystem::path file;
        Profile profile;
        std::string profileID, row;
    };
    const std::vector<Case> cases = {
        {"movie header last", h264("fix-h264.mp4"), youtube, "youtube", "fast-start"},
        {"ProRes LT where HQ is asked", prores("fix-prores-lt.mov", {"-profile:v", "1"}), hulu, "hulu",
         "video-codec"},
        {"interlaced picture", interlaced, hulu, "hulu", "scan-type"},
        {"bitrate under the minimum", interlaced, hulu, "hulu", "bitrate"},
        {"variable frame rate",
         h264("fix-vfr.mp4", {"-vf", "select='not(eq(mod(n,4),0))'", "-fps_mode", "vfr"}),
         shipped("meta-feed"), "meta-feed", "cfr"},
        {"no constant-rate declaration", h264("fix-h264.mp4"), cbr, "cbr", "cbr"},
        {"High 10", h264("fix-high10.mp4", {"-pix_fmt", "yuv420p10le"}), youtube, "youtube",
         "encoder-profile"},
        {"High 4:2:2", h264("fix-high422.mp4", {"-pix_fmt", "yuv422p10le"}), youtube, "youtube",
         "encoder-profile"},
        {"tagged full range", h264("fix-full-range.mp4", {"-pix_fmt", "yuvj420p", "-color_range", "pc"}),
         youtube, "signal", "color-tags"},
        {"HD tagged full range and Rec.601",
         h264("fix-601.mov",
              {"-pix_fmt", "yuvj420p", "-color_range", "pc", "-colorspace", "smpte170m", "-color_primaries",
               "smpte170m", "-color_trc", "smpte170m", "-c:a", "pcm_s24le", "-t", "2"},
              "testsrc2=size=1280x720:rate=25:duration=2"),
         hulu, "signal", "color-tags"},
        {"44.1 kHz sound", prores("fix-44k.mov", {"-ar", "44100"}), hulu, "hulu", "sample-rate"},
        {"5.1 where stereo is asked", prores("fix-51.mov", {"-ac", "6"}), hulu, "hulu", "channels"},
        {"32-bit PCM", prores("fix-s32.mov", {"-c:a", "pcm_s32le"}), hulu, "hulu", "bit-depth"},
        {"AAC at 96k", h264("fix-aac96.mp4", {"-b:a", "96k"}), hulu, "hulu", "audio-bitrate"},
        {"two audio streams",
         clip("fix-two-streams.mp4",
              {"-f", "lavfi", "-i", "anoisesrc=c=white:r=48000:a=0.05:d=3", "-map", "0", "-map", "1", "-map",
               "2"},
              {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k",
               "-ac", "2"}),
         hulu, "hulu", "audio-streams"},
        // About -16 LUFS in bursts, which a single loudnorm pass leaves a decibel or more off target.
        {"loud mix",
         h264("fix-loud.mp4", {}, picture,
              "aevalsrc='if(lt(mod(t,1),0.5),0.25,0.025)*sin(2*PI*997*t)':s=48000:d=3"),
         shipped("de-rtl"), "de-rtl", "loudness"},
        // On target (-23.2 LUFS), with short peaks over the ceiling (-0.7 dBTP).
        {"peaks over the ceiling",
         prores("fix-peaks.mov", {}, "aevalsrc='" + peak + "|" + peak + "':s=48000:d=3"), shipped("ebu-r128"),
         "ebu-r128", "true-peak"},
    };

    // The cases run three at a time; each waits on ffmpeg.
    std::vector<std::future<std::pair<std::string, test::FixOutcome>>> running;
    std::vector<std::pair<std::string, test::FixOutcome>> outcomes;
    for (const Case& c : cases) {
        if (running.size() == 3) {
            outcomes.push_back(running.front().get());
            running.erase(running.begin());
        }
        running.push_back(std::async(std::launch::async, [c] {
            const std::vector<Profile> profiles = {c.profile};
            const FileReport scored = test::score(c.file, profiles);
            return std::make_pair(c.name, test::followFix(c.file, scored, profiles, c.profileID, c.row));
        }));
    }
    for (auto& run : running)
        outcomes.push_back(run.get());
    for (const auto& [name, outcome] : outcomes) {
        SCOPED_TRACE(name + ": " + outcome.fix);
        EXPECT_TRUE(outcome.problems.empty()) << Text::join(outcome.problems, "\n");
    }
}
