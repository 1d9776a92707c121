/*
 * Turns the text log of an ffmpeg run into the figures of a SignalInfo by matching the lines its
 * filters print. parse() starts the object from the log alone. extend() then works on that same
 * object, adding the media's properties, the raw dumps and the per-frame luma, and it reads the
 * black runs and sound islands parse() left there, so it must come second. Decode errors carry no
 * filter prefix and filterOutput() drops them, so inspectDecode() needs the log before that
 * reduction. Values that cannot be read are mostly left unset, while levels have a floor of -99.
 */
#include "kit/signal/PassLog.h"
#include "PassInternals.h"

#include "kit/base/FrameTime.h"
#include "kit/base/Regex.h"
#include "kit/base/Text.h"
#include "kit/signal/CadenceAnalyzer.h"
#include "kit/signal/DetailAnalyzer.h"
#include "kit/signal/LevelsAnalyzer.h"
#include "kit/signal/PassPlan.h"
#include "kit/signal/PhaseAnalyzer.h"
#include "kit/signal/TrackSilence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <span>

namespace trellmoor::SignalAnalyzer {

using Regex::firstMatch;
using Regex::matches;

// The finite check turns away "inf" and "nan", should the parser accept them, so callers can
// compare and subtract the result without testing it again.
std::optional<double> decimal(const std::string& text) {
    auto value = Text::parseDouble(text);
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// The result is a view into `line`, brackets and trailing space included, so it lives no longer
// than the text it was cut from. The address is part of it, which lets channelPieces() tell two
// instances of a filter apart.
std::string_view filterPrefix(std::string_view line) {
    if (line.empty() || line[0] != '[')
        return {};
    const auto at = line.find(" @ 0x");
    if (at == std::string_view::npos)
        return {};
    const std::string_view name = line.substr(1, at - 1);
    // A filter the graph names ("ebur128@mix0") logs under that name.
    const auto named = name.find('@');
    // The graph's own names need text on both sides of the '@' and nothing but letters, digits,
    // '_' and '@'. A decoder's line such as "[h264 @ 0x…]" has no '@' inside its name and so is
    // not taken for a filter's.
    const bool instance = named != std::string_view::npos && named > 0 && named + 1 < name.size() &&
                          std::all_of(name.begin(), name.end(), [](char c) {
                              return c == '@' || c == '_' || std::isalnum(static_cast<unsigned char>(c));
                          });
    const bool filter = Text::startsWith(name, "Parsed_") || name == "blackdetect" ||
                        name == "silencedetect" || name == "freezedetect" || instance;
    // A space or bracket in the name means that the " @ 0x" found belongs to something later in
    // the line, not to the opening bracket.
    if (!filter || name.find_first_of(" []") != std::string_view::npos)
        return {};
    // Skips the five characters of " @ 0x" to stand on the first digit of the address.
    std::size_t end = at + 5;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])))
        ++end;
    // At least one hex digit and then "] " must follow. When the digits run to the end of the
    // line, substr() gives an empty view and the line is turned down.
    if (end == at + 5 || line.substr(end, 2) != "] ")
        return {};
    return line.substr(0, end + 2);
}

namespace {

// Collects the first capture group of each match, in log order. A value that does not parse is
// dropped without leaving a gap, and callers that pair two such lists do so by position.
std::vector<double> decimals(const std::string& pattern, const std::string& text) {
    std::vector<double> values;
    for (const auto& groups : matches(pattern, text))
        if (!groups.empty())
            if (auto value = decimal(groups[0]))
                values.push_back(*value);
    return values;
}

std::vector<std::int64_t> integers(const std::string& pattern, const std::string& text) {
    std::vector<std::int64_t> values;
    for (const auto& groups : matches(pattern, text))
        if (!groups.empty())
            if (auto value = Text::parseInt(groups[0]))
                values.push_back(*value);
    return values;
}

// Counts occurrences that do not overlap. The needle must not be empty, because the search would
// then stay at one place for ever.
std::size_t countOf(const std::string& needle, const std::string& text) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// A loudness or level text: "-inf" is the library's silence floor, -99.
std::optional<double> level(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    if (*text == "-inf")
        return -99.0;
    // Other text that is no finite decimal gives nothing here; callers that want the floor for it
    // add it themselves.
    return decimal(*text);
}

// A line of the loudness summary after its first line: blank, or an indented label of the summary.
bool summaryLine(std::string_view line) {
    const std::string text = Text::trim(line);
    if (text.empty())
        return true;
    // The trimmed text is not empty, so the line has a first character. Summary labels are
    // indented with spaces, which keeps out a line that starts with the same words at the margin.
    if (line[0] != ' ')
        return false;
    for (const char* label : {"Integrated loudness:", "I:", "Threshold:", "Loudness range:", "LRA:",
                              "LRA low:", "LRA high:", "True peak:", "Sample peak:", "Peak:"})
        if (Text::startsWith(text, label))
            return true;
    return false;
}

// Takes what stands between "pts_time:" (nine characters) and the next space or tab. The whole
// piece has to be a finite decimal, so a frame without a usable time gives nothing.
std::optional<double> ptsTime(std::string_view line) {
    const auto at = line.find("pts_time:");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t end = at + 9;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    return decimal(std::string(line.substr(at + 9, end - at - 9)));
}

// ffmpeg's own report of a packet or frame it could not decode; a run of identical lines is
// followed by "Last message repeated N times".
bool decodeErrorLine(std::string_view line) {
    if (Text::startsWith(line, "Error while decoding stream #"))
        return true;
    // "<input>: corrupt decoded frame in stream 0"; the input is the pass's own link, never indented.
    return !line.empty() && line[0] != ' ' && line[0] != '[' &&
           line.find(": corrupt decoded frame in stream ") != std::string_view::npos;
}

std::optional<std::int64_t> repeatCount(std::string_view line) {
    const std::string text = Text::trim(line);
    if (!Text::startsWith(text, "Last message repeated ") || !Text::endsWith(text, " times"))
        return std::nullopt;
    // The fixed text is 22 characters before the count and 6 after it: "Last message repeated 3
    // times" has 29, which leaves one character, "3".
    return Text::parseInt(std::string_view(text).substr(22, text.size() - 22 - 6));
}

// The name of the filter that printed a line ("Parsed_astats_9", "astats@band"); empty for other lines.
std::string_view filterName(std::string_view line) {
    const std::string_view prefix = filterPrefix(line);
    return prefix.empty() ? prefix : prefix.substr(1, prefix.find(" @ 0x") - 1);
}

// The per-channel summaries of a statistics block: for each "Channel: " the text after it up to the
// next one, at most `n`, and never past the block (whose lines share one prefix). The block is that of
// the filter named `name`, or without a name the first in the log.
std::vector<std::string> channelPieces(const std::string& log, std::size_t n, std::string_view name = {}) {
    // The last piece also takes in whatever the filter prints under the same prefix after its last
    // channel, such as overall figures. Readers therefore use the first match in a piece, which is
    // the channel's own.
    static const std::string separator = "Channel: ";
    std::vector<std::string> pieces;
    std::optional<std::string_view> prefix;
    bool ended = false;
    eachLine(log, [&](std::string_view line) {
        // eachLine() cannot be stopped early, so this flag makes the remaining lines pass without
        // effect.
        if (ended)
            return;
        const auto at = line.find(separator);
        if (!prefix) {
            if (at == std::string_view::npos || (!name.empty() && filterName(line) != name))
                return;
            // The block is tied to the full prefix, address included, so a second instance of the
            // same filter ends it instead of being added to it.
            prefix = filterPrefix(line);
        } else if (filterPrefix(line) != *prefix) {
            ended = true;
            return;
        }
        if (at == std::string_view::npos) {
            // There is a piece to append to, because the line that set the prefix held the
            // separator and opened the first one.
            pieces.back().append("\n").append(line);
            return;
        }
        if (pieces.size() == n) {
            ended = true;
            return;
        }
        pieces.emplace_back(line.substr(at + separator.size()));
    });
    return pieces;
}

// blackdetect closes a run that is still open when the picture ends at the start of the last frame,
// so black to the very end would measure a frame short. A run that ends where the last frame starts
// takes that frame in when the frame is black itself: all of it below blackdetect's threshold, or the
// same picture as the black frame before it. A last frame of picture that ends the run stays out.
void closeBlackAtTheEnd(SignalInfo& s, const VideoStreamInfo& video, const LumaSeries& luma, int bits,
                        double duration, double pictureStart) {
    if (!s.blackRuns || s.blackRuns->empty() || luma.maximum.empty() || luma.difference.empty())
        return;
    const double frame = 1 / (video.nominalFrameRate > 0 ? video.nominalFrameRate : 25);
    // On the picture's own times, as the runs are.
    const double end = video.endSeconds ? *video.endSeconds - pictureStart
                                        : (video.durationSeconds > 0 ? video.durationSeconds : duration);
    duration -= pictureStart;
    if (!(end > 0))
        return;
    // Brings 8-bit figures to the depth of the codes: at 10 bits the scale is 4, so the
    // limited-range threshold of 37.9 becomes 151.6. Full range at 10 bits gives 102.3. A picture
    // not reported as full range is treated as limited.
    const double scale = std::ldexp(1.0, bits - 8);
    const double threshold =
        video.isFullRange() == true ? 0.10 * (std::ldexp(1.0, bits) - 1) : (16 + 0.10 * (235 - 16)) * scale;
    // The difference is divided by the scale because the still threshold is held against 8-bit
    // steps.
    const bool lastIsBlack = double(luma.maximum.back()) <= threshold ||
                             luma.difference.back() / scale < StillPassages::stillSampleDifference;
    if (!lastIsBlack)
        return;
    for (TimeSpan& run : *s.blackRuns) {
        // Half a frame of tolerance picks the run that ends where the last frame starts. At 25
        // frames a second and an end of 10 s that is 9.96 s, so a run ending at 9.96 grows to
        // 10.00 and one ending at 9.90 is left alone.
        if (std::fabs(run.end - (end - frame)) >= frame / 2)
            continue;
        run.end += frame;
        // The head and tail figures were taken from the shorter run, so they are raised again
        // here, with the same tolerances of 0.05 s and 0.1 s that parse() uses.
        if (run.start <= 0.05)
            s.headBlackSeconds = std::max(s.headBlackSeconds, run.duration());
        if (duration > 0 && run.end >= duration - 0.1)
            s.tailBlackSeconds = std::max(s.tailBlackSeconds, run.duration());
    }
}

} // namespace

// Each matching header starts the text afresh, which is how the last summary wins. The lines after
// it carry no prefix, so the next line with a filter's prefix closes it. The result is empty if
// the meter never printed one, and otherwise begins with the "Summary:" that parse() searches for.
std::string meterSummary(const std::string& log, std::string_view name) {
    std::string summary;
    bool inSummary = false;
    eachLine(log, [&](std::string_view line) {
        const std::string_view filter = filterName(line);
        if (filter == name && Text::endsWith(line, "] Summary:")) {
            summary = "Summary:\n";
            inSummary = true;
        } else if (inSummary && filter.empty()) {
            summary.append(line).push_back('\n');
        } else {
            inSummary = false;
        }
    });
    return summary;
}

namespace {

// The longest silence, and with `detectorRan` the head silence and the sound between silences, from
// the detector's lines for one stream.
void readSilence(SignalInfo& s, const std::string& log, double d, bool detectorRan) {
    const std::string silenceStart = R"(silence_start:\s*(-?)" + num + ")";
    std::vector<double> silences = decimals(R"(silence_duration:\s*()" + num + ")", log);
    // A silence still open at the end has a start but no end or duration line, so its length is
    // worked out from the stream's duration and joins the finished ones.
    if (auto run = trailingRun(silenceStart, std::int64_t(countOf("silence_end:", log)), log, d))
        silences.push_back(*run);
    // extend() calls this a second time on the same object for separate tracks. Without the reset,
    // the longest silence of the first reading would survive in a programme that has none.
    s.longestSilenceSeconds.reset();
    if (!silences.empty())
        s.longestSilenceSeconds = *std::max_element(silences.begin(), silences.end());

    if (detectorRan) {
        const std::vector<double> starts = decimals(silenceStart, log);
        const std::vector<double> ends = decimals(R"(silence_end:\s*()" + num + ")", log);
        double head = 0;
        if (!starts.empty() && starts[0] <= 0.1) {
            const double f = starts[0];
            // A head silence without an end lasts to the end of the stream, or counts as zero when
            // the duration is unknown. A start before zero is measured from zero: -0.02 to 1.5
            // gives 1.5, while 0.05 to 1.55 gives 1.5 as well.
            const double e = !ends.empty() ? ends[0] : (d > 0 ? d : f);
            head = std::max(f >= 0 ? e - f : e, 0.0);
        }
        s.headSilenceSeconds = head;
        // The islands are the gaps the silences leave. With a duration of 10 and silences at 0 to
        // 2 and 6 to 7, the cursor moves to 2, yields 2 to 6, moves to 7 and leaves 7 to 10.
        // Without silences the whole stream is one island. Gaps of a millisecond or less are
        // dropped.
        std::vector<TimeSpan> islands;
        double cursor = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const double end = i < ends.size() ? ends[i] : (d > 0 ? d : starts[i]);
            const double start = std::max(starts[i], 0.0);
            if (cursor + 0.001 < start)
                islands.push_back({cursor, start});
            // Taking the larger value keeps the cursor from moving back when one silence ends
            // inside an earlier one.
            cursor = std::max(cursor, end);
        }
        if (d > 0 && cursor < d - 0.001)
            islands.push_back({cursor, d});
        s.audioIslands = islands;
    }
}

} // namespace

// Keeps the lines with a filter's prefix and, since a loudness summary prints its figures without
// one, also the blank and labelled lines directly after a "Summary:" header. The first line that
// is neither ends the summary, and is then judged by its own prefix.
std::string filterOutput(const std::string& log) {
    std::string out;
    bool inSummary = false;
    eachLine(log, [&](std::string_view line) {
        if (inSummary && summaryLine(line)) {
            out.append(line).push_back('\n');
            return;
        }
        inSummary = false;
        if (filterPrefix(line).empty())
            return;
        out.append(line).push_back('\n');
        inSummary = Text::endsWith(line, "] Summary:");
    });
    return out;
}

// An error line has no time of its own, so the first error is placed at the highest time the
// filters had printed before it, or at 0. Times 1.0 and 2.0, an error and "Last message repeated 3
// times" give 4 errors, the first at 2.0.
DecodeInspection inspectDecode(const std::string& log) {
    DecodeInspection found;
    std::optional<double> latest;
    bool afterError = false;
    eachLine(log, [&](std::string_view line) {
        if (decodeErrorLine(line)) {
            if (found.errors == 0)
                found.firstErrorSeconds = latest.value_or(0);
            ++found.errors;
            afterError = true;
            return;
        }
        // A repeat line counts only while nothing but errors and their repeats has come before it;
        // after another message it repeats that message instead.
        if (afterError)
            if (auto repeated = repeatCount(line)) {
                found.errors += std::max<std::int64_t>(0, *repeated);
                return;
            }
        afterError = false;
        if (filterPrefix(line).empty())
            return;
        // The highest time is kept, as the lines of several filters need not come in time order.
        if (auto t = ptsTime(line))
            latest = std::max(latest.value_or(*t), *t);
    });
    found.reachedSeconds = latest;
    return found;
}

// `d` is the duration in seconds, and 0 means unknown: figures that need the end of the stream,
// such as tail black, are then left out. extend() relies on this when it reads a single meter's
// summary through here.
SignalInfo parse(const std::string& log, double d, double pictureStart) {
    SignalInfo s;
    // ffmpeg prints a placeholder summary when the graph is first built; the real one comes last.
    const auto summaryAt = log.rfind("Summary:");
    const std::string summary = summaryAt == std::string::npos ? "" : log.substr(summaryAt + 8);
    // The pattern's capture group is opened in one literal and closed in the next, so that it
    // holds the sign together with the number, or "-inf" alone.
    s.integratedLKFS = level(firstMatch(R"(I:\s+(-?)" + num + R"(|-inf)\s+LUFS)", summary));
    s.loudnessRangeLU = decimal(firstMatch(R"(LRA:\s+()" + num + R"()\s+LU)", summary).value_or(""));
    // The search begins after "True peak:", because a sample peak is printed under the same
    // "Peak:" label.
    if (auto at = summary.find("True peak:"); at != std::string::npos)
        s.truePeakDb =
            level(firstMatch(R"(Peak:\s+(-?)" + num + R"(|-inf)\s+dBFS)", summary.substr(at + 10)));

    // silencedetect prints nothing about a stream without silence. A loudness summary therefore
    // also counts as a sign that the sound was measured, and such a stream gets a head silence of
    // 0 and one island instead of unset fields.
    readSilence(s, log, d,
                log.find("silencedetect") != std::string::npos ||
                    log.find("silence_start") != std::string::npos ||
                    log.find("Summary:") != std::string::npos);

    // The picture's times from its own first frame, and where the picture ends on them.
    const auto onPicture = [pictureStart](double t) { return std::max(t - pictureStart, 0.0); };
    const double pictureEnd = d > 0 ? d - pictureStart : d;
    std::vector<TimeSpan> blackRuns;
    for (const auto& g :
         matches("black_start:(" + num + R"()\s+black_end:()" + num + R"()\s+black_duration:()" + num + ")",
                 log)) {
        if (g.size() < 3)
            continue;
        auto start = decimal(g[0]), end = decimal(g[1]), length = decimal(g[2]);
        if (!start || !end || !length)
            continue;
        // Times before the first frame are held at 0. The head and tail figures below use the
        // length blackdetect printed, not the difference of the shifted times.
        start = onPicture(*start);
        end = onPicture(*end);
        blackRuns.push_back({*start, *end});
        if (*start <= 0.05)
            s.headBlackSeconds = std::max(s.headBlackSeconds, *length);
        if (pictureEnd > 0 && *end >= pictureEnd - 0.1)
            s.tailBlackSeconds = std::max(s.tailBlackSeconds, *length);
    }
    // Set even when no black was found, so the field then holds an empty list.
    s.blackRuns = blackRuns;

    std::vector<double> freezeStarts = decimals(R"(freeze_start:\s*()" + num + ")", log);
    std::transform(freezeStarts.begin(), freezeStarts.end(), freezeStarts.begin(), onPicture);
    const std::vector<double> freezeLengths = decimals(R"(freeze_duration:\s*()" + num + ")", log);
    // Starts and lengths are paired by position; a freeze still open at the end has a start and no
    // length, and the loop stops before it.
    for (std::size_t i = 0; i < freezeStarts.size() && i < freezeLengths.size(); ++i)
        if (freezeStarts[i] <= 0.05)
            s.headFreezeSeconds = std::max(s.headFreezeSeconds, freezeLengths[i]);
    // One start at the head and no length at all means the picture stood still to its end: a start
    // of 0 in a picture of 60 s gives 60.
    if (freezeStarts.size() == 1 && freezeLengths.empty() && freezeStarts[0] <= 0.05 && pictureEnd > 0)
        s.headFreezeSeconds = std::max(s.headFreezeSeconds, pictureEnd - freezeStarts[0]);

    const auto idet = matches(
        R"(Multi frame detection:\s+TFF:\s*(\d+)\s+BFF:\s*(\d+)\s+Progressive:\s*(\d+)\s+Undetermined:\s*(\d+))",
        log);
    if (!idet.empty() && idet.back().size() == 4) {
        const auto& g = idet.back();
        const auto tff = decimal(g[0]), bff = decimal(g[1]), progressive = decimal(g[2]),
                   undetermined = decimal(g[3]);
        if (tff && bff && progressive && undetermined) {
            // Undetermined frames stay in the divisor: 90 top-first, 10 progressive and 100
            // undetermined frames give 0.45. When all counts are zero the ratio remains unset.
            const double sum = *tff + *bff + *progressive + *undetermined;
            if (sum > 0)
                s.interlacedRatio = (*tff + *bff) / sum;
        }
    }

    std::map<std::string, std::pair<int, std::size_t>> cropCounts; // key -> (count, first seen)
    std::vector<CropRect> rects;
    for (const auto& g : matches(R"(crop=(\d+):(\d+):(\d+):(\d+))", log)) {
        if (g.size() < 4)
            continue;
        const auto w = Text::parseInt(g[0]), h = Text::parseInt(g[1]), x = Text::parseInt(g[2]),
                   y = Text::parseInt(g[3]);
        if (!w || !h || !x || !y)
            continue;
        const std::string key = g[0] + ":" + g[1] + ":" + g[2] + ":" + g[3];
        // The size of `rects` before the push is the index the new rectangle will get, and
        // try_emplace() leaves the entry of a known key as it is. The index thus serves both to
        // find the rectangle and to tell which came first.
        auto [it, added] = cropCounts.try_emplace(key, 0, rects.size());
        if (added)
            rects.push_back({*w, *h, *x, *y});
        ++it->second.first;
    }
    // The most frequent rectangle; on a tie the one seen first.
    const std::pair<int, std::size_t>* best = nullptr;
    // The map runs in the order of its text keys, not of the log, so a tie has to be settled by
    // the stored index.
    for (const auto& [key, entry] : cropCounts)
        if (!best || entry.first > best->first || (entry.first == best->first && entry.second < best->second))
            best = &entry;
    if (best)
        s.activePicture = rects[best->second];
    return s;
}

// Each list is filled from its own key, in frame order. A key the log lacks leaves its list empty,
// which has to be tested before a lowest or highest value is taken from it.
LumaSeries lumaSeries(const std::string& log) {
    LumaSeries luma;
    luma.minimum = integers(R"(lavfi\.signalstats\.YMIN=(\d+))", log);
    luma.maximum = integers(R"(lavfi\.signalstats\.YMAX=(\d+))", log);
    luma.difference = decimals(R"(lavfi\.signalstats\.YDIF=()" + num + ")", log);
    luma.bitDepth = integers(R"(lavfi\.signalstats\.YBITDEPTH=(\d+))", log);
    return luma;
}

// `s` must come from parse() on this run's log. The picture and sound halves are independent of
// each other and each is passed over when the media has no such stream. Luma figures handed in
// take the place of those in the log.
void extend(SignalInfo& s, const std::string& log, const MediaInfo& media,
            const std::optional<std::string>& levelsDump, double levelsRate, const std::string& halfStats,
            const std::string& quarterStats, const std::optional<std::string>& bitsDump,
            const std::optional<LumaSeries>& luma) {
    if (const auto& video = media.video) {
        const LumaSeries figures = luma ? *luma : lumaSeries(log);
        // A picture that starts well after its sound (`lead` seconds) stands on the file's timeline, as
        // the player shows it: its first frame on the frame nearest its start, `leadFrames` on, and every
        // figure counted by the picture's own frames and samples moves there; its black, which blackdetect
        // times on the file's timeline, lands on the same frames. A picture that starts a moment after
        // its sound counts everything from its own first frame instead.
        const double lead = media.streamGaps().soundBeforePicture;
        const double rate = FrameTime::rateOr(video->nominalFrameRate, 24);
        const std::int64_t leadFrames = FrameTime::leadFrames(lead, rate);
        // The lead is rounded to whole frames, so this can differ slightly from `lead`: 13 lead
        // frames at 25 a second make 0.52 s, even if the sound led by 0.51 s. Moving times by this
        // and frame numbers by `leadFrames` keeps the two in step.
        const double placed = static_cast<double>(leadFrames) / rate;
        // Codes are written in the depth of the pixel format the graph converts to; the per-frame
        // figure of signalstats counts the bits in use, which can be fewer.
        const std::vector<std::int64_t>& frameDepths = figures.bitDepth;
        // The stream's own depth comes first, capped at 16. Without it the deepest frame decides,
        // since a dark frame may use fewer bits than the others, and with no figures at all it is
        // 8.
        int b = 8;
        if (video->bitDepth && *video->bitDepth > 0)
            b = int(std::min<std::int64_t>(*video->bitDepth, 16));
        else if (!frameDepths.empty())
            b = int(
                std::clamp<std::int64_t>(*std::max_element(frameDepths.begin(), frameDepths.end()), 1, 16));

        // This has to come before the black runs are copied for the cadence and before they are
        // moved by the lead, so that both see the completed last run.
        closeBlackAtTheEnd(s, *video, figures, b, media.durationSeconds, media.pictureStart());

        const std::vector<std::int64_t>& yMin = figures.minimum;
        const std::vector<std::int64_t>& yMax = figures.maximum;
        const std::vector<double>& yDif = figures.difference;

        std::vector<TimeSpan> stills, held;
        if (levelsDump) {
            std::vector<std::uint8_t> bytes(levelsDump->begin(), levelsDump->end());
            // If the dump does not make a set of frames, the levels stay unset and both passage
            // lists stay empty, and the steps below carry on with those.
            if (auto frames = RawFrames::make(std::move(bytes), levelsWidth, levelsHeight, levelsRate)) {
                const ResolvedColorMatrix matrix = resolveColorMatrix(video->colorSpace, video->height);
                std::optional<std::int64_t> lowest, highest;
                if (!yMin.empty())
                    lowest = *std::min_element(yMin.begin(), yMin.end());
                if (!yMax.empty())
                    highest = *std::max_element(yMax.begin(), yMax.end());
                s.levels = LevelsAnalyzer::measure(*frames, matrix.matrix, matrix.assumed,
                                                   video->isFullRange() == true, lowest, highest, b);
                for (auto* runs : {&s.levels->yRejectRuns, &s.levels->rgbRejectRuns})
                    for (LevelRun& run : *runs) {
                        // The runs were measured from the picture's first frame; without a lead
                        // `placed` is 0 and nothing moves.
                        run.start += placed;
                        run.end += placed;
                    }
                stills = StillPassages::spans(*frames);
                held = StillPassages::holds(*frames);
            }
        }

        std::int64_t neither = 0, top = 0, bottom = 0;
        const auto repeated =
            matches(R"(Repeated Fields:\s+Neither:\s*(\d+)\s+Top:\s*(\d+)\s+Bottom:\s*(\d+))", log);
        // The last report is used, and the three counts stay 0 when there is none.
        if (!repeated.empty()) {
            const auto& g = repeated.back();
            neither = g.size() > 0 ? Text::parseInt(g[0]).value_or(0) : 0;
            top = g.size() > 1 ? Text::parseInt(g[1]).value_or(0) : 0;
            bottom = g.size() > 2 ? Text::parseInt(g[2]).value_or(0) : 0;
        }
        // A slate whose counter or clock hand moves is held all the same, as a still passage is.
        s.headFreezeSeconds = std::max(
            s.headFreezeSeconds,
            StillPassages::heldHead(held, levelsRate, yDif, video->nominalFrameRate, media.durationSeconds));

        const std::int64_t frameCount = std::max(video->frameCount.value_or(0), std::int64_t(yDif.size()));
        // The cadence is read on the picture's own times, then placed on the file's timeline.
        std::vector<TimeSpan> pictureBlack = s.blackRuns.value_or(std::vector<TimeSpan>{});
        // Works on a copy, so the runs kept in `s` still hold the lead that is taken off them
        // further down.
        for (TimeSpan& run : pictureBlack)
            run = {run.start - lead, run.end - lead};
        s.cadence = CadenceAnalyzer::measure(yDif, b, top, bottom, neither, pictureBlack, stills,
                                             media.durationSeconds - lead, frameCount);
        if (lead > 0) {
            // These runs still include the true lead, so it is exchanged for the rounded one: with
            // a lead of 0.51 and `placed` at 0.52, black from 0.51 to 1.51 becomes 0.52 to 1.52.
            // The cadence's runs were measured without the lead and just get `placed` added.
            if (s.blackRuns)
                for (TimeSpan& run : *s.blackRuns)
                    run = {run.start - lead + placed, run.end - lead + placed};
            FrameCadence& cadence = *s.cadence;
            for (TimeSpan& run : cadence.interiorBlackRuns)
                run = {run.start + placed, run.end + placed};
            for (FlashFrame& flash : cadence.flashFrames)
                flash.frame += leadFrames;
            for (std::int64_t& frame : cadence.duplicateFrames)
                frame += leadFrames;
            if (cadence.duplicateSpan)
                cadence.duplicateSpan = FrameSpan{cadence.duplicateSpan->first + leadFrames,
                                                  cadence.duplicateSpan->last + leadFrames};
        }

        const std::vector<double> half = DetailAnalyzer::series(halfStats);
        const std::vector<double> quarter = DetailAnalyzer::series(quarterStats);
        DetailEstimate detail;
        detail.halfResPsnrDb = DetailAnalyzer::median(half);
        detail.quarterResPsnrDb = DetailAnalyzer::median(quarter);
        detail.samplesMeasured = std::int64_t(half.size());
        if (bitsDump) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bitsDump->data());
            if (auto bits = DetailAnalyzer::bitsInUse(std::span<const std::uint8_t>(data, bitsDump->size()),
                                                      int(video->bitDepth.value_or(b))))
                detail.lumaBitsInUse = *bits;
        }
        detail.segments = DetailAnalyzer::segments(half, quarter, 12, video->nominalFrameRate);
        s.detail = detail;
    }

    if (const auto& audio = media.audio) {
        // Separate tracks are each level-checked; what they carry chooses the programme, whose
        // channels the windows follow.
        const AudioProgramme probed = audioProgramme(*audio, nullptr);
        const bool tracks = probed.joined();
        const std::int64_t levelCount = std::max<std::int64_t>(1, probed.levelChannels());
        std::vector<ChannelLevel> channelLevels;
        for (const std::string& piece :
             channelPieces(log, std::size_t(levelCount), tracks ? "astats@tracks" : std::string_view())) {
            // Keeps two cases apart: a line that is absent gives nothing, while one that is there
            // but reads "-inf" or does not parse gives the floor of -99.
            auto dbValue = [&](const std::string& pattern) -> std::optional<double> {
                const auto text = firstMatch(pattern, piece);
                if (!text)
                    return std::nullopt;
                return level(text).value_or(-99);
            };
            ChannelLevel channel;
            channel.rmsDb = dbValue(R"(RMS level dB:\s*(-?)" + num + R"(|-inf))");
            channel.peakDb = dbValue(R"(Peak level dB:\s*(-?)" + num + R"(|-inf))");
            // The number after the slash is the one kept, so "16/24" gives 24. For other codecs
            // the field stays unset.
            if (audio->codec == "pcm")
                if (auto bits = firstMatch(R"(Bit depth:\s*\d+/(\d+))", piece))
                    channel.bitsInUse = Text::parseInt(*bits);
            channelLevels.push_back(channel);
        }
        if (tracks) {
            // A second statistics filter measures the same channels in a band of their own, and
            // its pieces are joined to the first by channel position. Channels without a
            // counterpart keep an unset band level.
            const std::vector<std::string> band = channelPieces(log, std::size_t(levelCount), "astats@band");
            for (std::size_t i = 0; i < band.size() && i < channelLevels.size(); ++i)
                if (auto text = firstMatch(R"(RMS level dB:\s*(-?)" + num + R"(|-inf))", band[i]))
                    channelLevels[i].highBandRmsDb = level(text).value_or(-99);
        }
        if (!channelLevels.empty())
            s.channelLevels = channelLevels;

        AudioProgramme programme = probed;
        if (tracks) {
            std::vector<TrackMix> mixes;
            for (std::size_t i = 0; i < probed.mixes.size(); ++i) {
                // The text holds this one meter's summary, so parse() cannot pick up another mix's
                // figures; the duration of 0 is enough because just the three loudness values are
                // used.
                const SignalInfo summary = parse(meterSummary(log, "ebur128@" + mixMeterName(i)), 0);
                mixes.push_back(TrackMix{probed.mixes[i].firstTrack, probed.mixes[i].channels,
                                         summary.integratedLKFS, summary.truePeakDb,
                                         summary.loudnessRangeLU});
            }
            s.trackMixes = mixes;
            // The choice is made again with `s` passed in, so the channel levels and track mixes
            // must have been stored in it by now.
            programme = audioProgramme(*audio, &s);
            const TrackMix* own = s.trackMix(*programme.place());
            // parse() took these three from the last summary in the log, whichever mix that was.
            // They are replaced by those of the chosen programme's mix, or cleared if that mix has
            // none.
            s.integratedLKFS = own ? own->integratedLKFS : std::nullopt;
            s.truePeakDb = own ? own->truePeakDb : std::nullopt;
            s.loudnessRangeLU = own ? own->loudnessRangeLU : std::nullopt;
            // The silences are read again from the lines of the programme's own channels, which
            // replaces the head silence, longest silence and islands of the first reading.
            readSilence(s,
                        TrackSilence::programmeLines(log, programme.firstChannel(*programme.place()),
                                                     programme.channels),
                        media.durationSeconds, true);
        }
        // At least one channel, so that the first list exists for the tests below.
        const std::int64_t n = std::max<std::int64_t>(1, programme.channels);
        std::vector<std::vector<float>> rms(static_cast<std::size_t>(n)), peak(static_cast<std::size_t>(n));
        for (const auto& g :
             matches(R"(lavfi\.astats\.(\d+)\.(RMS|Peak)_level=(-?)" + num + R"(|-inf|inf|nan))", log)) {
            if (g.size() < 3)
                continue;
            const auto k = Text::parseInt(g[0]);
            // The filter numbers channels from 1; those beyond the programme's own are left out.
            if (!k || *k < 1 || *k > n)
                continue;
            const auto parsed = Text::parseDouble(g[2]);
            float value = parsed ? static_cast<float>(*parsed) : -99.0f;
            // Text that does not parse, infinities, "nan" and values under -99 all become -99
            // instead of being skipped, so one window stays one entry and the channels remain
            // aligned.
            if (!std::isfinite(value) || value < -99)
                value = -99;
            (g[1] == "RMS" ? rms : peak)[std::size_t(*k - 1)].push_back(value);
        }
        // Windows per second at 4800 samples each: 10 at 48000 Hz and 9.1875 at 44100 Hz.
        const double windowRate = double(audio->sampleRate > 0 ? audio->sampleRate : 48000) / 4800.0;
        if (!rms[0].empty()) {
            // All lists are cut to the shortest, so that an index means the same window in each of
            // them. This also lets the length of the first list stand for all in the loop below.
            std::size_t shortest = rms[0].size();
            for (const auto* lists : {&rms, &peak})
                for (const auto& list : *lists)
                    shortest = std::min(shortest, list.size());
            double h = windowRate;
            for (auto* lists : {&rms, &peak})
                for (auto& list : *lists)
                    list.resize(shortest);
            // Every second value is kept until at most 3600 remain, and the rate is halved each
            // time. An hour at 10 a second goes from 36000 through 18000, 9000 and 4500 to 2250,
            // at a rate of 0.625. Values are picked, not averaged.
            while (rms[0].size() > 3600) {
                for (auto* lists : {&rms, &peak})
                    for (auto& list : *lists) {
                        std::vector<float> even;
                        even.reserve(list.size() / 2 + 1);
                        for (std::size_t i = 0; i < list.size(); i += 2)
                            even.push_back(list[i]);
                        list = std::move(even);
                    }
                h /= 2;
            }
            for (auto* lists : {&rms, &peak})
                for (auto& list : *lists)
                    for (float& v : list)
                        v = std::round(v * 10.0f) / 10.0f;
            s.channelSeries = ChannelLevelSeries{h, rms, peak};
        }

        if (programme.channels >= 2) {
            std::vector<float> series;
            for (const auto& g : matches(R"(lavfi\.aphasemeter\.phase=(-?)" + num + ")", log))
                if (!g.empty())
                    if (auto v = decimal(g[0]))
                        series.push_back(static_cast<float>(*v));
            // The phase values are not thinned, so they go with the full window rate and not with
            // the halved `h`. The islands are by now those of the chosen programme.
            s.phase = PhaseAnalyzer::measure(series, windowRate, s.audioIslands, channelLevels);
        }
    }
}

// Gives the length of a run that is still open when the stream ends, which shows as more starts
// than ends. Starts at 2 and 50 with one end and a duration of 60 give 10. A start before zero
// gives the whole duration; an unknown duration, or a start at or past the end, gives nothing.
std::optional<double> trailingRun(const std::string& startPattern, std::int64_t endCount,
                                  const std::string& log, double duration) {
    const std::vector<double> starts = decimals(startPattern, log);
    if (starts.empty() || endCount >= std::int64_t(starts.size()))
        return std::nullopt;
    const double s = starts.back();
    if (!(duration > 0))
        return std::nullopt;
    if (s < 0)
        return duration;
    if (duration - s > 0)
        return duration - s;
    return std::nullopt;
}

} // namespace trellmoor::SignalAnalyzer
