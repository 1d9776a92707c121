// Frame rate, constant frame rate, video bitrate, constant bitrate and recommended bitrate rows.

#include "ChecksInternal.h"
#include "kit/base/Text.h"
#include "kit/profiles/SignalChecks.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <utility>

namespace trellmoor::Checker {

using detail::integer;
using detail::join;
using detail::row;

namespace {

// The rates a fix may hold a picture at: the profile's allowed ones, or the broadcast rates where it
// allows any.
const std::vector<double>& holdableRates(const FrameRateRule& rule) {
    // The list is static because the caller gets a reference, which has to stay valid after the
    // return. For the same reason a reference to the profile's own list is good only while the
    // rule lives. One of the two is returned non-empty in each case, and constantRate depends on
    // that.
    static const std::vector<double> usual = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    return rule.allowed.empty() ? usual : rule.allowed;
}

// The rate the stream declares, as the allowed rate it matches (a broadcast rate where the profile
// allows any): a master that dropped frames keeps its own rate. None where it declares none, or a rate
// its average cannot come from: below it, or the field rate of interlaced frames (twice it).
std::optional<double> declaredAllowedRate(const FrameRateRule& rule, const VideoStreamInfo& video) {
    const std::optional<double> declared = video.declaredFrameRate;
    const double average = video.nominalFrameRate;
    // Both limits compare with the average. The 0.02 absorbs rounding, so an average of 29.5 with
    // 29.97 declared goes on to the match. The factor 1.5 shuts out the field rate: at an average
    // of 29.97 the limit is 44.955, so a declared 59.94 is refused.
    if (!declared || !std::isfinite(*declared) || *declared < average - 0.02 || *declared > average * 1.5)
        return std::nullopt;
    const std::vector<double>& rates = holdableRates(rule);
    // The value returned is the entry from the list, not the declared number, so 30000/1001 comes
    // back as 29.97. The tolerance has to stay below 0.024, the gap between 23.976 and 24, or an
    // exact 24 would match the 23.976 that stands before it.
    const auto match = std::find_if(rates.begin(), rates.end(),
                                    [&](double rate) { return std::fabs(rate - *declared) < 0.02; });
    return match == rates.end() ? std::nullopt : std::optional(*match);
}

// The rate a variable-rate picture is held at: the rate it declares where the profile allows it, else
// the allowed rate nearest its average, else the nearest broadcast rate; as ffmpeg takes it (the
// fractional ones exactly) and as a number.
std::pair<std::string, double> constantRate(const FrameRateRule& rule, const VideoStreamInfo& video) {
    const std::vector<double>& rates = holdableRates(rule);
    const double average = video.nominalFrameRate;
    // The argument of value_or is evaluated even when a declared rate was found, so the search for
    // the nearest rate runs each time and dereferences its result; an empty list would be
    // undefined behaviour. With the broadcast list and no usable declared rate, an average of 27
    // lies 2 from 25 and 2.97 from 29.97, so 25 is chosen.
    const double chosen =
        declaredAllowedRate(rule, video)
            .value_or(*std::min_element(rates.begin(), rates.end(), [&](double a, double b) {
                return std::fabs(a - average) < std::fabs(b - average);
            }));
    // Rates written as rounded decimals are replaced by their exact fraction, since 29.97 itself
    // would drift from 30000/1001 over a long file. The 0.01 tolerance also takes a profile's
    // 23.98 as 24000/1001, yet leaves 24 alone, which is 0.024 away.
    for (const auto& [rate, exact, value] : {std::tuple{23.976, "24000/1001", 24000.0 / 1001},
                                             {29.97, "30000/1001", 30000.0 / 1001},
                                             {59.94, "60000/1001", 60000.0 / 1001}})
        if (std::fabs(chosen - rate) < 0.01)
            return {exact, value};
    return {trimRate(chosen), chosen};
}

} // namespace

// Prints a number without decimals when it lies within 0.001 of a whole one, otherwise with two:
// 25.0 gives "25", 23.976 gives "23.98". It is for display and for whole rates handed to ffmpeg;
// the fractional broadcast rates take their exact form in constantRate first.
// checkRecommendedBitrate also uses it for Mbps figures.
std::string trimRate(double fps) {
    const double whole = Text::roundHalfAway(fps);
    if (std::fabs(fps - whole) < 0.001)
        return integer(Text::toInt64Or(whole, 0));
    return Text::format("%.2f", fps);
}

// Takes kilobits and prints megabits with at most one decimal. The 0.05 window is half of that
// last digit, so 15040 reads "15 Mbps" rather than "15.0 Mbps", while 15060 reads "15.1 Mbps".
std::string fmtMbps(std::int64_t kbps) {
    const double mbps = static_cast<double>(kbps) / 1000.0;
    const double whole = Text::roundHalfAway(mbps);
    if (std::fabs(mbps - whole) < 0.05)
        return integer(Text::toInt64Or(whole, 0)) + " Mbps";
    return Text::format("%.1f Mbps", mbps);
}

// Adds up to two independent rows. The frame-rate row needs a list of allowed rates, the cfr row
// needs constantRequired, and a profile may ask for either without the other. No frame rate rule
// or no video stream means no row.
void checkFrameRate(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.frameRate || !media.video)
        return;
    const FrameRateRule& rule = *profile.frameRate;
    const VideoStreamInfo& video = *media.video;
    // A still image carries a nominal rate from its container, but one picture has no rate to hold.
    const bool still = detail::singlePicture(video);
    const std::string noRate = "a single picture has no frame rate";

    if (!rule.allowed.empty()) {
        std::vector<std::string> rates;
        for (double rate : rule.allowed)
            rates.push_back(trimRate(rate));
        const std::string expected = join(rates, ", ") + " fps";
        // The 0.02 window lets 30000/1001 match 29.97 while keeping 23.976 and 24 apart, as they
        // differ by 0.024. The same test is used for the preferred rates below, so both lists are
        // read with equal tolerance.
        const auto near = [](double a, double b) { return std::fabs(a - b) < 0.02; };
        const auto found = std::find_if(rule.allowed.begin(), rule.allowed.end(),
                                        [&](double a) { return near(a, video.nominalFrameRate); });
        if (still) {
            rows.push_back(row("frame-rate", "Frame rate", Verdict::info, noRate, expected));
        } else if (found != rule.allowed.end()) {
            // The allowed value is shown rather than the measured one, so 30000/1001 reads as 29.97.
            std::string measured = trimRate(*found) + " fps";
            // An allowed rate outside the preferred list still passes; only the text changes. A
            // preferred list that is present but empty contains no match either, so it also yields
            // "(accepted)".
            if (rule.preferred && std::none_of(rule.preferred->begin(), rule.preferred->end(),
                                               [&](double p) { return near(p, *found); }))
                measured += " (accepted)";
            rows.push_back(row("frame-rate", "Frame rate", Verdict::pass, measured, expected));
        } else {
            // A master whose average fell as it dropped frames is re-exported at the rate it declares.
            const double target =
                declaredAllowedRate(rule, video)
                    .value_or(rule.preferred && !rule.preferred->empty() ? rule.preferred->front()
                                                                         : rule.allowed.front());
            // The target falls back from the declared rate to the first preferred one and then to
            // the first allowed one, which exists because this branch needs a non-empty list. The
            // measured average gets three decimals so that a near miss stays visible: 29.945 would
            // otherwise print much like the 29.97 it failed to match.
            rows.push_back(
                row("frame-rate", "Frame rate", Verdict::fail,
                    Text::format("%.3f fps", video.nominalFrameRate), expected,
                    "Re-export at " + trimRate(target) +
                        " fps from the original master. Convert the frame rate in the NLE, never in "
                        "the delivery file."));
        }
    }

    if (rule.constantRequired.value_or(false)) {
        // The still test comes before the variable-rate test, so a single picture gets an info row
        // even if its stream is flagged as variable.
        if (still)
            rows.push_back(row("cfr", "Constant frame rate", Verdict::info, noRate, "constant frame rate"));
        else if (video.isVFR) {
            // The text and the number describe the same rate in two forms: the fraction goes into
            // the ffmpeg options, the number into the change passed to pictureFix. Both must come
            // from one constantRate call so that they agree. This also works with an empty allowed
            // list, where the broadcast rates stand in.
            const auto [rateText, rate] = constantRate(rule, video);
            detail::PictureChange change;
            change.options = "-fps_mode cfr -r " + rateText;
            change.rate = rate;
            const std::optional<detail::Command> command = detail::pictureFix(profile, media, change);
            rows.push_back(row("cfr", "Constant frame rate", Verdict::fail,
                               video.vfrDetail.value_or("variable frame rate detected"),
                               "constant frame rate",
                               "Re-encode with a forced constant rate" + detail::inFFmpeg(command) +
                                   ". Screen recordings and phone footage are the usual culprits." +
                                   detail::noteOf(command)));
        } else
            rows.push_back(
                row("cfr", "Constant frame rate", Verdict::pass, "constant", "constant frame rate"));
    }
}

// Asks for the duplicate-frame row only when the profile forbids duplicates or telecine; an unset
// flag counts as not forbidden. The row is built in SignalChecks, and an empty result adds
// nothing.
void checkCadence(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.frameRate)
        return;
    if (!profile.frameRate->duplicateFramesForbidden.value_or(false) &&
        !profile.frameRate->telecineForbidden.value_or(false))
        return;
    if (auto result = SignalChecks::duplicatesRow(media, profile.frameRate, true))
        rows.push_back(std::move(*result));
}

// The rules applied are those of the first codec option equal to the stream's codec. A codec the
// profile does not list gets no bitrate row and no CBR row from here.
void checkBitrate(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.video || !media.video)
        return;
    const VideoStreamInfo& video = *media.video;
    const auto& codecs = profile.video->codecs;
    const auto option = std::find_if(codecs.begin(), codecs.end(),
                                     [&](const CodecOption& o) { return o.codec == video.codec; });
    if (option == codecs.end())
        return;

    // The upper bound is read inside this branch only, so an option needs a minimum to get a
    // bitrate row. A rate that could not be measured ends the method with a warning, before the
    // CBR section is reached.
    if (option->minBitrateKbps) {
        const std::int64_t min = *option->minBitrateKbps;
        // A rate that is not a finite number was not really measured.
        const bool measured = video.bitrateKbps && std::isfinite(*video.bitrateKbps);
        if (!measured) {
            rows.push_back(
                row("bitrate", "Video bitrate", Verdict::warn, "could not be measured", "≥ " + fmtMbps(min)));
            return;
        }
        const double rate = *video.bitrateKbps;
        const std::string expected = option->maxBitrateKbps
                                         ? fmtMbps(min) + "–" + fmtMbps(*option->maxBitrateKbps)
                                         : "≥ " + fmtMbps(min);
        // Fractions of a kilobit are dropped for the text only. The comparisons below use the full
        // rate, so a verdict never depends on the printed figure.
        const std::string measuredText = detail::withNotes(
            fmtMbps(Text::toInt64Or(std::trunc(rate), 0)),
            video.bitrateMeasured.value_or(false) ? std::vector<std::string>{detail::measuredNote}
                                                  : std::vector<std::string>{});
        // The minimum has two percent of slack and the maximum has none. With bounds of 15000 and
        // 25000, a rate of 14700 still passes, 14699 fails, and anything above 25000 fails.
        if (static_cast<double>(min) * 0.98 > rate) {
            detail::PictureChange change;
            // The suggested command aims at the minimum itself, as a constant rate. Going over the
            // maximum, by contrast, gives advice without a command.
            change.kbps = min;
            change.constant = true;
            const std::optional<detail::Command> command = detail::pictureFix(profile, media, change);
            rows.push_back(row("bitrate", "Video bitrate", Verdict::fail, measuredText, expected,
                               "Re-export at " + fmtMbps(min) + " or higher" + detail::inFFmpeg(command) +
                                   "." + detail::noteOf(command)));
        } else if (option->maxBitrateKbps && static_cast<double>(*option->maxBitrateKbps) < rate) {
            rows.push_back(row("bitrate", "Video bitrate", Verdict::fail, measuredText, expected,
                               "Re-export at or below " + fmtMbps(*option->maxBitrateKbps) + "."));
        } else {
            rows.push_back(row("bitrate", "Video bitrate", Verdict::pass, measuredText, expected));
        }
    }

    if (option->cbrRequired.value_or(false)) {
        // A constant rate that declares itself, at the rate the file has (within the profile's bounds).
        detail::PictureChange change;
        // The target rate is left unset here, unlike in the fix for a low bitrate, because the aim
        // is to change the rate control and not the rate.
        change.constant = true;
        const std::optional<detail::Command> command = detail::pictureFix(profile, media, change);
        // A command is passed on only if its options hold nal-hrd=cbr, the x264 setting that
        // writes the declaration into the stream. checkCBR reads that declaration first, so a
        // command without it could give a steady file that still does not pass.
        const bool declares = command && command->options.find("nal-hrd=cbr") != std::string::npos;
        checkCBR(video, rows, declares ? command : std::nullopt);
    }
}

// Judges by the strongest evidence there is. A CBR flag in the stream's HRD data settles the
// matter as pass or fail; without one the per-second rates are described, but they end in a
// warning however steady they are. The command is optional and only extends the advice.
void checkCBR(const VideoStreamInfo& video, Rows& rows, const std::optional<detail::Command>& command) {
    const std::string shortFix =
        "Export with CBR rate control." +
        (command ? " In ffmpeg: " + command->options + "." + command->note : std::string()) +
        " In Adobe Media Encoder, set Bitrate Encoding to CBR.";
    const std::string longFix = shortFix + " Without HRD parameters the file carries no CBR claim for a QC "
                                           "tool to read, even when the rate is steady.";
    const std::string expected = "CBR encoding";

    // HRD data without a known flag is no evidence either way, so it falls through to the
    // measurement instead of counting as VBR.
    if (video.hrd && video.hrd->present && video.hrd->cbrFlag) {
        if (*video.hrd->cbrFlag) {
            std::string measured = "CBR declared in the bitstream";
            if (video.hrd->declaredBitrateKbps)
                measured += Text::format(" at %.1f Mbps", *video.hrd->declaredBitrateKbps / 1000.0);
            rows.push_back(row("cbr", "Constant bitrate", Verdict::pass, measured, expected));
        } else {
            rows.push_back(row("cbr", "Constant bitrate", Verdict::fail,
                               "the bitstream declares VBR (HRD cbr_flag = 0)", expected, shortFix));
        }
        return;
    }

    const std::vector<double>& perSecond = video.bitratePerSecondKbps;
    // Four samples leave at least three once the first is dropped. That also protects the division
    // by count and the dereferenced minimum and maximum further down, which need a non-empty list.
    if (perSecond.size() < 4) {
        rows.push_back(row("cbr", "Constant bitrate", Verdict::warn,
                           "not declared in the bitstream; clip is too short to measure", expected,
                           shortFix));
        return;
    }
    // The first second carries the opening keyframe and says little about the rate control.
    const std::vector<double> rates(perSecond.begin() + 1, perSecond.end());
    const double count = static_cast<double>(rates.size());
    const double mean = std::accumulate(rates.begin(), rates.end(), 0.0) / count;
    double squares = 0;
    for (double rate : rates)
        squares += (rate - mean) * (rate - mean);
    // The spread is the standard deviation relative to the mean, so the limit suits low and high
    // bitrates alike. Rates of 8000, 10000 and 12000 give a deviation of about 1633 on a mean of
    // 10000, or 0.16, which is steady; 5000, 10000 and 15000 give 0.41, which reads as VBR.
    const double sd = std::sqrt(squares / count);
    // A mean of zero would make the ratio undefined, so such a stream is called steady without
    // dividing.
    const bool steady = mean > 0 ? sd / mean < 0.2 : true;
    const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
    const std::string range =
        Text::format("%.1f–%.1f Mbps per second, mean %.1f", *low / 1000.0, *high / 1000.0, mean / 1000.0);
    rows.push_back(row("cbr", "Constant bitrate", Verdict::warn,
                       std::string("not declared in the bitstream; ") +
                           (steady ? "measures steady" : "measures as VBR") + " (" + range + ")",
                       expected, longFix));
}

// Compares the measured rate with the ladder step for the picture size, choosing the figure by
// dynamic range and frame rate. These are recommendations, so there is a warning band between pass
// and fail.
void checkRecommendedBitrate(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.recommendedBitrate || !media.video)
        return;
    const BitrateLadderRule& ladder = *profile.recommendedBitrate;
    const VideoStreamInfo& video = *media.video;
    // These are the ffmpeg names of the PQ and HLG transfer curves. A stream with no transfer tag
    // is treated as SDR.
    const bool hdr = video.colorTransfer &&
                     (*video.colorTransfer == "smpte2084" || *video.colorTransfer == "arib-std-b67");
    // The cut at 40 falls between the film and broadcast rates up to 30 and the doubled ones from
    // 50 upwards.
    const bool high = video.nominalFrameRate > 40;

    const std::optional<BitrateLadderStep> step = ladder.step(video.width, video.height);
    if (!step) {
        // The lowest step is found by comparing minLines, so the ladder need not be sorted. An
        // empty ladder leaves 0 in the text.
        std::int64_t smallest = 0;
        if (!ladder.steps.empty())
            smallest = std::min_element(ladder.steps.begin(), ladder.steps.end(),
                                        [](const BitrateLadderStep& a, const BitrateLadderStep& b) {
                                            return a.minLines < b.minLines;
                                        })
                           ->minLines;
        rows.push_back(row("recommended-bitrate", "Bitrate for resolution", Verdict::info,
                           integer(video.width) + "x" + integer(video.height),
                           "no published recommendation below " + integer(smallest) + " lines"));
        return;
    }
    double value = 0;
    // A step without an HDR figure falls back to the SDR figure of the same frame rate class,
    // though the label still says HDR.
    if (hdr)
        value = high ? step->hdrHighMbps.value_or(step->sdrHighMbps) : step->hdrMbps.value_or(step->sdrMbps);
    else
        value = high ? step->sdrHighMbps : step->sdrMbps;
    const std::string label = step->name + (hdr ? " HDR" : "") + (high ? ", high frame rate" : "");
    const std::string expected = "≥ " + trimRate(value) + " Mbps for " + label;

    if (!video.bitrateKbps || !std::isfinite(*video.bitrateKbps)) {
        rows.push_back(row("recommended-bitrate", "Bitrate for resolution", Verdict::warn,
                           "could not be measured", expected));
        return;
    }
    const double mbps = *video.bitrateKbps / 1000.0;
    std::vector<std::string> notes;
    if (video.bitrateMeasured.value_or(false))
        notes.push_back(detail::measuredNote);
    const std::string figure = Text::format("%.1f Mbps", mbps);
    const std::string measured = detail::withNotes(figure, notes);
    // Both limits carry two percent of slack. For a recommendation of 8 Mbps, 7.84 and above
    // passes, 3.92 up to 7.84 warns, and less than 3.92 fails.
    if (value * 0.98 <= mbps) {
        rows.push_back(
            row("recommended-bitrate", "Bitrate for resolution", Verdict::pass, measured, expected));
    } else if (value * 0.5 * 0.98 <= mbps) {
        rows.push_back(
            row("recommended-bitrate", "Bitrate for resolution", Verdict::warn, measured, expected,
                "Re-export at " + trimRate(value) +
                    " Mbps or higher. The platform re-encodes every upload and can only keep the detail "
                    "it is given."));
    } else {
        // The note is added to the list and the text is built again from the bare figure, so both
        // notes are joined by one withNotes call. Extending the finished text would add a second
        // set of notes.
        notes.push_back("under half the recommendation");
        rows.push_back(
            row("recommended-bitrate", "Bitrate for resolution", Verdict::fail,
                detail::withNotes(figure, notes), expected,
                "Re-export at " + trimRate(value) +
                    " Mbps or higher from the master. At this rate the re-encode will look soft."));
    }
}

} // namespace trellmoor::Checker
