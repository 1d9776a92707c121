/*
 * Turns the silence lines of single channels into silences of the whole programme. feed() must get
 * the lines in log order: it remembers since when each channel has been silent and counts the
 * silent ones, and it reports a change when that count reaches the number of channels or falls
 * from it. programmeLines() runs a new tracker over a complete log and writes the changes down as
 * text.
 */
#include "kit/signal/TrackSilence.h"
#include "PassInternals.h"

#include "kit/base/Text.h"

#include <cmath>

namespace trellmoor::SignalAnalyzer {

namespace {

// The number right after `key` in the line, up to a blank or the end, and its text.
std::optional<std::pair<double, std::string>> valueAfter(std::string_view line, std::string_view key) {
    const auto at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t begin = at + key.size();
    while (begin < line.size() && line[begin] == ' ')
        ++begin;
    std::size_t end = begin;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    // The printed digits are kept beside the number so that programmeLines() can repeat them
    // without rounding.
    const std::string text(line.substr(begin, end - begin));
    const auto value = decimal(text);
    if (!value)
        return std::nullopt;
    return std::make_pair(*value, text);
}

} // namespace

TrackSilence::TrackSilence(std::int64_t firstChannel, std::int64_t channels)
    : first_(firstChannel), silentSince_(std::size_t(std::max<std::int64_t>(channels, 0))) {}

std::optional<TrackSilence::Change> TrackSilence::feed(std::string_view line) {
    const auto channel = valueAfter(line, "channel:");
    if (!channel || channel->first != std::floor(channel->first))
        return std::nullopt;
    const double index = channel->first - double(first_);
    // With a first channel of 2 the log's channel 3 is entry 1; channels outside the programme are
    // skipped.
    if (index < 0 || index >= double(silentSince_.size()))
        return std::nullopt;
    auto& since = silentSince_[std::size_t(index)];
    if (const auto start = valueAfter(line, "silence_start:")) {
        if (since)
            return std::nullopt;
        since = start;
        // With two channels silent from 2.5 and 3, the second start brings the count to 2 and the
        // programme is silent since 3; an end at 4 on either channel then gives a duration of 1.
        if (++silent_ < std::int64_t(silentSince_.size()))
            return std::nullopt;
        // Every channel is silent now: the programme has been since the last of them fell silent.
        for (const auto& s : silentSince_)
            if (!programmeSince_ || s->first > programmeSince_->first)
                programmeSince_ = s;
        return Change{true, programmeSince_->first, programmeSince_->second, 0};
    }
    if (const auto end = valueAfter(line, "silence_end:")) {
        // An end without an open start must not lower the count, which has to match the channels
        // marked silent.
        if (!since)
            return std::nullopt;
        since.reset();
        --silent_;
        if (!programmeSince_)
            return std::nullopt;
        const double began = programmeSince_->first;
        programmeSince_.reset();
        return Change{false, end->first, end->second, end->first - began};
    }
    return std::nullopt;
}

std::string TrackSilence::programmeLines(const std::string& log, std::int64_t firstChannel,
                                         std::int64_t channels) {
    TrackSilence silence(firstChannel, channels);
    std::string lines;
    eachLine(log, [&](std::string_view line) {
        if (line.find("silence_") == std::string_view::npos)
            return;
        if (const auto change = silence.feed(line))
            lines += change->start
                         ? "silence_start: " + change->text + "\n"
                         : "silence_end: " + change->text +
                               " | silence_duration: " + Text::format("%.6g", change->duration) + "\n";
    });
    return lines;
}

} // namespace trellmoor::SignalAnalyzer
