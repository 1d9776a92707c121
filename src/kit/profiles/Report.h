#pragma once

// The scored result of one file: check rows, the checks of one profile or advisory section, the headline
// measurements, the picture facts, the timeline events and the whole file report, with the verdict
// roll-ups and status texts every view and export shows.

#include "kit/media/EmbeddedCaptions.h"
#include "kit/base/Geometry.h"
#include "kit/base/Json.h"
#include "kit/media/MediaInfo.h"
#include "kit/media/SignalMeasurements.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// The grade of one check row. Info states a fact without grading it and ranks below pass.
enum class Verdict { pass, warn, fail, info };

std::string toString(Verdict verdict);
template <> std::optional<Verdict> fromString<Verdict>(std::string_view text);

// Rank used wherever the most severe of several verdicts is taken: info 0, pass 1, warn 2, fail 3.
int severityRank(Verdict verdict);

// One check row.
struct CheckResult {
    std::string id; // lower case with hyphens ("fast-start"); the row's identity
    std::string title;
    Verdict verdict = Verdict::pass;
    std::string measured;
    std::string expected;
    std::optional<std::string> fix;
};

void to_json(Json& json, const CheckResult& value);
void from_json(const Json& json, CheckResult& value);

// A stretch of a UTF-8 text, in bytes.
struct TextRange {
    std::size_t start = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// Where a fix text quotes ffmpeg: for each "in ffmpeg: …" (or "In ffmpeg: …"), the program's name and
// then the options that follow it, up to the parenthesis that closes them or the end of their sentence
// (inside double quotes a parenthesis or full stop belongs to the options). An empty quote gives nothing.
std::vector<TextRange> quotedCommands(const std::string& fix);

// The checks of one platform profile, or of one advisory section ("signal", "captions").
struct ProfileReport {
    std::string profileID;
    std::string profileName;
    std::string profileShortName;
    bool inferred = false;
    std::string sourceURL;
    std::string verifiedDate;
    // Only true marks an advisory report; absent and false both mean a gate report.
    std::optional<bool> advisory;
    std::vector<CheckResult> checks;
    std::optional<std::string> tag;
    std::optional<std::string> passedSummary;

    const std::string& id() const { return profileID; }
    bool isAdvisory() const { return advisory.value_or(false); }

    // Fail if any check fails, else warn if any warns, else pass; info rows count for nothing.
    Verdict verdict() const;
    std::vector<CheckResult> failedChecks() const;
    std::vector<CheckResult> warnedChecks() const;
    // The verdict with fail shown as warn for an advisory report.
    Verdict displayVerdict() const;
    static Verdict displayVerdict(Verdict verdict, bool advisory);
    std::string statusSummary() const;
};

void to_json(Json& json, const ProfileReport& value);
void from_json(const Json& json, ProfileReport& value);

// The headline values of one file; every field optional.
struct Measurements {
    std::optional<double> integratedLKFS;
    std::optional<double> truePeakDb;
    std::optional<double> loudnessRangeLU;
    std::optional<double> phaseMean;
    std::optional<double> phaseMin;
    std::optional<bool> phaseInverted;
    std::optional<double> levelsYMinPercent;
    std::optional<double> levelsYMaxPercent;
    std::optional<double> levelsRejectSeconds;
    std::optional<double> levelsStrictSeconds;
    std::optional<bool> levelsGated;

    // True when none of the loudness values, the mean phase and the highest luma is known; the other
    // fields never make a report worth showing on their own.
    bool isEmpty() const;
};

void to_json(Json& json, const Measurements& value);
void from_json(const Json& json, Measurements& value);

// One timed finding on the timeline.
struct SignalEvent {
    enum class Kind {
        levels,
        blackFrame,
        flashFrame,
        duplicateFrame,
        phase,
        deadChannel,
        safeArea,
        safeZone,
        captionSpelling,
        captionDoubled,
    };

    std::string id;
    Kind kind = Kind::levels;
    std::int64_t frame = 0; // start frame, from 0 at the file's frame rate
    std::optional<std::int64_t> endFrame;
    Verdict verdict = Verdict::info;
    std::string text;
    std::optional<NormalizedRect> box;

    SignalEvent() = default;
    // Forms the id from the kind and the start frame ("blackFrame-120"); two events of one kind at one
    // frame share it until the finished list is renumbered.
    SignalEvent(Kind kind, std::int64_t frame, std::optional<std::int64_t> endFrame, Verdict verdict,
                std::string text, std::optional<NormalizedRect> box = std::nullopt);

    // Gives every event of a complete, sorted list an id unique within it: kind, start frame and the
    // event's position in the list ("blackFrame-120-3").
    static void renumber(std::vector<SignalEvent>& events);

    bool operator==(const SignalEvent&) const = default;
};

std::string toString(SignalEvent::Kind kind);
template <> std::optional<SignalEvent::Kind> fromString<SignalEvent::Kind>(std::string_view text);

void to_json(Json& json, const SignalEvent& value);
void from_json(const Json& json, SignalEvent& value);

// The picture facts a report keeps.
struct VideoSummary {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double frameRate = 0;
    double durationSeconds = 0;
    std::optional<std::int64_t> frameCount;
    std::optional<CropRect> activePicture;
    std::optional<std::vector<EmbeddedCaptionSource>> embeddedCaptions;
    std::optional<bool> fullRange;
    std::optional<ColorMatrix> matrix;
};

void to_json(Json& json, const VideoSummary& value);
void from_json(const Json& json, VideoSummary& value);

// The whole scored result of one file.
//
// Gate profiles (advisory not true) decide the file; advisory profiles can only lift it to warn; the
// advisory sections never count as profiles.
struct FileReport {
    std::string fileName;
    std::string filePath;
    std::string summaryLine;
    std::optional<Measurements> measurements;
    std::optional<VideoSummary> video;
    std::vector<ProfileReport> profiles;
    std::optional<std::vector<ProfileReport>> sections;
    std::optional<std::vector<SignalEvent>> events; // ordered by start frame

    // The profiles followed by the sections.
    std::vector<ProfileReport> allRows() const;
    std::vector<ProfileReport> gateProfiles() const;
    std::vector<ProfileReport> advisoryProfiles() const;
    std::vector<ProfileReport> failingProfiles() const;
    std::vector<ProfileReport> warningProfiles() const;
    // Gate profiles that do not fail: one that only warns counts as passing.
    int passingProfileCount() const;
    bool sectionsWarn() const;

    // The most severe display verdict of the profiles; pass without profiles.
    Verdict verdict() const;
    // The headline verdict: gate profiles decide between pass and fail; without them advisory profiles
    // decide between pass and warn.
    Verdict summaryVerdict() const;
    std::string summaryHeadline() const;
    std::optional<std::string> advisoryNote() const;
    // The line under the headline, naming at most maxNamed profiles or titles; possibly empty.
    std::string summarySubhead(int maxNamed) const;
    std::string summarySubhead() const;

private:
    std::vector<ProfileReport> advisoriesBelow() const;
};

void to_json(Json& json, const FileReport& value);
void from_json(const Json& json, FileReport& value);

} // namespace trellmoor
