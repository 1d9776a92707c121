#pragma once

#include "kit/text/CaptionSpelling.h"
#include "kit/base/Error.h"
#include "kit/base/Json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trellmoor {

// One timed caption with its styled text.
struct CaptionCue {
    // A piece of cue text in one style; may hold "\n" line breaks.
    struct Run {
        std::string text;
        bool italic = false;
        bool bold = false;
        bool underline = false;

        bool operator==(const Run&) const = default;
    };

    enum class Placement { bottom, top };

    std::int64_t id = 0;
    double start = 0;
    double end = 0;
    std::vector<Run> runs;
    Placement placement = Placement::bottom;

    CaptionCue() = default;
    CaptionCue(std::int64_t id, double start, double end, std::vector<Run> runs, Placement placement);
    // A cue of exactly one plain run holding `text`.
    CaptionCue(std::int64_t id, double start, double end, const std::string& text, Placement placement);

    bool operator==(const CaptionCue&) const = default;

    // The texts of all runs joined with no separator.
    std::string text() const;
    // Line breaks plus one: an empty text has one line.
    int lineCount() const;
    double duration() const { return end - start; }
    // The start is inside, the end outside.
    bool isShowing(double seconds) const { return start <= seconds && seconds < end; }
};

std::string toString(CaptionCue::Placement placement);
template <> std::optional<CaptionCue::Placement> fromString<CaptionCue::Placement>(std::string_view text);
void to_json(Json& json, const CaptionCue::Run& run);
void from_json(const Json& json, CaptionCue::Run& run);
void to_json(Json& json, const CaptionCue& cue);
void from_json(const Json& json, CaptionCue& cue);
// The cue with its keys in the written order: "id", "start", "end", "runs", "placement".
OrderedJson orderedJson(const CaptionCue& cue);

// One loaded set of captions: a sidecar file, a subtitle stream or CEA-608 captions of the media file.
// The cues are always kept sorted by start, then by id.
struct CaptionTrack {
    enum class Format { srt, vtt, scc, embedded };

    // Why a sidecar file gave no track; the caller writes the message.
    class LoadError : public Error {
    public:
        enum class Kind { unreadable, noCues };
        explicit LoadError(Kind kind);
        Kind kind;
    };

    // Timing and layout counts of the track against the picture's length.
    struct Health {
        std::int64_t cueCount = 0;
        std::optional<double> first;
        std::optional<double> last;
        std::int64_t overlapping = 0;
        std::int64_t beyondPicture = 0;
        std::int64_t zeroLength = 0;
        std::int64_t empty = 0;
        std::int64_t overTwoLines = 0;
        std::int64_t shiftedHours = 0;

        bool operator==(const Health&) const = default;

        // One English sentence per count of 1 or more.
        std::vector<std::string> notes() const;
    };

    Format format = Format::srt;
    std::vector<CaptionCue> cues;
    double shift = 0;

    CaptionTrack() = default;
    CaptionTrack(Format format, std::vector<CaptionCue> cues, double shift = 0);

    bool operator==(const CaptionTrack&) const = default;

    bool isEmpty() const { return cues.empty(); }
    // Every cue showing at the time, in track order.
    std::vector<CaptionCue> cuesAt(double seconds) const;
    // Every time moved earlier by `seconds`, clamped at 0; the shift grows by `seconds`.
    CaptionTrack shifted(double seconds) const;
    // A whole-hour move that brings captions timed from an hour mark into a picture of `duration` seconds.
    std::optional<double> suggestedShift(double duration) const;
    CaptionTrack autoShifted(double duration) const;

    // Lower-case extensions (without the dot) read as sidecar caption files.
    static const std::set<std::string>& sidecarExtensions();

    // Reads a SubRip, WebVTT or Scenarist file; throws LoadError. Only a regular file of at most 32 MiB
    // is read: a named pipe, a device or a folder is unreadable. Stopping through `stop` kills the ffmpeg
    // that converts a Scenarist file and throws Stopped.
    static CaptionTrack load(const std::filesystem::path& file, std::stop_token stop = {});
    // Bytes of a caption file to text; never fails (undecodable bytes become U+FFFD).
    static std::string decode(std::string_view bytes);
    // Reads SubRip or WebVTT text, skipping malformed blocks; nothing when no cue could be read.
    static std::optional<CaptionTrack> parse(std::string_view text, Format format, bool honorPlacement);
    // A "start --> end" line to seconds.
    static std::optional<std::pair<double, double>> timing(std::string_view line);
    // "hh:mm:ss.fff", "mm:ss,fff" and the like to seconds.
    static std::optional<double> seconds(std::string_view timestamp);
    static std::string decodeEntities(std::string_view text);
    // Styling tags and override blocks of one cue's text to runs and a placement.
    static std::pair<std::vector<CaptionCue::Run>, CaptionCue::Placement> styledRuns(std::string_view text);

    Health health(double duration) const;

    // Spell-checks every cue with the dictionary of `language` (English when absent), never flagging
    // the words of `ignoring`. Safe on any thread.
    CaptionSpelling spelling(const std::optional<std::string>& language,
                             const std::set<std::string>& ignoring) const;
    // The same as spelling(); kept for callers written for a main-thread-only checker.
    CaptionSpelling spellingFromAnyThread(const std::optional<std::string>& language,
                                          const std::set<std::string>& ignoring) const;
    // Whether a word the dictionary does not know is worth reporting.
    static bool isWorthFlagging(std::string_view word);
    // The words of a file name (camel case and separators split them), for the ignore set.
    static std::set<std::string> nameWords(std::string_view fileName);
};

std::string toString(CaptionTrack::Format format);
template <> std::optional<CaptionTrack::Format> fromString<CaptionTrack::Format>(std::string_view text);

} // namespace trellmoor
