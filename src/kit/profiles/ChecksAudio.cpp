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

// Zero takes the plural too; 1 is the sole count without an "s".
std::string plural(std::int64_t count) {
    return count == 1 ? "" : "s";
}

// Changes a leading a to z and nothing else; text that starts with a digit or another character
// comes back as it was. It lets a phrase written for the middle of a sentence open one.
std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The layout a profile names: its channel count, or its only accepted one.
std::optional<std::int64_t> namedLayout(const Profile& profile) {
    if (!profile.audio)
        return std::nullopt;
    // An exact channel count takes precedence over the list of accepted ones.
    if (profile.audio->channels)
        return profile.audio->channels;
    // A list of several accepted counts names no single layout: {2} gives 2, while {2, 6} gives
    // nothing and the programme is then looked up without a preference.
    if (profile.audio->channelOptions && profile.audio->channelOptions->size() == 1)
        return profile.audio->channelOptions->front();
    return std::nullopt;
}

// The programme the profile scores: the mix of the layout it names where separate tracks carry one.
AudioProgramme scoredProgramme(const Profile& profile, const MediaInfo& media) {
    return media.programme(namedLayout(profile));
}

// The command that delivers one mix of separate tracks as the file's only sound beside the picture
// and the caption tracks, folded down to stereo where asked.
detail::Command deliverMix(const Profile& profile, const MediaInfo& media, const AudioProgramme& programme,
                           const MixPlace& mix, bool foldDown = false) {
    // Naming streams with -map switches off ffmpeg's own choice, so whatever is not mapped here is
    // left out of the output. That is how the extra tracks are dropped, and why the picture and
    // the captions have to be mapped explicitly to survive.
    const bool captions = detail::captionTracks(media);
    const std::string picture = media.video ? "-map 0:v:0 " : "";
    const std::string kept = captions ? " -map 0:s" : "";
    std::optional<detail::Picture> written;
    if (media.video)
        written = detail::copiedPicture(media);
    const std::int64_t last = programme.lastTrack(mix);
    // A mix that sits on one track and needs no fold-down is copied without re-encoding, so its
    // sound stays bit for bit the same. Track numbers count from 1 here and from 0 in ffmpeg,
    // hence the subtraction: track 3 is 0:a:2.
    if (last == mix.firstTrack && !foldDown)
        return detail::finish(profile, media,
                              picture + "-map 0:a:" + integer(mix.firstTrack - 1) + kept + " -c copy",
                              written, media.audio->rawCodecName, captions);
    // Joining tracks takes a filter, and ffmpeg cannot stream-copy what a filter puts out, so the
    // sound is encoded again while picture and captions are still copied. A mix on tracks 3 to 8
    // passes 8 - 3 + 1 = 6 tracks to the join, whose result is labelled [a] and mapped by that
    // label.
    std::string options = "-filter_complex \"" +
                          detail::joinTracks(mix.firstTrack, last - mix.firstTrack + 1, mix.layout) +
                          "[a]\" " + picture + "-map \"[a]\"" + kept;
    if (media.video)
        options += " -c:v copy";
    if (captions)
        options += " -c:s copy";
    const detail::SoundEncoder encoder = detail::soundEncoder(profile, *media.audio);
    options += " " + encoder.options;
    if (foldDown)
        options += " -ac 2";
    detail::Command command = detail::finish(profile, media, options, written, encoder.encoder, captions);
    // The remark about the newly written sound belongs to a command that exists; with empty
    // options only the note that finish returned is kept.
    if (!command.options.empty())
        command.note = detail::writtenSoundNote(*media.audio, encoder.encoder) + command.note;
    return command;
}

// " (in ffmpeg: …)" for a command, and its note after the sentence that `rest` ends.
std::string quoted(const detail::Command& command, const std::string& rest) {
    return detail::inFFmpeg(command) + rest + command.note;
}

// An encoder's fold-down changes the loudness by what the channels share, which only measuring tells:
// where the profile scores loudness, the fold-down belongs in the mix session.
bool foldDownChangesScoredLoudness(const Profile& profile) {
    // A loudness rule without a target, such as one that only limits peaks or silence, gives
    // false, and folding down in the encoder may then still be advised.
    return profile.loudness && profile.loudness->targetLKFS;
}

// A stereo stream among several that the first (which was measured) is not: its number from 1.
std::optional<std::int64_t> stereoStream(const AudioStreamInfo& audio) {
    // The search is for a stereo stream besides the first, so it ends here when the first is
    // stereo already or no track list is known. The loop below therefore starts at index 1, and
    // adds 1 to give a track number: a 5.1 first stream followed by a stereo one gives 2.
    if (!audio.tracks || audio.channels == 2)
        return std::nullopt;
    for (std::size_t i = 1; i < audio.tracks->size(); ++i)
        if ((*audio.tracks)[i].channels == 2)
            return std::int64_t(i) + 1;
    return std::nullopt;
}

// The loudness row's advice: the gain the target asks for, or the measured one that lands within the
// tolerance under the peak ceiling, with its command (`quotedCommand`, " (in ffmpeg: …)" or nothing);
// else the gain with a limiter in the mix.
std::string loudnessFix(double wanted, const std::optional<double>& gain,
                        const std::optional<double>& truePeak, double ceiling,
                        const std::string& quotedCommand) {
    // `wanted` is the full distance to the target, while `gain` may stop short of it to stay under
    // the ceiling. When the two agree to within 0.05 dB, the one-decimal text could hardly show a
    // difference, so the advice does not mention the peak.
    const double applied = gain.value_or(wanted);
    if (gain && std::fabs(applied - wanted) < 0.05)
        return Text::format("Adjust the mix by %+.1f dB, or apply that gain on export%s.", wanted,
                            quotedCommand.c_str());
    // Here the gain differs from the full distance: with +6.0 dB wanted and +4.5 dB found, the
    // advice says +4.5 dB and names the ceiling as the reason.
    if (gain)
        return Text::format("Adjust the mix by %+.1f dB, which keeps the true peak under %.0f dBTP, or apply "
                            "that gain on export%s.",
                            applied, ceiling, quotedCommand.c_str());
    // No gain was found, so a limiter has to hold the peaks. The sum shows why: a true peak of
    // -3.0 dBTP raised by 6.0 dB would reach +3.0 dBTP.
    if (truePeak)
        return Text::format("Adjust the mix by %+.1f dB under a true-peak limiter at %.0f dBTP in your mix: "
                            "the gain alone takes the true peak to %+.1f dBTP.",
                            wanted, ceiling, *truePeak + wanted);
    return Text::format("Adjust the mix by %+.1f dB in your mix.", wanted);
}

} // namespace

std::string fmtKHz(std::int64_t hertz) {
    const double k = static_cast<double>(hertz) / 1000.0;
    // Whole thousands are written without a decimal, so 48000 reads "48 kHz" and 44100 "44.1 kHz".
    if (k == std::floor(k))
        return integer(hertz / 1000) + " kHz";
    return Text::format("%.1f kHz", k);
}

std::string channelName(std::int64_t channels) {
    // The name follows from the count alone: six channels read as 5.1 without a look at which
    // channels they are.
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

// Writes the rows for codec, sample rate, channels, bit depth, bitrate and number of streams, in
// that order. Codec, rate, depth and bitrate are those of the stream in `media.audio`; the channel
// row judges the programme, which separate tracks may carry together.
void checkAudio(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.audio)
        return;
    const AudioRule& rule = *profile.audio;
    // One failing row stands for the whole family here, since each later row reads the audio
    // stream that is missing.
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
    // The rule is matched against the short codec name, such as "pcm", while a failing row shows
    // the raw name the file carries. An accepted codec that is not the preferred one still passes
    // and merely says so in the measured text.
    if (contains(rule.codecs, audio.codec)) {
        std::string measured = upper(audio.codec);
        if (rule.preferredCodec && *rule.preferredCodec != audio.codec)
            measured += " (accepted; " + upper(*rule.preferredCodec) + " preferred)";
        rows.push_back(row("audio-codec", "Audio codec", Verdict::pass, measured, codecs));
    } else {
        rows.push_back(row("audio-codec", "Audio codec", Verdict::fail, audio.rawCodecName, codecs,
                           "Re-export audio as " + codecs + "."));
    }

    // An empty list of rates asks for nothing, so no row is made. A passing 48000 Hz reads "48
    // kHz", while a failing rate keeps its decimal even when whole: 32000 Hz reads "32.0 kHz".
    if (!rule.sampleRates.empty()) {
        std::vector<std::string> rates;
        for (std::int64_t rate : rule.sampleRates)
            rates.push_back(fmtKHz(rate));
        const std::string expected = join(rates, " or ");
        if (contains(rule.sampleRates, audio.sampleRate))
            rows.push_back(
                row("sample-rate", "Sample rate", Verdict::pass, fmtKHz(audio.sampleRate), expected));
        else
            rows.push_back(row(
                "sample-rate", "Sample rate", Verdict::fail,
                Text::format("%.1f kHz", static_cast<double>(audio.sampleRate) / 1000.0), expected,
                "Resample to 48 kHz on export" + quoted(detail::soundFix(profile, media, "-ar 48000"), ".")));
    }

    // Separate mono tracks that carry the programme between them are judged as that programme, or as
    // the mix of the layout the profile names, and say where it is.
    const AudioProgramme programme = scoredProgramme(profile, media);
    // Six mono tracks that make up a 5.1 programme count as 6 here, where the first stream alone
    // would count as 1.
    const std::int64_t channels = programme.channels;
    const std::string measuredChannels = programme.joined() ? programme.layoutText() : channelName(channels);
    // 0: none
    const std::int64_t stereoTrack = programme.joined() ? 0 : stereoStream(audio).value_or(0);
    // A list of accepted layouts is judged in place of the single count; with both in the rule,
    // `channels` makes no row.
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
        // A stereo mix the file already has is delivered as it is; only without one is a fold-down
        // advised, of the programme the tracks carry where they are separate.
        std::string fix = "Deliver " + integer(want) + " channels.";
        // The order of these cases matters. A stereo stream the file already has comes first,
        // because it can be copied out unchanged; next the fold-down that must happen in the mix
        // session because loudness is scored; last the one an encoder may do. Another count than 2
        // keeps the plain sentence. The text is built before the verdict is known, and only the
        // failing row uses it.
        if (want == 2 && stereoTrack > 0)
            fix = "Deliver the stereo on track " + integer(stereoTrack) + " alone" +
                  quoted(deliverMix(profile, media, programme, MixPlace{stereoTrack, 2}), ".") +
                  " Only the first stream was measured.";
        else if (want == 2 && foldDownChangesScoredLoudness(profile))
            fix = "Deliver a stereo mixdown, folded down in your mix session: the profile scores loudness, "
                  "which a fold-down in the encoder changes.";
        else if (want == 2)
            fix = "Deliver a stereo mixdown" +
                  quoted(programme.joined() ? deliverMix(profile, media, programme, *programme.place(), true)
                                            : detail::soundFix(profile, media, "-ac 2"),
                         ".") +
                  " Fold down 5.1 in your mix session, not in the encoder, if levels matter.";
        // Joined tracks keep their own description in a passing row too, so the reader learns
        // which tracks were taken as the programme.
        if (channels == want)
            rows.push_back(row("channels", "Audio channels", Verdict::pass,
                               programme.joined() ? measuredChannels : channelName(want), channelName(want)));
        else
            rows.push_back(
                row("channels", "Audio channels", Verdict::fail, measuredChannels, channelName(want), fix));
    }

    // Only PCM stores samples at a fixed depth; for a lossy codec the question has no answer, so
    // it gets no row even when the rule lists depths.
    if (rule.bitDepths && audio.codec == "pcm") {
        std::vector<std::string> depths;
        for (std::int64_t depth : *rule.bitDepths)
            depths.push_back(integer(depth));
        const std::string expected = join(depths, " or ") + "-bit";
        // The encoder is given here directly instead of being chosen by soundEncoder, so the
        // command writes 24-bit PCM.
        const std::string fix =
            "Export PCM at 16- or 24-bit" +
            quoted(detail::soundFix(profile, media, "",
                                    detail::SoundEncoder{"-c:a pcm_s24le", true, "pcm_s24le"}),
                   ".");
        // A PCM stream of unknown depth cannot be shown to meet the rule, so it fails, with the
        // raw codec name in place of a figure.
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

    // The bitrate of PCM follows from its format and says nothing of encoding quality: 48000 Hz x
    // 24 bit x 2 channels is 2304 kbps. It is therefore left out.
    if (rule.minBitrateKbps && audio.codec != "pcm") {
        const std::int64_t min = *rule.minBitrateKbps;
        const std::string expected = "≥ " + integer(min) + " kbps";
        // A rate that is not a finite number was not really measured.
        if (!audio.bitrateKbps || !std::isfinite(*audio.bitrateKbps)) {
            // An unknown rate is a warning and not a failure, since nothing shows that the file
            // breaks the rule, and it carries no advice.
            rows.push_back(
                row("audio-bitrate", "Audio bitrate", Verdict::warn, "could not be measured", expected));
        } else {
            const double rate = *audio.bitrateKbps;
            // The figure is cut, not rounded, so 191.6 reads "191 kbps" and does not look as if it
            // had reached 192. A rate that was measured says so in brackets.
            const std::string measured = detail::withNotes(
                truncated(rate) + " kbps", audio.bitrateMeasured.value_or(false)
                                               ? std::vector<std::string>{detail::measuredNote}
                                               : std::vector<std::string>{});
            // Encoders land a little under the nominal rate; 2 kbit/s of slack keeps a 192k export passing.
            if (rate + 2.0 >= static_cast<double>(min))
                rows.push_back(row("audio-bitrate", "Audio bitrate", Verdict::pass, measured, expected));
            else
                rows.push_back(row("audio-bitrate", "Audio bitrate", Verdict::fail, measured, expected,
                                   "Re-export audio at " + integer(min) + " kbps or higher" +
                                       quoted(detail::soundFix(profile, media, ""), ", or use PCM.")));
        }
    }

    const std::int64_t count = audio.streamCount;
    // Without a limit in the rule one stream is still expected, but the profile did not ask for
    // it: a single stream then gets no row, and further ones give a warning where a stated limit
    // gives a failure.
    const std::int64_t limit = rule.maxStreams.value_or(1);
    const std::string limitText =
        limit == 1 ? "a single audio stream" : "at most " + integer(limit) + " audio streams";
    if (count <= limit) {
        if (rule.maxStreams)
            rows.push_back(row("audio-streams", "Audio streams", Verdict::pass,
                               integer(count) + " audio stream" + plural(count), limitText));
    } else {
        // Keeping the first stream alone would drop the rest of a programme that tracks carry together;
        // where the profile wants stereo, the stereo the file has is the stream to keep.
        const bool wantsStereo = namedLayout(profile) == 2;
        // The starting advice keeps the first stream with the channels it has. The two cases below
        // replace it where that would deliver the wrong sound.
        std::string fix = "Strip the extra audio tracks" +
                          quoted(deliverMix(profile, media, programme, MixPlace{1, audio.channels}), ".") +
                          " Only the first stream was measured.";
        if (programme.joined()) {
            // A programme that is stereo already, such as a left and a right mono track, is joined
            // without a fold-down.
            const bool foldDown = wantsStereo && programme.channels != 2;
            const std::string measured = capitalized(programme.tracksText()) + " was measured.";
            // No command is offered in this case: one that folds down in the encoder would shift
            // the very loudness that the profile scores.
            if (foldDown && foldDownChangesScoredLoudness(profile))
                fix = "Deliver the programme as one stream without the other tracks, folded down to stereo "
                      "in your mix session: the profile scores loudness, which a fold-down in the encoder "
                      "changes. " +
                      measured;
            else
                fix = "Deliver the programme as one stream without the other tracks" +
                      std::string(foldDown ? ", folded down to stereo" : "") +
                      quoted(deliverMix(profile, media, programme, *programme.place(), foldDown), ".") + " " +
                      measured;
        } else if (wantsStereo && stereoTrack > 0) {
            // Only one stream is kept, so the stereo track can be copied out as it is.
            fix = "Strip the extra audio tracks, keeping the stereo on track " + integer(stereoTrack) +
                  quoted(deliverMix(profile, media, programme, MixPlace{stereoTrack, 2}), ".") +
                  " Only the first stream was measured.";
        }
        rows.push_back(row("audio-streams", "Audio streams", rule.maxStreams ? Verdict::fail : Verdict::warn,
                           integer(count) + " audio streams", limitText, fix));
    }
}

// Compares where the sound starts and ends with the picture, and writes at most one row. A late
// start is tested first and ends the check. Up to 0.25 s of difference is accepted at either end,
// that value included.
void checkAudioCoverage(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.audio || !media.audio)
        return;
    // Where picture and sound part company, both are measured where they sit on the file's timeline.
    const MediaInfo::StreamGaps gaps = media.streamGaps();
    const double late = gaps.pictureBeforeSound;
    if (late > 0.25) {
        rows.push_back(row("audio-coverage", "Audio coverage", Verdict::fail,
                           Text::format("audio starts %.2fs after the picture", late),
                           "audio running the full duration",
                           "The audio stream starts " + Text::format("%.2f", late) +
                               "s after the picture. Re-export with the full mix from the first frame."));
        return;
    }
    // gaps.any() has to be asked first: `media.video` is read right after it with no test of its
    // own, so this relies on a gap being reported only for a file that has a picture. Positions on
    // the timeline are used only when both ends are known; otherwise plain durations are compared.
    const bool placed = gaps.any() && media.video->endSeconds && media.audio->endSeconds;
    if (!placed && !media.audio->durationSeconds)
        return;
    // Without timeline positions the picture's own duration stands for its end, and in a file
    // without picture the duration of the file does.
    const double pictureEnd = placed        ? *media.video->endSeconds
                              : media.video ? media.video->durationSeconds
                                            : media.durationSeconds;
    const double audioEnd = placed ? *media.audio->endSeconds : *media.audio->durationSeconds;
    // Written as negated comparisons so that a value that is not a number ends the check as well,
    // as a picture of half a second or less does.
    if (!(pictureEnd > 0.5) || !(audioEnd > 0))
        return;
    // A picture of 30.00 s with sound to 29.50 s leaves 0.50 s and fails; sound to 29.80 s leaves
    // 0.20 s and passes. Sound that outlasts the picture gives a negative gap, which passes here.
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

// Scores integrated loudness and true peak of the programme, then those of a second mix on
// separate tracks, then the longest silence. A file without sound or without signal measurements
// gets at most the one loudness row, and that only when the rule has a target; peaks and silence
// are not judged then.
void checkLoudness(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.loudness)
        return;
    const LoudnessRule& rule = *profile.loudness;
    // A rule that gives no tolerance is judged at ±2 LU.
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
    // Skipped measurements are no fault of the file, so the row is informative and neither passes
    // nor fails.
    if (!media.signal) {
        if (target)
            rows.push_back(
                row("loudness", "Loudness", Verdict::info, "signal pass skipped", loudnessExpected));
        return;
    }
    const SignalInfo& signal = *media.signal;

    const AudioProgramme programme = scoredProgramme(profile, media);
    // Chosen once for both uses below: the gain depends on whether this encoder is lossless, and
    // the command that applies the gain must write with the same one.
    const detail::SoundEncoder encoder = detail::soundEncoder(profile, *media.audio);
    // Without a ceiling of its own the profile still wants no clipped peaks.
    const double ceilingForGain = rule.maxTruePeakDb.value_or(-2);

    // One mix's loudness row and true-peak row; `where` and `peakWhere` end their measured texts, `mix`
    // is where the mix sits among separate tracks (none: the first stream).
    auto scoreMix = [&](const char* loudnessID, const std::string& loudnessTitle, const char* peakID,
                        const std::string& peakTitle, const std::optional<double>& integrated,
                        const std::optional<double>& truePeak, const std::string& where,
                        const std::string& peakWhere, const std::optional<MixPlace>& mix) {
        // The measured gain that lands the mix within the tolerance under the ceiling, as a command.
        std::optional<double> gain;
        // A gain needs a target and a measured loudness. The true peak is passed on even when it
        // is absent.
        if (target && integrated)
            gain = detail::levelGain(*integrated, truePeak, *target, tolerance, ceilingForGain,
                                     encoder.lossless);
        // The command is built from the gain before any row is written, because the loudness row
        // and the true-peak row can both quote it. Without a gain it stays a default Command.
        const detail::Command gainCommand =
            gain ? detail::soundFix(profile, media, detail::gainChange(media, programme, mix, *gain), encoder)
                 : detail::Command{};
        if (target && integrated) {
            const double measuredLoudness = *integrated;
            // The edge of the tolerance passes: for a target of -24 ± 2, a mix at -22.0 passes and
            // one at -21.9 fails.
            if (std::fabs(measuredLoudness - *target) <= tolerance) {
                rows.push_back(row(loudnessID, loudnessTitle, Verdict::pass,
                                   Text::format("%.1f LKFS", measuredLoudness) + where, loudnessExpected));
            } else {
                // The offset and the advice have opposite signs. A mix at -20.0 against -24 is
                // "+4.0 LU off target", and the wanted change is -24 - (-20) = -4.0 dB.
                const std::string measured = Text::format("%.1f LKFS (%+.1f LU off target)", measuredLoudness,
                                                          measuredLoudness - *target) +
                                             where;
                // Where the platform levels the sound itself, a miss is only a warning. The advice
                // then gives the full distance to the target, without the peak-limited gain or its
                // command.
                if (rule.autoNormalized.value_or(false))
                    rows.push_back(
                        row(loudnessID, loudnessTitle, Verdict::warn, measured, loudnessExpected,
                            Text::format("Accepted: the platform normalizes it to %s LKFS, which takes the "
                                         "result out of your hands. Adjust the mix by %+.1f dB to deliver it "
                                         "on target.",
                                         targetText.c_str(), *target - measuredLoudness)));
                else
                    rows.push_back(row(loudnessID, loudnessTitle, Verdict::fail, measured, loudnessExpected,
                                       loudnessFix(*target - measuredLoudness, gain, truePeak, ceilingForGain,
                                                   detail::inFFmpeg(gainCommand)) +
                                           gainCommand.note));
            }
        }

        if (!rule.maxTruePeakDb || !truePeak)
            return;
        const double ceiling = *rule.maxTruePeakDb;
        const std::optional<double> floor = rule.minTruePeakDb;
        const double peak = *truePeak;
        const std::string expected =
            floor ? Text::format("%.0f to %.0f dBTP", ceiling, *floor) : Text::format("≤ %.0f dBTP", ceiling);
        const std::string peakText = Text::format("%.1f dBTP", peak);
        // The outcomes are tested in this order: over the ceiling, under the floor, over the
        // recommendation, pass. The limits themselves are allowed. With a ceiling of -2, a floor
        // of -10 and a recommendation of -6, a peak of -1.5 fails, -12 fails, -4 warns and -8
        // passes.
        if (peak > ceiling) {
            const bool underFloor = floor && peak < *floor;
            // The gain was sought under the same ceiling that this peak exceeds, so it lowers the
            // mix, and its sign is turned for the sentence: a gain of -3.0 reads "lower the mix by
            // 3.0 dB". Without a target there is no loudness to keep, and the advice speaks of the
            // limiter alone.
            const std::string fix =
                target && gain
                    ? Text::format("Apply a true-peak limiter at %.0f dBTP in your mix, or lower the mix by "
                                   "%.1f dB, which keeps the loudness within tolerance%s.",
                                   ceiling, -*gain, detail::inFFmpeg(gainCommand).c_str()) +
                          gainCommand.note
                : target
                    ? Text::format("Apply a true-peak limiter at %.0f dBTP in your mix: lowering the mix "
                                   "far enough would take the loudness out of tolerance.",
                                   ceiling)
                    : Text::format(
                          "Apply a true-peak limiter at %.0f dBTP in your mix. Lossy encoders overshoot, "
                          "so a file that peaks at the ceiling can clip after the platform re-encodes "
                          "it.",
                          ceiling);
            rows.push_back(
                row(peakID, peakTitle, Verdict::fail,
                    peakText + (underFloor ? " (below the window)" : " (over the ceiling)") + peakWhere,
                    expected, fix));
        } else if (floor && peak < *floor) {
            // Raising the mix also raises its loudness, so where a target exists the advice
            // reminds the reader that both have to hold.
            const std::string tail =
                target ? " while integrated loudness stays at " + targetText + " LKFS" : std::string();
            rows.push_back(
                row(peakID, peakTitle, Verdict::fail, peakText + " (below the window)" + peakWhere, expected,
                    Text::format("Peaks sit below the required window. Raise the mix so peaks land "
                                 "between %.0f and %.0f dBTP%s.",
                                 *floor, ceiling, tail.c_str())));
        } else if (rule.recommendedMaxTruePeakDb && peak > *rule.recommendedMaxTruePeakDb) {
            // The peak meets the hard limit and misses only the softer one, hence a warning, with
            // both figures in the expected text.
            const double recommended = *rule.recommendedMaxTruePeakDb;
            rows.push_back(
                row(peakID, peakTitle, Verdict::warn,
                    Text::format("%.1f dBTP (within spec, above the recommendation)", peak) + peakWhere,
                    Text::format("%s, %.0f dBTP recommended", expected.c_str(), recommended),
                    Text::format("Accepted under the %.0f dBTP ceiling. The platform recommends %.0f "
                                 "dBTP, which downstream digital destinations accept too.",
                                 ceiling, recommended)));
        } else {
            rows.push_back(row(peakID, peakTitle, Verdict::pass, peakText + peakWhere, expected));
        }
    };

    // Where separate tracks carry the programme, the rows say which were measured and why; the other
    // mix they carry is scored against the same rule in rows of its own.
    if (!programme.joined()) {
        // With a single stream there is no track to name, so the rows carry no place and the
        // figures come straight from the signal.
        scoreMix("loudness", "Loudness", "true-peak", "True peak", signal.integratedLKFS, signal.truePeakDb,
                 "", "", std::nullopt);
    } else {
        // The file's own programme carries the figures of the pass (measured after a leader where
        // there is one); a mix that a profile's layout chose has its own.
        const auto figures = [&](const MixPlace& mix) {
            // The comparison is with the programme looked up without a layout, which is the one
            // the signal's own figures belong to. Another mix is looked up by its place; if it was
            // not measured, both figures stay empty and scoreMix writes no row for it.
            if (mix == media.programme().place())
                return std::make_pair(signal.integratedLKFS, signal.truePeakDb);
            const TrackMix* measured = signal.trackMix(mix);
            return measured ? std::make_pair(measured->integratedLKFS, measured->truePeakDb)
                            : std::make_pair(std::optional<double>(), std::optional<double>());
        };
        const auto [integrated, truePeak] = figures(*programme.place());
        scoreMix("loudness", "Loudness", "true-peak", "True peak", integrated, truePeak,
                 ", " + programme.description(), ", " + programme.tracksText(), programme.place());
        // The second mix gets row ids of its own, so its rows stand beside those of the scored
        // programme without sharing an id. Its gain command is built for its own place among the
        // tracks.
        if (const auto& other = programme.otherMix) {
            const auto [otherIntegrated, otherPeak] = figures(*other);
            const std::string kind = other->channels == 2 ? "Stereo" : "5.1";
            const std::string where = ", " + programme.placeText(*other);
            scoreMix("mix-loudness", kind + " loudness", "mix-true-peak", kind + " true peak",
                     otherIntegrated, otherPeak, where, where, other);
        }
    }

    if (rule.maxSilenceSeconds) {
        const double max = *rule.maxSilenceSeconds;
        // Silence is read from the signal as a whole and not per mix. An absent figure counts as
        // 0, and a run exactly as long as the limit passes.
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

// Judges two separate things: the length of the file against the profile's limits, and, where
// asked, whether the picture is a whole number of seconds in frames. A length within the limits
// leaves no row.
void checkDuration(const Profile& profile, const MediaInfo& media, Rows& rows) {
    if (!profile.duration)
        return;
    const DurationRule& rule = *profile.duration;
    const double duration = media.durationSeconds;
    const std::string durationText = Text::format("%.2f s", duration);

    // The minimum is compared with the plain duration, without the frame-count allowance that the
    // maximum gets, and the row carries no advice.
    if (rule.minSeconds && duration < *rule.minSeconds)
        rows.push_back(row("duration", "Duration", Verdict::fail, durationText,
                           "≥ " + truncated(*rule.minSeconds) + " s"));
    // A :30 at 29.97 fps is 900 frames and lasts 30.03 s: it is booked by its frame count at the
    // whole-number rate, and meets the limit when that count does and the file runs no longer than
    // the fractional rate stretches the limit (half a frame allowed for the container's rounding).
    const MediaInfo::StreamGaps gaps = media.streamGaps();
    auto bookedWithin = [&](double limit) {
        // The frame count books the spot only when the picture runs the file's length.
        if (!media.video || media.video->isVFR || !(media.video->nominalFrameRate > 1) ||
            !media.video->frameCount || *media.video->frameCount <= 0 || gaps.pictureShort())
            return false;
        // For 900 frames at 29.97 and a limit of 30: 900 / 30 = 30 meets the limit, and the file
        // may last (30 x 30 + 0.5) / 29.97 = 30.05 s, so 30.03 s is accepted. With 901 frames the
        // count gives 30.03 and the limit is broken. Both tests are needed, since the count says
        // nothing of how long the file itself runs.
        const double rate = media.video->nominalFrameRate;
        const double whole = double(Text::toInt64Or(Text::roundHalfAway(rate), 1));
        return double(*media.video->frameCount) / whole <= limit && duration <= (limit * whole + 0.5) / rate;
    };
    // The booking rule is consulted only once the plain duration is over the limit, so it can
    // excuse a file but not fail one.
    if (rule.maxSeconds && duration > *rule.maxSeconds && !bookedWithin(*rule.maxSeconds))
        rows.push_back(row("duration", "Duration", Verdict::fail, durationText,
                           "≤ " + truncated(*rule.maxSeconds) + " s",
                           "Trim to " + truncated(*rule.maxSeconds) + " seconds or shorter."));

    if (!rule.frameAccurateSeconds.value_or(false) || !media.video)
        return;
    const VideoStreamInfo& video = *media.video;
    // With a variable rate a frame count does not tell a length, so such a file gets no
    // frame-accuracy row; neither does one without a count or with a rate of 1 or less.
    if (video.isVFR || !(video.nominalFrameRate > 1) || !video.frameCount)
        return;
    // The booked rate is the whole number next to the real one: 29.97 counts as 30, so 900 frames
    // are exactly 30 s. The guard above keeps this at 1 or more, which the division and the
    // remainder below depend on.
    const std::int64_t perSecond = Text::toInt64Or(Text::roundHalfAway(video.nominalFrameRate), 1);
    const std::int64_t frames = *video.frameCount;
    const std::int64_t whole = frames / perSecond;
    const std::int64_t rem = frames % perSecond;
    // This has to come before the test for a whole number of seconds. A picture of exactly 30 s
    // inside a longer file would otherwise pass, although the spot runs longer than its picture.
    if (gaps.pictureShort()) {
        // The frames count the picture alone; the file runs longer, with sound and no picture.
        std::vector<std::string> missing;
        // Either end, or both, may lack picture; each is named by itself and the two are joined
        // with "and" in the measured text.
        if (gaps.soundBeforePicture > 0)
            missing.push_back(Text::format("the first %.2f s", gaps.soundBeforePicture));
        if (gaps.soundAfterPicture > 0)
            missing.push_back(Text::format("the last %.2f s", gaps.soundAfterPicture));
        std::string measured = integer(frames) + " frames = " + integer(whole) + " s";
        if (rem != 0)
            measured += " + " + integer(rem) + " extra frame" + plural(rem);
        measured +=
            Text::format(" of picture in a %.2f s file: no picture for ", duration) + join(missing, " and ");
        // The advice adds up the two ends: 0.50 s before the picture and 0.25 s after it read as
        // 0.75 s without picture. The frame rate is mentioned only when there are extra frames to
        // explain.
        rows.push_back(
            row("frame-accuracy", "Frame accuracy", Verdict::fail, measured,
                rem == 0
                    ? "a whole number of seconds"
                    : "a whole number of seconds (" + integer(perSecond) + " frames per second at this rate)",
                Text::format("Re-export so picture and sound start and end together: the sound runs %.2f s "
                             "without picture, so the frame count is not the spot's length.",
                             gaps.soundBeforePicture + gaps.soundAfterPicture)));
        return;
    }
    if (rem == 0) {
        rows.push_back(row("frame-accuracy", "Frame accuracy", Verdict::pass,
                           "exactly " + integer(whole) + " s (" + integer(frames) + " frames)",
                           "a whole number of seconds"));
        return;
    }
    // At 25 fps, 754 frames are 30 s and 4 extra frames. The advice offers both ways to a whole
    // second: trim 4, or add 25 - 4 = 21.
    rows.push_back(
        row("frame-accuracy", "Frame accuracy", Verdict::fail,
            integer(frames) + " frames = " + integer(whole) + " s + " + integer(rem) + " extra frame" +
                plural(rem),
            "a whole number of seconds (" + integer(perSecond) + " frames per second at this rate)",
            "Trim " + integer(rem) + " frame" + plural(rem) + " (or add " + integer(perSecond - rem) +
                ") so the spot is frame-accurate to its booked length."));
}

} // namespace trellmoor::Checker
