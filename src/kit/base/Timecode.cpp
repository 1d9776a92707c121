/*
 * Converts between frame numbers, seconds and timecode text at a given rate. Two rates are in
 * play: seconds use the exact one, while text and typed timecodes count whole frames per second,
 * so both directions of the text form agree. parse() trims, turns semicolons into colons and then
 * takes either the colon path through strictInteger() and checkedFrame() or the plain-seconds
 * path, which ends in fromSeconds(). Objects hold a frame of at least 0 and an effective rate, on
 * which the later divisions rely.
 */
#include "kit/base/Timecode.h"
#include "kit/base/FrameTime.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trellmoor {

namespace {

double effectiveRate(double rate) {
    return FrameTime::rateOr(rate, 25.0);
}

std::int64_t wholeFramesPerSecond(double rate) {
    // The floor of 1 keeps text() from dividing by zero for a rate such as 0.3, which rounds to 0.
    return std::max<std::int64_t>(1, Text::toInt64Or(Text::roundHalfAway(rate), 1));
}

// A whole decimal number of ASCII digits with an optional sign, nothing else, that fits in 64 bits.
std::optional<std::int64_t> strictInteger(std::string_view piece) {
    std::size_t i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        negative = piece[i] == '-';
        ++i;
    }
    if (i == piece.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < piece.size(); ++i) {
        char c = piece[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        int digit = c - '0';
        // A negative number is built downwards, digit by digit, because the lowest 64-bit value
        // has no positive counterpart.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, negative ? -digit : digit, &value))
            return std::nullopt;
    }
    return value;
}

// A decimal floating-point number (sign, fraction, exponent), the whole text and nothing else; the
// character check keeps out what the C reader also takes ("inf", "nan", hexadecimal).
std::optional<double> strictDecimal(std::string_view text) {
    if (text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
        return std::nullopt;
    return Text::parseDouble(text);
}

std::optional<std::int64_t> checkedFrame(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                         std::int64_t fps, std::int64_t frames) {
    // 1:02:03:04 at 25 frames gives 3723 seconds, times 25 is 93075, plus 4 is 93079. Only a very
    // high rate can overflow here.
    std::int64_t total =
        (hours * 60 + minutes) * 60 + seconds; // small: hours, minutes and seconds are range-checked
    std::int64_t frame = 0;
    if (__builtin_mul_overflow(total, fps, &frame) || __builtin_add_overflow(frame, frames, &frame))
        return std::nullopt;
    return frame;
}

} // namespace

Timecode::Timecode(std::int64_t frame, double rate)
    : frame_(std::max<std::int64_t>(frame, 0)), rate_(effectiveRate(rate)) {}

Timecode Timecode::fromSeconds(double seconds, double rate) {
    const double effective = effectiveRate(rate);
    const double product = seconds * effective;
    std::int64_t frame = 0;
    // An infinite or undefined product gives frame 0, not maxFrame.
    if (std::isfinite(product))
        frame = std::clamp<std::int64_t>(Text::toInt64Or(Text::roundHalfAway(product), 0), 0, maxFrame);
    return Timecode(frame, effective);
}

std::int64_t Timecode::framesPerSecond() const {
    return wholeFramesPerSecond(rate_);
}

double Timecode::seconds() const {
    return static_cast<double>(frame_) / rate_;
}

std::string Timecode::text() const {
    // At 29.97 the text counts 30 frames a second, so frame 1800 reads 00:01:00:00 although
    // seconds() gives about 60.06.
    const std::int64_t fps = framesPerSecond();
    const std::int64_t s = frame_ / fps;
    const std::int64_t ff = frame_ - s * fps;
    return Text::format("%02lld:%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                        static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60),
                        static_cast<long long>(ff));
}

std::string Timecode::fileSafeText() const {
    std::string out = text();
    std::replace(out.begin(), out.end(), ':', '-');
    return out;
}

std::optional<Timecode> Timecode::parse(std::string_view input, double rate) {
    std::string text = Text::trim(input);
    std::replace(text.begin(), text.end(), ';', ':');
    if (text.empty())
        return std::nullopt;
    const double effective = effectiveRate(rate);
    const std::int64_t fps = wholeFramesPerSecond(effective);

    if (text.find(':') != std::string::npos) {
        std::vector<std::int64_t> numbers;
        // split() keeps empty pieces, which strictInteger() refuses, so "1::2" gives nothing.
        for (const auto& piece : Text::split(text, ':')) {
            auto number = strictInteger(piece);
            if (!number || *number < 0)
                return std::nullopt;
            numbers.push_back(*number);
        }
        if (numbers.size() != 3 && numbers.size() != 4)
            return std::nullopt;
        const std::int64_t hours = numbers[0], minutes = numbers[1], seconds = numbers[2];
        const std::int64_t frames = numbers.size() == 4 ? numbers[3] : 0;
        // At 25 frames the last one in a second is 24. text() can write hours past 23, but they
        // are not read back.
        if (hours > 23 || minutes > 59 || seconds > 59 || frames >= fps)
            return std::nullopt;
        auto frame = checkedFrame(hours, minutes, seconds, fps, frames);
        if (!frame)
            return std::nullopt;
        return Timecode(*frame, effective);
    }

    auto seconds = strictDecimal(text);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    // Too long a time is refused here instead of being held to maxFrame by fromSeconds(); at 25
    // frames that starts at 414720 seconds.
    if (!(*seconds * effective < static_cast<double>(maxFrame)))
        return std::nullopt;
    return fromSeconds(*seconds, effective);
}

std::string Timecode::durationText(double seconds, double rate) {
    const Timecode tc = fromSeconds(seconds, rate);
    const std::int64_t fps = tc.framesPerSecond();
    // 90.4 seconds at 25 are frame 2260: 90 whole seconds and 10 frames, written "1:30:10".
    const std::int64_t s = tc.frame() / fps;
    const std::int64_t ff = tc.frame() - s * fps;
    return Text::format("%lld:%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60),
                        static_cast<long long>(ff));
}

} // namespace trellmoor
