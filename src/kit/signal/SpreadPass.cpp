#include "kit/signal/SpreadPass.h"

#include "kit/base/Error.h"
#include "kit/base/Text.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/LiveReaders.h"
#include "kit/signal/SignalAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>

namespace trellmoor::SignalAnalyzer {

namespace fs = std::filesystem;

namespace {

// The grey format extractplanes gives for the luma plane of a spreadable format.
std::string lumaFormat(const std::string& pixFmt) {
    if (Text::endsWith(pixFmt, "10le"))
        return "gray10le";
    if (Text::endsWith(pixFmt, "12le"))
        return "gray12le";
    return "gray";
}

struct RunParts {
    bool picture, fields, sound;
};

std::vector<RunParts> partsOf(Layout layout) {
    switch (layout) {
    case Layout::twoRuns:
        return {{true, true, false}, {false, false, true}};
    case Layout::threeRuns:
        return {{true, false, false}, {false, true, false}, {false, false, true}};
    case Layout::automatic:
    case Layout::singleGraph:
    case Layout::oneRun:
        break;
    }
    return {{true, true, true}};
}

// Holds the sound run's log lines until every picture run has reached their media time. The sound
// alone decodes in a fraction of the picture's time; fed straight to the live page its windows would
// run ahead and carry the progress bar with them, where the single graph moves all of them together.
class SoundGate {
public:
    SoundGate(LiveLogReader& reader, std::size_t runs)
        : reader_(reader), clocks_(runs, -std::numeric_limits<double>::infinity()) {}

    // A line of picture run `run`; a frame line moves its clock.
    void picture(std::size_t run, std::string_view line) {
        if (const auto time = LiveLogReader::frameTime(line)) {
            std::lock_guard guard(lock_);
            clocks_[run] = std::max(clocks_[run], *time);
            releaseLocked();
        }
    }
    // Picture run `run` has ended: it holds nothing back any more.
    void pictureEnded(std::size_t run) {
        std::lock_guard guard(lock_);
        clocks_[run] = std::numeric_limits<double>::infinity();
        releaseLocked();
    }
    void sound(std::string_view line) {
        std::lock_guard guard(lock_);
        if (const auto time = LiveLogReader::frameTime(line))
            soundTime_ = *time;
        held_.emplace_back(soundTime_, std::string(line));
        releaseLocked();
    }

private:
    // Lines go to the reader in their order, from one thread at a time.
    void releaseLocked() {
        const double reached = *std::min_element(clocks_.begin(), clocks_.end());
        while (!held_.empty() && held_.front().first <= reached) {
            reader_.feed(held_.front().second);
            held_.pop_front();
        }
    }

    std::mutex lock_;
    LiveLogReader& reader_;
    std::vector<double> clocks_; // latest media time of each picture run (other runs stay at infinity)
    std::deque<std::pair<double, std::string>> held_;
    double soundTime_ = -std::numeric_limits<double>::infinity();
};

} // namespace

bool canSpread(const MediaInfo& media) {
    static const std::set<std::string> formats = {
        "yuv420p",  "yuv422p",     "yuv444p",     "yuv411p",     "yuv440p",     "yuvj420p",    "yuvj422p",
        "yuvj444p", "yuv420p10le", "yuv422p10le", "yuv444p10le", "yuv420p12le", "yuv422p12le", "yuv444p12le",
    };
    return media.video && media.video->width > 0 && media.video->height > 0 &&
           formats.count(media.video->pixFmt) > 0;
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int freeCores() {
    const int cores = usableCores();
    double load[1] = {0};
    if (::getloadavg(load, 1) != 1 || !std::isfinite(load[0]))
        return cores;
    return int(std::clamp<long>(std::lround(double(cores) - load[0]), 1, cores));
}

Layout resolveLayout(Layout wanted, const MediaInfo& media, int cores) {
    if (wanted == Layout::singleGraph || !canSpread(media))
        return Layout::singleGraph;
    if (wanted != Layout::automatic)
        return wanted;
    // Measured on a 60 s 1080p25 spot: with four cores or more to spare a second decode of the picture
    // pays for itself; below that the picture stays in one run, and only the sound (cheap to decode)
    // moves. On 8 cores busy with a load of about 20, two runs took 1.5 to 1.7 times the decode alone
    // and three runs 1.9 to 2.2 times.
    return cores >= 4 ? Layout::threeRuns : Layout::twoRuns;
}

std::vector<Run> runs(const PassPlan& plan, const fs::path& url, const MediaInfo& media, Layout layout,
                      const fs::path& lumaPipe) {
    std::vector<Run> result;
    const auto layoutParts = partsOf(layout);
    const bool decodesPictureTwice =
        media.video && std::count_if(layoutParts.begin(), layoutParts.end(),
                                     [](const RunParts& r) { return r.picture || r.fields; }) > 1;
    for (const RunParts& parts : layoutParts) {
        Run run;
        run.picture = parts.picture && media.video;
        run.fields = parts.fields && media.video;
        run.sound = parts.sound && media.audio;
        if (!run.picture && !run.fields && !run.sound)
            continue;
        std::vector<std::string> chains;
        if (run.picture) {
            // A picture run of its own prints each frame's time, so that its progress and its reach
            // into the file show in its log as they do through the fields in the single graph.
            const std::string labels = (run.fields ? "[vfull]" : "") + plan.copyLabels +
                                       (run.fields && plan.everyFrame ? "[vevery]" : "");
            chains.push_back("[0:v:0]" + plan.detectors +
                             (run.fields ? "" : ",metadata=mode=print:key=lavfi.cropdetect.w") + ",split=" +
                             std::to_string(std::count(labels.begin(), labels.end(), '[')) + labels);
            chains.insert(chains.end(), plan.copyChains.begin(), plan.copyChains.end());
        }
        if (run.fields) {
            // Every picture goes to the frames pipe from the run that measures the fields: the picture
            // run's one filter thread is the pass's busiest, and writing a stream of whole pictures
            // through a pipe made it the slowest run by far.
            std::string source = "[vfull]";
            if (!run.picture) {
                source = "[0:v:0]";
                if (plan.everyFrame) {
                    chains.push_back("[0:v:0]split=2[vfieldsin][vevery]");
                    source = "[vfieldsin]";
                }
            }
            chains.push_back(source + plan.fieldsFilters + "split=2[vfields][vluma]");
            chains.push_back(
                "[vfields]idet,metadata=mode=print:key=lavfi.idet.multiple.current_frame[vmain]");
            chains.push_back("[vluma]extractplanes=y[luma]");
            chains.insert(chains.end(), plan.everyChains.begin(), plan.everyChains.end());
        }
        if (run.sound)
            chains.insert(chains.end(), plan.soundChains.begin(), plan.soundChains.end());
        run.graph = Text::join(chains, ";");

        auto& a = run.arguments;
        a = {"-hide_banner", "-nostats", "-y"};
        // Runs that each decode the picture keep every core busy between them. A filter that splits
        // its frame into slices then waits on each frame for the slowest of its threads, and that one
        // is often waiting for a core: the run's filter thread stalls. In one thread the same work
        // ends sooner: on 8 cores the three runs over a 60 s 1080p25 spot took 4.9 to 5.1 s in place
        // of 5.9 to 6.1 s.
        if (decodesPictureTwice && (run.picture || run.fields))
            a.insert(a.end(), {"-filter_complex_threads", "1"});
        a.insert(a.end(), {"-i", url.string(), "-filter_complex", run.graph});
        if (run.picture)
            a.insert(a.end(), plan.copyOutputs.begin(), plan.copyOutputs.end());
        if (run.fields) {
            const std::string gray = lumaFormat(media.video->pixFmt);
            a.insert(a.end(), {"-map", "[vmain]", "-f", "null", "-", "-map", "[luma]", "-fps_mode",
                               "passthrough", "-pix_fmt", gray});
            // The stream format names deep grey frames only as an extension.
            if (gray != "gray")
                a.insert(a.end(), {"-strict", "-1"});
            a.insert(a.end(), {"-f", "yuv4mpegpipe", lumaPipe.string()});
            a.insert(a.end(), plan.everyOutputs.begin(), plan.everyOutputs.end());
        }
        if (run.sound)
            a.insert(a.end(), plan.soundOutputs.begin(), plan.soundOutputs.end());
        result.push_back(std::move(run));
    }
    return result;
}

SpreadResult runSpread(const fs::path& ffmpeg, const std::vector<Run>& runs, const MediaInfo& media,
                       const fs::path& lumaPipe, AnalysisProgress* progress, LiveFrameReader* frames,
                       double timeout, std::stop_token stop) {
    const std::size_t n = runs.size();
    std::vector<FFTool::Result> results(n);
    std::vector<std::unique_ptr<LiveLogReader>> logReaders(n);
    // The runs stop together: when the caller stops, or when one of them fails.
    std::stop_source together;
    const std::stop_callback forward(stop, [&together] { together.request_stop(); });
    std::mutex failureLock;
    std::exception_ptr failure;
    LumaMeter meter;
    // With the sound in a run of its own, its lines wait for the picture (see SoundGate).
    std::unique_ptr<SoundGate> gate;
    if (progress && n > 1)
        for (std::size_t i = 0; i < n; ++i)
            if (runs[i].sound && !runs[i].picture && !runs[i].fields) {
                logReaders[i] = std::make_unique<LiveLogReader>(*progress, programmeChannels(media));
                gate = std::make_unique<SoundGate>(*logReaders[i], n);
            }
    {
        std::unique_ptr<PipeReaderThread> lumaThread;
        if (std::any_of(runs.begin(), runs.end(), [](const Run& r) { return r.fields; }))
            lumaThread = std::make_unique<PipeReaderThread>(
                [&meter](const fs::path& fifo) { meter.read(fifo); }, [&meter] { meter.stop(); }, lumaPipe);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < n; ++i) {
            const bool picture = runs[i].picture || runs[i].fields;
            FFTool::Observer observer;
            if (progress && !picture && gate) {
                observer.stderrLine = [g = gate.get()](const std::string& line) { g->sound(line); };
            } else if (progress) {
                logReaders[i] =
                    std::make_unique<LiveLogReader>(*progress, runs[i].sound ? programmeChannels(media) : 0,
                                                    runs[i].sound && silenceByTrack(media));
                observer.stderrLine = [reader = logReaders[i].get(), g = gate.get(),
                                       i](const std::string& line) {
                    reader->feed(line);
                    if (g)
                        g->picture(i, line);
                };
                if (runs[i].picture && frames)
                    observer.stdoutChunk = [frames](std::string_view chunk) { frames->feed(chunk); };
            }
            if (gate && !picture)
                gate->pictureEnded(i); // not a picture run: its clock never holds the sound back
            threads.emplace_back([&, i, picture, observer = std::move(observer)] {
                try {
                    results[i] =
                        FFTool::run(ffmpeg, runs[i].arguments, true, timeout, observer, together.get_token());
                } catch (const Stopped&) {
                    // Stopped by the caller or because a sibling failed; the reason is thrown below.
                } catch (...) {
                    std::lock_guard guard(failureLock);
                    if (!failure)
                        failure = std::current_exception();
                    together.request_stop();
                }
                if (gate && picture)
                    gate->pictureEnded(i);
            });
        }
        for (auto& thread : threads)
            thread.join();
        // Every writer is gone: the luma reader has seen the end of its pipe, or is let go here.
    }
    for (auto& reader : logReaders)
        if (reader)
            reader->finish();
    throwIfStopped(stop);
    if (failure)
        std::rethrow_exception(failure);

    SpreadResult spread;
    DecodeInspection decode;
    const bool pictureRun = std::any_of(runs.begin(), runs.end(), [](const Run& r) { return r.picture; });
    for (std::size_t i = 0; i < n; ++i) {
        const std::string log = Text::sanitizeUtf8(results[i].err);
        MediaInfo carried = media;
        if (!runs[i].picture)
            carried.video.reset();
        if (!runs[i].sound)
            carried.audio.reset();
        checkOutput(carried, results[i], log);
        // Together the runs reach as far as the furthest and meet each decode error once: a run of
        // the fields alone decodes the picture a second time and repeats the picture run's errors.
        const DecodeInspection found = inspectDecode(log);
        if (found.reachedSeconds)
            decode.reachedSeconds =
                std::max(decode.reachedSeconds.value_or(*found.reachedSeconds), *found.reachedSeconds);
        if (found.errors > 0 && !(runs[i].fields && !runs[i].picture && pictureRun)) {
            decode.errors += found.errors;
            if (found.firstErrorSeconds)
                decode.firstErrorSeconds = std::min(
                    decode.firstErrorSeconds.value_or(*found.firstErrorSeconds), *found.firstErrorSeconds);
        }
        if (runs[i].picture)
            spread.levels = std::move(results[i].out);
        spread.log += log;
        if (!spread.log.empty() && spread.log.back() != '\n')
            spread.log += '\n';
    }
    checkWholeDecode(media, decode);
    spread.luma = meter.series();
    spread.lumaSound = meter.sound() && !spread.luma.minimum.empty();
    return spread;
}

} // namespace trellmoor::SignalAnalyzer
