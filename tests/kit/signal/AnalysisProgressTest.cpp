/*
 * Drives AnalysisProgress, which gathers stage changes, media times, audio windows and events and
 * hands them out as snapshots, through a callback or on request. The tests that count deliveries
 * step by step build it with ManualTimers, so the test first moves its clock and then calls
 * runDueTimers to let what is due go out. Two tests let the heartbeat run on its own thread in
 * real time and count the threads of the process to see that it ends. The rest read snapshots,
 * check the stage names or call the static estimateRemaining with made-up states, which needs no
 * running object.
 */
#include "kit/signal/AnalysisProgress.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

namespace trellmoor {
namespace {

using Stage = AnalysisProgress::Stage;
using Snapshot = AnalysisProgress::Snapshot;
using Timing = AnalysisProgress::Timing;
using namespace std::chrono_literals;

// Counts deliveries and keeps the last snapshot.
struct Recorder {
    // Guards count and last, so a test can read them while a delivery is made on another thread.
    std::mutex mutex;
    int count = 0;
    Snapshot last;

    // The callback keeps this pointer: once attached, the recorder must stay at its address and
    // must still exist whenever a delivery is made.
    void attach(AnalysisProgress& progress) {
        progress.setOnUpdate([this](const Snapshot& s) {
            std::lock_guard guard(mutex);
            ++count;
            last = s;
        });
    }
    int deliveries() {
        std::lock_guard guard(mutex);
        return count;
    }
    // Returns a copy taken under the lock; a reference would let the caller read last while a
    // delivery overwrites it.
    Snapshot latest() {
        std::lock_guard guard(mutex);
        return last;
    }
};

// A clock the test moves by hand.
struct ManualClock {
    // Starting 1000 s after the clock's epoch keeps readings apart from a default TimePoint{}.
    AnalysisProgress::TimePoint t = AnalysisProgress::TimePoint{} + 1000s;
    void attach(AnalysisProgress& progress) {
        // Reads t through the captured pointer at each call, so advance shows at the next reading
        // without attaching again.
        progress.now = [this] { return t; };
    }
    void advance(double seconds) {
        // Seconds held in a double do not convert implicitly to a clock duration that counts whole
        // ticks; the cast drops what is left below one tick.
        t += std::chrono::duration_cast<AnalysisProgress::Clock::duration>(std::chrono::duration<double>(seconds));
    }
};

// Changes made before a callback is set still reach the snapshot, but they are not saved up: the
// recorder attached later gets nothing for them, even after 0.1 s and a run of the timers.
TEST(AnalysisProgress, FreshObjectIsQueuedAndDeliversNothingWithoutCallback) {
    AnalysisProgress progress{AnalysisProgress::ManualTimers{}};
    ManualClock clock;
    clock.attach(progress);
    progress.noteMediaTime(3);
    progress.append(AnalysisProgress::LiveEvent{AnalysisProgress::LiveEvent::Kind::blackStart, 1});
    Snapshot s = progress.snapshot();
    EXPECT_EQ(s.stage, Stage::queued);
    EXPECT_EQ(s.fraction, 0);
    EXPECT_EQ(s.mediaSeconds, 3);
    EXPECT_EQ(s.events.size(), 1u);

    Recorder recorder;
    recorder.attach(progress);
    clock.advance(0.1);
    progress.runDueTimers();
    EXPECT_EQ(recorder.deliveries(), 0);
}

TEST(AnalysisProgress, ThrottledChangesShareOneDelayedDelivery) {
    AnalysisProgress progress{AnalysisProgress::ManualTimers{}};
    ManualClock clock;
    clock.attach(progress);
    // Set before the first change, so that the whole test runs against a 0.3 s throttle.
    progress.minimumInterval = 0.3;
    Recorder recorder;
    recorder.attach(progress);

    progress.noteMediaTime(1);
    EXPECT_EQ(recorder.deliveries(), 1); // the first change goes out at once
    progress.noteMediaTime(2);
    // Carries the media time too: its 2.5 replaces the 2 noted just before, which the delayed
    // snapshot shows below.
    progress.append(AnalysisProgress::AudioSample{2.5, {-20}, {-3}});
    progress.noteMediaTime(1.5); // time never goes back: no change, no delivery
    EXPECT_EQ(recorder.deliveries(), 1);

    // At 0.29 s the delivery is still held back; the next 0.01 s completes the 0.3 s since the
    // first one. Both waiting changes then go out as one delivery, so the count rises from 1 to 2.
    clock.advance(0.29);
    progress.runDueTimers();
    EXPECT_EQ(recorder.deliveries(), 1);
    clock.advance(0.01);
    progress.runDueTimers();
    EXPECT_EQ(recorder.deliveries(), 2);
    Snapshot s = recorder.latest();
    EXPECT_EQ(s.mediaSeconds, 2.5);
    EXPECT_EQ(s.audio.size(), 1u);

    // Forced changes skip the throttle.
    progress.append(AnalysisProgress::LiveEvent{AnalysisProgress::LiveEvent::Kind::silenceStart, 4});
    // Each of the two events is delivered by itself though no time has passed since the last
    // delivery: 2 + 2 = 4.
    progress.append(AnalysisProgress::LiveEvent{AnalysisProgress::LiveEvent::Kind::silenceEnd, 5});
    EXPECT_EQ(recorder.deliveries(), 4);
    EXPECT_EQ(recorder.latest().events.size(), 2u);
    EXPECT_EQ(recorder.latest().mediaSeconds, 2.5); // events do not move the media time
}

TEST(AnalysisProgress, StageChangesDeliverOnceAndDoneStopsTheHeartbeat) {
    AnalysisProgress progress{AnalysisProgress::ManualTimers{}};
    ManualClock clock;
    clock.attach(progress);
    // Moves the clock in steps of 0.01 s and runs the timers after each one. A single jump of 0.55
    // s would test how missed beats are handled instead of how many are made.
    auto wait = [&](double seconds) {
        // The quotient can land just below a whole number, where a plain cast to int would lose a
        // step; lround gives 55 steps for 0.55 s.
        for (int step = 0; step < int(std::lround(seconds / 0.01)); ++step) {
            clock.advance(0.01);
            progress.runDueTimers();
        }
    };
    Recorder recorder;
    recorder.attach(progress);

    progress.set(Stage::probing);
    // Setting the stage it already has is no change, so the count stays at 1.
    progress.set(Stage::probing);
    EXPECT_EQ(recorder.deliveries(), 1);
    EXPECT_EQ(recorder.latest().stage, Stage::probing);

    // The heartbeat keeps delivering, every 0.1 s, while nothing else happens.
    wait(0.55);
    // Beats fall at 0.1, 0.2, 0.3, 0.4 and 0.5 s. Stopping at 0.55 s, midway between two beats,
    // keeps the count clear of rounding in the clock steps.
    EXPECT_EQ(recorder.deliveries(), 1 + 5);

    progress.set(Stage::done);
    progress.set(Stage::done);
    const int afterDone = recorder.deliveries();
    EXPECT_EQ(afterDone, 1 + 5 + 1);
    EXPECT_EQ(recorder.latest().stage, Stage::done);
    // Done sets the fraction to exactly 1, whatever the estimate had reached.
    EXPECT_EQ(recorder.latest().fraction, 1);
    wait(0.5);
    EXPECT_EQ(recorder.deliveries(), afterDone);
}

// Threads of this process, from /proc.
int threadCount() {
    // Each line of this file is a name, a colon and a value. The count starts after the 8
    // characters of "Threads:", and stoi skips the blanks in front of the number. Without such a
    // line, or if the file cannot be opened, the result is -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// The threads of this process before a test starts its own. ThreadSanitizer starts a thread of its
// own with the process's first: one made and joined here leaves the test's threads the only ones to
// come and go.
int threadsBeforeAny() {
    std::thread([] {}).join();
    return threadCount();
}

TEST(AnalysisProgress, ReleasingTheObjectStopsItsHeartbeat) {
    // Atomic because the heartbeat's thread adds to it while this thread reads it, and declared
    // outside the block so that it outlives the object whose callback refers to it.
    std::atomic<int> count = 0;
    const int threadsBefore = threadsBeforeAny();
    {
        AnalysisProgress progress;
        progress.setOnUpdate([&](const Snapshot&) { ++count; });
        progress.set(Stage::probing);
        // The stage change delivers once; the heartbeat then delivers again on its own.
        ASSERT_TRUE(test::waitFor([&] { return count >= 2; }, 10s));
    }
    const int atRelease = count;
    // The heartbeat's thread has ended with the object, so nothing is left to deliver.
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(count, atRelease);
}

TEST(AnalysisProgress, ReleasedFromItsOwnHeartbeatItsThreadEndsAndIsJoined) {
    const int threadsBefore = threadsBeforeAny();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> released = false;
    // Allocated with new because the callback deletes it, which an object with automatic storage
    // would not allow.
    auto* progress = new AnalysisProgress;
    // The owner lets go of the object from a delivery on the object's own thread; nothing after the
    // delete touches what the callback holds.
    progress->setOnUpdate([&released, progress, mainThread](const Snapshot&) {
        // The stage change below delivers on the main thread, inside set; deleting there would
        // destroy the object in the middle of its own call. The thread check leaves the delete to
        // the heartbeat, and exchange lets it happen only once should another delivery arrive.
        if (std::this_thread::get_id() != mainThread && !released.exchange(true))
            delete progress;
    });
    progress->set(Stage::probing);
    // The flag is set before the delete runs, so this shows only that the delete is about to
    // start. From here on the main thread must not touch progress.
    ASSERT_TRUE(test::waitFor([&] { return released.load(); }, 10s));
    // The heartbeat's thread ends and is joined off its own thread; at most the one thread that joins
    // such threads stays.
    EXPECT_TRUE(test::waitFor([&] { return threadCount() <= threadsBefore + 1; }, 10s));
}

TEST(AnalysisProgress, ProbingFractionApproachesItsFloorFromBelow) {
    AnalysisProgress progress;
    ManualClock clock;
    clock.attach(progress);
    progress.set(Stage::probing);
    double previous = 0;
    for (int i = 1; i <= 100; ++i) {
        clock.advance(0.1);
        const double elapsed = 0.1 * i;
        const double fraction = progress.snapshot().fraction;
        // The limit rises with a time constant of 0.4 s: about 0.011 after 0.1 s, and practically
        // 0.05 after the full 10 s. The 1e-12 leaves room for rounding.
        EXPECT_LE(fraction, 0.05 * (1 - std::exp(-elapsed / 0.4)) + 1e-12) << elapsed;
        EXPECT_GE(fraction, previous);
        previous = fraction;
    }
    EXPECT_NEAR(previous, 0.05, 0.001);
}

TEST(AnalysisProgress, DecodingFractionFollowsTheEstimateAndNeverGoesBack) {
    AnalysisProgress progress;
    ManualClock clock;
    clock.attach(progress);
    progress.set(Stage::probing);
    // Three seconds of probing, with a snapshot every 0.1 s, bring the fraction close to 0.05, so
    // decoding starts above its own floor of 0.04.
    for (int i = 0; i < 30; ++i) {
        clock.advance(0.1);
        progress.snapshot();
    }
    progress.setDuration(10);
    progress.set(Stage::decoding);

    // Without an estimate (no media time yet) a fraction above the 0.04 floor, left from probing, creeps
    // on by 0.4 % of its remaining way to 0.99.
    clock.advance(0.1);
    const double before = progress.snapshot().fraction;
    EXPECT_GT(before, 0.04);
    clock.advance(0.1);
    // From about 0.05 one such step adds 0.94 * 0.004, or roughly 0.0038.
    EXPECT_NEAR(progress.snapshot().fraction, before + (0.99 - before) * 0.004, 1e-12);

    // Decoding at real time: the fraction heads for elapsed / (elapsed + left), never going back.
    double fraction = 0;
    // Already 0.2 because the clock moved twice by 0.1 s after decoding was set; the media time
    // noted in the loop therefore equals the decoding time.
    double decodeElapsed = 0.2;
    for (int i = 0; i < 60; ++i) {
        clock.advance(0.1);
        decodeElapsed += 0.1;
        progress.noteMediaTime(decodeElapsed);
        const double next = progress.snapshot().fraction;
        EXPECT_GE(next, fraction);
        fraction = next;
    }
    // The 3.0 s of probing count as elapsed. After the loop decodeElapsed is 6.2, so elapsed is
    // 9.2, share 0.62 and left 3.8 + 0.4 = 4.2, which gives 9.2 / 13.4, about 0.69. The fraction
    // only moves towards that value, hence the wide tolerance of 0.05.
    const double elapsed = 3.0 + decodeElapsed;
    const double share = decodeElapsed / 10;
    const double left = decodeElapsed * (1 - share) / share + 0.4;
    EXPECT_NEAR(fraction, elapsed / (elapsed + left), 0.05);

    progress.set(Stage::done);
    EXPECT_EQ(progress.snapshot().fraction, 1);
}

// Half of the media is decoded after 3 s, yet the fraction stays 0 because the probing stage was
// never set; only done moves it, straight to 1.
TEST(AnalysisProgress, WithoutProbingTheFractionWaitsForDone) {
    AnalysisProgress progress;
    ManualClock clock;
    clock.attach(progress);
    progress.set(Stage::decoding);
    progress.setDuration(10);
    progress.noteMediaTime(5);
    clock.advance(3);
    EXPECT_EQ(progress.snapshot().fraction, 0);
    progress.set(Stage::done);
    EXPECT_EQ(progress.snapshot().fraction, 1);
}

TEST(AnalysisProgress, RemainingTimeByStage) {
    // estimateRemaining gets the current time as an argument, so the cases need no clock: all
    // times are offsets from this one origin.
    const AnalysisProgress::TimePoint t0{};
    auto at = [&](double s) {
        return t0 + std::chrono::duration_cast<AnalysisProgress::Clock::duration>(std::chrono::duration<double>(s));
    };
    struct Case {
        const char* name;
        Stage stage;
        double duration, mediaSeconds;
        std::int64_t read, extracted;
        Timing timing;
        double now;
        // Empty where no estimate can be made, which differs from 0.0, the answer for a finished
        // analysis.
        std::optional<double> expected;
    };
    // The timings build on each other by copying, so each one must be complete before the next is
    // copied from it.
    Timing decode;
    decode.decodeStarted = at(0);
    Timing withText = decode;
    withText.textExpected = 100;
    withText.graphicsSeen = 2;
    Timing timedReads = withText;
    timedReads.textReads = 4;
    timedReads.textReadSeconds = 2; // 0.5 s a read
    Timing edges;
    edges.edgesStarted = at(0);
    edges.edgeUnitsTotal = 20;
    edges.edgeUnitsDone = 10;
    // With 2 of 20 units done the measured pace is not used. The expected total is 20 / 10 * 0.3 =
    // 0.6 s, less the time already spent; once that is used up, 0.1 s remains as the least.
    Timing earlyEdges = edges;
    earlyEdges.edgeUnitsDone = 2;
    earlyEdges.textStep = 12; // 10 passes
    // Decoding scales the elapsed time: 4 s for half the media leave 4 s, plus 0.4 s. A text
    // backlog competes with that figure and the larger one counts: 90 frames at 0.15 s give 13.5 s
    // against 4 s, and 5 timed reads at 0.5 s give 2.5 s against 1 s. While reading text, the
    // backlog is taken from the 120 extracted frames, not the 100 expected, and is never negative.
    const Case cases[] = {
        {"probing", Stage::probing, 10, 0, 0, 0, decode, 1, std::nullopt},
        {"queued", Stage::queued, 10, 0, 0, 0, decode, 1, std::nullopt},
        {"done", Stage::done, 10, 0, 0, 0, {}, 1, 0.0},
        {"slate", Stage::readingSlate, 10, 0, 0, 0, {}, 1, 0.4},
        {"pop", Stage::measuringPop, 10, 0, 0, 0, {}, 1, 0.4},
        {"scoring", Stage::scoring, 10, 0, 0, 0, {}, 1, 0.05},
        {"decoding before its start", Stage::decoding, 10, 5, 0, 0, {}, 1, std::nullopt},
        {"decoding without duration", Stage::decoding, 0, 5, 0, 0, decode, 1, std::nullopt},
        {"decoding at 2 %", Stage::decoding, 10, 0.2, 0, 0, decode, 1, std::nullopt},
        {"decoding half way", Stage::decoding, 10, 5, 0, 0, decode, 4, 4.4},
        {"decoding past the end", Stage::decoding, 10, 12, 0, 0, decode, 4, 0.4},
        {"decoding with a text backlog", Stage::decoding, 10, 5, 10, 0, withText, 4, 0.15 * 90 + 0.6 + 0.4},
        {"decoding with timed reads", Stage::decoding, 10, 9, 95, 0, timedReads, 9, 2.5 + 0.6 + 0.4},
        {"reading text", Stage::readingText, 10, 10, 30, 120, withText, 9, 0.6 + 0.15 * 90 + 0.4},
        {"reading text, more read than expected", Stage::readingText, 10, 10, 150, 120, withText, 9, 0.6 + 0.4},
        {"edge phase half done", Stage::readingText, 10, 10, 0, 0, edges, 3, 3.0 + 0.4},
        {"edge phase early", Stage::readingText, 10, 10, 0, 0, earlyEdges, 0.2, 20.0 / 10 * 0.3 - 0.2 + 0.4},
        {"edge phase overdue", Stage::readingText, 10, 10, 0, 0, earlyEdges, 5, 0.1 + 0.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s;
        s.stage = c.stage;
        s.duration = c.duration;
        s.mediaSeconds = c.mediaSeconds;
        s.textFramesRead = c.read;
        s.textFramesExtracted = c.extracted;
        const std::optional<double> got = AnalysisProgress::estimateRemaining(s, c.timing, at(c.now));
        // Ends the test on a mismatch, so the expected value is present whenever got is read
        // below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

TEST(AnalysisProgress, TextCountersNeverDecrease) {
    AnalysisProgress progress;
    progress.noteTextFrames(10, 20, 0.2, 3);
    // Both counts are lower than before, as in a report that arrives late; each counter keeps its
    // larger value.
    progress.noteTextFrames(5, 12, std::nullopt, 1);
    Snapshot s = progress.snapshot();
    EXPECT_EQ(s.textFramesRead, 10);
    EXPECT_EQ(s.textFramesExtracted, 20);
}

TEST(AnalysisProgress, ChannelSeriesFromAudioWindows) {
    struct Case {
        const char* name;
        std::vector<AnalysisProgress::AudioSample> audio;
        // Follows from the spacing of the windows: 0.1 s gives 10, and a single window, which has
        // no spacing, gives 10 as well. Windows at one time would divide by zero and give 1000
        // instead.
        double sampleHz;
    } cases[] = {
        {"one window", {{0, {-20, -21}, {-3, -4}}}, 10},
        {"windows 0.1 s apart", {{0, {-20, -21}, {-3, -4}}, {0.1, {-22, -23}, {-5, -6}}, {0.2, {-24, -25}, {-7, -8}}}, 10},
        {"windows at one time", {{1, {-20, -21}, {-3, -4}}, {1, {-22, -23}, {-5, -6}}}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisProgress progress;
        for (const auto& a : c.audio)
            progress.append(a);
        auto series = progress.snapshot().channelSeries();
        ASSERT_TRUE(series);
        EXPECT_DOUBLE_EQ(series->sampleHz, c.sampleHz);
        ASSERT_EQ(series->rms.size(), 2u);
        // The series are indexed by channel first and window second, the other way round from the
        // audio windows, so rms[1] holds the second channel over all windows.
        EXPECT_EQ(series->rms[1].size(), c.audio.size());
        EXPECT_EQ(series->rms[1][0], -21);
        EXPECT_EQ(series->peak[0][0], -3);
    }

    AnalysisProgress shortSecond;
    shortSecond.append(AnalysisProgress::AudioSample{0, {-20, -21}, {-3, -4}});
    // This window has no second channel. The series fills the gap with -99, so that all channels
    // keep the same length and an index means the same window in each.
    shortSecond.append(AnalysisProgress::AudioSample{0.1, {-22}, {-5}});
    auto series = shortSecond.snapshot().channelSeries();
    ASSERT_TRUE(series);
    EXPECT_EQ(series->rms[1], (std::vector<float>{-21, -99}));
    EXPECT_EQ(series->peak[1], (std::vector<float>{-4, -99}));

    AnalysisProgress none;
    EXPECT_FALSE(none.snapshot().channelSeries());
    // A window without channels gives no series either, the same as no window at all.
    none.append(AnalysisProgress::AudioSample{0, {}, {}});
    EXPECT_FALSE(none.snapshot().channelSeries());
}

// Each window's level is minus its index, so a lost, repeated or moved entry shows at once. The
// early snapshot must still end at -129 after 70 more windows, and the late one must be right on
// both sides of the place where the early one was taken.
TEST(AnalysisProgress, SnapshotsKeepTheirListsWhileTheStateGrows) {
    AnalysisProgress progress;
    for (int i = 0; i < 130; ++i)
        progress.append(AnalysisProgress::AudioSample{i * 0.1, {float(-i)}, {0}});
    Snapshot early = progress.snapshot();
    for (int i = 130; i < 200; ++i)
        progress.append(AnalysisProgress::AudioSample{i * 0.1, {float(-i)}, {0}});
    Snapshot late = progress.snapshot();
    ASSERT_EQ(early.audio.size(), 130u);
    ASSERT_EQ(late.audio.size(), 200u);
    for (std::size_t i = 0; i < late.audio.size(); ++i)
        ASSERT_EQ(late.audio[i].rms[0], -float(i));
    EXPECT_EQ(early.audio.back().rms[0], -129);
    EXPECT_FALSE(progress.snapshot().latestFrame());
}

TEST(AnalysisProgress, StageNamesAndLabels) {
    EXPECT_EQ(fromString<Stage>("readingText"), Stage::readingText);
    // Matching is exact, capitals included; an unknown name gives an empty result.
    EXPECT_FALSE(fromString<Stage>("Done"));
    EXPECT_EQ(toString(Stage::measuringPop), "measuringPop");
    EXPECT_EQ(label(Stage::decoding), "Measuring picture and sound");
    EXPECT_EQ(label(Stage::scoring), "Checking against the platforms");
    EXPECT_EQ(label(Stage::queued), "Waiting");
}

} // namespace
} // namespace trellmoor
