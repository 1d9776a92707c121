#pragma once

// Helpers that the files of the measuring pass share: reading ffmpeg's log lines, and the chains that
// merge separate tracks and measure the mixes they carry, which the pass and the programme loudness
// run both use.

#include "kit/media/MediaInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor::SignalAnalyzer {

// A decimal as ffmpeg prints it, exponent included ("2.08333e-05").
inline const std::string num = R"([\d.]+(?:[eE][-+]?\d+)?)";

// A finite decimal, or nothing.
std::optional<double> decimal(const std::string& text);

// The last loudness summary that the meter named `name` printed ("[ebur128@mix0 @ 0x…] Summary:"),
// with the lines of the summary after it; parse() reads it.
std::string meterSummary(const std::string& log, std::string_view name);

// Calls `visit` with each line of the text, without its line end.
template <class Visit> void eachLine(std::string_view text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        visit(line);
        start = end + 1;
    }
}

// The prefix ffmpeg puts before a filter's own messages: "[Parsed_astats_18 @ 0x55d2c8a1b2c0] ", or
// the filter's name in place of the instance name for the detectors that log under it. Empty for
// every other line.
std::string_view filterPrefix(std::string_view line);

// The chains that merge tracks into one stream, channels in track order; the last chain is the merge
// itself, without its output label. A merge ends with its shortest input, so a track that stops early
// is padded with silence up to the longest.
std::vector<std::string> mergeChains(const std::vector<AudioTrack>& tracks);

// Takes a mix's channels out of the merged stream and names their layout, which the loudness meter
// weighs the channels by.
std::string mixPan(const std::string& layout, std::int64_t firstChannel, std::int64_t channels);

// The name of the loudness meter of a mix (the index in AudioProgramme::mixes), "mix0", by which its
// summary is found in the log ("[ebur128@mix0 @ 0x…] Summary:").
std::string mixMeterName(std::size_t index);
// The chain from the mix's split label ("[mix0]") through its meter, with the meter's options, to
// its output label ("[mix0out]").
std::string mixMeterChain(const AudioProgramme& programme, std::size_t index, const std::string& options);

} // namespace trellmoor::SignalAnalyzer
