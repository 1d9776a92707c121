#pragma once

// The captions section of a file's report and the caption findings on the timeline.

#include "kit/text/CaptionSpelling.h"
#include "kit/profiles/Report.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor {

struct CaptionTrack;
struct FileReview;
struct VideoSummary;

namespace CaptionReport {

inline constexpr const char* profileID = "captions";

// "the dictionary", or "the English dictionary" when the spelling result names a known language.
std::string dictionaryName(const std::optional<std::string>& language);

// The advisory "Captions" section: source, spelling, doubled words, timing and layout rows.
// `frameRate` of 0 or less counts 25 in timecodes; `spelling` is absent when no check was run.
ProfileReport section(const CaptionTrack& track, const std::string& sourceTitle, double duration,
                      double frameRate, const std::optional<CaptionSpelling>& spelling);

} // namespace CaptionReport

namespace CaptionEvents {

// One event per unknown word and per doubled word, spanning the finding's cue, sorted by frame and
// numbered. A frame rate of 0 or less counts 24.
std::vector<SignalEvent> events(const CaptionSpelling& spelling, const CaptionTrack& track, double frameRate);

// The whole chain for a file that is not open in the player: its captions for review, spell-checked
// with the words of the media file's name ignored. `review` and `video` may be null. Blocks while
// captions are read (stopping through `stop` throws Stopped); an empty list when the file has no captions.
std::vector<SignalEvent> events(const FileReview* review, const std::filesystem::path& media,
                                const VideoSummary* video, double frameRate, std::stop_token stop = {});

} // namespace CaptionEvents

} // namespace trellmoor
