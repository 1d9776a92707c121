#pragma once

// The live progress of one file's analysis. Every stage and live reader records into one object from
// its own thread; the object keeps a snapshot of what the live view draws and hands copies of it to
// one callback, throttled, with a heartbeat that keeps the completion fraction moving.

#include "kit/media/MediaInfo.h"
#include "kit/signal/Scopes.h"
#include "kit/media/SignalMeasurements.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// An append-only list whose copies share their storage: elements live behind shared pointers in
// fixed-size chunks, so copying the list (once per delivered snapshot) copies a few pointers, and an
// append after a copy clones at most one chunk of pointers.
template <typename T> class SharedList {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    const T& operator[](std::size_t i) const {
        const auto& chunk = i / chunkSize < sealed_.size() ? *sealed_[i / chunkSize] : *open_;
        return *chunk[i % chunkSize];
    }
    const T& back() const { return (*this)[count_ - 1]; }

    void push_back(T value) {
        if (!open_)
            open_ = std::make_shared<Chunk>();
        else if (open_.use_count() > 1)
            open_ = std::make_shared<Chunk>(*open_);
        open_->push_back(std::make_shared<const T>(std::move(value)));
        ++count_;
        if (open_->size() == chunkSize) {
            sealed_.push_back(std::move(open_));
            open_.reset();
        }
    }

    std::vector<T> toVector() const {
        std::vector<T> result;
        result.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i)
            result.push_back((*this)[i]);
        return result;
    }

    class const_iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        const_iterator(const SharedList* list, std::size_t i) : list_(list), i_(i) {}
        const T& operator*() const { return (*list_)[i_]; }
        const T* operator->() const { return &(*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        const SharedList* list_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

private:
    static constexpr std::size_t chunkSize = 64;
    using Chunk = std::vector<std::shared_ptr<const T>>;
    std::vector<std::shared_ptr<const Chunk>> sealed_;
    std::shared_ptr<Chunk> open_;
    std::size_t count_ = 0;
};

class AnalysisProgress {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    enum class Stage { queued, probing, decoding, readingText, readingSlate, measuringPop, scoring, done };

    // A sampled levels frame with its luma statistics in percent of the nominal range.
    struct FrameSample {
        double time = 0;
        ScopeFrame frame;
        float yMinPercent = 0;
        float yMaxPercent = 0;
        float yMeanPercent = 0;
        float yLowPercent = 0;  // 5th percentile
        float yHighPercent = 0; // 95th percentile
    };

    // One audio level window: dB per channel in channel order, -99 for a channel without a value.
    struct AudioSample {
        double time = 0;
        std::vector<float> rms;
        std::vector<float> peak;

        bool operator==(const AudioSample&) const = default;
    };

    struct LiveEvent {
        enum class Kind { blackStart, blackEnd, silenceStart, silenceEnd, freezeStart, freezeEnd };
        Kind kind = Kind::blackStart;
        double time = 0;

        bool operator==(const LiveEvent&) const = default;
    };

    struct Snapshot {
        Stage stage = Stage::queued;
        double duration = 0;
        std::int64_t pictureWidth = 0;
        std::int64_t pictureHeight = 0;
        std::string summaryLine;
        std::int64_t channelCount = 0;
        std::optional<std::string> channelLayout;
        double mediaSeconds = 0; // never decreases
        SharedList<FrameSample> frames;
        std::shared_ptr<const ScopeFrame> preview;
        double previewTime = 0;
        SharedList<AudioSample> audio;
        SharedList<LiveEvent> events;
        std::int64_t textFramesRead = 0;
        std::int64_t textFramesExtracted = 0;
        double fraction = 0;

        std::optional<FrameSample> latestFrame() const;
        // The audio windows as per-channel level lists; absent without windows or channels.
        std::optional<ChannelLevelSeries> channelSeries() const;
    };

    // Bookkeeping behind the completion fraction.
    struct Timing {
        std::optional<TimePoint> started;
        std::optional<TimePoint> decodeStarted;
        std::int64_t textExpected = 0;
        std::int64_t textStep = 1;
        double textReadSeconds = 0;
        std::int64_t textReads = 0;
        std::int64_t graphicsSeen = 0;
        std::int64_t lastLines = 0;
        std::optional<TimePoint> edgesStarted;
        std::int64_t edgeUnitsTotal = 0;
        std::int64_t edgeUnitsDone = 0;
        std::optional<TimePoint> lastRefresh;
    };

    AnalysisProgress();
    // No timer thread: the heartbeat and delayed deliveries fire only in runDueTimers(), by the clock
    // `now` gives, so a test moves time by hand and never waits on the real clock.
    struct ManualTimers {};
    explicit AnalysisProgress(ManualTimers);
    void runDueTimers();
    ~AnalysisProgress();
    AnalysisProgress(const AnalysisProgress&) = delete;
    AnalysisProgress& operator=(const AnalysisProgress&) = delete;

    // Settings, written by the owner before the analysis starts.
    bool wantsPreview = false;
    double minimumInterval = 0.05;
    // The clock for stage times, the fraction and the throttle.
    std::function<TimePoint()> now = [] { return Clock::now(); };

    void setOnUpdate(std::function<void(const Snapshot&)> callback);
    std::function<void(const Snapshot&)> onUpdate() const;

    // Refreshes the fraction and returns a copy of the state.
    Snapshot snapshot();

    void set(Stage stage);
    void setProbed(const MediaInfo& media);
    void setDuration(double seconds);
    void noteMediaTime(double seconds);
    void append(FrameSample frame);
    void setPreview(ScopeFrame frame, double time);
    void append(AudioSample audio);
    void append(LiveEvent event);
    void expectText(std::int64_t frames, std::int64_t step);
    void noteTextFrames(std::int64_t read, std::int64_t extracted, std::optional<double> seconds,
                        std::int64_t lines);
    void startTextEdges(std::int64_t units);
    void noteTextEdgeUnit();
    void finishTextEdges();

    // Hands the state to the callback: at once when forced or when the last delivery is at least
    // minimumInterval ago, else once, later, on the progress thread.
    void notify(bool force);

    // Estimated seconds left; absent while no estimate can be made.
    static std::optional<double> estimateRemaining(const Snapshot& state, const Timing& timing, TimePoint at);

private:
    class Worker;

    void refreshFractionLocked();
    void raiseMediaTimeLocked(double seconds);
    void startHeartbeat();
    void stopHeartbeat();
    void deliverDelayed();

    mutable std::mutex lock_;
    Snapshot state_;
    Timing timing_;
    Clock::time_point lastNotify_{};
    bool hasNotified_ = false;
    bool pendingNotify_ = false;
    std::function<void(const Snapshot&)> onUpdate_;
    std::shared_ptr<Worker> worker_;
};

std::string toString(AnalysisProgress::Stage stage);
template <> std::optional<AnalysisProgress::Stage> fromString<AnalysisProgress::Stage>(std::string_view text);
// The stage's name in the live view ("Measuring picture and sound").
std::string label(AnalysisProgress::Stage stage);

std::string toString(AnalysisProgress::LiveEvent::Kind kind);
template <>
std::optional<AnalysisProgress::LiveEvent::Kind>
fromString<AnalysisProgress::LiveEvent::Kind>(std::string_view text);

} // namespace trellmoor
