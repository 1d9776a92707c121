/*
 * Checks the analyzer from two sides. The first tests hand it stored descriptions built in memory
 * and look at what it decides: whether a signal pass is needed, whether old measurements are
 * stale, and how a report is put together. The later ones generate short clips with known sound
 * and pictures, run the whole analysis on them and compare loudness, events and verdicts with
 * figures that follow from the recipe. Rescoring tests plant false values in a finished
 * description to see which stages run again and which results are kept. Results shared between
 * tests go through a cache, so a test that changes a description works on its own copy.
 */
#include "kit/pipeline/Analyzer.h"

#include "PipelineProfiles.h"
#include "kit/base/FilterEscape.h"
#include "kit/base/Text.h"
#include "kit/media/Prober.h"
#include "kit/profiles/Checks.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/SignalAnalyzer.h"
#include "support/PipelineMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

using namespace trellmoor;
using test::bare;
using test::findCheck;
using test::findProfile;
using test::shipped;

namespace {

// 3 s of slate and 1 s of black before the ad, which is held to -23 LKFS.
Profile slatedProfile() {
    // The rules are optional members, so each one is filled before its fields are set; writing
    // through an empty optional is undefined.
    Profile slated = bare("slated");
    slated.content = ContentRule{};
    slated.content->slateSeconds = 3;
    slated.content->slateBlackSeconds = 1;
    slated.loudness = LoudnessRule{};
    slated.loudness->targetLKFS = -23;
    return slated;
}

// Records each stage as the progress object announces it.
class StageLog {
public:
    // The callback keeps a pointer to this log, so the log has to stay where it is while the
    // progress object can still announce something. It must also be attached before the analysis
    // starts, or the first stages are missed.
    explicit StageLog(AnalysisProgress& progress) {
        progress.setOnUpdate([this](const AnalysisProgress::Snapshot& state) {
            std::lock_guard<std::mutex> guard(lock_);
            // Updates may repeat within one stage, so a stage is stored only when it differs from
            // the last one. A stage that came back after another would be listed twice, which lets
            // the order tests notice it.
            if (stages_.empty() || stages_.back() != state.stage)
                stages_.push_back(state.stage);
        });
    }
    std::vector<std::string> names() {
        // Takes the same lock as the callback and returns its own list, so the caller never reads
        // stages_ while an update is adding to it.
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        for (auto stage : stages_)
            out.push_back(toString(stage));
        return out;
    }

private:
    std::mutex lock_;
    std::vector<AnalysisProgress::Stage> stages_;
};

// Each generated spot is analysed once per test process.
const Analyzer::Result& analysed(const std::string& key, const std::filesystem::path& file,
                                 const std::vector<Profile>& profiles) {
    // Only the key is compared: on a hit, file and profiles are ignored. Tests that share a key
    // must therefore pass the same clip and the same profiles, or they get another test's result.
    // The returned reference stays valid as more results are added, because a std::map doesn't
    // move its elements.
    static std::map<std::string, Analyzer::Result> cache;
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, Analyzer::analyze(file, profiles, false, false, nullptr)).first;
    return found->second;
}

// The report's events of `kind` as "frame-end text".
std::vector<std::string> eventsOf(const FileReport& report, SignalEvent::Kind kind) {
    // A report without an event list gives an empty result, and an event without an end is written
    // with -1, so "12--1" means frame 12 with no end.
    std::vector<std::string> found;
    for (const auto& event : report.events.value_or(std::vector<SignalEvent>{}))
        if (event.kind == kind)
            found.push_back(Text::format("%lld-%lld %s", static_cast<long long>(event.frame),
                                         static_cast<long long>(event.endFrame.value_or(-1)),
                                         event.text.c_str()));
    return found;
}

} // namespace

TEST(Analyzer, ProfileFieldsThatAskForMeasuringAndTextPlacement) {
    struct Case {
        const char* what;
        Profile profile;
        bool signal;
        bool text;
    };
    // Each profile below carries a single rule, so a row shows what that rule alone asks for.
    // Default rules are enough: a LoudnessRule without a target set here already calls for
    // measuring.
    Profile loudness = bare("a");
    loudness.loudness = LoudnessRule{};
    Profile content = bare("b");
    content.content = ContentRule{};
    Profile levels = bare("c");
    levels.video = VideoRule{};
    levels.video->levels = LevelsRule{};
    Profile codecsOnly = bare("d");
    codecsOnly.video = VideoRule{};
    Profile duplicates = bare("e");
    duplicates.frameRate = FrameRateRule{};
    duplicates.frameRate->duplicateFramesForbidden = true;
    // The field is present but false. A rule that allows telecine has nothing to measure, so the
    // presence of the field must not trigger the pass.
    Profile telecineOff = bare("f");
    telecineOff.frameRate = FrameRateRule{};
    telecineOff.frameRate->telecineForbidden = false;
    Profile safe = bare("g");
    safe.content = ContentRule{};
    safe.content->textSafeFraction = 0.9;
    Profile zones = bare("h");
    zones.content = ContentRule{};
    zones.content->textClearOfZones = std::vector<std::string>{"tiktok"};
    // An empty zone list is not the same as a list with zones: the content rule still asks for the
    // signal pass, but there is no zone to place text against.
    Profile noZones = bare("i");
    noZones.content = ContentRule{};
    noZones.content->textClearOfZones = std::vector<std::string>{};
    const Case cases[] = {
        {"loudness", loudness, true, false},     {"content", content, true, false},
        {"levels", levels, true, false},         {"codecs only", codecsOnly, false, false},
        {"duplicates", duplicates, true, false}, {"telecine allowed", telecineOff, false, false},
        {"safe area", safe, true, true},         {"zones", zones, true, true},
        {"empty zone list", noZones, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Analyzer::needsSignalPass({c.profile}), c.signal) << c.what;
        EXPECT_EQ(Analyzer::needsTextPlacement({c.profile}), c.text) << c.what;
    }
    EXPECT_FALSE(Analyzer::needsSignalPass({}));

    // A rule on the channels needs the pass only where separate tracks may carry more than one mix,
    // which only measuring tells apart.
    Profile channels = bare("j");
    channels.audio = AudioRule{};
    channels.audio->channels = 2;
    MediaInfo tracks;
    tracks.audio = AudioStreamInfo{};
    tracks.audio->channels = 1;
    // Four mono tracks are settled without measuring and eight are not, so only the second count
    // asks for the pass. streamCount and the track list are changed together to keep the
    // description consistent.
    for (std::size_t count : {4u, 8u}) {
        tracks.audio->streamCount = std::int64_t(count);
        tracks.audio->tracks = std::vector<AudioTrack>(count, AudioTrack{1, std::nullopt, 10.0});
        EXPECT_EQ(Analyzer::needsSignalPass({channels}, tracks), count == 8) << count;
        // A profile without a channel rule doesn't ask for the pass, however many tracks the file
        // has.
        EXPECT_FALSE(Analyzer::needsSignalPass({codecsOnly}, tracks)) << count;
    }
}

TEST(Analyzer, StoredDescriptionsThatNeedMoreMeasuring) {
    Profile slated = bare("slated");
    slated.content = ContentRule{};
    slated.content->slateSeconds = 7;
    slated.content->slateBlackSeconds = 3;
    Profile text = bare("text");
    text.content = ContentRule{};
    text.content->textSafeFraction = 0.9;
    Profile loud = bare("loud");
    loud.loudness = LoudnessRule{};

    // Version 5 is the current one in these cases; the row with version 4 shows that anything
    // measured before it is stale.
    MediaInfo base;
    base.url = "/tmp/x.mp4";
    base.analysisVersion = 5;
    base.audio = AudioStreamInfo{};
    // The lists are empty but present, which means "looked for, nothing found". The rows below
    // reset a field to mean "never looked for", and only that state can call for more measuring.
    SignalInfo complete;
    complete.blackRuns = std::vector<TimeSpan>{};
    complete.slateTextLines = std::vector<std::string>{};
    complete.leaderToneChecked = true;
    complete.textScanAttempted = true;

    struct Case {
        const char* what;
        MediaInfo media;
        std::vector<Profile> profiles;
        bool stale;
        bool additional;
    };
    // Every row starts from a fresh copy with complete measurements and changes one thing, so no
    // row sees another's change.
    auto with = [&](auto change) {
        MediaInfo media = base;
        media.signal = complete;
        change(media);
        return media;
    };
    MediaInfo noSignal = base;
    // Stale means that measurements exist but fall short; additional means that a pass has to run.
    // They part where there is no signal at all: nothing is stale, yet a loudness profile needs
    // the pass. An old or missing version is stale even with no profiles, whereas a missing field
    // matters only if a profile uses it, as the two rows without black runs show.
    const Case cases[] = {
        {"complete", with([](MediaInfo&) {}), {slated, text}, false, false},
        {"older version", with([](MediaInfo& m) { m.analysisVersion = 4; }), {loud}, true, true},
        {"no version", with([](MediaInfo& m) { m.analysisVersion.reset(); }), {}, true, true},
        {"no signal, loudness asked", noSignal, {loud}, false, true},
        {"no signal, nothing asked", noSignal, {bare("plain")}, false, false},
        {"text never scanned", with([](MediaInfo& m) { m.signal->textScanAttempted.reset(); }), {text}, true, true},
        {"no black runs", with([](MediaInfo& m) { m.signal->blackRuns.reset(); }), {slated}, true, true},
        {"no black runs, no slate asked", with([](MediaInfo& m) { m.signal->blackRuns.reset(); }), {loud}, false,
         false},
        {"slate never read", with([](MediaInfo& m) { m.signal->slateTextLines.reset(); }), {slated}, true, true},
        {"pop never looked for", with([](MediaInfo& m) { m.signal->leaderToneChecked.reset(); }), {slated}, true,
         true},
        {"pop never looked for, no audio",
         with([](MediaInfo& m) {
             // Without an audio stream there can be no pop to look for, so the missing flag must
             // not ask for a pass that could never fill it.
             m.signal->leaderToneChecked.reset();
             m.audio.reset();
         }),
         {slated},
         false,
         false},
        {"tone without peak", with([](MediaInfo& m) { m.signal->leaderToneHz = 1000; }), {slated}, true, true},
        {"tone with peak",
         with([](MediaInfo& m) {
             m.signal->leaderToneHz = 1000;
             m.signal->leaderPopPeakDb = -6;
             m.signal->leaderToneTimed = true;
         }),
         {slated},
         false,
         false},
        {"tone not timed",
         with([](MediaInfo& m) {
             // Unlike the slate fields, an untimed tone makes the measurements stale for a profile
             // that asks only about loudness. The pop's peak is present, so the missing
             // leaderToneTimed is the one difference from the row above.
             m.signal->leaderToneHz = 1127;
             m.signal->leaderPopPeakDb = -6;
         }),
         {loud},
         true,
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Analyzer::storedMeasurementsAreStale(c.media, c.profiles), c.stale) << c.what;
        EXPECT_EQ(Analyzer::needsAdditionalSignalPass(c.media, c.profiles), c.additional) << c.what;
    }
}

TEST(Analyzer, ReportOfAStoredDescription) {
    // The description is filled by hand and report() gets nothing else, so what it says has to
    // come from these fields.
    MediaInfo media;
    media.url = "/media/spots/My Spot.mp4";
    media.containerKind = "mp4";
    media.durationSeconds = 10;
    VideoStreamInfo video;
    video.codec = "h264";
    video.width = 1920;
    video.height = 1080;
    video.nominalFrameRate = 25;
    video.frameCount = 250;
    video.colorRange = "tv";
    media.video = video;

    // Without measurements and profiles: picture facts only.
    FileReport plain = Analyzer::report(media, {});
    EXPECT_EQ(plain.fileName, "My Spot.mp4");
    EXPECT_EQ(plain.filePath, "/media/spots/My Spot.mp4");
    EXPECT_EQ(plain.summaryLine, media.summaryLine());
    EXPECT_TRUE(plain.profiles.empty());
    EXPECT_FALSE(plain.measurements);
    EXPECT_FALSE(plain.sections);
    EXPECT_FALSE(plain.events);
    ASSERT_TRUE(plain.video);
    EXPECT_EQ(plain.video->frameCount, 250);
    // "tv" marks limited range, so fullRange is a definite false. An empty optional would mean
    // that the range is unknown.
    EXPECT_EQ(plain.video->fullRange, false);
    EXPECT_EQ(plain.video->matrix, ColorMatrix::bt709);
    EXPECT_EQ(plain.video->embeddedCaptions, std::vector<EmbeddedCaptionSource>{});

    // A signal with only an active picture gives no headline measurements.
    media.signal = SignalInfo{};
    // The 800 active lines with 140 above and 140 below make up the full 1080.
    media.signal->activePicture = CropRect{1920, 800, 0, 140};
    FileReport cropped = Analyzer::report(media, {});
    EXPECT_FALSE(cropped.measurements);
    EXPECT_EQ(cropped.video->activePicture, (CropRect{1920, 800, 0, 140}));

    // Levels: the longest reject run, the longest strict run (a backward run counts 0), and the gate.
    PictureLevels levels;
    levels.yMinPercent = -2;
    levels.yMaxPercent = 104;
    // The luma run lasts 0.5 s and the RGB run 2 s. The report is expected to give the longest, 2,
    // and not their sum of 2.5. The strict runs last 0.5 s and, running backward, 0.
    levels.yRejectRuns = {{1, 1.5, 0.1}};
    levels.rgbRejectRuns = {{3, 5, 0.2}};
    levels.strictRuns = {{0, 0.5, 0.01}, {6, 5, 0.01}};
    media.signal->levels = levels;
    StereoPhase phase;
    phase.meanCorrelation = 0.9;
    phase.minWindowCorrelation = 0.2;
    media.signal->phase = phase;

    Profile gated = bare("gated");
    gated.video = VideoRule{};
    gated.video->levels = LevelsRule{"EBU R 103", 5, 1, 4};
    struct Case {
        std::vector<Profile> profiles;
        bool gate;
    };
    // One profile with a levels rule is enough to gate, wherever it stands in the list. The
    // measured values must be the same in all three rows, because profiles change how figures are
    // judged, not the figures.
    for (const auto& c : {Case{{}, false}, Case{{bare("loose")}, false}, Case{{bare("loose"), gated}, true}}) {
        FileReport report = Analyzer::report(media, c.profiles);
        ASSERT_TRUE(report.measurements);
        const Measurements& m = *report.measurements;
        EXPECT_EQ(m.levelsGated, c.gate);
        EXPECT_EQ(m.levelsYMaxPercent, 104);
        EXPECT_EQ(m.levelsRejectSeconds, 2);
        EXPECT_EQ(m.levelsStrictSeconds, 0.5);
        EXPECT_EQ(m.phaseMean, 0.9);
        EXPECT_EQ(m.phaseInverted, false);
        // Loudness was not measured here, so it stays empty; a 0 would read as a real and very
        // loud result.
        EXPECT_FALSE(m.integratedLKFS);
        EXPECT_EQ(report.profiles.size(), c.profiles.size());
    }
}

TEST(Analyzer, SignalAndTextEventsMergeInFrameOrderWithNewIds) {
    MediaInfo media;
    media.url = "/tmp/v.mp4";
    media.durationSeconds = 10;
    VideoStreamInfo video;
    video.codec = "h264";
    video.width = 1920;
    video.height = 1080;
    video.nominalFrameRate = 25;
    media.video = video;
    SignalInfo signal;
    // At 25 fps the first black run starts on frame 50, and so does the text region below. That
    // shared frame is what puts the order between the two kinds of event to the test; the second
    // run, on frame 150, has to sort after both.
    signal.blackRuns = std::vector<TimeSpan>{{2.0, 2.04}, {6.0, 6.04}};
    signal.textRegions = std::vector<TextRegion>{{2.0, 3.0, 0.0, 0.45, 0.3, 0.1, "EDGE TEXT"}};
    signal.textScanAttempted = true;
    media.signal = signal;

    Profile safe = bare("safe");
    safe.content = ContentRule{};
    safe.content->textRejectFraction = 0.9;

    FileReport report = Analyzer::report(media, {safe});
    ASSERT_TRUE(report.events);
    const auto& events = *report.events;
    ASSERT_FALSE(events.empty());
    bool sawText = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(events[i - 1].frame, events[i].frame);
        }
        // The number at the end is the position in the merged list, so ids stay unique even when
        // two events share kind and frame. Ids given before the merge would repeat or skip
        // positions.
        EXPECT_EQ(events[i].id, toString(events[i].kind) + "-" + std::to_string(events[i].frame) + "-" +
                                    std::to_string(i));
        if (events[i].kind == SignalEvent::Kind::safeArea) {
            sawText = true;
            // On the same frame, measurement events come before text events.
            for (std::size_t j = i + 1; j < events.size(); ++j)
                EXPECT_FALSE(events[j].frame == events[i].frame && events[j].kind != SignalEvent::Kind::safeArea);
        }
    }
    // Without this the ordering check above could pass simply because no text event was there.
    EXPECT_TRUE(sawText);
}

// A zones-only profile for 9:16 frames does not apply to a 16:9 file.
TEST(Analyzer, ZonesOnlyProfileLeftOutForOtherFrameShapes) {
    MediaInfo media;
    media.url = "/tmp/wide.mp4";
    VideoStreamInfo video;
    video.width = 1920;
    video.height = 1080;
    video.nominalFrameRate = 25;
    media.video = video;
    Profile zonesOnly = bare("zones");
    zonesOnly.content = ContentRule{};
    zonesOnly.content->textClearOfZones = std::vector<std::string>{"meta-reels-stories"};
    // The expectation below holds only if the checker turns this profile down for a 16:9 frame. If
    // it counts the profile as applying, the test is skipped instead of failing for a reason
    // outside the report.
    if (Checker::applies(zonesOnly, media))
        GTEST_SKIP() << "profile counts as more than zones";
    // The profile is left out of the report altogether, not listed with a failing or empty
    // verdict.
    EXPECT_TRUE(Analyzer::report(media, {zonesOnly}).profiles.empty());
}

TEST(Analyzer, CleanSpotPassesDigitalAndFailsBroadcastLoudness) {
    // Its length is not what the profiles grade here: 4 s of it are enough.
    auto spot = test::cleanSpot(4);
    ASSERT_FALSE(spot.empty());
    const auto& result = analysed("clean", spot, {shipped("youtube"), shipped("ebu-r128")});
    ASSERT_TRUE(result.media.signal);
    ASSERT_TRUE(result.report.measurements);
    // A missing loudness becomes 0 here, which is 14 away from the target and fails the check, so
    // no separate test for presence is needed.
    EXPECT_NEAR(result.report.measurements->integratedLKFS.value_or(0), -14, 0.5);

    const ProfileReport* youtube = findProfile(result.report, "youtube");
    ASSERT_TRUE(youtube);
    // Warnings are allowed; only a failure would contradict a spot mixed for this target.
    EXPECT_NE(youtube->verdict(), Verdict::fail) << youtube->statusSummary();

    const ProfileReport* ebu = findProfile(result.report, "ebu-r128");
    ASSERT_TRUE(ebu);
    EXPECT_EQ(ebu->verdict(), Verdict::fail);
    const CheckResult* loudness = findCheck(*ebu, "loudness");
    ASSERT_TRUE(loudness);
    EXPECT_EQ(loudness->verdict, Verdict::fail);
    ASSERT_TRUE(loudness->fix);
    EXPECT_TRUE(Text::startsWith(*loudness->fix, "Adjust the mix by -")) << *loudness->fix;
    // From about -14 to the -23 that EBU R 128 asks for is 9 dB down. The text is matched up to
    // the decimal point, since the digit after it depends on the measured loudness.
    EXPECT_NE(loudness->fix->find("volume=-9."), std::string::npos) << *loudness->fix;
    EXPECT_EQ(result.report.failingProfiles().size(), 1u);
}

TEST(Analyzer, SlatedSpotReadsItsSlateAndGradesTheLeader) {
    auto spot = test::slatedSpot();
    ASSERT_FALSE(spot.empty());
    // The rescoring tests use this key with the same clip and profile, so whichever test comes
    // first does the analysis for all of them.
    const auto& result = analysed("slated", spot, {shipped("uk-clearcast")});
    ASSERT_TRUE(result.media.signal);
    const SignalInfo& signal = *result.media.signal;
    ASSERT_TRUE(signal.slateTextLines);
    std::string slate = Text::join(*signal.slateTextLines, "\n");
    EXPECT_NE(slate.find("CLOCK"), std::string::npos) << slate;
    EXPECT_EQ(signal.leaderToneChecked, true);
    // The wide margin only tells a 1 kHz tone from something else; the rescoring test holds the
    // same figure to 20 Hz.
    EXPECT_NEAR(signal.leaderToneHz.value_or(0), 1000, 150);
    EXPECT_TRUE(signal.leaderPopPeakDb);
    EXPECT_EQ(signal.leaderToneTimed, true);
    EXPECT_TRUE(result.media.isCurrentAnalysis());

    const ProfileReport* clearcast = findProfile(result.report, "uk-clearcast");
    ASSERT_TRUE(clearcast);
    const CheckResult* audio = findCheck(*clearcast, "slate-audio");
    ASSERT_TRUE(audio);
    EXPECT_NE(audio->verdict, Verdict::fail) << audio->measured;
    EXPECT_NE(audio->measured.find("2-pop"), std::string::npos) << audio->measured;
    // The slate's stated length (:30) differs from the 3 s ad, so its contents row grades what was read.
    const CheckResult* contents = findCheck(*clearcast, "slate-text");
    ASSERT_TRUE(contents);
    EXPECT_NE(contents->measured.find("3 lines of text"), std::string::npos) << contents->measured;
}

TEST(Analyzer, FilesWithoutSoundOrWithoutPicture) {
    auto picture = test::silentClip();
    auto sound = test::soundOnly();
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(sound.empty());
    std::vector<Profile> profiles = {shipped("youtube"), shipped("ebu-r128")};

    // The clip has no sound, so a profile that judges loudness has nothing to pass on. Both
    // profiles must still appear in the report, and the missing stream must not end the analysis
    // with an error.
    auto mute = Analyzer::analyze(picture, profiles, false, false, nullptr);
    EXPECT_FALSE(mute.media.audio);
    ASSERT_TRUE(mute.report.video);
    EXPECT_EQ(mute.report.profiles.size(), 2u);
    ASSERT_TRUE(findProfile(mute.report, "youtube"));
    EXPECT_EQ(findProfile(mute.report, "youtube")->verdict(), Verdict::fail);

    auto blind = Analyzer::analyze(sound, profiles, false, false, nullptr);
    EXPECT_FALSE(blind.media.video);
    EXPECT_FALSE(blind.report.video);
    ASSERT_TRUE(blind.report.measurements);
    // With no picture, loudness is still measured while the luma maximum stays empty, so consumers
    // have to test each measurement separately.
    EXPECT_TRUE(blind.report.measurements->integratedLKFS);
    EXPECT_FALSE(blind.report.measurements->levelsYMaxPercent);
    EXPECT_EQ(blind.report.profiles.size(), 2u);
}

TEST(Analyzer, StagesAnnouncedInOrder) {
    auto spot = test::slatedSpot();
    ASSERT_FALSE(spot.empty());
    AnalysisProgress progress;
    StageLog log(progress);
    // Called directly and not through the cache, because a cached result would run no stages and
    // leave the log empty.
    Analyzer::analyze(spot, {shipped("uk-clearcast")}, false, false, &progress);
    EXPECT_EQ(log.names(), (std::vector<std::string>{"probing", "decoding", "readingSlate", "measuringPop",
                                                     "readingText", "scoring", "done"}));
}

TEST(Analyzer, RescoringAnOlderDescriptionProbesAndMeasuresAgainKeepingLaterStages) {
    auto spot = test::slatedSpot();
    ASSERT_FALSE(spot.empty());
    std::vector<Profile> profiles = {shipped("uk-clearcast")};
    // This copies the description out of the cached result. Changing the cached one would spoil it
    // for the other tests that use the same key.
    MediaInfo media = analysed("slated", spot, profiles).media;
    // The values planted from here on are ones this clip doesn't give, so it shows afterwards who
    // wrote each field. A size of 1 byte must be replaced by the new probe and -70 by the new
    // signal pass, while the slate text belongs to a later stage and must survive.
    media.analysisVersion = 4;
    media.fileSizeBytes = 1;
    media.signal->slateTextLines = std::vector<std::string>{"KEPT FROM BEFORE"};
    media.signal->integratedLKFS = -70;
    // The pop's tone as the centroid reading had it, before tones were timed.
    media.signal->leaderToneHz = 1127;
    media.signal->leaderToneTimed.reset();
    ASSERT_TRUE(Analyzer::needsAdditionalSignalPass(media, profiles));

    AnalysisProgress progress;
    StageLog log(progress);
    FileReport report = Analyzer::rescore(media, profiles, &progress);
    auto stages = log.names();
    // An old version means that the file is probed again before decoding. Only the first and last
    // stage and the presence of decoding are fixed here, so stages in between may change without
    // breaking the test.
    EXPECT_EQ(stages.front(), "probing");
    EXPECT_NE(std::find(stages.begin(), stages.end(), "decoding"), stages.end());
    EXPECT_EQ(stages.back(), "done");
    EXPECT_EQ(media.analysisVersion, 5);
    EXPECT_GT(media.fileSizeBytes, 1);
    EXPECT_NE(media.signal->integratedLKFS, -70);
    EXPECT_EQ(media.signal->slateTextLines, std::vector<std::string>{"KEPT FROM BEFORE"});
    // The planted 1127 would fail this margin of 20 Hz, so passing means that the tone was really
    // read again and not just marked as timed.
    EXPECT_NEAR(media.signal->leaderToneHz.value_or(0), 1000, 20);
    EXPECT_EQ(media.signal->leaderToneTimed, true);
    EXPECT_TRUE(media.isCurrentAnalysis());
    EXPECT_EQ(report.profiles.size(), 1u);
}

TEST(Analyzer, RescoringACurrentDescriptionMeasuresOnlyWhatIsMissing) {
    auto spot = test::slatedSpot();
    ASSERT_FALSE(spot.empty());
    std::vector<Profile> profiles = {shipped("uk-clearcast")};
    MediaInfo media = analysed("slated", spot, profiles).media;
    // The lines are saved before the reset, so that the new reading can be compared with the first
    // one.
    const auto lines = media.signal->slateTextLines;
    media.signal->slateTextLines.reset();
    media.signal->integratedLKFS = -70; // a new pass would replace it
    ASSERT_TRUE(Analyzer::needsAdditionalSignalPass(media, profiles));

    AnalysisProgress progress;
    StageLog log(progress);
    FileReport report = Analyzer::rescore(media, profiles, &progress);
    // Neither probing nor decoding appears: the description is current, and only the stages from
    // the slate on are run to fill the gap.
    EXPECT_EQ(log.names(),
              (std::vector<std::string>{"readingSlate", "measuringPop", "readingText", "scoring", "done"}));
    EXPECT_EQ(media.signal->integratedLKFS, -70);
    EXPECT_EQ(media.signal->slateTextLines, lines);
    EXPECT_FALSE(Analyzer::needsAdditionalSignalPass(media, profiles));
    ASSERT_TRUE(report.measurements);
    // The planted -70 reaches the report too, which shows that scoring works from the stored
    // description and not from a fresh measurement.
    EXPECT_EQ(report.measurements->integratedLKFS, -70);
}

TEST(Analyzer, VerticalSpotWithTextInTheBottomBandFailsTheZoneCheck) {
    auto spot = test::verticalSpot();
    ASSERT_FALSE(spot.empty());
    auto result = Analyzer::analyze(spot, {shipped("meta-reels-stories")}, false, false, nullptr);
    ASSERT_TRUE(result.media.signal);
    EXPECT_EQ(result.media.signal->textScanAttempted, true);
    const ProfileReport* reels = findProfile(result.report, "meta-reels-stories");
    ASSERT_TRUE(reels);
    // The failing check and the event are tested separately, since the report carries both: the
    // verdict in the profile's rows and the finding in the event list.
    const CheckResult* zones = findCheck(*reels, "text-zones");
    ASSERT_TRUE(zones);
    EXPECT_EQ(zones->verdict, Verdict::fail) << zones->measured;
    bool zoneEvent = false;
    for (const auto& event : result.report.events.value_or(std::vector<SignalEvent>{}))
        zoneEvent = zoneEvent || event.kind == SignalEvent::Kind::safeZone;
    EXPECT_TRUE(zoneEvent);
}

// A text finding covers every frame its text shows, to the frame, over a moving picture too: "SHOP" on
// frames 100 to 149 ends, as every event, on frame 150.
TEST(Analyzer, ATextFindingSpansTheFramesItsTextShows) {
    auto result = Analyzer::analyze(test::shopSpot(), {shipped("tiktok")}, false, false, nullptr);
    EXPECT_EQ(eventsOf(result.report, SignalEvent::Kind::safeZone),
              std::vector<std::string>{"100-150 \"SHOP\" sits under the TikTok controls."});
}

// A vertical spot's offer in large bold type with a black outline, centred over a dark moving picture
// on frames 50 to 124: the broad letters were lost and the line read as "LE", from the sampled
// frames only. Found by the analysis, as it samples the pass and narrows on the pictures it streams,
// it is the whole word on every frame it shows.
TEST(Analyzer, ALargeBoldOfferIsFoundWholeOnEveryFrameItShows) {
    // The commas in between(n,50,124) would otherwise end the filter, so the value is escaped for
    // the option here, and the whole option string is escaped again for the filter graph below.
    // Dropping either step changes how ffmpeg splits the text. The font is named by its path, so
    // the test needs DejaVu installed there.
    const std::string options = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=220:"
                                "fontcolor=white:borderw=6:bordercolor=black:x=(w-text_w)/2:y=(h-text_h)/2:"
                                "text=SALE:enable=" +
                                FilterEscape::escapeFilterOptionValue("between(n,50,124)");
    const auto spot = test::makeMedia("bold-offer-vertical.mp4",
                                      {"-f", "lavfi", "-i", "mandelbrot=s=1080x1920:r=25,trim=duration=7",
                                       "-vf", "drawtext=" + FilterEscape::escapeFilterGraph(options), "-c:v",
                                       "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
    const auto result = Analyzer::analyze(spot, {shipped("tiktok")}, false, false, nullptr);
    ASSERT_TRUE(result.media.signal && result.media.signal->textRegions);
    // Region times are turned back into frame numbers at 25 fps, so the comparison is exact to the
    // frame.
    std::vector<std::string> regions;
    for (const auto& region : *result.media.signal->textRegions)
        regions.push_back(Text::format("%s %lld-%lld", region.text.c_str(), std::llround(region.start * 25),
                                       std::llround(region.end * 25)));
    // The region ends on the last frame that shows the word, 124, while the event below ends on
    // the frame after it, 125. Code that converts between the two must keep that difference of
    // one.
    EXPECT_EQ(regions, std::vector<std::string>{"SALE 50-124"});
    EXPECT_EQ(eventsOf(result.report, SignalEvent::Kind::safeZone),
              std::vector<std::string>{"50-125 \"SALE\" sits partly under the TikTok controls."});
}

// Parts joined with `-c copy` start their picture 21 ms after their sound; its black, timed on the
// file's timeline by the measuring pass, is numbered from the picture's own first frame, as the
// picture's other figures and the player are: black on frames 50 to 74 is 50 to 75.
TEST(Analyzer, FindingsOfAPictureThatStartsAfterItsSoundCountFromItsFirstFrame) {
    // Frames 50 to 74 are 25 frames, which is the 1.0 s in the expected text. At 25 fps frame 50
    // stands at 2 s, hence the timecode 00:00:02:00 further down.
    const auto part = test::makeMedia(
        "black-at-2s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-f", "lavfi",
                            "-i", "sine=frequency=997:sample_rate=48000:duration=4", "-vf",
                            "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(n,50,74)'", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const auto joined = test::concatenated(part, "black-at-2s-joined.mp4");
    // Both files must give the same answers. The untouched part fixes what is right, and the
    // joined one shows that the late start doesn't shift it.
    for (const auto& file : {part, joined}) {
        SCOPED_TRACE(file.filename().string());
        const auto result = Analyzer::analyze(file, {shipped("hulu")}, false, false, nullptr);
        EXPECT_EQ(eventsOf(result.report, SignalEvent::Kind::blackFrame),
                  std::vector<std::string>{"50-75 Dip to black for 1.0 s"});
        ASSERT_TRUE(result.report.sections && !result.report.sections->empty());
        const CheckResult* row = findCheck(result.report.sections->front(), "black-frames");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->measured, "dips to black at 00:00:02:00 for 1.0 s");
    }
    // Proves that the joined file really has the late picture. If joining ever produced a picture
    // starting at 0, the loop above would pass without testing anything.
    EXPECT_GT(Prober::probe(joined).video->startSeconds.value_or(0), 0.02);
}

// A picture that starts 0.5 s after its sound stands on the sound's timeline, where the measuring pass
// times its black and the player shows each frame on the frame nearest its start: every finding counted
// by the picture's own frames or samples (luma and RGB beyond the limits, a flash, a repeated frame)
// moves there with the black, so each finding of the delayed file is the undelayed file's own 13
// frames later (12.5, to the nearest frame), after the black of the head.
TEST(Analyzer, FindingsOfAPictureThatStartsWellAfterItsSoundStandOnTheSoundsTimeline) {
    // Frame 80 shown twice (lossless, so the repeat is exact), luma at 254 on 20 to 39, a white flash
    // on 60, black on 100 to 149.
    const std::string picture = "loop=loop=1:size=1:start=80,setpts=N/25/TB,trim=end_frame=200,"
                                "lutyuv=y=254:enable='between(n,20,39)',"
                                "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n,60)',"
                                "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(n,100,149)'";
    // The loop adds one frame, so the picture is stamped anew at 25 fps and cut back to 200
    // frames, the 8 s that the sound lasts. The frame numbers in the later filters count after the
    // repeat is in place.
    const auto undelayed =
        test::makeMedia("findings-undelayed.mp4",
                        {"-f",       "lavfi",     "-i",   "testsrc2=size=320x180:rate=25:duration=8",
                         "-f",       "lavfi",     "-i",   "sine=frequency=997:sample_rate=48000:duration=8",
                         "-vf",      picture,     "-c:v", "libx264",
                         "-preset",  "ultrafast", "-qp",  "0",
                         "-pix_fmt", "yuv420p",   "-c:a", "aac"});
    const auto delayed = test::pictureDelayed(undelayed, 0.5, "findings-delayed.mp4");
    // The shift is taken off every frame number before the line is built, so the delayed file's
    // findings can be compared directly with the undelayed ones. An event without an end gives
    // just its start.
    const auto findings = [](const std::filesystem::path& file, std::int64_t shift) {
        std::vector<std::string> lines;
        const auto result = Analyzer::analyze(file, {shipped("hulu")}, false, false, nullptr);
        for (const auto& event : result.report.events.value_or(std::vector<SignalEvent>{})) {
            std::string span = std::to_string(event.frame - shift);
            if (event.endFrame)
                span += "-" + std::to_string(*event.endFrame - shift);
            lines.push_back(span + " " + event.text);
        }
        return lines;
    };
    std::vector<std::string> expected = findings(undelayed, 0);
    // Fixes the number of findings before they serve as the reference; with an empty list the
    // comparison below would say almost nothing.
    ASSERT_EQ(expected.size(), 5u) << ::testing::PrintToString(expected);
    // The black at the head starts on frame 0 of the delayed file, and taking off the shift of 13
    // makes it -13. It has no end frame, so the number stands alone.
    expected.insert(expected.begin(), "-13 0.5 s of black at the head (sound before the first frame)");
    EXPECT_EQ(findings(delayed, 13), expected);
}

// A line-up tone in the leader is no part of the ad: with the leader confirmed, integrated loudness is
// the ad's own. A silent leader changes nothing, since the loudness gate leaves silence out.
TEST(Analyzer, LoudnessOfASpotAfterALeaderWithToneIsTheAdsAlone) {
    Profile slated = slatedProfile();

    const std::string ad = "0.05*sin(2*PI*997*t)";
    const auto reference =
        test::makeMedia("leader-ad-alone.wav",
                        {"-f", "lavfi", "-i", "aevalsrc='" + ad + "':s=48000:d=2", "-c:a", "pcm_s16le"});
    // The ad measured by itself from 0 s is the reference, so no loudness figure has to be written
    // into the test.
    const auto adAlone = SignalAnalyzer::measureLoudness(reference, 0);
    ASSERT_TRUE(adAlone && adAlone->integratedLKFS);

    // The tone must move the start of measuring to 3 + 1 = 4 s, the end of slate and black. The
    // silent leader leaves the field empty, because the whole file already gives the ad's
    // loudness.
    struct Case {
        const char* name;
        std::string leaderSound;
        std::optional<double> measuredFrom;
    } cases[] = {
        {"line-up tone", "0.5*sin(2*PI*1000*t)", 4},
        {"silent leader", "0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 s of slate with the leader's sound, 1 s of black in silence, then 2 s of ad.
        const std::string sound = "if(lt(t,3)," + c.leaderSound + ",if(gte(t,4)," + ad + ",0))";
        const auto spot =
            test::makeMedia(std::string("leader-") + (c.measuredFrom ? "tone" : "silent") + ".mov",
                            {"-f", "lavfi", "-i", "color=gray:size=160x90:rate=25:duration=6", "-f", "lavfi",
                             "-i", "aevalsrc='" + sound + "':s=48000:d=6", "-vf",
                             "drawbox=color=black:t=fill:enable='between(t,3,3.99)'", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
        auto result = Analyzer::analyze(spot, {slated}, false, false, nullptr);
        ASSERT_TRUE(result.media.signal);
        const SignalInfo& signal = *result.media.signal;
        EXPECT_EQ(signal.loudnessFromSeconds, c.measuredFrom);
        ASSERT_TRUE(signal.integratedLKFS);
        // Gating blocks that straddle the silence before the ad read a little low in the whole file.
        EXPECT_NEAR(*signal.integratedLKFS, *adAlone->integratedLKFS, 0.5);
        const ProfileReport* report = findProfile(result.report, "slated");
        ASSERT_TRUE(report);
        const CheckResult* loudness = findCheck(*report, "loudness");
        ASSERT_TRUE(loudness);
        // Adding 23 is subtracting the target of -23. A loudness of -25.0 would read "-25.0 LKFS
        // (-2.0 LU off target)".
        EXPECT_EQ(loudness->measured, Text::format("%.1f LKFS (%+.1f LU off target)", *signal.integratedLKFS,
                                                   *signal.integratedLKFS + 23));

        // Scored again without the leader's profile, the whole file counts again.
        Profile plain = slated;
        // Without the content rule nothing says that there is a leader to leave out.
        plain.content.reset();
        // Only the tone case is stale, because its stored loudness starts at 4 s. The silent one
        // was measured over the whole file, which is what this profile wants.
        EXPECT_EQ(Analyzer::storedMeasurementsAreStale(result.media, {plain}), c.measuredFrom.has_value());
        // rescore() updates the description it is given, so the check that follows reads the same
        // object and not the report.
        Analyzer::rescore(result.media, {plain}, nullptr);
        EXPECT_FALSE(result.media.signal->loudnessFromSeconds);
    }
}

// A broadcast master in small: a slate with line-up tone, black, then the ad, its stereo mix on mono
// tracks 1 and 2 and a louder M&E on tracks 3 and 4. The ad's own loudness is that of the pair after the
// leader: a mix on target passes and one 3 LU too loud fails, with a fix that turns it down.
TEST(Analyzer, MonoTrackMasterIsJudgedByItsProgrammeAfterTheLeader) {
    Profile slated = slatedProfile();
    // The tolerance lies well between the two cases: one is on target and the other 3 LU above it.
    slated.loudness->toleranceLU = 0.5;

    struct Case {
        double mixDbfs; // a stereo 997 Hz sine at this level reads as this many LUFS
        Verdict verdict;
        std::string measured;
    } cases[] = {
        {-23, Verdict::pass,
         "-23.0 LKFS, stereo on tracks 1\u20132; tracks 3\u20134 left out (M&E or description)"},
        {-20, Verdict::fail,
         "-20.0 LKFS (+3.0 LU off target), stereo on tracks 1\u20132; tracks 3\u20134 left out (M&E or "
         "description)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mixDbfs);
        // The level becomes an amplitude: -23 dBFS is 10^(-23/20), about 0.0708, and -20 dBFS is
        // 0.1. The leader's tone at 0.5 is far louder than either, so measuring the whole file
        // would miss the expected figure.
        const std::string mix = "if(lt(t,3),0.5*sin(2*PI*1000*t),if(gte(t,4)," +
                                Text::format("%.6f", std::pow(10.0, c.mixDbfs / 20)) + "*sin(2*PI*997*t),0))";
        // At 0.4, about -8 dBFS, this pair is louder than either mix and runs through the whole
        // file. Taking the loudest tracks, or summing all four, would give a wrong result.
        const std::string effects = "0.4*sin(2*PI*1500*t)";
        std::vector<std::string> recipe = {"-f", "lavfi", "-i", "color=gray:size=160x90:rate=25:duration=7"};
        // The picture is input 0 and the four waves become inputs 1 to 4, in the order of the
        // tracks: the mix twice, then the effects twice.
        for (const std::string& wave : {mix, mix, effects, effects})
            recipe.insert(recipe.end(), {"-f", "lavfi", "-i", "aevalsrc='" + wave + "':s=48000:d=7"});
        // The streams are mapped one by one because ffmpeg by default keeps a single audio stream,
        // and the tracks would be lost.
        for (int i = 0; i <= 4; ++i)
            recipe.insert(recipe.end(), {"-map", std::to_string(i)});
        recipe.insert(recipe.end(),
                      {"-vf", "drawbox=color=black:t=fill:enable='between(t,3,3.99)'", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s24le"});
        const auto spot = test::makeMedia("mono-tracks-master.mov", recipe);

        auto result = Analyzer::analyze(spot, {slated}, false, false, nullptr);
        ASSERT_TRUE(result.media.signal);
        const SignalInfo& signal = *result.media.signal;
        // Slate and black take 3 + 1 s, so measuring starts where the ad does.
        EXPECT_EQ(signal.loudnessFromSeconds, 4);
        ASSERT_TRUE(signal.integratedLKFS);
        // Tighter than the 0.5 of the leader test: a steady sine has a known loudness, and a wrong
        // choice of tracks would miss it by far more.
        EXPECT_NEAR(*signal.integratedLKFS, c.mixDbfs, 0.1);
        const ProfileReport* report = findProfile(result.report, "slated");
        ASSERT_TRUE(report);
        const CheckResult* loudness = findCheck(*report, "loudness");
        ASSERT_TRUE(loudness);
        EXPECT_EQ(loudness->verdict, c.verdict);
        // The row on target carries no offset, while the failing one states it. Both name the
        // tracks that were judged and those left out, so the choice can be followed from the
        // report.
        EXPECT_EQ(loudness->measured, c.measured);
        // The correction is the target minus the measured value, -23 - (-20) = -3 dB.
        if (c.verdict == Verdict::fail) {
            ASSERT_TRUE(loudness->fix);
            EXPECT_TRUE(Text::startsWith(*loudness->fix, "Adjust the mix by -3.0 dB")) << *loudness->fix;
        }
    }
}
