/*
 * Estimates how much detail and bit depth a picture carries. series() extracts PSNR values from a
 * text log and medianPsnrY() reduces them to one figure, while segments() cuts a list of half-size
 * values into steady stretches and takes the medians of both sizes over each. bitsInUse() stands
 * apart and examines raw samples for low bits that are rarely set. No function keeps state between
 * calls.
 */
#include "kit/signal/DetailAnalyzer.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace trellmoor::DetailAnalyzer {

std::vector<double> series(std::string_view statsFile) {
    constexpr std::string_view field = "psnr_y:";
    constexpr std::string_view whitespace = " \t\r\v\f";
    std::vector<double> values;
    std::size_t lineStart = 0;
    // With <=, a text that is empty or ends in a newline gives one last empty line, which is
    // skipped; lineStart then passes the size and ends the loop.
    while (lineStart <= statsFile.size()) {
        std::size_t lineEnd = statsFile.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = statsFile.size();
        const std::string_view line = statsFile.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const std::size_t at = line.find(field);
        if (at == std::string_view::npos)
            continue;
        std::string_view text = line.substr(at + field.size());
        // Stopping at a carriage return too lets a log with CRLF line ends parse.
        text = text.substr(0, std::min(text.find_first_of(whitespace), text.size()));
        if (text.empty())
            continue;
        const auto value = Text::parseDouble(text);
        if (value && std::isfinite(*value) && *value < 58)
            values.push_back(*value);
    }
    return values;
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty())
        return std::nullopt;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Only the middle element is put in its sorted place, which avoids a full sort: 50, 40, 44, 42
    // gives index 2, so 44. The reordering is confined to the by-value copy.
    std::nth_element(values.begin(), middle, values.end());
    return Text::roundHalfAway(*middle, 2);
}

PsnrMedian medianPsnrY(std::string_view statsFile) {
    std::vector<double> values = series(statsFile);
    // Must be read before the vector is moved into median().
    const auto count = static_cast<std::int64_t>(values.size());
    return {median(std::move(values)), count};
}

std::vector<DetailSegment> segments(const std::vector<double>& half, const std::vector<double>& quarter,
                                    std::int64_t stride, double fps) {
    std::vector<DetailSegment> result;
    if (half.empty() || !(fps > 0) || stride < 1)
        return result;
    const auto seconds = [&](std::size_t index) {
        return static_cast<double>(index) * static_cast<double>(stride) / fps;
    };
    // Clamping lets quarter be shorter than half: a stretch beyond its end gives an empty slice
    // and so no quarter-size median.
    const auto slice = [](const std::vector<double>& values, std::size_t from, std::size_t to) {
        from = std::min(from, values.size());
        to = std::min(to, values.size());
        return std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(from),
                                   values.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const auto oneDecimal = [](std::optional<double> value) -> std::optional<double> {
        if (!value)
            return std::nullopt;
        return Text::roundHalfAway(*value, 1);
    };

    std::vector<DetailSegment> closed;
    const auto close = [&](std::size_t first, std::size_t end) {
        DetailSegment segment;
        segment.start = seconds(first);
        segment.end = seconds(end);
        // The dereference needs a non-empty slice, which holds because each call passes first <
        // end <= half.size().
        segment.halfResPsnrDb = *oneDecimal(median(slice(half, first, end)));
        segment.quarterResPsnrDb = oneDecimal(median(slice(quarter, first, end)));
        closed.push_back(segment);
    };

    std::size_t first = 0;
    double sum = half[0];
    for (std::size_t i = 1; i < half.size(); ++i) {
        const double mean = sum / static_cast<double>(i - first);
        // The comparison is with the mean of the open stretch, not the previous value. After 40,
        // 41 and 42.4 the mean is 41.13, so 43.2 is 2.07 away and starts a new stretch.
        if (std::abs(half[i] - mean) <= 2.0) {
            sum += half[i];
            continue;
        }
        close(first, i);
        first = i;
        sum = half[i];
    }
    close(first, half.size());

    for (const auto& segment : closed) {
        // A short stretch only extends its predecessor's end, whose medians stay as they were. A
        // short first stretch is kept, as there is nothing before it to extend.
        const bool isShort = !(segment.end - segment.start >= 0.6);
        if (isShort && !result.empty())
            result.back().end = segment.end;
        else
            result.push_back(segment);
    }
    return result;
}

std::optional<int> bitsInUse(std::span<const std::uint8_t> samplesLE16, int bitDepth) {
    if (bitDepth < 9 || samplesLE16.size() < 2)
        return std::nullopt;
    // Histogram of trailing zero bits; a zero sample has all 16 clear.
    std::array<std::int64_t, 17> trailing{};
    // An odd byte at the end is ignored.
    const std::size_t count = samplesLE16.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<std::uint16_t>(samplesLE16[2 * i] | (samplesLE16[2 * i + 1] << 8));
        ++trailing[static_cast<std::size_t>(std::countr_zero(sample))];
    }
    // At most 15 low bits are tested: a 16-bit sample cannot say more.
    const int tested = std::min(bitDepth - 8, 15);
    const double needed = bitsClearShare * static_cast<double>(count);
    std::int64_t atLeast = 0;
    for (int j = 16; j > tested; --j)
        atLeast += trailing[static_cast<std::size_t>(j)];
    // Tries the largest number of unused bits first, while atLeast gathers the samples with j or
    // more clear low bits. At 10 bits, if 95 of 100 samples are multiples of 4, j = 2 reaches the
    // needed 90 and the result is 8.
    for (int j = tested; j >= 1; --j) {
        atLeast += trailing[static_cast<std::size_t>(j)];
        if (static_cast<double>(atLeast) >= needed)
            return bitDepth - j;
    }
    return bitDepth;
}

} // namespace trellmoor::DetailAnalyzer
