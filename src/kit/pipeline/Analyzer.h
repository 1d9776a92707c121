#pragma once

// Every stage of one file's analysis, from the probe to the scored report: the measuring pass when a
// profile needs measurements, the slate, the 2-pop and the on-screen text, then the checks of every
// applicable profile with the advisory section and the timeline events. Also scores a stored
// description again, measuring only what it lacks. Holds no state; every call blocks its thread.

#include "kit/media/MediaInfo.h"
#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace trellmoor {

class AnalysisProgress;

namespace Analyzer {

struct Result {
    MediaInfo media;
    FileReport report;
};

// Prober::probe, with a file that ffprobe finds empty or not media failing as Prober::UnreadableFileError,
// whose text is the plain reason alone; any other failure keeps the tool's own message.
MediaInfo probe(const std::filesystem::path& url, std::stop_token stop = {});

// Probes, measures and scores one file. Throws what probing or the measuring pass throws; nothing is
// returned then. Once `stop` is asked to stop, the running tool is killed and every stage ends with
// Stopped, which none of them swallows.
Result analyze(const std::filesystem::path& url, const std::vector<Profile>& profiles, bool skipSignalPass,
               bool includeDetail, AnalysisProgress* progress, std::stop_token stop = {});

// A profile asks for a measured quantity: loudness, content, picture levels, duplicates or telecine.
bool needsSignalPass(const std::vector<Profile>& profiles);
// The same, or a profile judges the channels of separate tracks that may carry more than one mix,
// which only the pass tells apart.
bool needsSignalPass(const std::vector<Profile>& profiles, const MediaInfo& media);
// A profile checks where on-screen text sits.
bool needsTextPlacement(const std::vector<Profile>& profiles);

// The measuring pass, sampling text frames for reading during it when a profile checks text placement.
SignalInfo decode(const MediaInfo& media, const std::vector<Profile>& profiles, bool includeDetail,
                  AnalysisProgress* progress, std::stop_token stop = {});

// The later stages; each records in the signal that it ran and skips itself when that record is there.
// None of them throws but Stopped.
void readSlateIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles, std::stop_token stop = {});
void measureLeaderToneIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles, std::stop_token stop = {});
void scanTextIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles, AnalysisProgress* progress,
                      std::stop_token stop = {});
// Integrated loudness and loudness range of the programme alone when the profiles confirm a leader
// with sound in it (measured again from the start when a later choice of profiles no longer does).
void measureProgrammeLoudnessIfNeeded(MediaInfo& media, const std::vector<Profile>& profiles,
                                      std::stop_token stop = {});

// Scores a description without running anything. Never throws.
FileReport report(const MediaInfo& media, const std::vector<Profile>& profiles);

// The description lacks a stage that the profiles need.
bool storedMeasurementsAreStale(const MediaInfo& media, const std::vector<Profile>& profiles);
bool needsAdditionalSignalPass(const MediaInfo& media, const std::vector<Profile>& profiles);

// Takes only the missing measurements, then scores; `media` holds the updated description afterwards
// (and is left as it was when probing or measuring throws, or when it is stopped).
FileReport rescore(MediaInfo& media, const std::vector<Profile>& profiles, AnalysisProgress* progress,
                   std::stop_token stop = {});

} // namespace Analyzer

} // namespace trellmoor
