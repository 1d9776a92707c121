/*
 * Checks how a media description travels between stored JSON and MediaInfo, and what the records
 * derive from their fields. The JSON tests parse fullDescription, read it through readMedia, then
 * compare what JsonIO writes with the source, or break one value and expect a refusal. The other
 * tests mostly build records in memory and ask whether an analysis is current, which audio tracks
 * form the programme, how far picture and sound part, and what text and flags result.
 * fullDescription is the one shared input and is constant, so tests may alter their parsed copies
 * and run in any order.
 */
#include "kit/media/MediaInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trellmoor;

namespace {

// A description with every field of every record set, as a stored workspace would hold it.
const char* const fullDescription = R"({
  "url": "file:///tmp/spots/Spot%20A%20%5Bfinal%5D.mov",
  "fileSizeBytes": 45700000, "formatName": "mov,mp4,m4a,3gp,3g2,mj2", "containerKind": "mov",
  "durationSeconds": 30.03, "moovBeforeMdat": true, "analysisVersion": 5, "startTimecode": "00:59:50:00",
  "subtitleStreams": [{"index": 2, "codec": "mov_text", "language": "eng"}, {"index": 3, "codec": "dvd_subtitle"}],
  "video": {
    "codec": "prores", "rawCodecName": "prores", "proresProfile": "HQ", "encoderProfile": "HQ", "level": 4,
    "width": 1920, "height": 1080, "pixFmt": "yuv422p10le", "chroma": "422", "sampleAspect": "1:1",
    "fieldOrder": "progressive", "nominalFrameRate": 29.97, "frameCount": 900, "durationSeconds": 30.03,
    "bitrateKbps": 176000.5, "isVFR": false, "vfrDetail": "0% of frame intervals deviate from the 29.970 fps cadence",
    "hrd": {"present": true, "cbrFlag": false, "declaredBitrateKbps": 20000},
    "bitratePerSecondKbps": [175000.25, 177000], "colorTransfer": "smpte2084", "closedCaptions": true,
    "colorRange": "tv", "colorSpace": "bt2020nc", "colorPrimaries": "bt2020", "bitDepth": 10,
    "hdr": {"maxCLL": 1000, "maxFALL": 400, "masteringDisplay": "P3-D65", "masteringPeakNits": 1000.0},
    "startSeconds": 0, "endSeconds": 30.03, "bitrateMeasured": false
  },
  "audio": {"codec": "pcm", "rawCodecName": "pcm_s24le", "sampleRate": 48000, "channels": 2, "bitDepth": 24,
            "bitrateKbps": 2304, "streamCount": 1, "durationSeconds": 30.03, "channelLayout": "stereo",
            "startSeconds": 0.5, "endSeconds": 30.03, "bitrateMeasured": true},
  "signal": {
    "integratedLKFS": -23.1, "truePeakDb": -2.5, "loudnessRangeLU": 4.2, "longestSilenceSeconds": 1.5,
    "headBlackSeconds": 2.0, "tailBlackSeconds": 1.0, "headFreezeSeconds": 0,
    "activePicture": {"width": 1920, "height": 800, "x": 0, "y": 140}, "interlacedRatio": 0.01,
    "blackRuns": [{"start": 0, "end": 2}], "audioIslands": [{"start": 2.5, "end": 29}],
    "leaderToneHz": 1000.5, "leaderPopPeakDb": -20, "leaderToneChecked": true, "leaderToneTimed": true,
    "headSilenceSeconds": 2.5,
    "slateTextLines": ["CLIENT", "Spot A"], "textScanAttempted": true,
    "textRegions": [{"start": 3, "end": 5.5, "x": 0.1, "y": 0.8, "width": 0.5, "height": 0.1, "text": "Buy now"}],
    "levels": {"yMinPercent": -2.5, "yMaxPercent": 101.25, "sampleRate": 5, "sampleWidth": 192, "sampleHeight": 108,
               "matrix": "bt709", "matrixAssumed": false, "fullRange": false,
               "yRejectRuns": [{"start": 1, "end": 2, "worstFraction": 0.2}], "rgbRejectRuns": [],
               "strictRuns": [{"start": 1, "end": 3, "worstFraction": 0.3}], "areaFraction": 0.01},
    "cadence": {"duplicateFrames": [4, 9], "duplicateCount": 2, "duplicatePeriod": 5, "duplicateCause": "conversion",
                "duplicateSpan": [4, 9], "repeatedFieldsTop": 1, "repeatedFieldsBottom": 2,
                "repeatedFieldsNeither": 7, "flashFrames": [{"frame": 12, "ratio": 6.5}],
                "interiorBlackRuns": [{"start": 10, "end": 10.5}], "frameCountSeen": 900},
    "phase": {"series": [0.5, -0.25], "sampleHz": 2, "meanCorrelation": 0.125, "minWindowCorrelation": -0.25,
              "outOfPhaseRuns": [{"start": 0.5, "end": 1}], "dualMono": false, "audibleSeconds": 1},
    "channelLevels": [{"rmsDb": -20.5, "peakDb": -3, "bitsInUse": 24}, {}],
    "channelSeries": {"sampleHz": 10, "rms": [[-20, -21], [-99, -99]], "peak": [[-3, -4], [-99, -99]]},
    "detail": {"halfResPsnrDb": 45.25, "quarterResPsnrDb": 38.5, "samplesMeasured": 12, "lumaBitsInUse": 9,
               "segments": [{"start": 0, "end": 10, "halfResPsnrDb": 48, "quarterResPsnrDb": 46.9}]}
  }
})";

// Reading is all or nothing: a value that breaks a rule comes out as a JsonError instead of a
// partly filled record, and the rejection table further down depends on that exception type.
MediaInfo readMedia(const Json& json) {
    return JsonIO::read<MediaInfo>(json);
}

} // namespace

// The parsed tree stays as the yardstick, so a field forgotten by reading or writing shows up in
// the last comparison. The checks before it catch mistakes that would cancel out, such as two
// fields swapped in both directions. A new optional field has to be set in fullDescription or in a
// test of its own, as the audio tracks are, because the comparison says nothing about keys the
// text lacks.
TEST(MediaInfoJson, EveryFieldSurvivesARoundTrip) {
    Json stored = parseJson(fullDescription);
    MediaInfo media = readMedia(stored);

    // The stored URL becomes a plain path: the file scheme goes and percent escapes are decoded,
    // so %20 turns into a space and %5B and %5D into square brackets.
    EXPECT_EQ(media.url, std::filesystem::path("/tmp/spots/Spot A [final].mov"));
    // The lines below dereference these optionals, so a missing record must end the test here and
    // not merely be noted.
    ASSERT_TRUE(media.video && media.audio && media.signal && media.subtitleStreams);
    // The extra parentheses around the braced value are needed: the preprocessor does not treat
    // braces as grouping and would split the macro argument at each comma inside them.
    EXPECT_EQ(media.video->hdr, (HDRMetadata{1000, 400, "P3-D65", 1000.0}));
    // The second subtitle stream has no language key, which must read as an absent value and not
    // as an empty string.
    EXPECT_EQ(media.subtitleStreams->at(1), (SubtitleStreamInfo{3, "dvd_subtitle", std::nullopt}));
    // The braces follow the order width, height, x, y, so the picture is 800 lines high and begins
    // 140 lines down.
    EXPECT_EQ(media.signal->activePicture, (CropRect{1920, 800, 0, 140}));
    // A frame span is stored as a two-number array, here [4, 9], unlike the runs in seconds, which
    // are objects with start and end keys.
    EXPECT_EQ(media.signal->cadence->duplicateSpan, (FrameSpan{4, 9}));
    // The empty object in channelLevels keeps its place as a record without readings. Dropping it
    // would change which channel the later entries belong to.
    EXPECT_EQ(media.signal->channelLevels->at(1), ChannelLevel{});
    EXPECT_EQ(media.signal->textRegions->at(0).text, "Buy now");

    // Writing gives back exactly what was read: same keys, same values, nothing added.
    EXPECT_EQ(JsonIO::write(media), stored);
}

TEST(MediaInfoJson, AbsentAndEmptyStayDistinct) {
    // A null under an optional key reads the same as a missing key, and an unknown key such as
    // extra is skipped without an error. The five known keys with values are enough for a
    // successful read, so the other top-level fields are optional.
    Json bare = parseJson(R"({"url":"file:///a.mp4","fileSizeBytes":0,"formatName":"unknown",
                              "containerKind":"unknown","durationSeconds":0,"startTimecode":null,"extra":[1]})");
    MediaInfo media = readMedia(bare);
    EXPECT_FALSE(media.subtitleStreams);
    EXPECT_FALSE(media.startTimecode);
    EXPECT_FALSE(media.analysisVersion);
    Json written = JsonIO::write(media);
    EXPECT_FALSE(written.contains("subtitleStreams"));
    EXPECT_FALSE(written.contains("startTimecode")); // absent optionals are never written as null
    EXPECT_FALSE(written.contains("extra"));

    // An empty list is a different answer from no list, so it has to survive both directions as []
    // and must not collapse into an absent key.
    bare["subtitleStreams"] = Json::array();
    media = readMedia(bare);
    ASSERT_TRUE(media.subtitleStreams);
    EXPECT_TRUE(media.subtitleStreams->empty());
    EXPECT_EQ(JsonIO::write(media)["subtitleStreams"], Json::array());

    // An hdr object with no keys is a present record with nothing in it.
    Json video = parseJson(fullDescription)["video"];
    // Replacing the filled hdr object with an empty one leaves the optional engaged while its own
    // fields are absent, the nested counterpart of the empty list above.
    video["hdr"] = Json::object();
    // JsonIO reads a nested record type directly, so the video part can be tested without a whole
    // description around it.
    auto read = JsonIO::read<VideoStreamInfo>(video);
    ASSERT_TRUE(read.hdr);
    EXPECT_EQ(*read.hdr, HDRMetadata{});
    EXPECT_EQ(JsonIO::write(read)["hdr"], Json::object());
}

// Optional keys are covered as well as required ones: leaving an optional key out is fine, but
// giving it a value of the wrong kind rejects the whole description, however deep the key sits.
TEST(MediaInfoJson, ABadFieldFailsTheWholeDescription) {
    struct Case {
        const char* pointer; // where to change the full description
        Json value;          // null here means: remove the key
        // This flag alone chooses the action. With false, a null value is stored as a JSON null,
        // which is how the containerKind row tests a required key holding null; with true, value
        // is not used.
        bool remove;
    };
    // Besides wrong kinds and missing keys, the rows cover rules between values. The span [40, 12]
    // runs backwards and [4] has one end only. The rms and peak lists must agree in channel count
    // and in samples per channel, so removing one of two peak channels, or giving one channel
    // three samples against two, fails. Names are matched by exact spelling, so BT709 is refused
    // where bt709 is accepted.
    const Case cases[] = {
        {"/url", nullptr, true},
        {"/url", "/tmp/not-a-url.mov", false},
        {"/url", "http://example.com/a.mov", false},
        {"/fileSizeBytes", 1.5, false}, // a float where an integer is required
        {"/durationSeconds", "30", false},
        {"/containerKind", nullptr, false}, // null for a required key
        {"/analysisVersion", "5", false},   // wrong kind for an optional key still fails
        {"/video/bitratePerSecondKbps", nullptr, true},
        {"/video/isVFR", 0, false},
        {"/video/hrd/present", nullptr, true},
        {"/video/hdr/maxCLL", 1000.5, false},
        {"/audio/streamCount", nullptr, true},
        {"/subtitleStreams/0/index", nullptr, true},
        {"/signal/headFreezeSeconds", nullptr, true},
        {"/signal/activePicture/y", nullptr, true},
        {"/signal/blackRuns/0/end", nullptr, true},
        {"/signal/textRegions/0/text", nullptr, true},
        {"/signal/textRegions/0/height", nullptr, true},
        {"/signal/slateTextLines/1", 7, false},
        {"/signal/levels/matrix", "BT709", false},
        {"/signal/cadence/duplicateCause", "slowMotion", false},
        {"/signal/cadence/duplicateSpan", Json::array({40, 12}), false},
        {"/signal/cadence/duplicateSpan", Json::array({4}), false},
        {"/signal/phase/series/0", "0.5", false},
        {"/signal/channelSeries/peak/1", nullptr, true},                    // fewer peak channels than rms
        {"/signal/channelSeries/rms/1", Json::array({-99}), false},         // a shorter channel
        {"/signal/channelSeries/peak/0", Json::array({-3, -4, -5}), false}, // peak longer than rms
        {"/signal/detail/segments", nullptr, true},
    };
    for (const auto& c : cases) {
        // Parsing again for each row keeps one change from leaking into the next. Otherwise a
        // later row could throw because of an earlier row's damage and prove nothing.
        Json json = parseJson(fullDescription);
        Json::json_pointer pointer(c.pointer);
        // For a top-level pointer such as /url the parent is the root itself. It is held by
        // reference so that the erase below changes json and not a copy.
        Json& parent = json[pointer.parent_pointer()];
        // Array elements are erased by position and object members by name, so the last part of
        // the pointer needs converting first: /signal/channelSeries/peak/1 erases index 1 of peak.
        if (c.remove && parent.is_array())
            parent.erase(std::stoul(pointer.back()));
        else if (c.remove)
            parent.erase(pointer.back());
        else
            json[pointer] = c.value;
        // The exact type matters: an exception leaking from elsewhere, such as a failed number
        // conversion, does not satisfy this check. The message names the pointer and value, since
        // the rows share this line.
        EXPECT_THROW(readMedia(json), JsonError) << c.pointer << " = " << c.value.dump();
    }
}

// JSON has no spelling for NaN or infinity, so the test places them in plain fields, in an
// optional field and in lists, then checks both the text and whether it can be read again.
TEST(MediaInfoJson, NonFiniteFloatsAreNeverWritten) {
    MediaInfo media = readMedia(parseJson(fullDescription));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    media.durationSeconds = inf;
    media.video->bitrateKbps = nan;
    // One good value beside the NaN tests the list element by element. The list itself is required
    // on reading, so leaving out the whole key would make the read at the end fail.
    media.video->bitratePerSecondKbps = {nan, 1.0};
    media.signal->integratedLKFS = -inf;
    media.signal->phase->series = {std::numeric_limits<float>::quiet_NaN()};
    // Both lists keep two channels of one sample each, so the shape rule for rms and peak stays
    // satisfied and the infinity is the one odd thing about them.
    media.signal->channelSeries->rms = {{-std::numeric_limits<float>::infinity()}, {-99}};
    media.signal->channelSeries->peak = {{0}, {-99}};

    // A JSON dump turns a non-finite number into null, so searching the text finds one at any
    // depth. The search is reliable because fullDescription holds neither a null nor a string
    // containing that word.
    std::string text = JsonIO::write(media).dump();
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    Json back = parseJson(text);
    // An optional reading that is not finite loses its key, which makes it read back as not
    // measured.
    EXPECT_FALSE(back["video"].contains("bitrateKbps"));
    EXPECT_FALSE(back["signal"].contains("integratedLKFS"));
    // What is written reads back as a description again.
    EXPECT_NO_THROW(readMedia(back));
}

// The steps build on one object, adding or resetting a single field between checks, so their order
// matters: a later expectation holds only with the state left by the earlier ones.
TEST(MediaInfo, OnlyTheCurrentAnalysisVersionIsCurrent) {
    MediaInfo media;
    // A fresh MediaInfo has no analysis version, and an absent version counts as out of date just
    // like the older version 4 below.
    EXPECT_FALSE(media.isCurrentAnalysis());
    media.analysisVersion = 4;
    EXPECT_FALSE(media.isCurrentAnalysis());
    media.analysisVersion = 5;
    EXPECT_TRUE(media.isCurrentAnalysis());
    // Pins the constant. Raising it means changing this test and the analysisVersion in
    // fullDescription, because the stored-pop test expects that text to be current once its tone
    // is marked as timed.
    EXPECT_EQ(MediaInfo::currentAnalysisVersion, 5);

    // Several audio streams without their list were measured on the first stream alone.
    media.audio = AudioStreamInfo{};
    media.audio->streamCount = 4;
    EXPECT_FALSE(media.isCurrentAnalysis());
    // The list alone settles the matter: the version stays 5 and no measurements are added, yet
    // the description becomes current again.
    media.audio->tracks = std::vector<AudioTrack>(4, AudioTrack{1, std::nullopt, 10.0});
    EXPECT_TRUE(media.isCurrentAnalysis());
    // With a single stream the absent list is normal, so resetting it here must not make the
    // description out of date.
    media.audio->streamCount = 1;
    media.audio->tracks.reset();
    EXPECT_TRUE(media.isCurrentAnalysis());

    // Eight untagged mono tracks measured without their mixes were laid out by their count alone;
    // probed only, or measured with the mixes, they are current. Four tracks carry one mix at most.
    media.audio->streamCount = 8;
    media.audio->tracks = std::vector<AudioTrack>(8, AudioTrack{1, std::nullopt, 10.0});
    EXPECT_TRUE(media.isCurrentAnalysis());
    // An engaged signal record is what marks the file as measured. Before this line the same eight
    // tracks were only probed and passed.
    media.signal = SignalInfo{};
    EXPECT_FALSE(media.isCurrentAnalysis());
    // Presence is what counts, not content: an empty list says that the measuring pass dealt with
    // mixes, while an absent one says it did not.
    media.signal->trackMixes = std::vector<TrackMix>{};
    EXPECT_TRUE(media.isCurrentAnalysis());
    media.signal->trackMixes.reset();
    // The count and the list shrink together so they stay in agreement. The signal record is still
    // there without mixes, which shows that the rule for eight tracks does not reach four.
    media.audio->streamCount = 4;
    media.audio->tracks->resize(4);
    EXPECT_TRUE(media.isCurrentAnalysis());
}

// A workspace saved before the 2-pop's tone was timed by its zero crossings holds the tone as the
// window's spectral centroid (a 1 kHz pop read 1127 Hz): such a description is analysed again. One
// whose leader had no pop to measure stays current.
TEST(MediaInfo, AStoredPopWhoseToneWasNotTimedIsOutOfDate) {
    Json stored = parseJson(fullDescription);
    // Removing only the timed flag isolates this rule, since the text has the current analysis
    // version and a single audio stream and so passes the other conditions tested above.
    stored["signal"].erase("leaderToneTimed");
    stored["signal"]["leaderToneHz"] = 1127.4;
    MediaInfo media = readMedia(stored);
    EXPECT_FALSE(media.isCurrentAnalysis());
    // Being out of date is an answer computed on request. Reading neither repairs nor drops the
    // old figures, so saving such a description again leaves it unchanged.
    EXPECT_EQ(JsonIO::write(media), stored); // read and written as it was

    media.signal->leaderToneHz.reset(); // the peak alone came from the same run
    EXPECT_FALSE(media.isCurrentAnalysis());
    media.signal->leaderPopPeakDb.reset(); // no pop was found: nothing was read
    EXPECT_TRUE(media.isCurrentAnalysis());

    // The stored tone is still 1127.4 Hz here, so the flag decides and not how close the frequency
    // is to 1 kHz.
    stored["signal"]["leaderToneTimed"] = true;
    EXPECT_TRUE(readMedia(stored).isCurrentAnalysis());
}

// Uses one tree that grows and then loses keys, comparing the written result after each successful
// read. The two failure checks come last because they leave the tree unreadable.
TEST(MediaInfoJson, AudioTracksRoundTripAndStayAbsentForOneStream) {
    Json stored = parseJson(fullDescription);
    EXPECT_FALSE(JsonIO::write(readMedia(stored))["audio"].contains("tracks"));

    // The count and the channels of the audio record are brought in line with the new list: three
    // streams, the first of them mono.
    stored["audio"]["streamCount"] = 3;
    stored["audio"]["channels"] = 1;
    // The raw string needs its own delimiter because the layout text ends in a parenthesis
    // followed by a quote, which would close a plain raw string early. The entries carry three,
    // one and two keys, so both optional fields are seen present and absent.
    stored["audio"]["tracks"] = parseJson(R"json([{"channels": 1, "channelLayout": "1 channels (FL)",
        "durationSeconds": 30.03}, {"channels": 1}, {"channels": 2, "channelLayout": "stereo"}])json");
    const MediaInfo media = readMedia(stored);
    ASSERT_TRUE(media.audio && media.audio->tracks);
    EXPECT_EQ(*media.audio->tracks, (std::vector<AudioTrack>{{1, "1 channels (FL)", 30.03},
                                                             {1, std::nullopt, std::nullopt},
                                                             {2, "stereo", std::nullopt}}));
    EXPECT_EQ(JsonIO::write(media), stored);

    // Only the first channel gets this reading. The second stays an empty object, so the
    // comparison below also shows that the field is not written where it is absent.
    stored["signal"]["channelLevels"][0]["highBandRmsDb"] = -48.5;
    // The second mix has no readings and starts at track 7 although the description lists three
    // tracks: reading does not hold mixes against the track count.
    stored["signal"]["trackMixes"] = parseJson(R"json([{"firstTrack": 1, "channels": 2, "integratedLKFS": -23,
        "truePeakDb": -3.5, "loudnessRangeLU": 4}, {"firstTrack": 7, "channels": 2}])json");
    const MediaInfo mixes = readMedia(stored);
    EXPECT_EQ(mixes.signal->channelLevels->at(0).highBandRmsDb, -48.5);
    EXPECT_EQ(
        *mixes.signal->trackMixes,
        (std::vector<TrackMix>{{1, 2, -23.0, -3.5, 4.0}, {7, 2, std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(JsonIO::write(mixes), stored);

    // The first track and, as the last check shows for a track, the channel count are facts a
    // record cannot do without, whereas the readings of a mix may be missing.
    stored["signal"]["trackMixes"][1].erase("firstTrack");
    EXPECT_ANY_THROW(readMedia(stored));
    // The broken mix has to go before the next check, or the read would throw because of it and
    // the missing track channels would go untested.
    stored["signal"].erase("trackMixes");
    stored["audio"]["tracks"][1].erase("channels");
    EXPECT_ANY_THROW(readMedia(stored));
}

// Where the programme sits among the audio streams: leading mono tracks carry it as a broadcast master
// lays it out, read by their tags, or untagged by what the pass found on them (a 5.1 needs its centre
// and surround tracks playing and an LFE, or a silent track, where the LFE belongs); anything else is
// measured on its first stream as it is.
TEST(AudioProgramme, FoundFromTheTracksAndWhatTheyCarry) {
    const std::optional<std::string> none;
    // Called without an argument it gives an untagged track, whose role can then be told only from
    // its position and from what was measured on it.
    auto mono = [](std::optional<std::string> layout = std::nullopt) { return AudioTrack{1, layout, 10.0}; };
    // Builds the layout text of a single tagged channel, so tagged("LFE") gives "1 channels
    // (LFE)".
    auto tagged = [&](const char* name) { return mono(std::string("1 channels (") + name + ")"); };
    const AudioTrack stereo{2, "stereo", 10.0};
    const AudioTrack surround{6, "5.1", 10.0};
    // What the pass found on a track: its RMS and its RMS above 200 Hz.
    auto full = [](double rms) { return ChannelLevel{rms, rms + 3, std::nullopt, rms - 2}; };
    // The last value is the level above 200 Hz. Here it lies 30 dB under the overall RMS of -30,
    // while full(-20) gives -22 and so loses only 2 dB. That contrast is what sets a bass-only
    // track apart from a full-range one in these cases.
    const ChannelLevel lfe{-30.0, -20.0, std::nullopt, -60.0};
    const ChannelLevel silent{-99.0, -99.0, std::nullopt, -99.0};
    // Pads the list with silent tracks up to count, so a row spells out only the tracks that play:
    // three entries with a count of 6 leave tracks 4 to 6 silent. The count must not be below the
    // list's length, since resize would cut entries off.
    auto levels = [&](std::vector<ChannelLevel> list, std::size_t count) {
        list.resize(count, silent);
        return list;
    };
    // The order is the one a 5.1 is expected in: left, right, centre, LFE, then the two surrounds.
    // The position of lfe as the fourth entry is what the rows rely on.
    const std::vector<ChannelLevel> surroundPlaying = {full(-20), full(-20), full(-22),
                                                       lfe,       full(-25), full(-25)};
    struct Case {
        const char* name;
        std::vector<AudioTrack> tracks;
        // Left empty, the programme is asked for without any SignalInfo, as for a file that was
        // only probed.
        std::optional<std::vector<ChannelLevel>> measured;
        // The channel count a profile asks for, 2 or 6 in the rows, or nothing when there is no
        // preference.
        std::optional<std::int64_t> wanted;
        // A joined count of 0 means that the first stream is used as it is. Track numbers count
        // from 1, matching the wording of the expected texts.
        std::int64_t joined, firstTrack, channels;
        std::optional<std::string> layout;
        // Both texts are empty when no tracks are joined.
        std::string description, layoutText;
        // With joined tracks this adds up the channels of the streams, so two mono and a stereo
        // give 1 + 1 + 2 = 4, and seventy mono tracks stop at 64. With nothing joined it is the
        // first stream's own count: two stereo streams give 2.
        std::int64_t levelChannels;
        // The number follows from the tracks and their tags, not from the levels: six untagged
        // mono tracks expect 2 whether or not they were measured, while tags naming three pairs
        // bring it down to 1.
        std::size_t mixes; // that the pass measures
    };
    // A preference chooses among layouts that were found and does not create one. Asked for 2
    // channels, the eight tracks with a fold-down give tracks 7–8 and score the 5.1 on its own;
    // with tracks 7–8 silent the same request still gives the 5.1 on tracks 1–6. Unmeasured tracks
    // are reported as left out, and only measured ones can be called silent.
    const std::vector<Case> cases = {
        {"one stereo stream", {stereo}, {}, {}, 0, 1, 2, "stereo", "", "", 2, 0},
        {"one 5.1 stream", {surround}, {}, {}, 0, 1, 6, "5.1", "", "", 6, 0},
        {"one mono stream", {mono()}, {}, {}, 0, 1, 1, none, "", "", 1, 0},
        {"stereo and a stereo M&E", {stereo, stereo}, {}, {}, 0, 1, 2, "stereo", "", "", 2, 0},
        {"mono then stereo", {mono(), stereo}, {}, {}, 0, 1, 1, none, "", "", 1, 0},
        {"two mono tracks",
         {mono(), mono()},
         {},
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2",
         "stereo on tracks 1–2 of 2 mono tracks",
         2,
         1},
        {"UK: four mono tracks",
         std::vector<AudioTrack>(4, mono()),
         {},
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; tracks 3–4 left out (M&E or description)",
         "stereo on tracks 1–2 of 4 mono tracks; tracks 3–4 left out (M&E or description)",
         4,
         1},
        {"two mono and a stereo",
         {mono(), mono(), stereo},
         {},
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; track 3 left out (M&E or description)",
         "stereo on tracks 1–2 of 3 tracks; track 3 left out (M&E or description)",
         4,
         1},
        {"six untagged mono, not measured yet",
         std::vector<AudioTrack>(6, mono()),
         {},
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; tracks 3–4 left out (M&E or description); tracks 5–6 left out",
         "stereo on tracks 1–2 of 6 mono tracks; tracks 3–4 left out (M&E or description); tracks 5–6 left "
         "out",
         6,
         2},
        {"six untagged mono carrying 5.1",
         std::vector<AudioTrack>(6, mono()),
         surroundPlaying,
         {},
         6,
         1,
         6,
         "5.1",
         "5.1 on tracks 1–6; LFE on track 4",
         "5.1 on tracks 1–6 of 6 mono tracks; LFE on track 4",
         6,
         2},
        {"six untagged mono carrying 5.1 with a silent LFE",
         std::vector<AudioTrack>(6, mono()),
         std::vector<ChannelLevel>{full(-20), full(-20), full(-22), silent, full(-25), full(-25)},
         {},
         6,
         1,
         6,
         "5.1",
         "5.1 on tracks 1–6; silent LFE on track 4",
         "5.1 on tracks 1–6 of 6 mono tracks; silent LFE on track 4",
         6,
         2},
        {"six untagged mono: stereo and a description on track 3 alone",
         std::vector<AudioTrack>(6, mono()),
         levels({full(-20), full(-20), full(-22)}, 6),
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; tracks 3–4 left out (M&E or description); tracks 5–6 silent",
         "stereo on tracks 1–2 of 6 mono tracks; tracks 3–4 left out (M&E or description); tracks 5–6 silent",
         6,
         2},
        {"six untagged mono whose track 4 is full-range",
         std::vector<AudioTrack>(6, mono()),
         std::vector<ChannelLevel>(6, full(-20)),
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; no 5.1: track 4 is not an LFE; tracks 3–4 left out (M&E or description); "
         "tracks 5–6 left out",
         "stereo on tracks 1–2 of 6 mono tracks; no 5.1: track 4 is not an LFE; tracks 3–4 left out (M&E or "
         "description); tracks 5–6 left out",
         6,
         2},
        {"UK: eight mono, M&E on 3–4 and 5–8 silent",
         std::vector<AudioTrack>(8, mono()),
         levels({full(-20), full(-20), full(-22), full(-22)}, 8),
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; tracks 3–4 left out (M&E or description); tracks 5–8 silent",
         "stereo on tracks 1–2 of 8 mono tracks; tracks 3–4 left out (M&E or description); tracks 5–8 silent",
         8,
         4},
        {"US: eight mono, 5.1 and its fold-down",
         std::vector<AudioTrack>(8, mono()),
         levels({full(-20), full(-20), full(-22), lfe, full(-25), full(-25), full(-18), full(-18)}, 8),
         {},
         6,
         1,
         6,
         "5.1",
         "5.1 on tracks 1–6; LFE on track 4; stereo on tracks 7–8 scored on its own",
         "5.1 on tracks 1–6 of 8 mono tracks; LFE on track 4; stereo on tracks 7–8 scored on its own",
         8,
         4},
        {"US master scored for stereo", std::vector<AudioTrack>(8, mono()),
         levels({full(-20), full(-20), full(-22), lfe, full(-25), full(-25), full(-18), full(-18)}, 8), 2, 2,
         7, 2, "stereo",
         "stereo on tracks 7–8; the profile asks for stereo; 5.1 on tracks 1–6 scored on its own",
         "stereo on tracks 7–8 of 8 mono tracks; the profile asks for stereo; 5.1 on tracks 1–6 scored on "
         "its own",
         8, 4},
        {"5.1 without a fold-down scored for stereo stays 5.1", std::vector<AudioTrack>(8, mono()),
         levels(surroundPlaying, 8), 2, 6, 1, 6, "5.1",
         "5.1 on tracks 1–6; LFE on track 4; tracks 7–8 silent",
         "5.1 on tracks 1–6 of 8 mono tracks; LFE on track 4; tracks 7–8 silent", 8, 4},
        {"sixteen mono, stereo then 5.1",
         std::vector<AudioTrack>(16, mono()),
         levels({full(-20), full(-20), full(-20), full(-20), full(-22), lfe, full(-25), full(-25)}, 16),
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; LFE on track 6; 5.1 on tracks 3–8 scored on its own; tracks 9–16 silent",
         "stereo on tracks 1–2 of 16 mono tracks; LFE on track 6; 5.1 on tracks 3–8 scored on its own; "
         "tracks "
         "9–16 silent",
         16,
         4},
        {"sixteen mono, stereo then 5.1, scored for 5.1", std::vector<AudioTrack>(16, mono()),
         levels({full(-20), full(-20), full(-20), full(-20), full(-22), lfe, full(-25), full(-25)}, 16), 6, 6,
         3, 6, "5.1",
         "5.1 on tracks 3–8; LFE on track 6; stereo on tracks 1–2 scored on its own; tracks 9–16 silent",
         "5.1 on tracks 3–8 of 16 mono tracks; LFE on track 6; stereo on tracks 1–2 scored on its own; "
         "tracks "
         "9–16 silent",
         16, 4},
        {"sixteen mono, stereo then 5.1 with a silent LFE",
         std::vector<AudioTrack>(16, mono()),
         levels({full(-20), full(-20), full(-20), full(-20), full(-22), silent, full(-25), full(-25)}, 16),
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; silent LFE on track 6; 5.1 on tracks 3–8 scored on its own; tracks 9–16 "
         "silent",
         "stereo on tracks 1–2 of 16 mono tracks; silent LFE on track 6; 5.1 on tracks 3–8 scored on its "
         "own; "
         "tracks 9–16 silent",
         16,
         4},
        {"sixteen mono, 5.1 then stereo",
         std::vector<AudioTrack>(16, mono()),
         levels({full(-20), full(-20), full(-22), lfe, full(-25), full(-25), full(-18), full(-18)}, 16),
         {},
         6,
         1,
         6,
         "5.1",
         "5.1 on tracks 1–6; LFE on track 4; stereo on tracks 7–8 scored on its own; tracks 9–16 silent",
         "5.1 on tracks 1–6 of 16 mono tracks; LFE on track 4; stereo on tracks 7–8 scored on its own; "
         "tracks "
         "9–16 silent",
         16,
         4},
        {"sixteen mono that fit no 5.1",
         std::vector<AudioTrack>(16, mono()),
         std::vector<ChannelLevel>(16, full(-20)),
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; no 5.1: track 4 is not an LFE; tracks 3–4 left out (M&E or description); "
         "tracks 5–16 left out",
         "stereo on tracks 1–2 of 16 mono tracks; no 5.1: track 4 is not an LFE; tracks 3–4 left out (M&E or "
         "description); tracks 5–16 left out",
         16,
         4},
        {"sixteen mono tagged 5.1",
         [&] {
             // No levels are given in this row, so the tags alone establish the 5.1. The third
             // track has the layout "mono" instead of a named position and is still accepted as
             // the centre, and the SL and SR tags lead to "5.1(side)" instead of the plain "5.1"
             // of untagged tracks.
             std::vector<AudioTrack> t = {tagged("FL"),  tagged("FR"), mono("mono"),
                                          tagged("LFE"), tagged("SL"), tagged("SR")};
             // The ten tracks added here are untagged, yet tracks 7–8 are still taken as a stereo
             // pair beside the tagged 5.1.
             t.resize(16, mono());
             return t;
         }(),
         {},
         {},
         6,
         1,
         6,
         "5.1(side)",
         "5.1 on tracks 1–6; stereo on tracks 7–8 scored on its own; tracks 9–16 left out",
         "5.1 on tracks 1–6 of 16 mono tracks; stereo on tracks 7–8 scored on its own; tracks 9–16 left out",
         16,
         2},
        {"six mono tagged as three pairs",
         {tagged("FL"), tagged("FR"), tagged("FL"), tagged("FR"), tagged("FL"), tagged("FR")},
         {},
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; tracks 3–4 left out (M&E or description); tracks 5–6 left out",
         "stereo on tracks 1–2 of 6 mono tracks; tracks 3–4 left out (M&E or description); tracks 5–6 left "
         "out",
         6,
         1},
        {"six mono tracks and a stereo fold-down track",
         {mono(), mono(), mono(), mono(), mono(), mono(), stereo},
         levels({full(-20), full(-20), full(-22), lfe, full(-25), full(-25), full(-18), full(-18)}, 8),
         {},
         6,
         1,
         6,
         "5.1",
         "5.1 on tracks 1–6; LFE on track 4; stereo on track 7 scored on its own",
         "5.1 on tracks 1–6 of 7 tracks; LFE on track 4; stereo on track 7 scored on its own",
         8,
         3},
        {"seventy mono tracks",
         std::vector<AudioTrack>(70, mono()),
         {},
         {},
         2,
         1,
         2,
         "stereo",
         "stereo on tracks 1–2; tracks 3–4 left out (M&E or description); tracks 5–64 left out",
         "stereo on tracks 1–2 of 70 mono tracks; tracks 3–4 left out (M&E or description); tracks 5–64 left "
         "out",
         64,
         4},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as the rows share the same expectation lines.
        SCOPED_TRACE(c.name);
        AudioStreamInfo audio;
        // The audio record describes the first stream, so its channels and layout are copied from
        // the first track. For a single stream these are the only facts available.
        audio.channels = c.tracks[0].channels;
        audio.channelLayout = c.tracks[0].channelLayout;
        audio.streamCount = std::int64_t(c.tracks.size());
        // A single stream keeps the list absent, the same state that a stored description with one
        // stream has.
        if (c.tracks.size() > 1)
            audio.tracks = c.tracks;
        SignalInfo signal;
        signal.channelLevels = c.measured;
        // Unmeasured rows pass a null pointer and not the signal without levels, so the function
        // has to cope with having no measurements at all.
        const AudioProgramme p = audioProgramme(audio, c.measured ? &signal : nullptr, c.wanted);
        EXPECT_EQ(p.joinedTracks, c.joined);
        EXPECT_EQ(p.firstTrack, c.firstTrack);
        EXPECT_EQ(p.channels, c.channels);
        EXPECT_EQ(p.layout, c.layout);
        // Counts the streams in full, so the seventy-track row expects 70 here even though its
        // texts and level channels end at 64.
        EXPECT_EQ(p.trackCount, std::int64_t(c.tracks.size()));
        EXPECT_EQ(p.description(), c.description);
        // This text differs from the description by the total it adds, such as "of 4 mono tracks".
        // The word mono drops out when the streams are mixed, as in "of 7 tracks".
        EXPECT_EQ(p.layoutText(), c.layoutText);
        EXPECT_EQ(p.levelChannels(), c.levelChannels);
        EXPECT_EQ(p.mixes.size(), c.mixes);
    }
}

// Picture and sound part company only by more than a frame, and by more than an audio encoder's priming;
// a picture that starts within that after the sound counts its figures from its own first frame.
TEST(MediaInfo, StreamGapsCountOnlyWhatExceedsAFrame) {
    struct Case {
        const char* name;
        double rate;
        std::optional<double> pictureStart, pictureEnd, soundStart, soundEnd;
        // The order is sound before picture, sound after picture, picture before sound, picture
        // after sound. A picture from 2 to 28 against sound from 0 to 30 therefore gives {2, 2, 0,
        // 0}.
        MediaInfo::StreamGaps gaps;
        // The start is kept only while it lies within the limit. At 25 fps a picture at 0.05 s
        // counts from 0.05, but one at 0.06 s is a real gap and counts from 0.
        double picturesFirstFrame;
    };
    // The rows fit a limit that is the larger of one frame and 0.05 s, with a gap equal to the
    // limit still tolerated. At 60 fps a frame is about 0.017 s, so 0.05 applies and 0.021 passes;
    // at 15 fps the frame of 0.067 s applies and 0.06 passes. A gap needs both of its times, so
    // one missing start or end leaves that comparison at zero.
    const Case cases[] = {
        {"agreeing streams", 25, 0, 30, 0, 30, {}, 0},
        {"AAC priming at 60 fps: 21 ms is under 0.05 s", 60, 0.021, 30.021, 0, 30.04, {}, 0.021},
        {"one frame at 25 fps", 25, 0.05, 30, 0, 30, {}, 0.05},
        {"more than a frame at 25 fps", 25, 0.06, 30, 0, 30, {0.06, 0, 0, 0}, 0},
        {"at 15 fps a frame is 0.067 s", 15, 0.06, 30, 0, 30, {}, 0.06},
        {"picture late and short", 25, 2, 28, 0, 30, {2, 2, 0, 0}, 0},
        {"sound late and short", 25, 0, 30, 1.5, 29, {0, 0, 1.5, 1}, 0},
        {"unknown times tell nothing", 25, std::nullopt, 28, 0, std::nullopt, {}, 0},
        {"no frame rate counts 25", 0, 0.045, 30, 0, 30, {}, 0.045},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaInfo media;
        media.video = VideoStreamInfo{};
        media.video->nominalFrameRate = c.rate;
        media.video->startSeconds = c.pictureStart;
        media.video->endSeconds = c.pictureEnd;
        media.audio = AudioStreamInfo{};
        media.audio->startSeconds = c.soundStart;
        media.audio->endSeconds = c.soundEnd;
        const auto gaps = media.streamGaps();
        // Gaps come from subtracting times, so they are compared with a small tolerance.
        EXPECT_NEAR(gaps.soundBeforePicture, c.gaps.soundBeforePicture, 1e-9);
        EXPECT_NEAR(gaps.soundAfterPicture, c.gaps.soundAfterPicture, 1e-9);
        EXPECT_NEAR(gaps.pictureBeforeSound, c.gaps.pictureBeforeSound, 1e-9);
        EXPECT_NEAR(gaps.pictureAfterSound, c.gaps.pictureAfterSound, 1e-9);
        // Checks that the summary flag agrees with the four figures, so tolerated differences must
        // not set it.
        EXPECT_EQ(gaps.any(), c.gaps.any());
        // An exact comparison works here because the result is either the stored start, passed
        // through unchanged, or zero.
        EXPECT_EQ(media.pictureStart(), c.picturesFirstFrame);
    }
    // Without both streams there is nothing to compare.
    MediaInfo pictureOnly;
    pictureOnly.video = VideoStreamInfo{};
    pictureOnly.video->startSeconds = 2;
    EXPECT_FALSE(pictureOnly.streamGaps().any());
    // With no sound to measure against, the picture's own start of 2 s is disregarded and zero is
    // returned.
    EXPECT_EQ(pictureOnly.pictureStart(), 0);
}

TEST(MediaInfo, SummaryLineJoinsSizeDurationPictureAndCodec) {
    // Only the fields that the rows need are set. The result is wrapped in an optional so that a
    // row can equally pass no video at all.
    auto video = [](std::string codec, std::optional<std::string> profile = std::nullopt) {
        VideoStreamInfo v;
        v.codec = codec;
        v.rawCodecName = codec;
        v.proresProfile = profile;
        v.width = 1920;
        v.height = 1080;
        return std::optional<VideoStreamInfo>(v);
    };
    struct Case {
        std::int64_t bytes;
        double duration;
        std::optional<VideoStreamInfo> video;
        const char* expected;
    };
    // Parts without a usable value vanish together with their separator: a duration of 0 or NaN is
    // skipped, and without video neither size nor codec appears. The byte count stays even at
    // zero. Durations round to one decimal, so 29.96 prints as 30.0s. The profile HQ is shown with
    // 422 in front, while 4444 and 4444 XQ stand alone, and other codec names are put in capitals.
    const Case cases[] = {
        {45'700'000, 30, video("h264"), "45.7 MB \u00B7 30.0s \u00B7 1920x1080 \u00B7 H264"},
        {1'230'000'000, 30, video("prores", "HQ"),
         "1.23 GB \u00B7 30.0s \u00B7 1920x1080 \u00B7 ProRes 422 HQ"},
        {1'230'000'000, 30, video("prores", "4444 XQ"),
         "1.23 GB \u00B7 30.0s \u00B7 1920x1080 \u00B7 ProRes 4444 XQ"},
        {1'230'000'000, 30, video("prores", "4444"),
         "1.23 GB \u00B7 30.0s \u00B7 1920x1080 \u00B7 ProRes 4444"},
        {1'230'000'000, 30, video("prores"), "1.23 GB \u00B7 30.0s \u00B7 1920x1080 \u00B7 ProRes"},
        {45'700'000, 0, video("unknown"), "45.7 MB \u00B7 1920x1080 \u00B7 UNKNOWN"},
        {45'700'000, 29.96, std::nullopt, "45.7 MB \u00B7 30.0s"},
        {0, std::nan(""), std::nullopt, "0 bytes"},
    };
    for (const auto& c : cases) {
        MediaInfo media;
        media.fileSizeBytes = c.bytes;
        media.durationSeconds = c.duration;
        media.video = c.video;
        EXPECT_EQ(media.summaryLine(), c.expected);
    }
}

TEST(MediaInfo, FormatBytesUsesDecimalUnits) {
    // Units step by a thousand and numbers keep up to three significant digits without trailing
    // zeros: 1,234,567,890 gives 1.23 GB and 1,500,000 gives 1.5 MB. The step to the next unit has
    // to consider the rounded value, since 999,600 is 999.6 KB and would otherwise print as 1000
    // KB. The largest 64-bit count shows that the units must reach EB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {820'499, "820 KB"},
        {999'600, "1 MB"}, // rounding up to a thousand moves to the next unit
        {1'500'000, "1.5 MB"},
        {45'700'000, "45.7 MB"},
        {1'234'567'890, "1.23 GB"},
        {2'000'000'000'000, "2 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(MediaInfo::formatBytes(bytes), text) << bytes;
}

TEST(MediaInfo, DerivedFlagsMatchExactSpellingsOnly) {
    // The answer has three states. An unfamiliar or absent range gives no answer instead of false,
    // so callers can tell limited range from unknown.
    const std::pair<std::optional<std::string>, std::optional<bool>> ranges[] = {
        {"pc", true},
        {"tv", false},
        {"PC", std::nullopt},
        {"jpeg", std::nullopt},
        {std::nullopt, std::nullopt}};
    for (const auto& [range, expected] : ranges) {
        VideoStreamInfo video;
        video.colorRange = range;
        EXPECT_EQ(video.isFullRange(), expected) << range.value_or("(absent)");
    }

    // These codecs store characters, while the dvd, dvb and pgs ones in the next list store
    // pictures of text. An unrecognised name counts as not text, and so does the known name in
    // capitals.
    for (const char* codec : {"mov_text", "subrip", "srt", "webvtt", "text", "ass", "ssa", "eia_608", "tx3g"})
        EXPECT_TRUE((SubtitleStreamInfo{0, codec, std::nullopt}.isText())) << codec;
    for (const char* codec : {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle", "MOV_TEXT", "unknown", ""})
        EXPECT_FALSE((SubtitleStreamInfo{0, codec, std::nullopt}.isText())) << codec;

    // A span whose end precedes its start lasts 0 and not -2, so adding up durations cannot be
    // pulled down by a reversed span.
    EXPECT_EQ((TimeSpan{5, 3}.duration()), 0);
    EXPECT_EQ((TimeSpan{1.5, 4}.duration()), 2.5);
    // A NaN start would make a plain subtraction NaN and spread into any sum. The result has to be
    // 0 here too.
    EXPECT_EQ((TimeSpan{std::nan(""), 4}.duration()), 0);
}
