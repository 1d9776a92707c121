/*
 * Derives what the program needs to know from a probed media file: field order, which audio tracks
 * form the programme, how picture and sound line up in time, short display text, and the JSON form
 * of each record. The largest part is audioProgramme, which lays the leading tracks end to end as
 * one run of channels, lists the mixes they could carry, picks one by channel tags or measured
 * levels, then describes the tracks left over. MediaInfo::programme feeds it the file's audio and
 * measurements, and isCurrentAnalysis uses the result to decide whether a stored analysis still
 * holds. Track numbers in a MixPlace count from 1, while vector indexes and channel numbers count
 * from 0, so the code converts wherever the two meet.
 */
#include "kit/media/MediaInfo.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace trellmoor {

// A missing or different tag gives no value, so a caller can tell "not stated" from limited range.
std::optional<bool> VideoStreamInfo::isFullRange() const {
    if (colorRange == "pc")
        return true;
    if (colorRange == "tv")
        return false;
    return std::nullopt;
}

// Matches any H.264 profile whose name contains "Intra", such as "High 4:2:2 Intra". The search is
// case-sensitive, and a stream without a profile is not counted.
bool VideoStreamInfo::isAvcIntra() const {
    return codec == "h264" && encoderProfile && encoderProfile->find("Intra") != std::string::npos;
}

// The four two-letter codes are the interlaced ones; "progressive", "unknown" and an absent value
// all answer false.
bool VideoStreamInfo::declaresFields() const {
    return fieldOrder == "tt" || fieldOrder == "tb" || fieldOrder == "bb" || fieldOrder == "bt";
}

// A field order that declares fields wins over the coded one. With fieldOrder "progressive" and
// codedFieldOrder "tt" the result is "tt"; with "bb" and "tt" it stays "bb". Without a coded
// order, fieldOrder comes back as it is, possibly empty.
std::optional<std::string> VideoStreamInfo::shownFieldOrder() const {
    if (!declaresFields() && codedFieldOrder)
        return codedFieldOrder;
    return fieldOrder;
}

std::optional<bool> VideoStreamInfo::upperFieldFirst() const {
    // The second letter of the code names the field shown first, the first letter the one stored
    // first. That is why "bt" counts as upper first and "tb" as lower first.
    const std::string order = shownFieldOrder().value_or("");
    if (order == "tt" || order == "bt")
        return true;
    if (order == "bb" || order == "tb")
        return false;
    return std::nullopt;
}

const std::set<std::string>& SubtitleStreamInfo::textCodecs() {
    // Built once on first use and shared by all callers, so the returned reference stays valid for
    // the rest of the run. A codec missing from this set is treated as not being text.
    static const std::set<std::string> codecs{"mov_text", "subrip", "srt",     "webvtt", "text",
                                              "ass",      "ssa",    "eia_608", "tx3g"};
    return codecs;
}

bool SubtitleStreamInfo::isText() const {
    return textCodecs().count(codec) > 0;
}

namespace {

std::string upperASCII(std::string text) {
    // Only a to z change, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
    // through intact.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string codecLabel(const VideoStreamInfo& video) {
    if (video.codec != "prores")
        return upperASCII(video.codec);
    if (!video.proresProfile)
        return "ProRes";
    // A 4444 profile must not get the "422" label, and the prefix test also covers longer names
    // that begin with 4444. Other profiles do get it: "HQ" becomes "ProRes 422 HQ".
    if (Text::startsWith(*video.proresProfile, "4444"))
        return "ProRes " + *video.proresProfile;
    return "ProRes 422 " + *video.proresProfile;
}

// The number with the given decimals, trailing zeros (and a bare point) dropped: 1.50 -> "1.5", 2.00 -> "2".
std::string trimmedNumber(double value, int decimals) {
    std::string text = Text::format("%.*f", decimals, value);
    // Zeros are trimmed only after a decimal point; without this test a whole number such as "820"
    // would shrink to "82".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

} // namespace

// MARK: Audio programme

namespace {

// The channel a mono stream's layout names ("1 channels (FL)" as ffprobe prints it, or a bare "FL");
// empty for a stream that names none ("mono", which is also how a centre channel reads, "unknown",
// "1 channels" or nothing).
std::string monoChannel(const std::optional<std::string>& layout) {
    if (!layout)
        return {};
    std::string name = *layout;
    // In "1 channels (FL)" the bracket is at index 11 of 15 characters, so the name starts at 12
    // and is 15 - 11 - 2 = 2 long: "FL". An empty string has no bracket, so the test on the
    // position also keeps back() from being called on it.
    const auto open = name.rfind('(');
    if (open != std::string::npos && name.back() == ')')
        name = name.substr(open + 1, name.size() - open - 2);
    // A channel name is made of capitals and digits alone. "mono", "unknown" and "1 channels" fail
    // on their lower-case letters and come out empty.
    const bool channelName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    return channelName ? name : std::string();
}

// A graph merges at most 64 inputs and 64 channels.
constexpr std::int64_t mergeLimit = 64;

// What six mono tracks say of themselves by their channel tags: nothing, when none names a channel;
// else the 5.1 layout they carry, in the order L, R, C, LFE and the surround pair, or none.
struct SurroundTags {
    // With tagged true and no layout, the tracks say they are something other than 5.1, which
    // rules it out. With tagged false, the measured levels have to decide.
    bool tagged = false;
    std::optional<std::string> layout;
};

SurroundTags surroundTags(const std::vector<AudioTrack>& tracks, std::size_t first) {
    // The caller must have checked that six tracks exist from `first` on; no bounds are tested
    // here.
    std::vector<std::string> names;
    for (std::size_t i = first; i < first + 6; ++i)
        names.push_back(monoChannel(tracks[i].channelLayout));
    SurroundTags tags;
    // One named channel among the six is enough for the whole group to be judged by its tags.
    tags.tagged = std::any_of(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); });
    // The third track may be unnamed, because a centre channel's layout reads as plain "mono". The
    // other positions must carry exactly the expected name.
    const bool front =
        names[0] == "FL" && names[1] == "FR" && (names[2].empty() || names[2] == "FC") && names[3] == "LFE";
    // The surround pair has to match as a whole: BL with SR, for example, gives no layout.
    if (front && names[4] == "BL" && names[5] == "BR")
        tags.layout = "5.1";
    else if (front && names[4] == "SL" && names[5] == "SR")
        tags.layout = "5.1(side)";
    return tags;
}

std::string layoutName(const std::optional<std::string>& layout) {
    // Shows "5.1(side)" as plain "5.1", since the kind of surround pair does not matter in the
    // text. A missing layout becomes an empty string.
    return layout && Text::startsWith(*layout, "5.1") ? "5.1" : layout.value_or("");
}

// "track 5", "tracks 5–8".
std::string trackRange(std::int64_t first, std::int64_t last) {
    if (first == last)
        return "track " + std::to_string(first);
    return "tracks " + std::to_string(first) + "\u2013" + std::to_string(last);
}

// Runs of track numbers: "track 5", "tracks 5–8", "tracks 3, 5–8".
std::string trackRuns(const std::vector<std::int64_t>& numbers) {
    std::vector<std::string> runs;
    // Expects ascending numbers. For 3, 5, 6, 7, 8 the first pass finds no neighbour and adds "3";
    // the next starts at index 1, stretches j to index 4 and adds "5–8". Then i jumps past the
    // run, so no number is used twice.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        runs.push_back(i == j ? std::to_string(numbers[i])
                              : std::to_string(numbers[i]) + "\u2013" + std::to_string(numbers[j]));
        i = j + 1;
    }
    // The singular depends on how many numbers there are, not how many runs: 5 and 6 form one run
    // but still read "tracks 5–6".
    return (numbers.size() == 1 ? "track " : "tracks ") + Text::join(runs, ", ");
}

// A 5.1 that six mono tracks from `first` (counted from 0) may carry.
struct SurroundCandidate {
    // Filled in even when `fits` is false, because a possible 5.1 is listed among the mixes before
    // anything has confirmed it.
    MixPlace place;
    bool tagged = false;    // the tracks say what they are
    bool fits = false;      // the tracks are that 5.1, by their tags or by what they carry
    bool full = false;      // untagged, with every track playing, but no LFE where it belongs
    bool silentLfe = false; // untagged, read as 5.1 whose LFE track carries nothing
};

} // namespace

std::optional<MixPlace> AudioProgramme::place() const {
    if (!joined())
        return std::nullopt;
    return MixPlace{firstTrack, channels, layout.value_or("stereo")};
}

std::int64_t AudioProgramme::levelChannels() const {
    // Sums `tracks`, which audioProgramme cuts to the merged ones for a joined programme, so
    // tracks beyond the merge limit do not count.
    std::int64_t sum = 0;
    for (const AudioTrack& track : tracks)
        sum += track.channels;
    return sum;
}

std::int64_t AudioProgramme::firstChannel(const MixPlace& mix) const {
    // Adds up the channels of the tracks before the mix. With tracks of 1, 1, 2 and 1 channels, a
    // mix starting on track 4 begins at channel 4. The loop also ends with the track list, so a
    // place past the end gives the total.
    std::int64_t channel = 0;
    for (std::int64_t i = 0; i + 1 < mix.firstTrack && i < std::int64_t(tracks.size()); ++i)
        channel += tracks[std::size_t(i)].channels;
    return channel;
}

std::int64_t AudioProgramme::lastTrack(const MixPlace& mix) const {
    // Walks forward until the mix's channels are covered. A two-channel mix from track 3 ends on
    // track 4 when both are mono, but on track 3 when that is a stereo track. If the tracks run
    // out first, the last one reached is returned.
    std::int64_t last = mix.firstTrack;
    std::int64_t covered = 0;
    for (std::int64_t i = mix.firstTrack - 1; i >= 0 && i < std::int64_t(tracks.size()); ++i) {
        covered += tracks[std::size_t(i)].channels;
        last = i + 1;
        if (covered >= mix.channels)
            break;
    }
    return last;
}

std::string AudioProgramme::tracksOf(const MixPlace& mix) const {
    return trackRange(mix.firstTrack, lastTrack(mix));
}

std::string AudioProgramme::placeText(const MixPlace& mix) const {
    return layoutName(mix.layout) + " on " + tracksOf(mix);
}

std::string AudioProgramme::tracksText() const {
    const auto own = place();
    // Empty unless tracks were joined, since place() then has no value; otherwise text such as
    // "stereo on tracks 1–2".
    return own ? placeText(*own) : std::string();
}

std::string AudioProgramme::description() const {
    std::vector<std::string> parts = {tracksText()};
    parts.insert(parts.end(), reasons.begin(), reasons.end());
    // When nothing was joined the first part is an empty string, so this test discards the list
    // instead of returning text with a blank start.
    return joined() ? Text::join(parts, "; ") : std::string();
}

std::string AudioProgramme::layoutText() const {
    if (!joined())
        return {};
    // trackCount is the file's full number of tracks, including those that were not merged, so
    // this can read "stereo on tracks 1–2 of 8 mono tracks".
    std::vector<std::string> parts = {tracksText() + " of " + std::to_string(trackCount) +
                                      (allMono ? " mono tracks" : " tracks")};
    parts.insert(parts.end(), reasons.begin(), reasons.end());
    return Text::join(parts, "; ");
}

AudioProgramme audioProgramme(const AudioStreamInfo& audio, const SignalInfo* measured,
                              std::optional<std::int64_t> wantedChannels) {
    // Starts with the first stream as the whole programme; both early returns below hand back this
    // state, with no mixes and no reasons.
    AudioProgramme p;
    p.channels = audio.channels;
    p.layout = audio.channelLayout;
    p.tracks = {AudioTrack{audio.channels, audio.channelLayout, audio.durationSeconds}};
    if (!audio.tracks || audio.tracks->size() < 2) {
        // A stream count below 1 is raised to 1. With several streams but no track list, allMono
        // stays false, because nothing is known about the others.
        p.trackCount = std::max<std::int64_t>(1, audio.streamCount);
        p.allMono = audio.channels == 1 && p.trackCount == 1;
        return p;
    }
    const std::vector<AudioTrack>& all = *audio.tracks;
    p.trackCount = static_cast<std::int64_t>(all.size());
    p.allMono = std::all_of(all.begin(), all.end(), [](const AudioTrack& t) { return t.channels == 1; });
    // Joining needs the first two tracks to be mono. A file that opens with a stereo or wider
    // track keeps that stream as its programme, whatever follows it.
    if (all[0].channels != 1 || all[1].channels != 1)
        return p;

    // From here `tracks` holds the merged tracks, in file order from the first. Later code relies
    // on index t being track t + 1.
    p.tracks.clear();
    std::int64_t merged = 0;
    std::vector<std::int64_t> start; // each merged track's first channel
    for (const AudioTrack& track : all) {
        // Stops at the first track that does not fit instead of skipping it, which keeps the
        // numbering unbroken: after 60 mono tracks, a six-channel track would make 66, so merging
        // ends there. The first two mono tracks always fit, so at least two entries exist below.
        if (track.channels < 1 || merged + track.channels > mergeLimit)
            break;
        // Tracks of 1, 1, 2 and 1 channels give starts 0, 1, 2 and 4.
        start.push_back(merged);
        merged += track.channels;
        p.tracks.push_back(track);
    }
    const std::vector<AudioTrack>& tracks = p.tracks;
    const std::size_t count = tracks.size();

    // What the pass found on each merged channel, when it has measured them.
    const std::vector<ChannelLevel>* levels =
        measured && measured->channelLevels && std::int64_t(measured->channelLevels->size()) >= merged
            ? &*measured->channelLevels
            : nullptr;
    // This and the two lambdas after it read `levels` without a test, so callers must first know
    // it is not null. It is null when nothing was measured or when fewer channels were measured
    // than were merged. A channel without an RMS value counts as silent.
    auto sounds = [&](std::int64_t channel) {
        const auto& rms = (*levels)[std::size_t(channel)].rmsDb;
        return rms && *rms > AudioProgramme::soundRmsDb;
    };
    // One sounding channel is enough for a track with several.
    auto trackSounds = [&](std::size_t t) {
        for (std::int64_t c = start[t]; c < start[t] + tracks[t].channels; ++c)
            if (sounds(c))
                return true;
        return false;
    };
    auto lfe = [&](std::int64_t channel) {
        const ChannelLevel& level = (*levels)[std::size_t(channel)];
        // sounds() has to come first: it proves that rmsDb holds a value, which the next line
        // reads.
        return sounds(channel) && level.highBandRmsDb &&
               *level.highBandRmsDb <= *level.rmsDb - AudioProgramme::lfeBandDropDb;
    };

    // 5.1 on six mono tracks: their tags say so, or, untagged, the centre and surround tracks play
    // and the LFE track carries next to nothing above 200 Hz, or nothing at all (many ad mixes leave
    // the LFE silent; an M&E or description pair after a stereo programme plays on both its tracks).
    auto surroundAt = [&](std::size_t first) -> std::optional<SurroundCandidate> {
        // No result means these tracks cannot be a 5.1. A result with `fits` false means they
        // could be, but nothing has shown it.
        if (first + 6 > count)
            return std::nullopt;
        for (std::size_t i = first; i < first + 6; ++i)
            if (tracks[i].channels != 1)
                return std::nullopt;
        const SurroundTags tags = surroundTags(tracks, first);
        SurroundCandidate c;
        c.place = MixPlace{std::int64_t(first) + 1, 6, tags.layout.value_or("5.1")};
        c.tagged = tags.tagged;
        // Tags outrank levels. Tracks tagged as 5.1 fit without being measured, and tracks tagged
        // as anything else are dropped however they sound.
        if (tags.tagged) {
            if (!tags.layout)
                return std::nullopt;
            c.fits = true;
            return c;
        }
        // Untagged and unmeasured tracks stay a possibility: the place is listed but never chosen.
        if (!levels)
            return c;
        // The order is L, R, C, LFE and the surround pair, so the LFE is at offset 3, and offsets
        // 2, 4 and 5 are the centre and surrounds. L and R are not tested, because a plain stereo
        // plays there too.
        const std::int64_t lfeChannel = start[first + 3];
        const bool playing = sounds(start[first + 2]) && sounds(start[first + 4]) && sounds(start[first + 5]);
        // With centre and surrounds playing, a silent fourth track sets silentLfe and fits, one
        // with low sound alone sets fits, and one with ordinary sound sets full. If any of the
        // three is silent, all flags stay false.
        c.silentLfe = playing && !sounds(lfeChannel);
        c.fits = c.silentLfe || (playing && lfe(lfeChannel));
        c.full = playing && !c.fits;
        return c;
    };
    // A stereo pair from a merged channel on: two mono tracks, or one stereo track.
    auto pairAt = [&](std::int64_t channel) -> std::optional<MixPlace> {
        // Takes a channel, not a track, and needs a track to start exactly there. With starts 0,
        // 1, 2 and 4, channel 2 is found as track 3, while channel 3 lies inside that track and
        // gives nothing.
        const auto at = std::find(start.begin(), start.end(), channel);
        if (at == start.end())
            return std::nullopt;
        const std::size_t t = std::size_t(at - start.begin());
        const bool pair = tracks[t].channels == 2 ||
                          (tracks[t].channels == 1 && t + 1 < count && tracks[t + 1].channels == 1);
        if (!pair)
            return std::nullopt;
        return MixPlace{std::int64_t(t) + 1, 2, "stereo"};
    };
    auto pairSounds = [&](const MixPlace& pair) {
        // An unmeasured pair gets the benefit of the doubt and counts as sounding. The second
        // channel is the start plus one whether the pair is two mono tracks or one stereo track.
        return !levels || sounds(start[std::size_t(pair.firstTrack - 1)]) ||
               sounds(start[std::size_t(pair.firstTrack - 1)] + 1);
    };

    // Always available here, because the first two tracks are known to be mono.
    const MixPlace stereo{1, 2, "stereo"};
    const std::optional<SurroundCandidate> front = surroundAt(0);
    const bool frontByTags = front && front->tagged;
    // The second candidate skips a leading stereo pair and covers tracks 3 to 8. It is not
    // considered when tags prove a 5.1 on tracks 1 to 6, which it would overlap.
    const std::optional<SurroundCandidate> later = frontByTags ? std::nullopt : surroundAt(2);
    // A front candidate means the first six tracks are mono, so channel 6 is where track 7 starts:
    // the place for a stereo version after the 5.1.
    const std::optional<MixPlace> foldDown = front ? pairAt(6) : std::nullopt;
    // The list depends on track layouts and tags but not on levels, so it is the same before and
    // after measuring. Eight untagged mono tracks give four entries: stereo on 1–2, 5.1 on 1–6,
    // stereo on 7–8 and 5.1 on 3–8. A tagged front 5.1 drops the first stereo, as those tracks are
    // its own L and R.
    if (!frontByTags)
        p.mixes.push_back(stereo);
    if (front) {
        p.mixes.push_back(front->place);
        if (foldDown)
            p.mixes.push_back(*foldDown);
    }
    if (later)
        p.mixes.push_back(later->place);

    MixPlace programme = stereo;
    std::vector<std::string> why;
    // An untagged 5.1 is known by its LFE track, which the reason names.
    auto lfeReason = [](const SurroundCandidate& c, int track) {
        return std::string(c.silentLfe ? "silent LFE on track " : "LFE on track ") + std::to_string(track);
    };
    // The front 5.1 is tried first and becomes the programme, with a sounding pair after it as the
    // other mix. Its LFE is the fourth track.
    if (front && front->fits) {
        programme = front->place;
        if (foldDown && pairSounds(*foldDown))
            p.otherMix = foldDown;
        if (!front->tagged)
            why.push_back(lfeReason(*front, 4));
    } else if (later && later->fits) {
        // Here the stereo on tracks 1–2 stays the programme and the 5.1 is the other mix. The LFE
        // is the fourth track counted from track 3, hence 6.
        p.otherMix = later->place;
        if (!later->tagged)
            why.push_back(lfeReason(*later, 6));
    } else {
        // Without a 5.1, a sounding pair straight after the stereo is kept apart as the second
        // pair, which is not scored.
        if (const auto pair = pairAt(2); pair && pairSounds(*pair))
            p.secondPair = pair;
        // `full` is set only for untagged, measured tracks, so these reasons never appear without
        // levels to back them.
        if (front && front->full)
            why.push_back("no 5.1: track 4 is not an LFE");
        else if (later && later->full)
            why.push_back("no 5.1: track 6 is not an LFE");
    }
    // The wanted count matters only when the other mix has exactly that many channels; otherwise
    // the choice above stands. With stereo on 1–2 and 5.1 on 3–8, a wish for 6 makes the 5.1 the
    // programme and the stereo the other mix, and the LFE reason stays.
    if (wantedChannels && *wantedChannels != programme.channels && p.otherMix &&
        p.otherMix->channels == *wantedChannels) {
        std::swap(programme, *p.otherMix);
        // The LFE read the 5.1; the stereo beside it is scored because the profile wants stereo.
        if (programme.channels == 2)
            why = {"the profile asks for stereo"};
    }

    p.firstTrack = programme.firstTrack;
    p.channels = programme.channels;
    p.layout = programme.layout;
    const std::int64_t programmeStart = start[std::size_t(programme.firstTrack - 1)];
    // Counts the merged tracks whose first channel lies in the programme: two for a pair of mono
    // tracks, six for a 5.1, but one when the chosen stereo is a single track 7.
    p.joinedTracks = 0;
    for (std::size_t t = std::size_t(programme.firstTrack - 1);
         t < count && start[t] < programmeStart + programme.channels; ++t)
        ++p.joinedTracks;

    // The tracks outside the programme, in track order: the other mix, the second pair, and the rest
    // as silent or left out (which only measuring tells apart).
    std::vector<std::pair<std::int64_t, std::string>> roles;
    // Marks the tracks already accounted for, so that each merged track ends up in one group.
    std::vector<bool> named(count, false);
    auto claim = [&](const MixPlace& mix) {
        const std::int64_t first = start[std::size_t(mix.firstTrack - 1)];
        for (std::size_t t = 0; t < count; ++t)
            if (start[t] >= first && start[t] < first + mix.channels)
                named[t] = true;
    };
    // The programme is claimed without a role of its own, because tracksText() already names its
    // tracks.
    claim(programme);
    if (p.otherMix) {
        claim(*p.otherMix);
        roles.emplace_back(p.otherMix->firstTrack, p.placeText(*p.otherMix) + " scored on its own");
    }
    if (p.secondPair) {
        claim(*p.secondPair);
        roles.emplace_back(p.secondPair->firstTrack,
                           p.tracksOf(*p.secondPair) + " left out (M&E or description)");
    }
    std::vector<std::int64_t> silent, rest;
    // Without levels no track can be called silent, so every unclaimed one goes to `rest`. Tracks
    // that were not merged appear in neither list.
    for (std::size_t t = 0; t < count; ++t)
        if (!named[t])
            (levels && !trackSounds(t) ? silent : rest).push_back(std::int64_t(t) + 1);
    if (!rest.empty())
        roles.emplace_back(rest.front(), trackRuns(rest) + " left out");
    if (!silent.empty())
        roles.emplace_back(silent.front(), trackRuns(silent) + " silent");
    // Roles were added by kind, not by position. If tracks 3 and 4 are silent and track 5 plays,
    // "track 5 left out" was added first, and sorting puts "tracks 3–4 silent" before it.
    std::stable_sort(roles.begin(), roles.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The reasons for the choice come first, then the roles of the other tracks; description() and
    // layoutText() print them in this order.
    p.reasons = std::move(why);
    for (auto& role : roles)
        p.reasons.push_back(std::move(role.second));
    return p;
}

bool SignalInfo::leaderToneUntimed() const {
    // True when a leader tone or pop was found but its timing was not recorded. An absent flag and
    // a false one count alike, and with neither sound found there is nothing to time.
    return (leaderToneHz || leaderPopPeakDb) && leaderToneTimed != true;
}

const TrackMix* SignalInfo::trackMix(const MixPlace& place) const {
    if (!trackMixes)
        return nullptr;
    // The layout is not compared, so a place named "5.1(side)" finds the mix measured for the same
    // six channels. The pointer leads into trackMixes and is no longer valid once that list is
    // changed or destroyed.
    for (const TrackMix& mix : *trackMixes)
        if (mix.firstTrack == place.firstTrack && mix.channels == place.channels)
            return &mix;
    return nullptr;
}

TrackMix* SignalInfo::trackMix(const MixPlace& place) {
    // as_const picks the const overload; without it this function would call itself without end.
    // Casting the const away is allowed because the object itself is not const here.
    return const_cast<TrackMix*>(std::as_const(*this).trackMix(place));
}

AudioProgramme MediaInfo::programme(std::optional<std::int64_t> wantedChannels) const {
    if (!audio)
        return AudioProgramme{};
    // Without measurements the choice rests on tags alone, so the programme can change once
    // `signal` is filled in.
    return audioProgramme(*audio, signal ? &*signal : nullptr, wantedChannels);
}

bool MediaInfo::isCurrentAnalysis() const {
    // A record stored without a version also fails here, since an empty optional never equals a
    // number.
    if (analysisVersion != currentAnalysisVersion)
        return false;
    // Several streams without a track list leave audioProgramme nothing to join, so such a record
    // has to be analysed again.
    if (audio && audio->streamCount >= 2 && !audio->tracks)
        return false;
    // A record with no signal at all can still be current; this test and the last one apply only
    // to measured files.
    if (signal && signal->leaderToneUntimed())
        return false;
    // Tracks that may carry several mixes were once laid out by their count alone, and measured so.
    return !signal || signal->trackMixes || programme().mixes.size() < 2;
}

std::string MediaInfo::formatBytes(std::int64_t bytes) {
    // Decimal multiples; whole kilobytes, one decimal for megabytes, two from gigabytes on, the way the
    // usual desktop file-size text reads ("820 KB", "45.7 MB", "1.23 GB").
    const bool negative = bytes < 0;
    // Converted to double before the sign is dropped, because the most negative 64-bit integer has
    // no positive counterpart.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const char* sign = negative ? "-" : "";
    // Below 1000 the count is exact, with the singular for 1 and -1.
    if (magnitude < 1000)
        return Text::format("%s%.0f %s", sign, magnitude, magnitude == 1 ? "byte" : "bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = magnitude / 1000;
    int unit = 0;
    for (;;) {
        // 999,950 bytes are 999.95 KB, which rounds to 1000 at no decimals, so the loop moves on
        // and prints "1 MB". The test for unit 5 keeps the index inside both arrays.
        double rounded = Text::roundHalfAway(value, decimals[unit]);
        // A value that rounds up to 1000 of one unit reads as 1 of the next.
        if (rounded < 1000 || unit == 5) {
            return std::string(sign) + trimmedNumber(rounded, decimals[unit]) + " " + units[unit];
        }
        // Divides the unrounded value, so rounding in one unit does not carry into the next.
        value /= 1000;
        ++unit;
    }
}

std::string MediaInfo::summaryLine() const {
    std::vector<std::string> parts;
    parts.push_back(formatBytes(fileSizeBytes));
    // A duration of zero, below zero or not a number leaves this part out. A full line reads like
    // "45.7 MB · 30.0s · 1920x1080 · H264".
    if (durationSeconds > 0)
        parts.push_back(Text::format("%.1fs", durationSeconds));
    if (video) {
        parts.push_back(Text::format("%lldx%lld", static_cast<long long>(video->width),
                                     static_cast<long long>(video->height)));
        parts.push_back(codecLabel(*video));
    }
    return Text::join(parts, " \u00B7 ");
}

MediaInfo::StreamGaps MediaInfo::streamGaps() const {
    StreamGaps gaps;
    if (!video || !audio)
        return gaps;
    // An unknown frame rate is taken as 25 frames per second, which also avoids dividing by zero.
    const double frame = video->nominalFrameRate > 0 ? 1 / video->nominalFrameRate : 1.0 / 25;
    // One frame, but at least 0.05 s: at 25 fps a frame is 0.04 s, so 0.05 applies, while at 10
    // fps the tolerance is 0.1 s.
    const double tolerance = std::max(frame, 0.05);
    // The later of two times by more than the tolerance, else 0; absent or non-finite times never count.
    const auto gap = [tolerance](const std::optional<double>& later, const std::optional<double>& earlier) {
        if (!later || !earlier || !std::isfinite(*later) || !std::isfinite(*earlier))
            return 0.0;
        const double difference = *later - *earlier;
        // Returns the whole difference, not just the part above the tolerance. At 25 fps a lead of
        // 0.5 s gives 0.5 and one of 0.04 s gives 0.
        return difference > tolerance ? difference : 0.0;
    };
    // Each pair of calls swaps the two times, so at most one of the two start gaps and one of the
    // two end gaps is above zero.
    gaps.soundBeforePicture = gap(video->startSeconds, audio->startSeconds);
    gaps.pictureBeforeSound = gap(audio->startSeconds, video->startSeconds);
    gaps.soundAfterPicture = gap(audio->endSeconds, video->endSeconds);
    gaps.pictureAfterSound = gap(video->endSeconds, audio->endSeconds);
    return gaps;
}

double MediaInfo::pictureStart() const {
    if (!video || !audio || !video->startSeconds || !audio->startSeconds)
        return 0;
    const double start = *video->startSeconds;
    // The negated comparisons also catch an audio start that is not a number. What passes is a
    // finite picture start above zero with sound that begins earlier.
    if (!std::isfinite(start) || !(start > 0) || !(*audio->startSeconds < start))
        return 0;
    // Covers the small offsets that streamGaps() ignores. At 25 fps, with sound from 0, a picture
    // start of 0.04 s is returned as it is; a start of 0.5 s gives 0 here, because it is already
    // reported as a gap.
    return streamGaps().soundBeforePicture > 0 ? 0 : start;
}

FrameTime::PictureStart MediaInfo::picturePlace() const {
    // A real gap takes priority and sets the flag. With sound from 0 at 25 fps, a picture at 0.5 s
    // gives {0.5, true} and one at 0.04 s gives {0.04, false}; a file without sound gives {0,
    // false}.
    const double lead = streamGaps().soundBeforePicture;
    return lead > 0 ? FrameTime::PictureStart{lead, true} : FrameTime::PictureStart{pictureStart(), false};
}

// MARK: JSON

void to_json(Json& j, const HRDInfo& v) {
    // Each writer starts from a fresh object, so nothing already in `j` survives. The keys are the
    // stored format: a renamed key must change in the matching reader too, and records already
    // stored will still carry the old one.
    j = Json::object();
    jsonPut(j, "present", v.present);
    jsonPut(j, "cbrFlag", v.cbrFlag);
    jsonPut(j, "declaredBitrateKbps", v.declaredBitrateKbps);
}

void from_json(const Json& j, HRDInfo& v) {
    v.present = jsonRequired<bool>(j, "present");
    v.cbrFlag = jsonOptional<bool>(j, "cbrFlag");
    v.declaredBitrateKbps = jsonOptional<double>(j, "declaredBitrateKbps");
}

void to_json(Json& j, const HDRMetadata& v) {
    j = Json::object();
    jsonPut(j, "maxCLL", v.maxCLL);
    jsonPut(j, "maxFALL", v.maxFALL);
    jsonPut(j, "masteringDisplay", v.masteringDisplay);
    jsonPut(j, "masteringPeakNits", v.masteringPeakNits);
}

void from_json(const Json& j, HDRMetadata& v) {
    v.maxCLL = jsonOptional<std::int64_t>(j, "maxCLL");
    v.maxFALL = jsonOptional<std::int64_t>(j, "maxFALL");
    v.masteringDisplay = jsonOptional<std::string>(j, "masteringDisplay");
    v.masteringPeakNits = jsonOptional<double>(j, "masteringPeakNits");
}

void to_json(Json& j, const CropRect& v) {
    j = Json::object();
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
    jsonPut(j, "x", v.x);
    jsonPut(j, "y", v.y);
}

void from_json(const Json& j, CropRect& v) {
    // All four numbers are required, as a rectangle lacking one could not be placed. A picture
    // with no crop is expressed by leaving out the whole activePicture record.
    v.width = jsonRequired<std::int64_t>(j, "width");
    v.height = jsonRequired<std::int64_t>(j, "height");
    v.x = jsonRequired<std::int64_t>(j, "x");
    v.y = jsonRequired<std::int64_t>(j, "y");
}

void to_json(Json& j, const TextRegion& v) {
    j = Json::object();
    jsonPut(j, "start", v.start);
    jsonPut(j, "end", v.end);
    jsonPut(j, "x", v.x);
    jsonPut(j, "y", v.y);
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
    jsonPut(j, "text", v.text);
}

void from_json(const Json& j, TextRegion& v) {
    v.start = jsonRequired<double>(j, "start");
    v.end = jsonRequired<double>(j, "end");
    v.x = jsonRequired<double>(j, "x");
    v.y = jsonRequired<double>(j, "y");
    v.width = jsonRequired<double>(j, "width");
    v.height = jsonRequired<double>(j, "height");
    v.text = jsonRequired<std::string>(j, "text");
}

void to_json(Json& j, const VideoStreamInfo& v) {
    j = Json::object();
    jsonPut(j, "codec", v.codec);
    jsonPut(j, "rawCodecName", v.rawCodecName);
    jsonPut(j, "proresProfile", v.proresProfile);
    jsonPut(j, "encoderProfile", v.encoderProfile);
    jsonPut(j, "level", v.level);
    jsonPut(j, "width", v.width);
    jsonPut(j, "height", v.height);
    jsonPut(j, "pixFmt", v.pixFmt);
    jsonPut(j, "chroma", v.chroma);
    jsonPut(j, "sampleAspect", v.sampleAspect);
    jsonPut(j, "fieldOrder", v.fieldOrder);
    jsonPut(j, "codedFieldOrder", v.codedFieldOrder);
    jsonPut(j, "nominalFrameRate", v.nominalFrameRate);
    jsonPut(j, "declaredFrameRate", v.declaredFrameRate);
    jsonPut(j, "frameCount", v.frameCount);
    jsonPut(j, "durationSeconds", v.durationSeconds);
    jsonPut(j, "bitrateKbps", v.bitrateKbps);
    jsonPut(j, "isVFR", v.isVFR);
    jsonPut(j, "vfrDetail", v.vfrDetail);
    // A nested record is stored as a whole under one key, so the optional can be absent without
    // affecting the fields around it.
    jsonPut(j, "hrd", v.hrd);
    jsonPut(j, "bitratePerSecondKbps", v.bitratePerSecondKbps);
    jsonPut(j, "colorTransfer", v.colorTransfer);
    jsonPut(j, "closedCaptions", v.closedCaptions);
    jsonPut(j, "colorRange", v.colorRange);
    jsonPut(j, "colorSpace", v.colorSpace);
    jsonPut(j, "colorPrimaries", v.colorPrimaries);
    jsonPut(j, "bitDepth", v.bitDepth);
    jsonPut(j, "hdr", v.hdr);
    jsonPut(j, "startSeconds", v.startSeconds);
    jsonPut(j, "endSeconds", v.endSeconds);
    jsonPut(j, "bitrateMeasured", v.bitrateMeasured);
}

void from_json(const Json& j, VideoStreamInfo& v) {
    v.codec = jsonRequired<std::string>(j, "codec");
    v.rawCodecName = jsonRequired<std::string>(j, "rawCodecName");
    v.proresProfile = jsonOptional<std::string>(j, "proresProfile");
    v.encoderProfile = jsonOptional<std::string>(j, "encoderProfile");
    v.level = jsonOptional<std::int64_t>(j, "level");
    v.width = jsonRequired<std::int64_t>(j, "width");
    v.height = jsonRequired<std::int64_t>(j, "height");
    v.pixFmt = jsonRequired<std::string>(j, "pixFmt");
    v.chroma = jsonOptional<std::string>(j, "chroma");
    v.sampleAspect = jsonOptional<std::string>(j, "sampleAspect");
    v.fieldOrder = jsonOptional<std::string>(j, "fieldOrder");
    v.codedFieldOrder = jsonOptional<std::string>(j, "codedFieldOrder");
    v.nominalFrameRate = jsonRequired<double>(j, "nominalFrameRate");
    v.declaredFrameRate = jsonOptional<double>(j, "declaredFrameRate");
    v.frameCount = jsonOptional<std::int64_t>(j, "frameCount");
    v.durationSeconds = jsonRequired<double>(j, "durationSeconds");
    v.bitrateKbps = jsonOptional<double>(j, "bitrateKbps");
    v.isVFR = jsonRequired<bool>(j, "isVFR");
    v.vfrDetail = jsonOptional<std::string>(j, "vfrDetail");
    v.hrd = jsonOptional<HRDInfo>(j, "hrd");
    // Read as required although it is a list, so a stream with no per-second values needs an empty
    // list here, not a missing key.
    v.bitratePerSecondKbps = jsonRequired<std::vector<double>>(j, "bitratePerSecondKbps");
    v.colorTransfer = jsonOptional<std::string>(j, "colorTransfer");
    v.closedCaptions = jsonOptional<bool>(j, "closedCaptions");
    v.colorRange = jsonOptional<std::string>(j, "colorRange");
    v.colorSpace = jsonOptional<std::string>(j, "colorSpace");
    v.colorPrimaries = jsonOptional<std::string>(j, "colorPrimaries");
    v.bitDepth = jsonOptional<std::int64_t>(j, "bitDepth");
    v.hdr = jsonOptional<HDRMetadata>(j, "hdr");
    v.startSeconds = jsonOptional<double>(j, "startSeconds");
    v.endSeconds = jsonOptional<double>(j, "endSeconds");
    v.bitrateMeasured = jsonOptional<bool>(j, "bitrateMeasured");
}

void to_json(Json& j, const AudioStreamInfo& v) {
    j = Json::object();
    jsonPut(j, "codec", v.codec);
    jsonPut(j, "rawCodecName", v.rawCodecName);
    jsonPut(j, "sampleRate", v.sampleRate);
    jsonPut(j, "channels", v.channels);
    jsonPut(j, "bitDepth", v.bitDepth);
    jsonPut(j, "bitrateKbps", v.bitrateKbps);
    jsonPut(j, "streamCount", v.streamCount);
    jsonPut(j, "durationSeconds", v.durationSeconds);
    jsonPut(j, "channelLayout", v.channelLayout);
    jsonPut(j, "tracks", v.tracks);
    jsonPut(j, "startSeconds", v.startSeconds);
    jsonPut(j, "endSeconds", v.endSeconds);
    jsonPut(j, "bitrateMeasured", v.bitrateMeasured);
}

void from_json(const Json& j, AudioStreamInfo& v) {
    v.codec = jsonRequired<std::string>(j, "codec");
    v.rawCodecName = jsonRequired<std::string>(j, "rawCodecName");
    v.sampleRate = jsonRequired<std::int64_t>(j, "sampleRate");
    v.channels = jsonRequired<std::int64_t>(j, "channels");
    v.bitDepth = jsonOptional<std::int64_t>(j, "bitDepth");
    v.bitrateKbps = jsonOptional<double>(j, "bitrateKbps");
    v.streamCount = jsonRequired<std::int64_t>(j, "streamCount");
    v.durationSeconds = jsonOptional<double>(j, "durationSeconds");
    v.channelLayout = jsonOptional<std::string>(j, "channelLayout");
    // Absent and empty mean different things: isCurrentAnalysis rejects a record with two or more
    // streams whose track list is absent.
    v.tracks = jsonOptional<std::vector<AudioTrack>>(j, "tracks");
    v.startSeconds = jsonOptional<double>(j, "startSeconds");
    v.endSeconds = jsonOptional<double>(j, "endSeconds");
    v.bitrateMeasured = jsonOptional<bool>(j, "bitrateMeasured");
}

void to_json(Json& j, const AudioTrack& v) {
    j = Json::object();
    jsonPut(j, "channels", v.channels);
    jsonPut(j, "channelLayout", v.channelLayout);
    jsonPut(j, "durationSeconds", v.durationSeconds);
}

void from_json(const Json& j, AudioTrack& v) {
    v.channels = jsonRequired<std::int64_t>(j, "channels");
    v.channelLayout = jsonOptional<std::string>(j, "channelLayout");
    v.durationSeconds = jsonOptional<double>(j, "durationSeconds");
}

void to_json(Json& j, const SubtitleStreamInfo& v) {
    j = Json::object();
    jsonPut(j, "index", v.index);
    jsonPut(j, "codec", v.codec);
    jsonPut(j, "language", v.language);
}

void from_json(const Json& j, SubtitleStreamInfo& v) {
    v.index = jsonRequired<std::int64_t>(j, "index");
    v.codec = jsonRequired<std::string>(j, "codec");
    v.language = jsonOptional<std::string>(j, "language");
}

void to_json(Json& j, const TrackMix& v) {
    j = Json::object();
    jsonPut(j, "firstTrack", v.firstTrack);
    jsonPut(j, "channels", v.channels);
    jsonPut(j, "integratedLKFS", v.integratedLKFS);
    jsonPut(j, "truePeakDb", v.truePeakDb);
    jsonPut(j, "loudnessRangeLU", v.loudnessRangeLU);
}

void from_json(const Json& j, TrackMix& v) {
    // The first track and channel count are required because trackMix() finds a mix by these two;
    // the measured values may be missing.
    v.firstTrack = jsonRequired<std::int64_t>(j, "firstTrack");
    v.channels = jsonRequired<std::int64_t>(j, "channels");
    v.integratedLKFS = jsonOptional<double>(j, "integratedLKFS");
    v.truePeakDb = jsonOptional<double>(j, "truePeakDb");
    v.loudnessRangeLU = jsonOptional<double>(j, "loudnessRangeLU");
}

void to_json(Json& j, const SignalInfo& v) {
    j = Json::object();
    jsonPut(j, "integratedLKFS", v.integratedLKFS);
    jsonPut(j, "truePeakDb", v.truePeakDb);
    jsonPut(j, "loudnessRangeLU", v.loudnessRangeLU);
    jsonPut(j, "longestSilenceSeconds", v.longestSilenceSeconds);
    jsonPut(j, "headBlackSeconds", v.headBlackSeconds);
    jsonPut(j, "tailBlackSeconds", v.tailBlackSeconds);
    jsonPut(j, "headFreezeSeconds", v.headFreezeSeconds);
    jsonPut(j, "activePicture", v.activePicture);
    jsonPut(j, "interlacedRatio", v.interlacedRatio);
    jsonPut(j, "blackRuns", v.blackRuns);
    jsonPut(j, "audioIslands", v.audioIslands);
    jsonPut(j, "leaderToneHz", v.leaderToneHz);
    jsonPut(j, "leaderPopPeakDb", v.leaderPopPeakDb);
    jsonPut(j, "leaderToneChecked", v.leaderToneChecked);
    jsonPut(j, "leaderToneTimed", v.leaderToneTimed);
    jsonPut(j, "headSilenceSeconds", v.headSilenceSeconds);
    jsonPut(j, "slateTextLines", v.slateTextLines);
    jsonPut(j, "textRegions", v.textRegions);
    jsonPut(j, "textScanAttempted", v.textScanAttempted);
    jsonPut(j, "levels", v.levels);
    jsonPut(j, "cadence", v.cadence);
    jsonPut(j, "phase", v.phase);
    jsonPut(j, "channelLevels", v.channelLevels);
    jsonPut(j, "channelSeries", v.channelSeries);
    jsonPut(j, "detail", v.detail);
    jsonPut(j, "loudnessFromSeconds", v.loudnessFromSeconds);
    jsonPut(j, "trackMixes", v.trackMixes);
}

void from_json(const Json& j, SignalInfo& v) {
    v.integratedLKFS = jsonOptional<double>(j, "integratedLKFS");
    v.truePeakDb = jsonOptional<double>(j, "truePeakDb");
    v.loudnessRangeLU = jsonOptional<double>(j, "loudnessRangeLU");
    v.longestSilenceSeconds = jsonOptional<double>(j, "longestSilenceSeconds");
    // The three head and tail durations are required, while the other measurements may be absent.
    v.headBlackSeconds = jsonRequired<double>(j, "headBlackSeconds");
    v.tailBlackSeconds = jsonRequired<double>(j, "tailBlackSeconds");
    v.headFreezeSeconds = jsonRequired<double>(j, "headFreezeSeconds");
    v.activePicture = jsonOptional<CropRect>(j, "activePicture");
    v.interlacedRatio = jsonOptional<double>(j, "interlacedRatio");
    v.blackRuns = jsonOptional<std::vector<TimeSpan>>(j, "blackRuns");
    v.audioIslands = jsonOptional<std::vector<TimeSpan>>(j, "audioIslands");
    v.leaderToneHz = jsonOptional<double>(j, "leaderToneHz");
    v.leaderPopPeakDb = jsonOptional<double>(j, "leaderPopPeakDb");
    v.leaderToneChecked = jsonOptional<bool>(j, "leaderToneChecked");
    // Must stay optional: a record with a leader tone but without this flag is how
    // isCurrentAnalysis recognises one to analyse again.
    v.leaderToneTimed = jsonOptional<bool>(j, "leaderToneTimed");
    v.headSilenceSeconds = jsonOptional<double>(j, "headSilenceSeconds");
    v.slateTextLines = jsonOptional<std::vector<std::string>>(j, "slateTextLines");
    v.textRegions = jsonOptional<std::vector<TextRegion>>(j, "textRegions");
    v.textScanAttempted = jsonOptional<bool>(j, "textScanAttempted");
    v.levels = jsonOptional<PictureLevels>(j, "levels");
    v.cadence = jsonOptional<FrameCadence>(j, "cadence");
    v.phase = jsonOptional<StereoPhase>(j, "phase");
    // The order of the list carries meaning: audioProgramme looks up each entry by its channel
    // number across the merged tracks.
    v.channelLevels = jsonOptional<std::vector<ChannelLevel>>(j, "channelLevels");
    v.channelSeries = jsonOptional<ChannelLevelSeries>(j, "channelSeries");
    v.detail = jsonOptional<DetailEstimate>(j, "detail");
    v.loudnessFromSeconds = jsonOptional<double>(j, "loudnessFromSeconds");
    // Absence matters here too: a measured file with two or more possible mixes and no trackMixes
    // is not current.
    v.trackMixes = jsonOptional<std::vector<TrackMix>>(j, "trackMixes");
}

void to_json(Json& j, const MediaInfo& v) {
    j = Json::object();
    jsonPut(j, "url", v.url);
    jsonPut(j, "fileSizeBytes", v.fileSizeBytes);
    jsonPut(j, "formatName", v.formatName);
    jsonPut(j, "containerKind", v.containerKind);
    jsonPut(j, "durationSeconds", v.durationSeconds);
    jsonPut(j, "video", v.video);
    jsonPut(j, "audio", v.audio);
    jsonPut(j, "signal", v.signal);
    jsonPut(j, "moovBeforeMdat", v.moovBeforeMdat);
    jsonPut(j, "subtitleStreams", v.subtitleStreams);
    jsonPut(j, "analysisVersion", v.analysisVersion);
    jsonPut(j, "startTimecode", v.startTimecode);
}

void from_json(const Json& j, MediaInfo& v) {
    v.url = jsonRequired<std::filesystem::path>(j, "url");
    v.fileSizeBytes = jsonRequired<std::int64_t>(j, "fileSizeBytes");
    v.formatName = jsonRequired<std::string>(j, "formatName");
    v.containerKind = jsonRequired<std::string>(j, "containerKind");
    v.durationSeconds = jsonRequired<double>(j, "durationSeconds");
    v.video = jsonOptional<VideoStreamInfo>(j, "video");
    v.audio = jsonOptional<AudioStreamInfo>(j, "audio");
    v.signal = jsonOptional<SignalInfo>(j, "signal");
    v.moovBeforeMdat = jsonOptional<bool>(j, "moovBeforeMdat");
    v.subtitleStreams = jsonOptional<std::vector<SubtitleStreamInfo>>(j, "subtitleStreams");
    // Optional so that a record without a version can still be read; isCurrentAnalysis then turns
    // it down.
    v.analysisVersion = jsonOptional<std::int64_t>(j, "analysisVersion");
    v.startTimecode = jsonOptional<std::string>(j, "startTimecode");
}

} // namespace trellmoor
