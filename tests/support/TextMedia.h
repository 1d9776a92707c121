#pragma once

// Generated pictures and clips with text drawn in DejaVu Sans, for the text reading tests.

#include "kit/base/FilterEscape.h"
#include "kit/base/Text.h"
#include "support/Media.h"

#include <filesystem>

#include <string>

namespace trellmoor::test {

// One drawtext filter: `text` at (x, y) in pixels, `size` pixels high, shown while `enable` holds
// (an ffmpeg expression of t; empty: always). Ready to be joined into a chain with ",".
inline std::string drawText(const std::string& text, int size, const std::string& colour,
                            const std::string& x, const std::string& y, const std::string& enable = {}) {
    std::string options =
        "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontsize=" + std::to_string(size) +
        ":fontcolor=" + colour + ":x=" + x + ":y=" + y +
        ":text=" + FilterEscape::escapeFilterOptionValue(text);
    if (!enable.empty())
        options += ":enable=" + FilterEscape::escapeFilterOptionValue(enable);
    return "drawtext=" + FilterEscape::escapeFilterGraph(options);
}

// A filled box shown while `enable` holds.
inline std::string drawBox(const std::string& box, const std::string& colour,
                           const std::string& enable = {}) {
    std::string options = box + ":color=" + colour + ":t=fill";
    if (!enable.empty())
        options += ":enable=" + FilterEscape::escapeFilterOptionValue(enable);
    return "drawbox=" + FilterEscape::escapeFilterGraph(options);
}

// A 10-second 960 x 540 clip of a lavfi `background` ("testsrc2", "smptehdbars", ...) with a 40-pixel
// white `text` at (x, y) from 3 to 8 s: a caption of 80 pixels at 1080 lines, read as the scan reads
// it. `truth` gets a picture of the same text alone, white on black, so that its pixels give the box.
inline std::filesystem::path captionOver(const std::string& background, const std::string& text,
                                         const std::string& x, const std::string& y,
                                         std::filesystem::path* truth = nullptr) {
    const std::string name = "caption-" + background;
    if (truth)
        *truth = makeMedia(name + "-truth.png", {"-f", "lavfi", "-i", "color=black:size=960x540", "-vf",
                                                 drawText(text, 40, "white", x, y), "-frames:v", "1"});
    return makeMedia(name + ".mp4", {"-f", "lavfi", "-i", background + "=size=960x540:rate=25:duration=10",
                                     "-vf", drawText(text, 40, "white", x, y, "between(t,3,8)"), "-c:v",
                                     "libx264", "-crf", "20", "-pix_fmt", "yuv420p", "-f", "mp4"});
}

} // namespace trellmoor::test
