#include "kit/signal/LumaMeter.h"

#include "kit/base/Text.h"
#include "kit/signal/LiveReaders.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace trellmoor {

namespace {

struct FrameFigures {
    unsigned minimum = 0;
    unsigned maximum = 0;
    unsigned mask = 0;
    std::uint64_t difference = 0;
};

// Plain loops in the shapes the compiler turns into vector code (the difference sum into
// sum-of-absolute-differences instructions); this file is built with -O3 for them.
template <typename Code> FrameFigures measure(const Code* frame, const Code* previous, std::size_t pixels) {
    FrameFigures f;
    constexpr std::size_t block = 4096; // 4096 differences of at most 65535 fit the 32-bit part sum
    for (std::size_t start = 0; start < pixels; start += block) {
        const std::size_t end = std::min(pixels, start + block);
        std::uint32_t part = 0;
        for (std::size_t i = start; i < end; ++i)
            part += std::uint32_t(std::abs(int(frame[i]) - int(previous[i])));
        f.difference += part;
    }
    Code low = frame[0], high = frame[0], bits = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        low = frame[i] < low ? frame[i] : low;
        high = frame[i] > high ? frame[i] : high;
        bits |= frame[i];
    }
    f.minimum = low;
    f.maximum = high;
    f.mask = bits;
    return f;
}

} // namespace

std::optional<std::size_t> LumaMeter::parseHeader(std::string_view line) {
    if (!Text::startsWith(line, "YUV4MPEG2 "))
        return std::nullopt;
    std::string colour = "420jpeg"; // the format's own default
    for (const std::string& token : Text::split(line.substr(10), ' ')) {
        if (token.empty())
            continue;
        if (token[0] == 'W')
            width_ = Text::parseInt(token.substr(1)).value_or(0);
        else if (token[0] == 'H')
            height_ = Text::parseInt(token.substr(1)).value_or(0);
        else if (token[0] == 'C')
            colour = token.substr(1);
    }
    if (colour == "mono")
        wide_ = false;
    else if (colour == "mono9" || colour == "mono10" || colour == "mono12" || colour == "mono14" ||
             colour == "mono16")
        wide_ = true;
    else
        return std::nullopt;
    if (width_ < 1 || height_ < 1 || width_ > 65536 || height_ > 65536)
        return std::nullopt;
    frameBytes_ = static_cast<std::size_t>(width_ * height_) * (wide_ ? 2 : 1);
    return frameBytes_;
}

void LumaMeter::feed(std::string_view bytes) {
    splitter_.feed(bytes);
}

void LumaMeter::add(std::span<const std::uint8_t> frame, std::int64_t width, std::int64_t height, bool wide) {
    const std::size_t pixels =
        static_cast<std::size_t>(std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0));
    if (pixels == 0 || frame.size() != pixels * (wide ? 2 : 1))
        return;
    if (previous_.size() != frame.size())
        previous_.assign(frame.begin(), frame.end());
    FrameFigures f;
    if (wide) {
        // Codes are little-endian, as the machines this runs on store them; copied into aligned
        // 16-bit buffers.
        wideFrame_.resize(pixels);
        widePrevious_.resize(pixels);
        std::memcpy(wideFrame_.data(), frame.data(), frame.size());
        std::memcpy(widePrevious_.data(), previous_.data(), frame.size());
        f = measure(wideFrame_.data(), widePrevious_.data(), pixels);
    } else {
        f = measure(frame.data(), previous_.data(), pixels);
    }
    series_.minimum.push_back(f.minimum);
    series_.maximum.push_back(f.maximum);
    series_.bitDepth.push_back(std::popcount(f.mask));
    // Kept as signalstats prints it, so the cadence sees the same numbers whichever way they came.
    series_.difference.push_back(
        Text::parseDouble(Text::format("%g", double(f.difference) / double(pixels))).value_or(0));
    std::copy(frame.begin(), frame.end(), previous_.begin());
}

void LumaMeter::read(const std::filesystem::path& fifo) {
    // A pipe holds 64 KiB unless told otherwise, so ffmpeg would wait for this reader about eight
    // times a frame; with room for two frames of 1080 lines narrowed to 480 it seldom waits.
    const bool ended = stream_.read(
        fifo, [this](std::string_view bytes) { feed(bytes); }, 1 << 20, 1 << 20);
    // A read cut short did not see the whole picture.
    if (!ended)
        cutShort_ = true;
}

void LumaMeter::stop() {
    stream_.stop();
}

} // namespace trellmoor
