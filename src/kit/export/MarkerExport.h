#pragma once

// Timeline markers for editing systems: the timed findings of a file's report and the notes of its review
// record become one list of markers counted in frames, which four writers turn into marker files
// (Avid Media Composer XML, Premiere Pro XML, a DaVinci Resolve edit decision list, and a CSV table).
// The writers never fail: every text is escaped or cleaned to a single line, so a file name or a note
// holding quotes, angle brackets, line breaks or control characters cannot break the file's structure.

#include "kit/base/Error.h"
#include "kit/base/Json.h"
#include "kit/media/MediaInfo.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"
#include "kit/base/Text.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// One timeline marker.
struct Marker {
    enum class Kind { finding, note };

    std::int64_t frame = 0;    // from the file's first frame (not from its start timecode); never negative
    std::int64_t duration = 1; // frames; at least 1
    std::string name;          // the finding's kind title or the note's author
    std::string comment;       // the finding's text or the note's text
    Verdict verdict = Verdict::info;
    Kind kind = Kind::finding;
    Text::TimePoint date{}; // when the finding was exported, or when the note was written

    Marker() = default;
    // Raises a negative frame to 0 and a duration below 1 to 1.
    Marker(std::int64_t frame, std::int64_t duration, std::string name, std::string comment, Verdict verdict,
           Kind kind, Text::TimePoint date);

    bool operator==(const Marker&) const = default;
};

std::string toString(Marker::Kind kind);
template <> std::optional<Marker::Kind> fromString<Marker::Kind>(std::string_view text);

// The facts about one media file that the marker writers need.
struct MarkerContext {
    std::string fileName; // with its extension
    double frameRate = 25;
    std::int64_t frameCount = 1;
    std::int64_t startFrame = 0; // the start timecode as a frame number at frameRate
    std::int64_t width = 0;
    std::int64_t height = 0;

    MarkerContext() = default;
    // A rate that is not above 0 becomes 25, a count below 1 becomes 1, a negative start frame 0.
    MarkerContext(std::string fileName, double frameRate, std::int64_t frameCount, std::int64_t startFrame,
                  std::int64_t width, std::int64_t height);

    // The rate rounded half away from zero (29.97 gives 30).
    std::int64_t timebase() const;
    // The rate differs from the timebase by more than 0.001 (29.97, 59.94, 23.976).
    bool isNTSC() const;
    // Non-drop "HH:MM:SS:FF" of startFrame + frame, counted at the timebase.
    std::string timecode(std::int64_t frame) const;

    bool operator==(const MarkerContext&) const = default;
};

// Writing a marker file failed; what() names the file and the reason.
class MarkerExportError : public Error {
public:
    MarkerExportError(std::filesystem::path file, const std::string& description);

    std::filesystem::path file;
};

namespace MarkerExport {

enum class Format { avid, premiere, resolve, csv };
// In menu order.
inline constexpr std::array<Format, 4> allFormats{Format::avid, Format::premiere, Format::resolve,
                                                  Format::csv};

// "Avid Media Composer", "Premiere Pro", "DaVinci Resolve", "Comma separated".
std::string displayName(Format format);
// " markers (Avid)", " markers (Premiere)", " markers (Resolve)", " markers".
std::string fileSuffix(Format format);
// "xml", "xml", "edl", "csv".
std::string fileExtension(Format format);
// The marker file's name for a media file: its name without the extension, the suffix, a full stop and
// the extension ("clip.mov" and avid give "clip markers (Avid).xml").
std::string suggestedFileName(const std::filesystem::path& media, Format format);

// The context of a media file. Without a start timecode in the description, ffprobe is asked for one,
// so this may block; a missing or unreadable start timecode starts at frame 0. Stopping through `stop`
// kills ffprobe and throws Stopped.
MarkerContext context(const MediaInfo& media, std::stop_token stop = {});

// The findings of the report followed by the further events (when includeFindings), then the comments
// of the review (when includeNotes), each as one marker at `frameRate` (25 when not above 0), sorted
// stably by frame. Findings are dated now.
std::vector<Marker> markers(const FileReview* review, const FileReport* report, double frameRate,
                            bool includeFindings, bool includeNotes,
                            const std::vector<SignalEvent>& extraEvents = {});

// The name of a finding marker: "Picture levels", "Black frames", ...
std::string title(SignalEvent::Kind kind);
// A note's comment: its trimmed text, with "N marking(s) on this frame" for its drawings.
std::string text(const ReviewComment& comment);

// One line of text for XML: every control character below U+0020 but tab, line feed and carriage
// return becomes a space, then line breaks and tabs become spaces, blanks are trimmed from both ends and
// & < > " are escaped. Invalid UTF-8 becomes U+FFFD; U+FFFE and U+FFFF become spaces.
std::string xml(std::string_view text);
// One line of text for the edit decision list and the table: a CR LF pair, then every other CR, LF and
// tab becomes a space, and blanks are trimmed from both ends. Invalid UTF-8 becomes U+FFFD.
std::string singleLine(std::string_view text);
// A table field: the single line, an apostrophe in front when it begins with = + - or @ (so a spreadsheet
// never runs it as a formula), enclosed in double quotes (doubled inside) when it holds a comma, a double
// quote or an apostrophe.
std::string csvField(std::string_view text);

std::string avidXML(const std::vector<Marker>& markers, const MarkerContext& context);
std::string premiereXML(const std::vector<Marker>& markers, const MarkerContext& context);
std::string resolveEDL(const std::vector<Marker>& markers, const MarkerContext& context);
std::string csv(const std::vector<Marker>& markers, const MarkerContext& context);
// The text of the format's writer.
std::string write(const std::vector<Marker>& markers, Format format, const MarkerContext& context);

// Replaces the file whole with the text (a temporary file in the same folder, then renamed), so a failed
// write leaves the old file as it was. Throws MarkerExportError.
void save(const std::filesystem::path& file, std::string_view text);

} // namespace MarkerExport

std::string toString(MarkerExport::Format format);
template <> std::optional<MarkerExport::Format> fromString<MarkerExport::Format>(std::string_view text);

} // namespace trellmoor
