/*
 * Probes a media file, runs a measuring pass over it, adds the slate text, leader tone, programme
 * loudness and on-screen text that the profiles call for, and scores the result into a report.
 * analyze() does this for a file from scratch, while rescore() starts from stored measurements and
 * repeats the pass when they are too old or incomplete. Slow stages run on threads of their own
 * and hand back lines or patches, which the calling thread writes into the SignalInfo. The sound
 * stages read what the pass measured, so they start after it; the report comes last because it
 * reads everything.
 */
#include "kit/pipeline/Analyzer.h"
#include "kit/base/ImageFormats.h"
#include "kit/base/ScratchDir.h"

#include "kit/media/EmbeddedCaptions.h"
#include "kit/media/Prober.h"
#include "kit/profiles/Checks.h"
#include "kit/profiles/SignalChecks.h"
#include "kit/profiles/SignalReport.h"
#include "kit/profiles/TextPlacement.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/text/SlateReader.h"
#include "kit/text/TextFrameScan.h"
#include "kit/text/TextPlacementReader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace trellmoor::Analyzer {

namespace {

constexpr std::int64_t textFrameMaxWidth = 960;
constexpr std::int64_t previewWidth = 960;
// Stands in for the picture's frame rate when a file has no video, so the search for a lone pop
// still has a rate to work with.
constexpr double popFallbackFPS = 24;
// Seconds. An island shorter than this is measured over this length instead: one lasting 0.01 s
// gets a 0.03 s window.
constexpr double shortestPopWindow = 0.03;

void announce(AnalysisProgress* progress, AnalysisProgress::Stage stage) {
    if (progress)
        progress->set(stage);
}

// Takes the maximum over the profiles that set a slate length, so lengths of 5 and 10 give 10.
// Absent when no profile sets one, which is why callers check anySlate() or slateNeeded() before
// dereferencing it.
std::optional<double> longestSlate(const std::vector<Profile>& profiles) {
    std::optional<double> longest;
    for (const auto& profile : profiles)
        if (profile.content && profile.content->slateSeconds)
            longest =
                std::max(longest.value_or(*profile.content->slateSeconds), *profile.content->slateSeconds);
    return longest;
}

bool anySlate(const std::vector<Profile>& profiles) {
    return longestSlate(profiles).has_value();
}

SignalAnalyzer::Options passOptions(bool includeDetail, AnalysisProgress* progress, std::stop_token stop) {
    SignalAnalyzer::Options options;
    options.stop = stop;
    options.includeDetail = includeDetail;
    if (progress && progress->wantsPreview)
        options.previewWidth = previewWidth;
    return options;
}

// Where the programme's loudness is measured from: the end of a confirmed leader that has sound in it
// (a line-up tone, a 2-pop), else the start. Silence needs no care: the loudness gate leaves it out.
double programmeStart(const MediaInfo& media, const std::vector<Profile>& profiles) {
    // The negated comparison also sends a NaN leader end to the 0 branch.
    const double leaderEnd = Leader::end(media, profiles);
    if (!(leaderEnd > 0) || !media.signal)
        return 0;
    const auto& islands = media.signal->audioIslands;
    // Missing islands count as sound, so the leader is then skipped. With a leader ending at 10 s,
    // an island from 2 to 3 s moves the start to 10, while a lone island from 12 s leaves it at 0.
    // Islands of no length are ignored.
    const bool sound = !islands || std::any_of(islands->begin(), islands->end(), [&](const TimeSpan& island) {
        return island.start < leaderEnd && island.end > island.start;
    });
    return sound ? leaderEnd : 0;
}

// Work on a thread of its own beside the analysis thread. It stops with the analysis, and is stopped
// and joined when it goes, so its ffmpeg never outlives the call that started it.
template <typename T> class Beside {
public:
    // If the outer token is already stopped, the callback runs during construction, so the work
    // starts with a token that already asks it to stop.
    Beside(std::stop_token outer, std::function<T(std::stop_token)> work)
        : forward_(outer, [this] { source_.request_stop(); }) {
        // Called on the starting thread before the worker exists, so the work never runs ahead of
        // it.
        ImageFormats::load();
        // The worker uses this object through its address, which is why the class can be neither
        // copied nor moved and is handed around in a unique_ptr.
        thread_ = std::thread([this, work = std::move(work)] {
            try {
                result_ = work(source_.get_token());
            } catch (...) {
                // An exception leaving a std::thread ends the whole process, so it is kept here
                // for get() to rethrow on the waiting thread. If get() is never called, the
                // destructor drops it.
                error_ = std::current_exception();
            }
        });
    }
    ~Beside() {
        source_.request_stop();
        if (thread_.joinable())
            thread_.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    // Waits for the work; what it gave, or what it threw. Once only.
    T get() {
        // The join makes the worker's writes to result_ and error_ visible here. A second call
        // would join a thread that is no longer joinable, which throws std::system_error.
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
        return std::move(*result_);
    }

private:
    // The order of the members matters. source_ must exist before forward_, whose callback may
    // fire at once, and thread_ comes last so that all the state the worker touches is built
    // before it and outlives it.
    std::stop_source source_;
    std::stop_callback<std::function<void()>> forward_;
    std::optional<T> result_;
    std::exception_ptr error_;
    std::thread thread_;
};

// What a later stage found, to be written into the signal; empty when the stage had nothing to do.
using Patch = std::function<void(SignalInfo&)>;
using Lines = std::vector<std::string>;

// Kept as two patches because laterStages() applies them at different moments: the tone before the
// on-screen text is scanned, the loudness after.
struct SoundPatches {
    Patch leaderTone, programmeLoudness;
};

// Tests for absent lines, not empty ones: a slate that was read and gave no text holds an empty
// list and is not read again.
bool slateNeeded(const MediaInfo& media, const std::vector<Profile>& profiles) {
    return media.signal && !media.signal->slateTextLines && anySlate(profiles);
}

// The slate's lines; none found counts as read.
Lines slateText(const std::filesystem::path& url, bool hasVideo, double longestSlate, std::stop_token stop) {
    // Without a picture the result is an empty list, which is stored as read. Otherwise the frame
    // comes from halfway through the longest slate, so a 10 s slate is read at 5 s.
    if (!hasVideo)
        return {};
    return SlateReader::readText(url, 0.5 * longestSlate, stop).value_or(Lines{});
}

std::unique_ptr<Beside<Lines>> slateBeside(const MediaInfo& media, const std::vector<Profile>& profiles,
                                           std::stop_token stop) {
    // The lambda copies the few values it needs, so the caller may go on changing its MediaInfo
    // meanwhile. longestSlate() is dereferenced unchecked: call this only when a profile sets a
    // slate length.
    return std::make_unique<Beside<Lines>>(stop, [url = media.url, video = media.video.has_value(),
                                                  longest = *longestSlate(profiles)](std::stop_token token) {
        return slateText(url, video, longest, token);
    });
}

// The slate read from its frame written by the pass; from a frame of its own when the pass wrote none
// (its moment lies past the end of the picture).
std::unique_ptr<Beside<Lines>> stillSlateBeside(const MediaInfo& media, const std::vector<Profile>& profiles,
                                                const std::filesystem::path& frame, std::stop_token stop) {
    return std::make_unique<Beside<Lines>>(
        stop, [frame, url = media.url, longest = *longestSlate(profiles)](std::stop_token token) {
            // An error while looking for the file counts as the file not being there, which leads
            // to a decode of its own instead of an exception.
            std::error_code ignored;
            if (!std::filesystem::exists(frame, ignored))
                return slateText(url, true, longest, token);
            return SlateReader::readText(frame).value_or(Lines{});
        });
}

Patch leaderTonePatch(const MediaInfo& media, const std::vector<Profile>& profiles, std::stop_token stop);
Patch programmeLoudnessPatch(const MediaInfo& media, const std::vector<Profile>& profiles,
                             std::stop_token stop);

// The leader's 2-pop and the programme's loudness need only what the pass measured: both are
// measured beside whatever else is left.
std::unique_ptr<Beside<SoundPatches>>
soundBeside(const MediaInfo& media, const std::vector<Profile>& profiles, std::stop_token stop) {
    // The description is copied, so the caller can keep writing to its own, but the profiles are
    // held by reference and must outlive the returned object.
    return std::make_unique<Beside<SoundPatches>>(stop, [media, &profiles](std::stop_token token) {
        // Braced initialisers are evaluated left to right, so the tone is measured first and the
        // loudness after it, both on this one thread.
        return SoundPatches{leaderTonePatch(media, profiles, token),
                            programmeLoudnessPatch(media, profiles, token)};
    });
}

// The later stages, in their announced order. The slate, the leader's sound and the on-screen text
// need nothing of each other, so whichever were not started earlier start here together, and each
// one's findings are written in turn.
void laterStages(MediaInfo& media, const std::vector<Profile>& profiles, AnalysisProgress* progress,
                 std::stop_token stop, std::unique_ptr<Beside<Lines>> slate = {},
                 std::unique_ptr<Beside<SoundPatches>> sound = {}) {
    // Both workers start before either is waited for, so the slate and the sound are measured at
    // the same time. Objects passed in by analyze() are already running and are not started twice.
    if (!slate && slateNeeded(media, profiles))
        slate = slateBeside(media, profiles, stop);
    if (!sound && media.signal)
        sound = soundBeside(media, profiles, stop);
    announce(progress, AnalysisProgress::Stage::readingSlate);
    if (slate) {
        Lines lines = slate->get();
        // A worker passed in may have been started before the signal was stored, so whether its
        // lines are wanted is checked again here. Lines that are already present stay as they are.
        if (slateNeeded(media, profiles))
            media.signal->slateTextLines = std::move(lines);
    } else {
        readSlateIfNeeded(media, profiles, stop);
    }
    announce(progress, AnalysisProgress::Stage::measuringPop);
    std::optional<SoundPatches> found;
    // Whatever the worker threw comes out here. If the slate's get() threw earlier, this object is
    // destroyed while unwinding, which stops and joins its thread.
    if (sound)
        found = sound->get();
    if (found && found->leaderTone && media.signal)
        found->leaderTone(*media.signal);
    announce(progress, AnalysisProgress::Stage::readingText);
    scanTextIfNeeded(media, profiles, progress, stop);
    announce(progress, AnalysisProgress::Stage::scoring);
    if (found && found->programmeLoudness && media.signal)
        found->programmeLoudness(*media.signal);
}

// The measuring pass, with frames sampled for on-screen text when a profile checks text placement:
// they are read while the pass runs, and the regions are complete once finishText() returns.
class TextSamplingPass {
public:
    // Keeps a reference to the description, which must outlive this object. Without a picture or a
    // text rule no scan is created, and finishText() then does nothing.
    TextSamplingPass(const MediaInfo& media, const std::vector<Profile>& profiles, bool includeDetail,
                     AnalysisProgress* progress, std::stop_token stop)
        : media_(media), progress_(progress), stop_(stop),
          options_(passOptions(includeDetail, progress, stop)) {
        if (!media.video || !needsTextPlacement(profiles))
            return;
        frames_.emplace("textscan");
        SignalAnalyzer::TextFrameRequest request;
        // The pass writes its sampled frames to this folder and the scan is given the same
        // request, so both sides agree on place, rate and width.
        request.directory = frames_->path();
        request.rate = TextPlacementReader::sampleRate(media.durationSeconds);
        request.sourceRate = media.video->nominalFrameRate;
        request.maxWidth = textFrameMaxWidth;
        options_.textFrames = request;
        // The scan records the expected frame count in the progress itself.
        scan_ = std::make_unique<TextFrameScan>(request, progress, media.url, media.durationSeconds);
        // The pictures between the sampled ones stream to the scan as they decode, for the edges of
        // the text.
        options_.everyFrame =
            scan_->holdWindows(media.video->width, media.video->isFullRange() == true,
                               resolveColorMatrix(media.video->colorSpace, media.video->height).matrix);
        // Started last, once the request and the frame callback are in place, and before measure()
        // begins to produce frames.
        scan_->start();
    }

    // The pass also writes the picture of one moment (the slate's) to a file.
    void writeStill(const SignalAnalyzer::StillRequest& still) { options_.still = still; }
    // The pass starts on what the streams declare; the findings are read with the whole description.
    void describedBy(std::shared_future<MediaInfo> described) {
        // Calling this blocks until the full probe has finished, and rethrows the probe's failure
        // if it had one.
        options_.described = [described] { return described.get(); };
    }

    SignalInfo measure() {
        try {
            return SignalAnalyzer::analyze(media_.url, media_, options_, progress_);
        } catch (...) {
            // Whatever ended the pass, the frames still waiting are not worth reading.
            if (scan_)
                scan_->cancel();
            throw;
        }
    }

    // Call after measure(), which supplies the signal to fill.
    void finishText(SignalInfo& signal) {
        if (!scan_)
            return;
        announce(progress_, AnalysisProgress::Stage::readingText);
        try {
            signal.textRegions = scan_->finish(stop_);
        } catch (...) {
            scan_->cancel();
            throw;
        }
        // Set only once the regions are in, so a scan that was stopped or failed is not recorded
        // as done.
        signal.textScanAttempted = true;
    }

private:
    const MediaInfo& media_;
    AnalysisProgress* progress_;
    std::stop_token stop_;
    SignalAnalyzer::Options options_;
    // Declared before the scan, so its workers have ended before the frames' folder goes.
    std::optional<ScratchDir> frames_;
    std::unique_ptr<TextFrameScan> scan_;
};

} // namespace

namespace {

Patch programmeLoudnessPatch(const MediaInfo& media, const std::vector<Profile>& profiles,
                             std::stop_token stop) {
    if (!media.audio || !media.signal)
        return {};
    const double start = programmeStart(media, profiles);
    // Nothing to do when the stored loudness already starts within a millisecond of the wanted
    // point. A leader ending at 10 s with no stored start differs by 10 and is measured; a profile
    // change that removes the leader gives 0 against a stored 10 and is measured again from the
    // start.
    if (std::fabs(start - media.signal->loudnessFromSeconds.value_or(0)) < 0.001)
        return {};
    // Leaves the values as they were when the run fails; the next scoring tries again.
    const AudioProgramme programme = media.programme();
    auto measured = SignalAnalyzer::measureLoudness(media.url, start, stop, programme);
    if (!measured)
        return {};
    // Everything is captured by value because the patch is applied later, on another thread's copy
    // of the signal.
    return [measured = *measured, mixes = programme.mixes, start](SignalInfo& signal) {
        signal.integratedLKFS = measured.integratedLKFS;
        signal.loudnessRangeLU = measured.loudnessRangeLU;
        // The other mixes the tracks carry are measured after the leader too.
        for (std::size_t i = 0; i < mixes.size() && i < measured.mixes.size(); ++i)
            if (TrackMix* mix = signal.trackMix(mixes[i])) {
                mix->integratedLKFS = measured.mixes[i].integratedLKFS;
                mix->loudnessRangeLU = measured.mixes[i].loudnessRangeLU;
            }
        // A start of 0 is stored as absent, matching the value_or(0) used wherever it is read
        // back.
        signal.loudnessFromSeconds = start > 0 ? std::optional<double>(start) : std::nullopt;
    };
}

Patch leaderTonePatch(const MediaInfo& media, const std::vector<Profile>& profiles, std::stop_token stop) {
    if (!media.audio || !media.signal)
        return {};
    const SignalInfo& signal = *media.signal;
    // An absent flag counts as unchecked, as does false.
    bool unchecked = signal.leaderToneChecked != true;
    bool peakMissing = signal.leaderToneHz && !signal.leaderPopPeakDb;
    if (!unchecked && !peakMissing)
        return {};
    std::optional<double> leaderEnd;
    for (const auto& p : profiles)
        if (p.content && p.content->slateSeconds && p.content->slateBlackSeconds) {
            // The leader's length is slate plus black within one profile, and the longest such sum
            // wins: 10 + 2 and 5 + 8 give 13, not 18. Profiles that lack either value are left
            // out.
            double end = *p.content->slateSeconds + *p.content->slateBlackSeconds;
            leaderEnd = std::max(leaderEnd.value_or(end), end);
        }
    if (!leaderEnd)
        return {};
    double fps = media.video ? media.video->nominalFrameRate : popFallbackFPS;
    auto island = Checker::lonePopIsland(signal, *leaderEnd, fps);
    // Finding no lone pop is a result too: marking it checked keeps the next scoring from
    // searching again.
    if (!island)
        return [](SignalInfo& s) { s.leaderToneChecked = true; };
    // The inner maximum turns an island whose end precedes its start into length 0, and the outer
    // one then raises it to the shortest window.
    double window = std::max(shortestPopWindow, std::max(0.0, island->end - island->start));
    SignalAnalyzer::PopMeasurement pop = SignalAnalyzer::measurePop(media.url, island->start, window, stop);
    return [pop](SignalInfo& s) {
        s.leaderToneChecked = true;
        s.leaderToneHz = pop.toneHz;
        s.leaderPopPeakDb = pop.peakDb;
        s.leaderToneTimed = true;
    };
}

} // namespace

void measureProgrammeLoudnessIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles,
                                      std::stop_token stop) {
    // The patch is non-empty only when a signal exists, so the dereference needs no check of its
    // own.
    if (Patch patch = programmeLoudnessPatch(media, profiles, stop))
        patch(*media.signal);
}

bool needsSignalPass(const std::vector<Profile>& profiles) {
    for (const auto& p : profiles) {
        if (p.loudness || p.content)
            return true;
        if (p.video && p.video->levels)
            return true;
        if (p.frameRate && (p.frameRate->duplicateFramesForbidden.value_or(false) ||
                            p.frameRate->telecineForbidden.value_or(false)))
            return true;
    }
    return false;
}

bool needsSignalPass(const std::vector<Profile>& profiles, const MediaInfo& media) {
    if (needsSignalPass(profiles))
        return true;
    // Channel rules alone call for the pass only when the tracks carry more than one mix.
    const bool channelsJudged = std::any_of(profiles.begin(), profiles.end(), [](const Profile& p) {
        return p.audio && (p.audio->channels || p.audio->channelOptions);
    });
    return channelsJudged && media.programme().mixes.size() > 1;
}

bool needsTextPlacement(const std::vector<Profile>& profiles) {
    for (const auto& p : profiles) {
        if (!p.content)
            continue;
        const ContentRule& c = *p.content;
        if (c.textSafeFraction || c.textRejectFraction ||
            (c.textClearOfZones && !c.textClearOfZones->empty()))
            return true;
    }
    return false;
}

SignalInfo decode(const MediaInfo& media, const std::vector<Profile>& profiles, bool includeDetail,
                  AnalysisProgress* progress, std::stop_token stop) {
    TextSamplingPass pass(media, profiles, includeDetail, progress, stop);
    SignalInfo signal = pass.measure();
    pass.finishText(signal);
    return signal;
}

void readSlateIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles, std::stop_token stop) {
    if (slateNeeded(media, profiles))
        media.signal->slateTextLines =
            slateText(media.url, media.video.has_value(), *longestSlate(profiles), stop);
}

void measureLeaderToneIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles, std::stop_token stop) {
    if (Patch patch = leaderTonePatch(media, profiles, stop))
        patch(*media.signal);
}

void scanTextIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles, AnalysisProgress* progress,
                      std::stop_token stop) {
    if (!media.signal || media.signal->textScanAttempted == true || !needsTextPlacement(profiles))
        return;
    // Set before the reading, so a scan that fails with an Error below still counts as attempted
    // and is not repeated at each scoring.
    media.signal->textScanAttempted = true;
    if (!media.video) {
        // An empty list says there is no text; the Error branch below leaves the regions absent,
        // which says they are unknown.
        media.signal->textRegions = std::vector<TextRegion>{};
        return;
    }
    try {
        media.signal->textRegions = TextPlacementReader::read(media.url, media.video->durationSeconds,
                                                              media.video->nominalFrameRate, progress, stop);
    } catch (const Error&) {
        media.signal->textRegions.reset();
    }
}

FileReport report(const MediaInfo& media, const std::vector<Profile>& profiles) {
    std::optional<Measurements> measurements;
    if (media.signal) {
        const SignalInfo& s = *media.signal;
        Measurements m;
        m.integratedLKFS = s.integratedLKFS;
        m.truePeakDb = s.truePeakDb;
        m.loudnessRangeLU = s.loudnessRangeLU;
        if (s.phase) {
            m.phaseMean = s.phase->meanCorrelation;
            m.phaseMin = s.phase->minWindowCorrelation;
            m.phaseInverted = !s.phase->outOfPhaseRuns.empty();
        }
        if (s.levels) {
            m.levelsYMinPercent = s.levels->yMinPercent;
            m.levelsYMaxPercent = s.levels->yMaxPercent;
            // Runs close at the end of their last sample, which can reach past the file's last frame.
            for (const auto* runs : {&s.levels->yRejectRuns, &s.levels->rgbRejectRuns})
                for (const auto& run : *runs) {
                    // Keeps the longest single run over both kinds, not their sum: lengths of 0.4,
                    // 1.2 and 0.8 give 1.2. Without runs the value stays absent.
                    const double length = SignalChecks::lengthInFile(run.start, run.end, media);
                    m.levelsRejectSeconds = std::max(m.levelsRejectSeconds.value_or(length), length);
                }
            for (const auto& run : s.levels->strictRuns) {
                const double length = SignalChecks::lengthInFile(run.start, run.end, media);
                m.levelsStrictSeconds = std::max(m.levelsStrictSeconds.value_or(length), length);
            }
        }
        measurements = m;
    }

    std::vector<Profile> applicable;
    for (const auto& profile : profiles)
        if (Checker::applies(profile, media))
            applicable.push_back(profile);
    // Taken from the applicable profiles alone, so a level rule in a profile that does not apply
    // to this file does not count.
    bool gated = std::any_of(applicable.begin(), applicable.end(),
                             [](const Profile& p) { return p.video && p.video->levels; });

    std::optional<VideoSummary> video;
    if (media.video) {
        const VideoStreamInfo& v = *media.video;
        VideoSummary summary;
        summary.width = v.width;
        summary.height = v.height;
        summary.frameRate = v.nominalFrameRate;
        summary.durationSeconds = media.durationSeconds;
        summary.frameCount = v.frameCount;
        if (media.signal)
            summary.activePicture = media.signal->activePicture;
        summary.embeddedCaptions = EmbeddedCaptions::sources(media);
        summary.fullRange = v.isFullRange();
        summary.matrix = resolveColorMatrix(v.colorSpace, v.height).matrix;
        video = summary;
    }

    // Must come before levelsGated is set below, which is done only for measurements that are
    // kept.
    if (measurements && measurements->isEmpty())
        measurements.reset();

    FileReport result;
    result.fileName = media.url.filename().string();
    result.filePath = media.url.string();
    result.summaryLine = media.summaryLine();
    result.measurements = measurements;
    result.video = video;
    for (const auto& profile : applicable)
        result.profiles.push_back(Checker::evaluate(profile, media));
    if (result.measurements)
        result.measurements->levelsGated = gated;

    double leaderEnd = Leader::end(media, applicable);
    if (auto section = SignalReport::section(media, leaderEnd)) {
        result.sections = std::vector<ProfileReport>{*section};
        result.events = SignalEvents::events(media, leaderEnd);
    }

    std::vector<SignalEvent> text = TextEvents::events(media, applicable);
    if (!text.empty()) {
        std::vector<SignalEvent> all = result.events.value_or(std::vector<SignalEvent>{});
        all.insert(all.end(), text.begin(), text.end());
        // The signal events were placed ahead of the text events, and the stable sort keeps that
        // order within a frame: signal at 10 and 50 with text at 10 and 30 gives signal 10, text
        // 10, text 30, signal 50. Renumbering follows because the merge has mixed two numberings.
        std::stable_sort(all.begin(), all.end(),
                         [](const SignalEvent& a, const SignalEvent& b) { return a.frame < b.frame; });
        SignalEvent::renumber(all);
        result.events = std::move(all);
    }
    return result;
}

namespace {

MediaInfo probe(const std::filesystem::path& url, std::stop_token stop,
                const std::function<void(MediaInfo)>& declared) {
    try {
        return Prober::probe(url, stop, declared);
    } catch (const FFToolError& error) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(url, ec);
        // When the path cannot be made absolute, the path as given is used. An error without a
        // plain reason is rethrown unchanged.
        if (auto reason = Prober::plainReason(ec ? url : path, error))
            throw Prober::UnreadableFileError(*reason, error.what());
        throw;
    }
}

} // namespace

MediaInfo probe(const std::filesystem::path& url, std::stop_token stop) {
    return probe(url, stop, {});
}

Result analyze(const std::filesystem::path& url, const std::vector<Profile>& profiles, bool skipSignalPass,
               bool includeDetail, AnalysisProgress* progress, std::stop_token stop) {
    ImageFormats::load();
    announce(progress, AnalysisProgress::Stage::probing);
    // What the streams declare is all the pass needs: it starts on that while the packets and the
    // headers, whose listings read the whole file, are still being listed.
    std::promise<MediaInfo> declaration;
    std::future<MediaInfo> declared = declaration.get_future();
    // This thread uses url and declaration by reference. The last future from std::async waits for
    // its thread when destroyed, and described is declared after the promise, so both are still
    // alive whenever this function leaves, even by an exception.
    const std::shared_future<MediaInfo> described =
        std::async(std::launch::async, [&url, stop, &declaration] {
            bool told = false;
            try {
                return probe(url, stop, [&](MediaInfo streams) {
                    declaration.set_value(std::move(streams));
                    told = true;
                });
            } catch (...) {
                // A failure before the streams were declared has to reach declared.get() as well,
                // or that wait would not end. Once the value is set, setting an exception too
                // would throw, hence the flag.
                if (!told)
                    declaration.set_exception(std::current_exception());
                throw;
            }
        }).share();
    // Returns as soon as the streams are declared, while the rest of the probe goes on.
    MediaInfo media = declared.get();
    if (progress)
        progress->setProbed(media);
    if (skipSignalPass || !needsSignalPass(profiles, media)) {
        // Waits for the whole description, which replaces the partial one before anything is
        // scored.
        media = described.get();
        laterStages(media, profiles, progress, stop);
    } else {
        TextSamplingPass pass(media, profiles, includeDetail, progress, stop);
        pass.describedBy(described);
        // The slate's frame comes out of the pass rather than a decode of its own; it is read beside
        // what follows the pass.
        std::optional<ScratchDir> slateFrame;
        if (media.video && anySlate(profiles)) {
            try {
                slateFrame.emplace("slate");
                pass.writeStill({0.5 * *longestSlate(profiles), SlateReader::readingWidth,
                                 slateFrame->path() / "slate.png"});
            } catch (const Error&) {
                // Without a folder for the still, the slate falls back to slateBeside() and its
                // own decode.
                slateFrame.reset();
            }
        }
        SignalInfo signal = pass.measure();
        media = described.get();
        // The sound worker gets a snapshot holding the pass's findings, since finishText() goes on
        // writing to signal while it runs.
        MediaInfo measured = media;
        measured.signal = signal;
        auto sound = soundBeside(measured, profiles, stop);
        std::unique_ptr<Beside<Lines>> slate;
        // Declared after slateFrame, so on an exception the worker is joined before the folder it
        // reads from is removed.
        if (anySlate(profiles))
            slate = slateFrame ? stillSlateBeside(media, profiles, slateFrame->path() / "slate.png", stop)
                               : slateBeside(media, profiles, stop);
        pass.finishText(signal);
        media.signal = std::move(signal);
        laterStages(media, profiles, progress, stop, std::move(slate), std::move(sound));
    }
    // Scored before media is moved into the result below.
    FileReport scored = report(media, profiles);
    announce(progress, AnalysisProgress::Stage::done);
    return {std::move(media), std::move(scored)};
}

bool storedMeasurementsAreStale(const MediaInfo& media, const std::vector<Profile>& profiles) {
    if (!media.isCurrentAnalysis())
        return true;
    if (!media.signal)
        return false;
    const SignalInfo& s = *media.signal;
    if (needsTextPlacement(profiles) && s.textScanAttempted != true)
        return true;
    // The exact opposite of the test in programmeLoudnessPatch(). Keep the two together, or a file
    // could count as stale while no patch is ever made for it.
    if (media.audio &&
        std::fabs(programmeStart(media, profiles) - s.loudnessFromSeconds.value_or(0)) >= 0.001)
        return true;
    if (!anySlate(profiles))
        return false;
    // Reached only when a profile has a slate. Missing lines are filled by the later stages,
    // whereas missing black runs make rescore() run the pass again.
    if (!s.blackRuns || !s.slateTextLines)
        return true;
    if (!media.audio)
        return false;
    if (s.leaderToneChecked != true)
        return true;
    return s.leaderToneHz.has_value() && !s.leaderPopPeakDb.has_value();
}

bool needsAdditionalSignalPass(const MediaInfo& media, const std::vector<Profile>& profiles) {
    if (!media.isCurrentAnalysis())
        return true;
    if (!media.signal)
        return needsSignalPass(profiles, media);
    return storedMeasurementsAreStale(media, profiles);
}

FileReport rescore(MediaInfo& media, const std::vector<Profile>& profiles, AnalysisProgress* progress,
                   std::stop_token stop) {
    if (media.isCurrentAnalysis()) {
        bool missing =
            media.signal ? storedMeasurementsAreStale(media, profiles) : needsSignalPass(profiles, media);
        if (!missing) {
            FileReport scored = report(media, profiles);
            announce(progress, AnalysisProgress::Stage::done);
            return scored;
        }
    }

    // All work is done on a copy, so an exception leaves the caller's description untouched.
    MediaInfo working = media;
    bool newPass = false;
    if (!working.isCurrentAnalysis()) {
        announce(progress, AnalysisProgress::Stage::probing);
        MediaInfo fresh = probe(working.url, stop);
        fresh.signal = working.signal;
        working = std::move(fresh);
        // A file that had a signal is measured again even if these profiles do not need it,
        // because its stored values come from an outdated analysis.
        newPass = working.signal.has_value() || needsSignalPass(profiles, working);
    } else if (!working.signal) {
        newPass = needsSignalPass(profiles, working);
    } else {
        newPass = !working.signal->blackRuns.has_value();
    }

    if (newPass) {
        std::optional<SignalInfo> old = working.signal;
        // Text that was already scanned is kept, so the pass runs without sampling text frames;
        // otherwise decode() samples and scans them along the way.
        bool keepText = old && old->textScanAttempted == true;
        SignalInfo fresh = keepText ? SignalAnalyzer::analyze(working.url, working,
                                                              passOptions(false, progress, stop), progress)
                                    : decode(working, profiles, false, progress, stop);
        if (old) {
            // Lines read earlier are carried over, so the later stages do not read the slate
            // again; absent ones stay absent and are read there.
            fresh.slateTextLines = old->slateTextLines;
            // A pop whose tone was not timed is measured again.
            if (!old->leaderToneUntimed()) {
                fresh.leaderToneHz = old->leaderToneHz;
                fresh.leaderPopPeakDb = old->leaderPopPeakDb;
                fresh.leaderToneChecked = old->leaderToneChecked;
                fresh.leaderToneTimed = old->leaderToneTimed;
            }
            if (keepText) {
                fresh.textRegions = old->textRegions;
                fresh.textScanAttempted = old->textScanAttempted;
            }
        }
        working.signal = std::move(fresh);
    }

    // The later stages throw only when stopped; the caller's description takes the new state whole
    // or not at all.
    laterStages(working, profiles, progress, stop);
    media = std::move(working);
    FileReport scored = report(media, profiles);
    announce(progress, AnalysisProgress::Stage::done);
    return scored;
}

} // namespace trellmoor::Analyzer
