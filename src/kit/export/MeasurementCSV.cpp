/*
 * Builds one comma-separated table row of measurements for a media file, with a matching header
 * line. The row function probes the file, lets the profiles decide whether a signal pass is
 * decoded, measures programme loudness if needed, and runs a separate ffmpeg pass for blockiness
 * and blur. What it gathers goes to the line function, which writes each value into a cell by
 * fixed index. A measurement that was not taken leaves its cell empty, so a gap can be told apart
 * from a measured 0.
 */
#include "kit/export/MeasurementCSV.h"
#include "kit/export/CSV.h"

#include "kit/pipeline/Analyzer.h"
#include "kit/media/FFTool.h"
#include "kit/signal/PhaseAnalyzer.h"
#include "kit/media/Prober.h"
#include "kit/profiles/SignalChecks.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/base/Regex.h"
#include "kit/base/Text.h"

#include <algorithm>

namespace trellmoor::MeasurementCSV {

namespace {

using Field = std::string;

// A file name can hold anything a table cell can break on or a spreadsheet can run.
Field quoted(const std::string& text) {
    return CSV::field(text);
}

// An absent value gives an empty cell while a measured 0 is written out, for example as 0.00 with
// two decimals.
Field fixed(std::optional<double> value, int decimals) {
    if (!value)
        return {};
    return Text::fixedDecimal(*value, decimals);
}

// The cast makes the argument match %lld on platforms where std::int64_t is long rather than long
// long.
Field integer(std::optional<std::int64_t> value) {
    return value ? Text::format("%lld", static_cast<long long>(*value)) : Field{};
}

Field flag(bool value) { return value ? "1" : "0"; }

// The longest run's length inside the file: runs close at the end of their last sample, which can reach
// past the file's last frame.
std::optional<double> longestRun(const std::vector<LevelRun>& runs, const MediaInfo& media) {
    // Starts without a value, so an empty run list gives an empty cell, not 0.
    std::optional<double> longest;
    for (const auto& run : runs)
        longest = std::max(longest.value_or(0), SignalChecks::lengthInFile(run.start, run.end, media));
    return longest;
}

} // namespace

// The position of a name here is the cell index used in line(), counted from 0: "file" is 0 and
// "true_peak_dbtp" is 37. A name added, removed or moved needs the same change to the indexes
// there, or values land under the wrong heading.
const std::vector<std::string>& header() {
    static const std::vector<std::string> names = {
        "file",          "container",        "codec",         "width",           "height",
        "fps",           "seconds",          "bit_depth",     "color_range",     "color_space",
        "matrix_assumed", "y_min_pct",       "y_max_pct",     "reject_y_sec",    "reject_rgb_sec",
        "reject_worst_frac", "strict_sec",   "dup_count",     "dup_period",      "repeated_field_ratio",
        "flash_count",   "flash_max_ratio",  "interior_black_runs", "phase_mean", "phase_min_window",
        "phase_negative_sec", "dual_mono",   "ch1_rms_db",    "ch2_rms_db",      "dead_channels",
        "psnr_half_db",  "psnr_quarter_db",  "luma_bits_in_use", "audio_bits_in_use", "block_mean",
        "blur_mean",     "loudness_lkfs",    "true_peak_dbtp",
    };
    return names;
}

std::string headerLine() { return Text::join(header(), ","); }

// The row is sized from header() and starts as empty strings, so skipped blocks still leave their
// commas and later columns stay aligned. Block and blur are passed in because they do not come
// from the media description.
std::string line(const MediaInfo& media, std::optional<double> block, std::optional<double> blur) {
    std::vector<Field> f(header().size());
    f[0] = quoted(media.url.filename().string());
    f[1] = quoted(media.containerKind);
    if (media.video) {
        const auto& v = *media.video;
        f[2] = v.codec;
        f[3] = integer(v.width);
        f[4] = integer(v.height);
        f[5] = fixed(v.nominalFrameRate, 3);
        f[7] = integer(v.bitDepth);
        f[8] = v.colorRange.value_or("");
        f[9] = v.colorSpace.value_or("");
    }
    // Set outside the video block, so a file without video still gets its duration.
    f[6] = fixed(media.durationSeconds, 2);

    if (media.signal) {
        const SignalInfo& s = *media.signal;
        if (s.levels) {
            const PictureLevels& l = *s.levels;
            f[10] = flag(l.matrixAssumed);
            f[11] = fixed(l.yMinPercent, 1);
            f[12] = fixed(l.yMaxPercent, 1);
            f[13] = fixed(longestRun(l.yRejectRuns, media), 2);
            f[14] = fixed(longestRun(l.rgbRejectRuns, media), 2);
            // Covers the luma and RGB reject runs together: worst fractions of 0.02 and 0.05 give
            // 0.0500. With no runs this cell reads 0.0000, while the two run length cells are
            // empty.
            double worst = 0;
            for (const auto* runs : {&l.yRejectRuns, &l.rgbRejectRuns})
                for (const auto& run : *runs)
                    worst = std::max(worst, run.worstFraction);
            f[15] = fixed(worst, 4);
            f[16] = fixed(longestRun(l.strictRuns, media), 2);
        }
        if (s.cadence) {
            const FrameCadence& c = *s.cadence;
            f[17] = integer(c.duplicateCount);
            f[18] = integer(c.duplicatePeriod);
            f[19] = fixed(c.repeatedFieldRatio(), 3);
            f[20] = integer(static_cast<std::int64_t>(c.flashFrames.size()));
            // The ratio is written only when there are flashes: with none, the count cell reads 0
            // and this one stays empty. The check also guards front(), which needs a non-empty
            // list.
            if (!c.flashFrames.empty()) {
                double most = c.flashFrames.front().ratio;
                for (const auto& flash : c.flashFrames)
                    most = std::max(most, flash.ratio);
                f[21] = fixed(most, 1);
            }
            f[22] = integer(static_cast<std::int64_t>(c.interiorBlackRuns.size()));
        }
        if (s.phase) {
            const StereoPhase& p = *s.phase;
            f[23] = fixed(p.meanCorrelation, 3);
            f[24] = fixed(p.minWindowCorrelation, 3);
            double negative = 0;
            for (const auto& run : p.outOfPhaseRuns)
                negative += run.duration();
            f[25] = fixed(negative, 2);
            f[26] = flag(p.dualMono);
        }
        if (s.channelLevels) {
            // The first two channels have columns of their own; a mono file leaves the second
            // empty.
            const auto& levels = *s.channelLevels;
            if (!levels.empty())
                f[27] = fixed(levels[0].rmsDb, 1);
            if (levels.size() > 1)
                f[28] = fixed(levels[1].rmsDb, 1);
            // Indexes are joined with spaces so the list stays in one cell: channels 2 and 5 give
            // "2 5".
            std::vector<std::string> dead;
            for (int index : ChannelAnalyzer::deadChannels(media))
                dead.push_back(std::to_string(index));
            f[29] = quoted(Text::join(dead, " "));
            // The highest bit count of the channels that have one: 16 and 24 give 24. If no
            // channel has one, the cell is empty.
            std::optional<std::int64_t> bits;
            for (const auto& level : levels)
                if (level.bitsInUse)
                    bits = std::max(bits.value_or(*level.bitsInUse), *level.bitsInUse);
            f[33] = integer(bits);
        }
        if (s.detail) {
            f[30] = fixed(s.detail->halfResPsnrDb, 2);
            f[31] = fixed(s.detail->quarterResPsnrDb, 2);
            f[32] = integer(s.detail->lumaBitsInUse);
        }
        f[36] = fixed(s.integratedLKFS, 1);
        f[37] = fixed(s.truePeakDb, 1);
    }
    // These come from their own ffmpeg pass, so they can be filled even when no signal was
    // measured.
    f[34] = fixed(block, 3);
    f[35] = fixed(blur, 3);
    return Text::join(f, ",");
}

// Takes frames 0, 12, 24 and so on, and scales them to 480 wide with an even height that keeps the
// shape (1920x1080 becomes 480x270), so the results are measured at that size, not at full
// resolution. The comma inside mod() is protected because a bare one separates filters. The null
// output discards the pictures; the metadata filters print their values to the log, which
// readBlockAndBlur() parses.
std::vector<std::string> blockAndBlurArguments(const std::filesystem::path& url) {
    // An absolute path cannot be taken for a protocol prefix ("concat:", "http:") by ffmpeg.
    return {"-hide_banner",
            "-nostats",
            "-i",
            std::filesystem::absolute(url).string(),
            "-map",
            "0:v:0",
            "-vf",
            "select='not(mod(n\\,12))',scale=480:-2:flags=area,blockdetect,blurdetect,"
            "metadata=mode=print:key=lavfi.block,metadata=mode=print:key=lavfi.blur",
            "-f",
            "null",
            "-"};
}

// Averages the printed values per key: 1.5 and 2.5 give 2. A log that is not valid UTF-8 is
// treated as empty, which leaves both results without a value.
std::pair<std::optional<double>, std::optional<double>> readBlockAndBlur(const std::string& log) {
    // Only what the filters printed: ffmpeg also echoes the file's tags, which can read "lavfi.block=".
    std::string text = Text::isValidUtf8(log) ? SignalAnalyzer::filterOutput(log) : std::string();
    auto mean = [&](const std::string& key) -> std::optional<double> {
        double sum = 0;
        int count = 0;
        // The pattern accepts digits and full stops only, so a printed "nan" is not matched and
        // does not enter the mean.
        for (const auto& groups : Regex::matches("lavfi\\." + key + "=([\\d.]+)", text)) {
            if (groups.empty())
                continue;
            if (auto value = Text::parseDouble(groups[0])) {
                sum += *value;
                ++count;
            }
        }
        // Avoids dividing by zero and reports "not measured" instead of a number.
        if (count == 0)
            return std::nullopt;
        return sum / count;
    };
    return {mean("block"), mean("blur")};
}

// Both values are extras to the row: without ffmpeg, or when running it or reading its log throws,
// the pair is empty and the rest of the row can still be written.
std::pair<std::optional<double>, std::optional<double>> blockAndBlur(const std::filesystem::path& url,
                                                                     std::stop_token stop) {
    auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        return {};
    try {
        // The filters print to the error stream, so the values are read from result.err.
        auto result = FFTool::run(*ffmpeg, blockAndBlurArguments(url), true, 600, {}, stop);
        return readBlockAndBlur(result.err);
    } catch (const std::exception&) {
        return {};
    }
}

// Exceptions from the probe, the decode or the loudness step reach the caller, unlike those of
// blockAndBlur().
std::string row(const std::filesystem::path& url, const std::vector<Profile>& profiles,
                std::stop_token stop) {
    MediaInfo media = Analyzer::probe(url, stop);
    // This assignment replaces media.signal whole, so the loudness step has to follow it: line()
    // reads loudness from there, and a value stored earlier would be lost.
    if (Analyzer::needsSignalPass(profiles))
        media.signal = Analyzer::decode(media, profiles, true, nullptr, stop);
    Analyzer::measureProgrammeLoudnessIfNeeded(media, profiles, stop);
    auto [block, blur] = blockAndBlur(url, stop);
    return line(media, block, blur);
}

} // namespace trellmoor::MeasurementCSV
