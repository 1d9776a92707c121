/*
 * Gathers the progress of one analysis and hands snapshots of it to a callback. The setters change
 * the state under lock_, release it and call notify, which delivers at once when forced or when
 * minimumInterval has passed, and otherwise leaves one delayed delivery to the Worker's timer. A
 * heartbeat runs from the probing stage to done, so the fraction moves even when no samples
 * arrive. The fraction is worked out on delivery or on request, by easing towards an estimate of
 * the time left. Callbacks run without the lock, on the setter's thread or the timer's.
 */
#include "kit/signal/AnalysisProgress.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace trellmoor {

namespace {

using Stage = AnalysisProgress::Stage;
using Kind = AnalysisProgress::LiveEvent::Kind;

struct StageName {
    Stage stage;
    const char* raw;
    const char* label;
};
// A new stage needs a row here, or toString gives "queued" and label "Waiting" for it, and a case
// in estimateRemaining, or it gets no estimate. The raw texts must differ, since fromString takes
// the first match.
constexpr StageName stageNames[] = {
    {Stage::queued, "queued", "Waiting"},
    {Stage::probing, "probing", "Reading the file"},
    {Stage::decoding, "decoding", "Measuring picture and sound"},
    {Stage::readingText, "readingText", "Reading on-screen text"},
    {Stage::readingSlate, "readingSlate", "Reading the slate"},
    {Stage::measuringPop, "measuringPop", "Measuring the 2-pop"},
    {Stage::scoring, "scoring", "Checking against the platforms"},
    {Stage::done, "done", "Done"},
};

struct KindName {
    Kind kind;
    const char* raw;
};
constexpr KindName kindNames[] = {
    {Kind::blackStart, "blackStart"},     {Kind::blackEnd, "blackEnd"},   {Kind::silenceStart, "silenceStart"},
    {Kind::silenceEnd, "silenceEnd"},     {Kind::freezeStart, "freezeStart"}, {Kind::freezeEnd, "freezeEnd"},
};

double seconds(AnalysisProgress::TimePoint::duration d) { return std::chrono::duration<double>(d).count(); }

const double heartbeatSeconds = 0.1;

// Joins the timer threads released from inside their own task (their owner was destroyed by a callback
// on that thread, which cannot join itself). Such a thread ends by itself right after; it is joined on
// the reaper's thread, and the reaper is joined when the program ends.
class ThreadReaper {
public:
    // Built on the first adoption and destroyed at program exit, where the destructor waits for
    // the threads still held.
    static ThreadReaper& instance() {
        static ThreadReaper reaper;
        return reaper;
    }

    // Called on the very thread being handed over. The reaper's own thread is started by the first
    // adoption, under the mutex so that two adopters cannot both start it.
    void adopt(std::thread thread) {
        {
            std::lock_guard guard(mutex_);
            threads_.push_back(std::move(thread));
            if (!reaper_.joinable())
                reaper_ = std::thread([this] { loop(); });
        }
        wake_.notify_all();
    }

    ~ThreadReaper() {
        {
            std::lock_guard guard(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (reaper_.joinable())
            reaper_.join();
    }

private:
    void loop() {
        std::unique_lock guard(mutex_);
        for (;;) {
            wake_.wait(guard, [this] { return quit_ || !threads_.empty(); });
            // Tests the list and not quit_: threads adopted just before the end are joined first,
            // and the next pass returns.
            if (threads_.empty())
                return;
            std::vector<std::thread> ending = std::move(threads_);
            threads_.clear();
            // Joining may take as long as the task still running on that thread, so the mutex is
            // released to let others adopt meanwhile.
            guard.unlock();
            for (auto& thread : ending)
                thread.join();
            guard.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> threads_;
    bool quit_ = false;
    std::thread reaper_;
};

} // namespace

std::string toString(Stage stage) {
    for (const auto& s : stageNames)
        if (s.stage == stage)
            return s.raw;
    return "queued";
}

template <> std::optional<Stage> fromString<Stage>(std::string_view text) {
    for (const auto& s : stageNames)
        if (text == s.raw)
            return s.stage;
    return std::nullopt;
}

std::string label(Stage stage) {
    for (const auto& s : stageNames)
        if (s.stage == stage)
            return s.label;
    return "Waiting";
}

std::string toString(Kind kind) {
    for (const auto& k : kindNames)
        if (k.kind == kind)
            return k.raw;
    return "blackStart";
}

template <> std::optional<Kind> fromString<Kind>(std::string_view text) {
    for (const auto& k : kindNames)
        if (text == k.raw)
            return k.kind;
    return std::nullopt;
}

// A serial timer thread: the heartbeat and at most one delayed delivery run on it, one at a time.
// Its state is shared with the thread, so the owner may be destroyed from inside one of its tasks.
// Without a thread, tasks run only in runDue(), on the given clock.
class AnalysisProgress::Worker {
public:
    explicit Worker(std::function<TimePoint()> manualClock = {}) : state_(std::make_shared<State>()) {
        if (manualClock) {
            state_->clock = std::move(manualClock);
            return;
        }
        state_->clock = [] { return Clock::now(); };
        // The thread holds its own reference to the state, so the loop can go on using it after
        // the Worker is gone.
        thread_ = std::thread([state = state_] { loop(*state); });
    }

    // Runs every task that is due by the clock, in time order, on the calling thread.
    void runDue() {
        // The clock is read again on each turn, so a task scheduled by another one also runs if it
        // is already due. With beats due at 0.1, 0.2 and 0.3, a delayed task at 0.25 and the clock
        // at 0.3, the order is beat, beat, delayed, beat. Missed beats are caught up one by one
        // here, whereas loop() skips them.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard guard(state_->mutex);
                const TimePoint t = state_->clock();
                const bool delayedDue = state_->delayedAt && *state_->delayedAt <= t;
                const bool beatDue = state_->beatAt && *state_->beatAt <= t;
                if (delayedDue && (!beatDue || *state_->delayedAt <= *state_->beatAt)) {
                    // The slot is emptied before the task runs, so the task can schedule its
                    // successor without having it erased afterwards.
                    task = std::move(state_->delayed);
                    state_->delayed = nullptr;
                    state_->delayedAt.reset();
                } else if (beatDue) {
                    task = state_->beat;
                    *state_->beatAt += state_->period;
                }
            }
            if (!task)
                return;
            task();
        }
    }

    ~Worker() { shutdown(); }

    // There is one slot: a second call before the first task has run replaces both its time and
    // its task. The wake-up makes the loop work out its waiting time again, as the new task may be
    // due sooner.
    void schedule(double delay, std::function<void()> task) {
        {
            std::lock_guard guard(state_->mutex);
            state_->delayedAt = state_->clock() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(delay));
            state_->delayed = std::move(task);
        }
        state_->wake.notify_all();
    }

    // Starts the repeating task unless one runs; true when it was started.
    bool startRepeating(double period, std::function<void()> task) {
        {
            // The first beat comes one period from now. A repeated start leaves the running beat
            // and its timing as they are.
            std::lock_guard guard(state_->mutex);
            if (state_->beat)
                return false;
            state_->period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
            state_->beatAt = state_->clock() + state_->period;
            state_->beat = std::move(task);
        }
        state_->wake.notify_all();
        return true;
    }

    // A beat already taken out by the loop still finishes. No wake-up is needed: the loop wakes at
    // the old time, finds no beat and waits again.
    void stopRepeating() {
        std::lock_guard guard(state_->mutex);
        state_->beat = nullptr;
        state_->beatAt.reset();
    }

    // Drops a delivery that is still waiting. When called from another thread it returns only
    // after the running task has ended, so no task can touch the owner afterwards. A second call,
    // as from the destructor, finds no joinable thread and returns.
    void shutdown() {
        {
            std::lock_guard guard(state_->mutex);
            state_->stop = true;
            state_->beat = nullptr;
            state_->delayed = nullptr;
        }
        state_->wake.notify_all();
        if (!thread_.joinable())
            return;
        // A thread that joins itself fails with an exception, so the thread object goes to the
        // reaper instead.
        if (thread_.get_id() == std::this_thread::get_id())
            ThreadReaper::instance().adopt(std::move(thread_)); // the loop ends by itself, then is joined
        else
            thread_.join();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<TimePoint()> clock;
        bool stop = false;
        std::optional<TimePoint> delayedAt;
        std::function<void()> delayed;
        std::optional<TimePoint> beatAt;
        Clock::duration period{};
        std::function<void()> beat;
    };

    // Holds the mutex except while waiting or running a task. Each wake-up, spurious or not, leads
    // back to the top, where stop and the due times are read afresh.
    static void loop(State& s) {
        std::unique_lock guard(s.mutex);
        while (!s.stop) {
            std::optional<TimePoint> next = s.delayedAt;
            if (s.beatAt && (!next || *s.beatAt < *next))
                next = s.beatAt;
            if (!next) {
                s.wake.wait(guard);
                continue;
            }
            if (Clock::now() < *next) {
                s.wake.wait_until(guard, *next);
                continue;
            }
            std::function<void()> task;
            // When both are due the delayed task goes first and the beat follows on the next turn.
            // If it is not due, the beat must be, because the earlier of the two times has passed.
            if (s.delayedAt && *s.delayedAt <= Clock::now()) {
                task = std::move(s.delayed);
                s.delayed = nullptr;
                s.delayedAt.reset();
            } else if (s.beatAt) {
                task = s.beat;
                *s.beatAt += s.period;
                // Beats missed during a long task are dropped. With a period of 0.1, a beat due at
                // 1.0 but taken at 1.35 would be due next at 1.1, which has passed, so the next
                // one is set to 1.45.
                if (*s.beatAt < Clock::now())
                    s.beatAt = Clock::now() + s.period;
            }
            if (!task)
                continue;
            // Tasks call back into schedule, which locks this mutex, so it must be free while they
            // run.
            guard.unlock();
            task();
            guard.lock();
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

std::optional<AnalysisProgress::FrameSample> AnalysisProgress::Snapshot::latestFrame() const {
    if (frames.empty())
        return std::nullopt;
    return frames.back();
}

// Turns the list of samples into one list per channel, all as long as the audio list. The first
// sample sets the number of channels: later samples with fewer are filled up with -99, and extra
// channels are ignored.
std::optional<ChannelLevelSeries> AnalysisProgress::Snapshot::channelSeries() const {
    if (audio.empty() || audio[0].rms.empty())
        return std::nullopt;
    const std::size_t channels = audio[0].rms.size();
    const std::size_t count = audio.size();
    ChannelLevelSeries series;
    // The rate comes from the mean spacing: 11 samples from 0 to 1.0 s are 0.1 s apart, which
    // gives 10 Hz. A single sample has no spacing and is given 10. The lower bound of 0.001 s
    // avoids a division by zero when the times are equal and limits the rate to 1000 Hz.
    if (count == 1)
        series.sampleHz = 10;
    else
        series.sampleHz = 1.0 / std::max((audio.back().time - audio[0].time) / double(count - 1), 0.001);
    series.rms.assign(channels, {});
    series.peak.assign(channels, {});
    for (const auto& sample : audio) {
        for (std::size_t c = 0; c < channels; ++c) {
            series.rms[c].push_back(c < sample.rms.size() ? sample.rms[c] : -99.0f);
            series.peak[c].push_back(c < sample.peak.size() ? sample.peak[c] : -99.0f);
        }
    }
    return series;
}

AnalysisProgress::AnalysisProgress() : worker_(std::make_shared<Worker>()) {}

AnalysisProgress::AnalysisProgress(ManualTimers)
    : worker_(std::make_shared<Worker>([this] { return now(); })) {}

void AnalysisProgress::runDueTimers() { worker_->runDue(); }

// The timer tasks capture this, so the timer is stopped here, while the lock and the state they
// use still exist.
AnalysisProgress::~AnalysisProgress() { worker_->shutdown(); }

// A delivery that has already copied the old callback may still call it after this returns.
void AnalysisProgress::setOnUpdate(std::function<void(const Snapshot&)> callback) {
    std::lock_guard guard(lock_);
    onUpdate_ = std::move(callback);
}

std::function<void(const AnalysisProgress::Snapshot&)> AnalysisProgress::onUpdate() const {
    std::lock_guard guard(lock_);
    return onUpdate_;
}

// Not a plain read: it moves the fraction on and restarts the interval that the next refresh
// measures.
AnalysisProgress::Snapshot AnalysisProgress::snapshot() {
    std::lock_guard guard(lock_);
    refreshFractionLocked();
    return state_;
}

void AnalysisProgress::set(Stage stage) {
    Stage old;
    {
        std::lock_guard guard(lock_);
        old = state_.stage;
        state_.stage = stage;
        const TimePoint t = now();
        // Start times are stamped once, so entering a stage again does not restart the estimate.
        if (stage == Stage::probing && !timing_.started)
            timing_.started = t;
        if (stage == Stage::decoding && !timing_.decodeStarted)
            timing_.decodeStarted = t;
    }
    // The Worker has its own mutex, so it is called after lock_ is released and the two are not
    // nested.
    if (stage == Stage::probing)
        startHeartbeat();
    // The beat stops before the final forced delivery. A delayed delivery already scheduled is not
    // cancelled and may still follow, with the state of that moment.
    if (stage == Stage::done)
        stopHeartbeat();
    if (old != stage)
        notify(true);
}

void AnalysisProgress::setProbed(const MediaInfo& media) {
    {
        std::lock_guard guard(lock_);
        state_.duration = media.durationSeconds;
        state_.pictureWidth = media.video ? media.video->width : 0;
        state_.pictureHeight = media.video ? media.video->height : 0;
        state_.summaryLine = media.summaryLine();
        // The meters follow the programme, which separate mono tracks may carry between them.
        const std::optional<AudioProgramme> programme =
            media.audio ? std::optional(audioProgramme(*media.audio, nullptr)) : std::nullopt;
        state_.channelCount = programme ? programme->channels : 0;
        state_.channelLayout = programme ? programme->layout : std::nullopt;
    }
    notify(true);
}

void AnalysisProgress::setDuration(double seconds) {
    {
        std::lock_guard guard(lock_);
        state_.duration = seconds;
    }
    notify(false);
}

// The caller holds lock_. Picture and sound samples may arrive out of step; keeping the furthest
// time stops the decoded share from falling back.
void AnalysisProgress::raiseMediaTimeLocked(double seconds) {
    if (seconds > state_.mediaSeconds)
        state_.mediaSeconds = seconds;
}

void AnalysisProgress::noteMediaTime(double seconds) {
    {
        std::lock_guard guard(lock_);
        if (!(seconds > state_.mediaSeconds))
            return;
        state_.mediaSeconds = seconds;
    }
    notify(false);
}

void AnalysisProgress::append(FrameSample frame) {
    {
        std::lock_guard guard(lock_);
        raiseMediaTimeLocked(frame.time);
        state_.frames.push_back(std::move(frame));
    }
    notify(false);
}

// The frame is wrapped before the lock is taken, and snapshots then share one constant frame
// instead of copying it.
void AnalysisProgress::setPreview(ScopeFrame frame, double time) {
    auto shared = std::make_shared<const ScopeFrame>(std::move(frame));
    {
        std::lock_guard guard(lock_);
        state_.preview = std::move(shared);
        state_.previewTime = time;
        raiseMediaTimeLocked(time);
    }
    notify(false);
}

void AnalysisProgress::append(AudioSample audio) {
    {
        std::lock_guard guard(lock_);
        raiseMediaTimeLocked(audio.time);
        state_.audio.push_back(std::move(audio));
    }
    notify(false);
}

void AnalysisProgress::append(LiveEvent event) {
    {
        std::lock_guard guard(lock_);
        state_.events.push_back(event);
    }
    // Forced, so an event is reported at once instead of waiting for the interval to pass.
    notify(true);
}

void AnalysisProgress::expectText(std::int64_t frames, std::int64_t step) {
    std::lock_guard guard(lock_);
    timing_.textExpected = frames;
    timing_.textStep = step < 2 ? 1 : step;
}

// The two frame counts are running totals, and a late smaller one is ignored; seconds is the time
// of this call alone and feeds the average per read. For lines only the increases count: going
// from 0 to 2, 1 and 3 adds 2, 0 and 2, so graphicsSeen grows by 4.
void AnalysisProgress::noteTextFrames(std::int64_t read, std::int64_t extracted, std::optional<double> seconds,
                                      std::int64_t lines) {
    {
        std::lock_guard guard(lock_);
        state_.textFramesRead = std::max(state_.textFramesRead, read);
        state_.textFramesExtracted = std::max(state_.textFramesExtracted, extracted);
        if (seconds) {
            timing_.textReadSeconds += *seconds;
            timing_.textReads += 1;
        }
        timing_.graphicsSeen += std::max<std::int64_t>(0, lines - timing_.lastLines);
        timing_.lastLines = lines;
    }
    notify(false);
}

// Setting edgesStarted switches the reading-text estimate from the backlog of frames to the edge
// units counted here.
void AnalysisProgress::startTextEdges(std::int64_t units) {
    {
        std::lock_guard guard(lock_);
        timing_.edgesStarted = now();
        timing_.edgeUnitsTotal = units < 2 ? 1 : units;
        timing_.edgeUnitsDone = 0;
    }
    notify(false);
}

void AnalysisProgress::noteTextEdgeUnit() {
    {
        std::lock_guard guard(lock_);
        timing_.edgeUnitsDone += 1;
        // The total grows along when more units finish than announced, so the share done cannot
        // pass 1: a third unit out of 2 makes it 3 of 3.
        timing_.edgeUnitsTotal = std::max(timing_.edgeUnitsTotal, timing_.edgeUnitsDone);
    }
    notify(false);
}

void AnalysisProgress::finishTextEdges() {
    {
        std::lock_guard guard(lock_);
        // Ends the count early: with 5 of 8 done the total becomes 5, the share 1 and the time
        // left just the fixed 0.4 s.
        timing_.edgeUnitsTotal = timing_.edgeUnitsDone;
    }
    notify(false);
}

// Sends a snapshot, or leaves it to the timer when the last one is too recent. A call a quarter of
// minimumInterval after the last delivery schedules one for the remaining three quarters. The
// first call is never held back, as its distance counts as infinite.
void AnalysisProgress::notify(bool force) {
    std::unique_lock guard(lock_);
    if (!onUpdate_)
        return;
    const auto t = now();
    const double sinceLast = hasNotified_ ? seconds(t - lastNotify_) : HUGE_VAL;
    if (!force && sinceLast < minimumInterval) {
        // Only the first call held back schedules a delivery; later ones join it, since it sends
        // the state as it is when it runs.
        const bool was = pendingNotify_;
        pendingNotify_ = true;
        guard.unlock();
        if (!was)
            worker_->schedule(std::max(minimumInterval - sinceLast, 0.001), [this] { deliverDelayed(); });
        return;
    }
    lastNotify_ = t;
    hasNotified_ = true;
    pendingNotify_ = false;
    refreshFractionLocked();
    Snapshot copy = state_;
    auto callback = onUpdate_;
    // The callback runs on copies and without the lock, so it may call snapshot() or the setters.
    // Nothing of this object is used after it, which lets a callback on the timer thread destroy
    // the owner. Two threads can be inside the callback at the same time.
    guard.unlock();
    callback(copy);
}

// Runs as a timer task and does not check the interval again. The callback may have been cleared
// since the delivery was scheduled.
void AnalysisProgress::deliverDelayed() {
    std::unique_lock guard(lock_);
    pendingNotify_ = false;
    lastNotify_ = now();
    hasNotified_ = true;
    refreshFractionLocked();
    Snapshot copy = state_;
    auto callback = onUpdate_;
    guard.unlock();
    if (callback)
        callback(copy);
}

void AnalysisProgress::startHeartbeat() { worker_->startRepeating(heartbeatSeconds, [this] { notify(false); }); }

void AnalysisProgress::stopHeartbeat() { worker_->stopRepeating(); }

// The caller holds lock_. Between queued (0) and done (1) the fraction does not go back and stays
// at or below 0.99. Before probing has been set there is no start time, and it stays as it is.
void AnalysisProgress::refreshFractionLocked() {
    const double c = state_.fraction;
    if (state_.stage == Stage::done) {
        state_.fraction = 1;
        return;
    }
    if (state_.stage == Stage::queued) {
        state_.fraction = 0;
        return;
    }
    if (!timing_.started)
        return;
    const TimePoint t = now();
    const double elapsed = seconds(t - *timing_.started);
    // While probing, the floor climbs towards 0.05 and is about 0.032 after 0.4 s; later stages
    // use 0.04. It also serves as the target when there is no estimate.
    const double floor = state_.stage == Stage::probing ? 0.05 * (1 - std::exp(-elapsed / 0.4)) : 0.04;
    const std::optional<double> remaining = estimateRemaining(state_, timing_, t);
    // The target is the share of the total time already spent: 6 s gone and 2 s left give 0.75.
    const double target = remaining ? elapsed / std::max(elapsed + *remaining, 0.001) : floor;
    const double dt = timing_.lastRefresh ? seconds(t - *timing_.lastRefresh) : 0;
    timing_.lastRefresh = t;
    if (c < target) {
        // Closes part of the gap, at no more than twice the average pace so far, or 0.1 a second
        // if that is more. At 0.3 with target 0.5, 10 s elapsed and dt 0.1, the gap allows 0.08
        // but the pace 0.01, so the result is 0.31. The first refresh has dt 0 and adds nothing.
        const double step = std::min(std::min(4 * dt, 1.0) * (target - c),
                                     2 * dt * std::max(target / std::max(elapsed, 0.001), 0.05));
        state_.fraction = std::min(c + step, 0.99);
    } else if (floor >= c) {
        state_.fraction = floor;
    } else {
        // Already ahead of the target: instead of falling back it creeps on by 0.4% of the way to
        // 0.99, from 0.5 to about 0.502. This step is per call, whatever the time between calls.
        state_.fraction = std::min(c + (0.99 - c) * 0.004, 0.99);
    }
}

// Estimates the seconds left from the counts and times gathered so far; nothing means there is too
// little to go on. Until a read has been timed, 0.15 s per read is assumed.
std::optional<double> AnalysisProgress::estimateRemaining(const Snapshot& s, const Timing& m, TimePoint t) {
    const double perRead = m.textReads >= 1 ? m.textReadSeconds / double(m.textReads) : 0.15;
    // Grows with the logarithm of the step: a step of 1 gives 4, 7 gives 8 and 8 gives 10. It
    // divides the edge units below.
    const double passes = 2 * std::ceil(std::log2(double(m.textStep) + 1)) + 2;
    const double graphics = double(std::max<std::int64_t>(m.graphicsSeen, 1));
    auto atLeastZero = [](double v) { return std::max(v, 0.0); };
    switch (s.stage) {
    case Stage::queued:
    case Stage::probing:
        return std::nullopt;
    case Stage::done:
        return 0.0;
    case Stage::readingSlate:
    case Stage::measuringPop:
        return 0.4;
    case Stage::scoring:
        return 0.05;
    case Stage::decoding: {
        if (!m.decodeStarted || s.duration <= 0)
            return std::nullopt;
        const double share = std::min(s.mediaSeconds / s.duration, 1.0);
        // Too small a share would make the projection jump about, and zero would divide by zero.
        // Above it the pace so far is extended: 10 s for a share of 0.25 leaves 30 s.
        if (share <= 0.02)
            return std::nullopt;
        const double decodeLeft = seconds(t - *m.decodeStarted) * (1 - share) / share;
        if (m.textExpected < 1)
            return std::max(decodeLeft, 0.0) + 0.4;
        const double backlog = atLeastZero(perRead * double(m.textExpected - s.textFramesRead));
        // The longer of decoding and the reading backlog counts, not their sum. With 30 s of
        // decoding left, 60 frames unread at 0.15 s (9 s) and one graphic, the result is 30.7 s.
        return std::max(decodeLeft, backlog) + 0.3 * graphics + 0.4;
    }
    case Stage::readingText: {
        if (!m.edgesStarted) {
            // More frames may have been extracted than were expected, so the larger count sets the
            // backlog.
            const double backlog = atLeastZero(
                perRead * double(std::max(s.textFramesExtracted, m.textExpected) - s.textFramesRead));
            return 0.3 * graphics + backlog + 0.4;
        }
        const double e = seconds(t - *m.edgesStarted);
        const double share = double(m.edgeUnitsDone) / double(std::max<std::int64_t>(m.edgeUnitsTotal, 1));
        // From a quarter of the units on, the measured pace is used. Before that a guess is
        // counted down: 16 units at 8 passes make 0.6 s, so after 0.2 s there is 0.4 s left, plus
        // the fixed 0.4. The guess does not fall below 0.1 s.
        if (share >= 0.25)
            return e * (1 - share) / share + 0.4;
        return std::max(double(m.edgeUnitsTotal) / passes * 0.3 - e, 0.1) + 0.4;
    }
    }
    return std::nullopt;
}

} // namespace trellmoor
