#pragma once

// Generated spots for the end-to-end runs of the analysis pipeline, the report command and its
// benchmark. Each is made once per build tree.

#include "kit/base/FilterEscape.h"
#include "support/Media.h"

#include <filesystem>
#include <string>

namespace trellmoor::test {

inline std::string drawCard(const std::string& text, int size, int y, const std::string& enable) {
    std::string options = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontcolor=white:fontsize=" +
                          std::to_string(size) + ":x=(w-text_w)/2:y=" + std::to_string(y) +
                          ":text=" + FilterEscape::escapeFilterOptionValue(text) +
                          ":enable=" + FilterEscape::escapeFilterOptionValue(enable);
    return "drawtext=" + FilterEscape::escapeFilterGraph(options);
}

// `seconds` (30 unless a run needs less) of 1080p25 High-profile constant-rate H.264 (bars, padded to the rate) with a stereo 997 Hz tone at -14 dBFS (about -14 LUFS), AAC.
inline std::filesystem::path cleanSpot(int seconds = 30) {
    const std::string d = std::to_string(seconds);
    return makeMedia("clean-1080p25.mp4",
                     {"-f", "lavfi", "-i", "smptehdbars=size=1920x1080:rate=25:duration=" + d, "-f", "lavfi", "-i",
                      "aevalsrc='0.19953*sin(2*PI*997*t)|0.19953*sin(2*PI*997*t)':s=48000:d=" + d, "-c:v",
                      "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "4M",
                      "-x264-params", "nal-hrd=cbr", "-pix_fmt", "yuv420p",
                      "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
}

// The same in 4 s of 640x360, for runs that only need a spot that meets a digital profile.
inline std::filesystem::path shortCleanSpot() {
    return makeMedia("clean-360p25.mp4",
                     {"-f", "lavfi", "-i", "smptehdbars=size=640x360:rate=25:duration=4", "-f", "lavfi", "-i",
                      "aevalsrc='0.19953*sin(2*PI*997*t)|0.19953*sin(2*PI*997*t)':s=48000:d=4", "-c:v",
                      "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", "2M", "-minrate", "2M", "-maxrate", "2M", "-bufsize", "1M",
                      "-x264-params", "nal-hrd=cbr", "-pix_fmt", "yuv420p",
                      "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
}

// A UK-style leader: 7 s of slate card naming a clock number, 3 s of black with a one-frame 1 kHz pop
// two seconds before the ad, then 3 s of ad with tone.
inline std::filesystem::path slatedSpot() {
    std::string chain = "drawbox=x=0:y=0:w=iw:h=ih:color=0x202020:t=fill:enable='lt(t,7)'," +
                        drawCard("CLOCK NUMBER: ABC/TEST001/030", 44, 220, "lt(t,7)") + "," +
                        drawCard("TITLE: PIPELINE TEST", 44, 320, "lt(t,7)") + "," +
                        drawCard("DURATION: 30 SECONDS", 44, 420, "lt(t,7)") +
                        ",drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='gte(t,7)*lt(t,10)'";
    std::string sound = "if(between(t,8,8.04),0.5*sin(2*PI*1000*t),0)+if(gte(t,10),0.07*sin(2*PI*997*t),0)";
    return makeMedia("slated-720p25.mov",
                     {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=13", "-f", "lavfi", "-i",
                      "aevalsrc='" + sound + "|" + sound + "':s=48000:d=13", "-vf", chain, "-c:v", "libx264",
                      "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
}

// 4 s of 9:16 picture whose call to action sits in the bottom band, where the platform's controls are.
inline std::filesystem::path verticalSpot() {
    return makeMedia("vertical-text.mp4",
                     {"-f", "lavfi", "-i", "color=c=0x204060:size=540x960:rate=25:duration=4", "-f", "lavfi", "-i",
                      "sine=frequency=997:sample_rate=48000:duration=4", "-vf",
                      drawCard("SHOP NOW AT EXAMPLE", 40, 850, "gte(t,0)"), "-c:v", "libx264", "-preset",
                      "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

// 7 s of 1080x1920 moving picture with "SHOP" in the bottom band on frames 100 to 149, white over the
// pattern's yellow and blue.
inline std::filesystem::path shopSpot() {
    std::string options = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontcolor=white:fontsize=120:"
                          "x=(w-text_w)/2:y=1500:text=SHOP:enable=" +
                          FilterEscape::escapeFilterOptionValue("between(n,100,149)");
    return makeMedia("shop-vertical.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=size=1080x1920:rate=25:duration=7", "-vf",
                      "drawtext=" + FilterEscape::escapeFilterGraph(options), "-c:v", "libx264", "-preset",
                      "veryfast", "-pix_fmt", "yuv420p"});
}

// Picture only, and sound only.
inline std::filesystem::path silentClip() {
    return makeMedia("picture-only.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v",
                                          "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

inline std::filesystem::path soundOnly() {
    return makeMedia("sound-only.m4a", {"-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=2",
                                        "-c:a", "aac"});
}

} // namespace trellmoor::test
