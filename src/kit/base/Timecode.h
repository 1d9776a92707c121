#pragma once

// A position in frames at a frame rate, with its text forms and a parser for what a user types or a
// file's timecode tag holds. Counting is always non-drop: 29.97 counts 30 frames to the second in the
// text, and ";" reads like ":".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellmoor {

class Timecode {
public:
    // The largest frame a time in seconds turns into, whatever the rate.
    static constexpr std::int64_t maxFrame = 10'368'000;

    // A negative frame becomes 0; a rate that is not above 0 (or not a number) becomes 25.
    Timecode(std::int64_t frame, double rate);
    // Seconds times the rate, rounded half away from zero and held to 0 ... maxFrame.
    static Timecode fromSeconds(double seconds, double rate);

    std::int64_t frame() const { return frame_; }
    double rate() const { return rate_; }
    // The rate rounded half away from zero, at least 1 (29.97 gives 30).
    std::int64_t framesPerSecond() const;
    // frame / rate, by the exact rate.
    double seconds() const;

    // "HH:MM:SS:FF"; hours are not wrapped at 24.
    std::string text() const;
    // text() with ":" replaced by "-", for file names.
    std::string fileSafeText() const;

    // "H:M:S" or "H:M:S:F" (";" allowed), or a plain number of seconds; nothing for anything else.
    static std::optional<Timecode> parse(std::string_view text, double rate);
    // "M:SS:FF", minutes not wrapped at 60.
    static std::string durationText(double seconds, double rate);

    bool operator==(const Timecode&) const = default;

private:
    std::int64_t frame_ = 0;
    double rate_ = 25;
};

} // namespace trellmoor
