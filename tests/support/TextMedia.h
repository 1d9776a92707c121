#pragma once

// Generated pictures and clips with text drawn in DejaVu Sans, for the text reading tests.

#include "kit/base/FilterEscape.h"
#include "kit/base/Text.h"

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

} // namespace trellmoor::test
