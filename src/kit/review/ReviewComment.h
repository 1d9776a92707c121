#pragma once

// The review record of one media file: notes tied to frames with drawings on the picture, the sign-off
// decision with the QC state when it was made, and the chosen caption file. Plain values with their
// JSON forms; ReviewStore names, reads and writes them.

#include "kit/base/Geometry.h"
#include "kit/base/Json.h"
#include "kit/profiles/Report.h"
#include "kit/base/Text.h"
#include "kit/base/Timecode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// How a date is shown in the user's locale; the time beside it is always the short time.
enum class DateStyle { none, shortStyle, medium, longStyle, full };

// One drawing on the picture.
struct AnnotationStroke {
    enum class Tool { pen, ellipse, arrow };
    enum class Ink { red, amber, white };
    static constexpr std::array<Ink, 3> allInks{Ink::red, Ink::amber, Ink::white};

    std::string id; // upper-case UUID
    Tool tool = Tool::pen;
    std::vector<NormalizedPoint> points; // drawing order
    Ink ink = Ink::red;

    bool operator==(const AnnotationStroke&) const = default;
};

std::string toString(AnnotationStroke::Tool tool);
template <> std::optional<AnnotationStroke::Tool> fromString<AnnotationStroke::Tool>(std::string_view text);
std::string toString(AnnotationStroke::Ink ink);
template <> std::optional<AnnotationStroke::Ink> fromString<AnnotationStroke::Ink>(std::string_view text);
// "Red", "Amber", "White".
std::string displayName(AnnotationStroke::Ink ink);

void to_json(Json& json, const AnnotationStroke& value);
void from_json(const Json& json, AnnotationStroke& value);

// One note tied to a frame.
struct ReviewComment {
    std::string id;         // upper-case UUID
    std::int64_t frame = 0; // counted at frameRate
    double frameRate = 25;
    std::string text;
    std::optional<std::string> author;
    Text::TimePoint createdAt{};
    std::vector<AnnotationStroke> strokes;

    // The frame clamped at 0, counted at frameRate, or at 25 when the rate is not a positive number.
    Timecode timecode() const;
    // The frame (not clamped) divided by that same rate.
    double seconds() const;

    bool operator==(const ReviewComment&) const = default;
};

void to_json(Json& json, const ReviewComment& value);
void from_json(const Json& json, ReviewComment& value);

// The reviewer's decision on a file, with the QC state at the moment of signing.
struct ReviewSignOff {
    enum class Decision { approved, needsRevisions };

    Decision decision = Decision::approved;
    Text::TimePoint decidedAt{};
    std::optional<Verdict> qcVerdictWhenSigned;
    std::optional<std::string> qcSummaryWhenSigned;
    std::vector<std::string> failingWhenSigned; // short names, report order

    // Approved while the QC verdict was fail.
    bool overrodeFailure() const;
    // "over a failing check", "over 1 failing platform", "over N failing platforms"; absent unless
    // the approval overrode a failure.
    std::optional<std::string> overrideNote() const;
    // The decision date in the given style with the short time, in the user's locale and time zone,
    // followed by the failing platforms when the approval overrode them.
    std::string detailLine(DateStyle dateStyle) const;

    bool operator==(const ReviewSignOff&) const = default;
};

std::string toString(ReviewSignOff::Decision decision);
template <> std::optional<ReviewSignOff::Decision> fromString<ReviewSignOff::Decision>(std::string_view text);
// "Approved", "Needs revisions".
std::string label(ReviewSignOff::Decision decision);
// "Approve", "Needs revisions".
std::string actionLabel(ReviewSignOff::Decision decision);

void to_json(Json& json, const ReviewSignOff& value);
void from_json(const Json& json, ReviewSignOff& value);

// Everything a reviewer added to one media file content, named by the content fingerprint.
struct FileReview {
    std::string fingerprint;
    std::string fileName;
    std::string lastKnownPath;
    std::int64_t fileSizeBytes = 0;
    std::optional<std::int64_t> videoWidth;
    std::optional<std::int64_t> videoHeight;
    std::vector<ReviewComment> comments; // creation order
    std::optional<ReviewSignOff> signOff;
    Text::TimePoint updatedAt{};
    std::optional<std::string> captionsPath;

    const std::string& id() const { return fingerprint; }

    // The comments by frame; comments on one frame keep their creation order.
    std::vector<ReviewComment> sortedComments() const;
    // The comments within `tolerance` frames of `frame`, in stored order; frames are compared as
    // stored, whatever rate each comment counts in.
    std::vector<ReviewComment> commentsAt(std::int64_t frame, std::int64_t tolerance) const;
    // The strokes of those comments, in that order.
    std::vector<AnnotationStroke> strokesAt(std::int64_t frame, std::int64_t tolerance) const;

    bool operator==(const FileReview&) const = default;
};

void to_json(Json& json, const FileReview& value);
void from_json(const Json& json, FileReview& value);

// A new random UUID as upper-case canonical text.
std::string makeUUID();

namespace ReviewJson {

// Stored dates are ISO-8601 in UTC to the whole second; reading takes exactly that form (a "Z" or a
// "+HH:MM" offset) and rejects fractions of a second and impossible dates.
std::optional<Text::TimePoint> parseDate(std::string_view text);
Text::TimePoint requiredDate(const Json& object, const char* key);
// A UUID text in the 8-4-4-4-12 form, either case; read back in upper case.
std::string requiredUUID(const Json& object, const char* key);

} // namespace ReviewJson

} // namespace trellmoor
