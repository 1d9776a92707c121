// Audio format, audio coverage, loudness, true peak, silence, duration and frame accuracy rows.

#include "ChecksInternal.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>

namespace trellmoor::Checker {

using detail::integer;
using detail::join;
using detail::row;
using detail::truncated;
using detail::upper;

namespace {

template <typename T> bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string plural(std::int64_t count) {
    return count == 1 ? "" : "s";
}

} // namespace

std::string fmtKHz(std::int64_t hertz) {
    const double k = static_cast<double>(hertz) / 1000.0;
    if (k == std::floor(k))
        return integer(hertz / 1000) + " kHz";
    return Text::format("%.1f kHz", k);
}

std::string channelName(std::int64_t channels) {
    switch (channels) {
    case 1:
        return "mono (1 ch)";
    case 2:
        return "stereo (2 ch)";
    case 6:
        return "5.1 (6 ch)";
    default:
        return integer(channels) + " ch";
    }
}

void checkAudio(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.audio)
        return;
    const AudioRule& rule = *profile.audio;
    if (!media.audio) {
        rows.push_back(row("audio", "Audio", Verdict::fail, "no audio stream",
                           upper(join(rule.codecs, " or ")),
                           "Add a stereo mix. Even a silent spot needs an audio track."));
        return;
    }
    const AudioStreamInfo& audio = *media.audio;

    std::vector<std::string> codecNames;
    for (const std::string& codec : rule.codecs)
        codecNames.push_back(upper(codec));
    const std::string codecs = join(codecNames, " or ");
    if (contains(rule.codecs, audio.codec)) {
        std::string measured = upper(audio.codec);
        if (rule.preferredCodec && *rule.preferredCodec != audio.codec)
            measured += " (accepted; " + upper(*rule.preferredCodec) + " preferred)";
        rows.push_back(row("audio-codec", "Audio codec", Verdict::pass, measured, codecs));
    } else {
        rows.push_back(row("audio-codec", "Audio codec", Verdict::fail, audio.rawCodecName, codecs,
                           "Re-export audio as " + codecs + "."));
    }

    if (!rule.sampleRates.empty()) {
        std::vector<std::string> rates;
        for (std::int64_t rate : rule.sampleRates)
            rates.push_back(fmtKHz(rate));
        const std::string expected = join(rates, " or ");
        if (contains(rule.sampleRates, audio.sampleRate))
            rows.push_back(
                row("sample-rate", "Sample rate", Verdict::pass, fmtKHz(audio.sampleRate), expected));
        else
            rows.push_back(row("sample-rate", "Sample rate", Verdict::fail,
                               Text::format("%.1f kHz", static_cast<double>(audio.sampleRate) / 1000.0),
                               expected, "Resample to 48 kHz on export (in ffmpeg: -ar 48000)."));
    }

    // Separate mono tracks that carry the programme between them are judged as that programme, and say
    // where it is.
    const AudioProgramme programme = audio.programme();
    const std::int64_t channels = programme.channels;
    const std::string measuredChannels = programme.joined() ? programme.layoutText() : channelName(channels);
    if (rule.channelOptions) {
        std::vector<std::string> names;
        for (std::int64_t count : *rule.channelOptions)
            names.push_back(channelName(count));
        const std::string expected = join(names, ", ");
        if (contains(*rule.channelOptions, channels))
            rows.push_back(row("channels", "Audio channels", Verdict::pass, measuredChannels, expected));
        else
            rows.push_back(
                row("channels", "Audio channels", Verdict::fail, measuredChannels, expected,
                    "Deliver one of the accepted channel layouts. Track order matters: stereo is L/R, "
                    "5.1+stereo is L/R/C/LFE/Ls/Rs then stereo L/R."));
    } else if (rule.channels) {
        const std::int64_t want = *rule.channels;
        if (channels == want)
            rows.push_back(row("channels", "Audio channels", Verdict::pass,
                               programme.joined() ? measuredChannels : channelName(want), channelName(want)));
        else
            rows.push_back(
                row("channels", "Audio channels", Verdict::fail, measuredChannels, channelName(want),
                    want == 2 ? "Deliver a stereo mixdown (in ffmpeg: -ac 2). Fold down 5.1 in your mix "
                                "session, not in the encoder, if levels matter."
                              : "Deliver " + integer(want) + " channels."));
    }

    if (rule.bitDepths && audio.codec == "pcm") {
        std::vector<std::string> depths;
        for (std::int64_t depth : *rule.bitDepths)
            depths.push_back(integer(depth));
        const std::string expected = join(depths, " or ") + "-bit";
        const std::string fix = "Export PCM at 16- or 24-bit (in ffmpeg: -c:a pcm_s24le).";
        if (!audio.bitDepth)
            rows.push_back(
                row("bit-depth", "Audio bit depth", Verdict::fail, audio.rawCodecName, expected, fix));
        else if (contains(*rule.bitDepths, *audio.bitDepth))
            rows.push_back(row("bit-depth", "Audio bit depth", Verdict::pass,
                               integer(*audio.bitDepth) + "-bit", expected));
        else
            rows.push_back(row("bit-depth", "Audio bit depth", Verdict::fail,
                               integer(*audio.bitDepth) + "-bit", expected, fix));
    }

    if (rule.minBitrateKbps && audio.codec != "pcm") {
        const std::int64_t min = *rule.minBitrateKbps;
        const std::string expected = "≥ " + integer(min) + " kbps";
        // A rate that is not a finite number was not really measured.
        if (!audio.bitrateKbps || !std::isfinite(*audio.bitrateKbps)) {
            rows.push_back(
                row("audio-bitrate", "Audio bitrate", Verdict::warn, "could not be measured", expected));
        } else {
            const double rate = *audio.bitrateKbps;
            const std::string measured = truncated(rate) + " kbps";
            // Encoders land a little under the nominal rate; 2 kbit/s of slack keeps a 192k export passing.
            if (rate + 2.0 >= static_cast<double>(min))
                rows.push_back(row("audio-bitrate", "Audio bitrate", Verdict::pass, measured, expected));
            else
                rows.push_back(row("audio-bitrate", "Audio bitrate", Verdict::fail, measured, expected,
                                   "Re-export audio at " + integer(min) +
                                       " kbps or higher (in ffmpeg: -b:a " + integer(min) +
                                       "k), or use PCM."));
        }
    }

    const std::int64_t count = audio.streamCount;
    const std::int64_t limit = rule.maxStreams.value_or(1);
    const std::string limitText =
        limit == 1 ? "a single audio stream" : "at most " + integer(limit) + " audio streams";
    if (count <= limit) {
        if (rule.maxStreams)
            rows.push_back(row("audio-streams", "Audio streams", Verdict::pass,
                               integer(count) + " audio stream" + plural(count), limitText));
    } else {
        // Keeping the first stream alone would drop the rest of a programme that tracks carry together.
        std::string fix =
            "Strip the extra audio tracks (in ffmpeg: -map 0:v:0 -map 0:a:0). Only the first stream "
            "was measured.";
        if (programme.joined()) {
            std::string measured = programme.tracksText();
            measured[0] = 'T';
            std::string inputs;
            for (std::int64_t i = 0; i < programme.joinedTracks; ++i)
                inputs += "[0:a:" + integer(i) + "]";
            fix = "Deliver the programme as one stream without the other tracks (in ffmpeg: -filter_complex "
                  "\"" +
                  inputs + "amerge=inputs=" + integer(programme.joinedTracks) +
                  "[a]\" -map 0:v:0 -map \"[a]\"). " + measured + " were measured.";
        }
        rows.push_back(row("audio-streams", "Audio streams", rule.maxStreams ? Verdict::fail : Verdict::warn,
                           integer(count) + " audio streams", limitText, fix));
    }
}

void checkAudioCoverage(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.audio || !media.audio || !media.audio->durationSeconds)
        return;
    const double pictureEnd = media.video ? media.video->durationSeconds : media.durationSeconds;
    const double audioEnd = *media.audio->durationSeconds;
    if (!(pictureEnd > 0.5) || !(audioEnd > 0))
        return;
    const double gap = pictureEnd - audioEnd;
    if (gap > 0.25)
        rows.push_back(
            row("audio-coverage", "Audio coverage", Verdict::fail,
                Text::format("audio ends at %.2fs of %.2fs", audioEnd, pictureEnd),
                "audio running the full duration",
                "The audio stream stops " + Text::format("%.2f", gap) +
                    "s before the picture. Re-export with the full mix. In ffmpeg, -shortest or a short "
                    "bed is the usual cause."));
    else
        rows.push_back(row("audio-coverage", "Audio coverage", Verdict::pass,
                           Text::format("%.2fs, full duration", audioEnd),
                           "audio running the full duration"));
}

void checkLoudness(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.loudness)
        return;
    const LoudnessRule& rule = *profile.loudness;
    const double tolerance = rule.toleranceLU.value_or(2);
    const std::optional<double> target = rule.targetLKFS;
    // A 0.5 LU tolerance or a -23.5 target reads as written, not rounded to a whole number.
    const std::string targetText = target ? Text::shortDecimal(*target) : std::string();
    const std::string loudnessExpected =
        target ? targetText + " LKFS ± " + Text::shortDecimal(tolerance) + " LU" : std::string();

    // Silence is no loudness: a file without sound cannot meet a target.
    if (!media.audio) {
        if (target)
            rows.push_back(row("loudness", "Loudness", Verdict::fail, "no sound to measure", loudnessExpected,
                               "Deliver the spot with its mix. Loudness is measured on the first audio "
                               "stream, and this file has none."));
        return;
    }
    if (!media.signal) {
        if (target)
            rows.push_back(
                row("loudness", "Loudness", Verdict::info, "signal pass skipped", loudnessExpected));
        return;
    }
    const SignalInfo& signal = *media.signal;
    // Where separate tracks carry the programme, the rows say which were measured.
    const std::string tracks = media.audio->programme().tracksText();
    const std::string where = tracks.empty() ? std::string() : " on " + tracks;

    if (target && signal.integratedLKFS) {
        const double measuredLoudness = *signal.integratedLKFS;
        if (std::fabs(measuredLoudness - *target) <= tolerance) {
            rows.push_back(row("loudness", "Loudness", Verdict::pass,
                               Text::format("%.1f LKFS", measuredLoudness) + where, loudnessExpected));
        } else {
            const std::string measured = Text::format("%.1f LKFS (%+.1f LU off target)", measuredLoudness,
                                                      measuredLoudness - *target) +
                                         where;
            if (rule.autoNormalized.value_or(false))
                rows.push_back(
                    row("loudness", "Loudness", Verdict::warn, measured, loudnessExpected,
                        Text::format("Accepted: the platform normalizes it to %s LKFS, which takes the "
                                     "result out of your hands. Adjust the mix by %+.1f dB to deliver it "
                                     "on target.",
                                     targetText.c_str(), *target - measuredLoudness)));
            else
                rows.push_back(
                    row("loudness", "Loudness", Verdict::fail, measured, loudnessExpected,
                        Text::format("Adjust the mix by %+.1f dB, or normalize on export (in ffmpeg: -af "
                                     "loudnorm=I=%s:TP=%.0f:LRA=7).",
                                     *target - measuredLoudness, targetText.c_str(),
                                     rule.maxTruePeakDb.value_or(-2))));
        }
    }

    if (rule.maxTruePeakDb && signal.truePeakDb) {
        const double ceiling = *rule.maxTruePeakDb;
        const std::optional<double> floor = rule.minTruePeakDb;
        const double peak = *signal.truePeakDb;
        const std::string expected =
            floor ? Text::format("%.0f to %.0f dBTP", ceiling, *floor) : Text::format("≤ %.0f dBTP", ceiling);
        const std::string peakText = Text::format("%.1f dBTP", peak);
        if (peak > ceiling) {
            const bool underFloor = floor && peak < *floor;
            const std::string fix =
                target ? Text::format(
                             "Apply a true-peak limiter at %.0f dBTP in your mix, or normalize on export "
                             "(in ffmpeg: -af loudnorm=I=%s:TP=%.0f:LRA=7).",
                             ceiling, targetText.c_str(), ceiling)
                       : Text::format(
                             "Apply a true-peak limiter at %.0f dBTP in your mix. Lossy encoders overshoot, "
                             "so a file that peaks at the ceiling can clip after the platform re-encodes "
                             "it.",
                             ceiling);
            rows.push_back(
                row("true-peak", "True peak", Verdict::fail,
                    peakText + (underFloor ? " (below the window)" : " (over the ceiling)") + where, expected,
                    fix));
        } else if (floor && peak < *floor) {
            const std::string tail =
                target ? " while integrated loudness stays at " + targetText + " LKFS" : std::string();
            rows.push_back(row(
                "true-peak", "True peak", Verdict::fail, peakText + " (below the window)" + where, expected,
                Text::format("Peaks sit below the required window. Raise the mix so peaks land "
                             "between %.0f and %.0f dBTP%s.",
                             *floor, ceiling, tail.c_str())));
        } else if (rule.recommendedMaxTruePeakDb && peak > *rule.recommendedMaxTruePeakDb) {
            const double recommended = *rule.recommendedMaxTruePeakDb;
            rows.push_back(
                row("true-peak", "True peak", Verdict::warn,
                    Text::format("%.1f dBTP (within spec, above the recommendation)", peak) + where,
                    Text::format("%s, %.0f dBTP recommended", expected.c_str(), recommended),
                    Text::format("Accepted under the %.0f dBTP ceiling. The platform recommends %.0f "
                                 "dBTP, which downstream digital destinations accept too.",
                                 ceiling, recommended)));
        } else {
            rows.push_back(row("true-peak", "True peak", Verdict::pass, peakText + where, expected));
        }
    }

    if (rule.maxSilenceSeconds) {
        const double max = *rule.maxSilenceSeconds;
        const double longest = signal.longestSilenceSeconds.value_or(0);
        const std::string expected = Text::format("no silent run over %.1f s", max);
        if (longest > max)
            rows.push_back(
                row("silence", "Audio silence", Verdict::fail,
                    Text::format("%.1f s of continuous silence", longest), expected,
                    "Check for a dropped audio region or a silent head/tail. Room tone under the gap is "
                    "enough to clear this."));
        else
            rows.push_back(
                row("silence", "Audio silence", Verdict::pass,
                    longest > 0 ? Text::format("longest silent run %.1f s", longest) : "no silent runs",
                    expected));
    }
}

void checkDuration(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.duration)
        return;
    const DurationRule& rule = *profile.duration;
    const double duration = media.durationSeconds;
    const std::string durationText = Text::format("%.2f s", duration);

    if (rule.minSeconds && duration < *rule.minSeconds)
        rows.push_back(row("duration", "Duration", Verdict::fail, durationText,
                           "≥ " + truncated(*rule.minSeconds) + " s"));
    // A :30 at 29.97 fps is 900 frames and lasts 30.03 s: it is booked by its frame count at the
    // whole-number rate, and meets the limit when that count does and the file runs no longer than
    // the fractional rate stretches the limit (half a frame allowed for the container's rounding).
    auto bookedWithin = [&](double limit) {
        if (!media.video || media.video->isVFR || !(media.video->nominalFrameRate > 1) ||
            !media.video->frameCount || *media.video->frameCount <= 0)
            return false;
        const double rate = media.video->nominalFrameRate;
        const double whole = double(Text::toInt64Or(Text::roundHalfAway(rate), 1));
        return double(*media.video->frameCount) / whole <= limit && duration <= (limit * whole + 0.5) / rate;
    };
    if (rule.maxSeconds && duration > *rule.maxSeconds && !bookedWithin(*rule.maxSeconds))
        rows.push_back(row("duration", "Duration", Verdict::fail, durationText,
                           "≤ " + truncated(*rule.maxSeconds) + " s",
                           "Trim to " + truncated(*rule.maxSeconds) + " seconds or shorter."));

    if (!rule.frameAccurateSeconds.value_or(false) || !media.video)
        return;
    const VideoStreamInfo& video = *media.video;
    if (video.isVFR || !(video.nominalFrameRate > 1) || !video.frameCount)
        return;
    const std::int64_t perSecond = Text::toInt64Or(Text::roundHalfAway(video.nominalFrameRate), 1);
    const std::int64_t frames = *video.frameCount;
    const std::int64_t whole = frames / perSecond;
    const std::int64_t rem = frames % perSecond;
    if (rem == 0) {
        rows.push_back(row("frame-accuracy", "Frame accuracy", Verdict::pass,
                           "exactly " + integer(whole) + " s (" + integer(frames) + " frames)",
                           "a whole number of seconds"));
        return;
    }
    rows.push_back(
        row("frame-accuracy", "Frame accuracy", Verdict::fail,
            integer(frames) + " frames = " + integer(whole) + " s + " + integer(rem) + " extra frame" +
                plural(rem),
            "a whole number of seconds (" + integer(perSecond) + " frames per second at this rate)",
            "Trim " + integer(rem) + " frame" + plural(rem) + " (or add " + integer(perSecond - rem) +
                ") so the spot is frame-accurate to its booked length."));
}

} // namespace trellmoor::Checker
