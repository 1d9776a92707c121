/*
 * Turns review values into JSON and back, and derives the times, labels and comment selections
 * shown from them. A FileReview nests its comments and sign-off, and each comment nests its
 * strokes, so converting a review runs the converters below it in turn. The enum words written by
 * toString are the ones fromString accepts, and the two must change together. Identifiers and
 * dates go through stricter checks than plain fields: UUIDs are checked both when written and when
 * read, dates when read. A failed check throws JsonError, which abandons the whole record.
 */
#include "kit/review/ReviewComment.h"
#include "kit/base/FrameTime.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace trellmoor {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Works on ASCII letters alone, so the result does not depend on the locale and other bytes pass
// through unchanged.
std::string toUpperASCII(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Accepts exactly 36 characters: 32 hex digits in groups of 8, 4, 4, 4 and 12, plus hyphens at
// indexes 8, 13, 18 and 23. Only the shape counts, not the version digits, and a form in braces
// fails on its length of 38.
bool isUUIDText(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHex(text[i]))
            return false;
    }
    return true;
}

// Writes a UUID field; an identifier that would not read back is refused here, so a record is never
// stored in a form that makes the whole review file unreadable.
void putUUID(Json& json, const char* key, const std::string& uuid) {
    if (!isUUIDText(uuid))
        throw JsonError(std::string("\"") + key + "\": not a UUID: \"" + uuid + "\"");
    json[key] = toUpperASCII(uuid);
}

// A rate that is not a positive number (0, negative, NaN) counts as 25.
double effectiveRate(double rate) {
    return FrameTime::rateOr(rate, 25.0);
}

// Builds a date pattern from the locale's long one by cutting out the weekday with its punctuation
// and spacing. For example, "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", or "MMM d, yyyy" with the
// short month.
QString dateFormatWithoutWeekday(const QLocale& locale, bool abbreviatedMonth) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekdayFirst(QStringLiteral("d{4}[,.]?\\s*"));
    static const QRegularExpression weekdayLast(QStringLiteral("[,.]?\\s*d{4}"));
    // The side of the weekday decides which separator goes with it: the one after it when it
    // leads, the one before it otherwise. Cutting the wrong side would leave a stray comma in the
    // date.
    if (format.startsWith(QStringLiteral("dddd")))
        format.remove(weekdayFirst);
    else
        format.remove(weekdayLast);
    if (abbreviatedMonth)
        format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

} // namespace

// ---- AnnotationStroke

std::string toString(AnnotationStroke::Tool tool) {
    switch (tool) {
    case AnnotationStroke::Tool::pen:
        return "pen";
    case AnnotationStroke::Tool::ellipse:
        return "ellipse";
    case AnnotationStroke::Tool::arrow:
        return "arrow";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new tool is not handled.
    return "pen";
}

// Matching is exact and case-sensitive; an unknown word gives nothing rather than the pen that
// toString falls back to.
template <> std::optional<AnnotationStroke::Tool> fromString<AnnotationStroke::Tool>(std::string_view text) {
    if (text == "pen")
        return AnnotationStroke::Tool::pen;
    if (text == "ellipse")
        return AnnotationStroke::Tool::ellipse;
    if (text == "arrow")
        return AnnotationStroke::Tool::arrow;
    return std::nullopt;
}

std::string toString(AnnotationStroke::Ink ink) {
    switch (ink) {
    case AnnotationStroke::Ink::red:
        return "red";
    case AnnotationStroke::Ink::amber:
        return "amber";
    case AnnotationStroke::Ink::white:
        return "white";
    }
    return "red";
}

template <> std::optional<AnnotationStroke::Ink> fromString<AnnotationStroke::Ink>(std::string_view text) {
    if (text == "red")
        return AnnotationStroke::Ink::red;
    if (text == "amber")
        return AnnotationStroke::Ink::amber;
    if (text == "white")
        return AnnotationStroke::Ink::white;
    return std::nullopt;
}

// Text for display, kept apart from the lower-case stored words of toString so that it can change
// without affecting saved records.
std::string displayName(AnnotationStroke::Ink ink) {
    switch (ink) {
    case AnnotationStroke::Ink::red:
        return "Red";
    case AnnotationStroke::Ink::amber:
        return "Amber";
    case AnnotationStroke::Ink::white:
        return "White";
    }
    return "Red";
}

// Throws JsonError when the id is not a UUID, so a stroke needs one, for instance from makeUUID,
// before its review can be saved.
void to_json(Json& json, const AnnotationStroke& value) {
    json = Json::object();
    putUUID(json, "id", value.id);
    jsonPut(json, "tool", value.tool);
    jsonPut(json, "points", value.points);
    jsonPut(json, "ink", value.ink);
}

// Fields are assigned one by one, so an exception partway leaves the value partly filled; it
// should be discarded then.
void from_json(const Json& json, AnnotationStroke& value) {
    value.id = ReviewJson::requiredUUID(json, "id");
    value.tool = jsonRequired<AnnotationStroke::Tool>(json, "tool");
    value.points = jsonRequired<std::vector<NormalizedPoint>>(json, "points");
    value.ink = jsonRequired<AnnotationStroke::Ink>(json, "ink");
}

// ---- ReviewComment

Timecode ReviewComment::timecode() const {
    // Negative frames become 0 here, while seconds() passes the frame on as it is, so the two can
    // disagree for a frame below 0.
    return Timecode(std::max<std::int64_t>(frame, 0), effectiveRate(frameRate));
}

double ReviewComment::seconds() const {
    // With a stored rate of 0, frame 50 is counted at 25 and starts at 2 seconds.
    return FrameTime::frameStart(frame, effectiveRate(frameRate));
}

void to_json(Json& json, const ReviewComment& value) {
    json = Json::object();
    putUUID(json, "id", value.id);
    jsonPut(json, "frame", value.frame);
    jsonPut(json, "frameRate", value.frameRate);
    jsonPut(json, "text", value.text);
    jsonPut(json, "author", value.author);
    jsonPut(json, "createdAt", value.createdAt);
    jsonPut(json, "strokes", value.strokes);
}

void from_json(const Json& json, ReviewComment& value) {
    value.id = ReviewJson::requiredUUID(json, "id");
    value.frame = jsonRequired<std::int64_t>(json, "frame");
    value.frameRate = jsonRequired<double>(json, "frameRate");
    value.text = jsonRequired<std::string>(json, "text");
    // The author is the one field of a comment that is read as optional.
    value.author = jsonOptional<std::string>(json, "author");
    value.createdAt = ReviewJson::requiredDate(json, "createdAt");
    value.strokes = jsonRequired<std::vector<AnnotationStroke>>(json, "strokes");
}

// ---- ReviewSignOff

std::string toString(ReviewSignOff::Decision decision) {
    // Everything but approved is written as "needsRevisions", so a third decision would need its
    // own branch here, as it would in label and actionLabel.
    return decision == ReviewSignOff::Decision::approved ? "approved" : "needsRevisions";
}

template <>
std::optional<ReviewSignOff::Decision> fromString<ReviewSignOff::Decision>(std::string_view text) {
    if (text == "approved")
        return ReviewSignOff::Decision::approved;
    if (text == "needsRevisions")
        return ReviewSignOff::Decision::needsRevisions;
    return std::nullopt;
}

std::string label(ReviewSignOff::Decision decision) {
    return decision == ReviewSignOff::Decision::approved ? "Approved" : "Needs revisions";
}

// Wording for the act of deciding, where label words the decision already made; only the approved
// case differs.
std::string actionLabel(ReviewSignOff::Decision decision) {
    return decision == ReviewSignOff::Decision::approved ? "Approve" : "Needs revisions";
}

bool ReviewSignOff::overrodeFailure() const {
    // An empty verdict never equals fail, so an approval signed without a QC result does not count
    // as an override.
    return decision == Decision::approved && qcVerdictWhenSigned == Verdict::fail;
}

std::optional<std::string> ReviewSignOff::overrideNote() const {
    if (!overrodeFailure())
        return std::nullopt;
    auto count = failingWhenSigned.size();
    // The verdict can be fail with no platform names recorded, so the note then speaks of a check
    // instead of giving a count of 0.
    if (count == 0)
        return std::string("over a failing check");
    if (count == 1)
        return std::string("over 1 failing platform");
    return Text::format("over %zu failing platforms", count);
}

std::string ReviewSignOff::detailLine(DateStyle dateStyle) const {
    // The time is cut to whole seconds since the epoch and then converted to the local zone, so
    // the same sign-off can show another day on a machine in a different zone.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(decidedAt.time_since_epoch()).count();
    QDateTime local = QDateTime::fromSecsSinceEpoch(secs).toLocalTime();
    QLocale locale;
    QString time = locale.toString(local.time(), QLocale::ShortFormat);
    QString date;
    // The none style leaves the date empty, and the line then starts with the time alone. Medium
    // and long differ only in the month's length; full keeps the locale's weekday.
    switch (dateStyle) {
    case DateStyle::none:
        break;
    case DateStyle::shortStyle:
        date = locale.toString(local.date(), QLocale::ShortFormat);
        break;
    case DateStyle::medium:
        date = locale.toString(local.date(), dateFormatWithoutWeekday(locale, true));
        break;
    case DateStyle::longStyle:
        date = locale.toString(local.date(), dateFormatWithoutWeekday(locale, false));
        break;
    case DateStyle::full:
        date = locale.toString(local.date(), QLocale::LongFormat);
        break;
    }
    std::string line = (date.isEmpty() ? time : date + QStringLiteral(", ") + time).toStdString();
    // The names are added only when there are some; an override without names shows nothing here,
    // though overrideNote still reports it. With failing names A and B the line ends in ", signed
    // when it failed A, B".
    if (overrodeFailure() && !failingWhenSigned.empty())
        line += ", signed when it failed " + Text::join(failingWhenSigned, ", ");
    return line;
}

void to_json(Json& json, const ReviewSignOff& value) {
    json = Json::object();
    jsonPut(json, "decision", value.decision);
    jsonPut(json, "decidedAt", value.decidedAt);
    jsonPut(json, "qcVerdictWhenSigned", value.qcVerdictWhenSigned);
    jsonPut(json, "qcSummaryWhenSigned", value.qcSummaryWhenSigned);
    jsonPut(json, "failingWhenSigned", value.failingWhenSigned);
}

void from_json(const Json& json, ReviewSignOff& value) {
    value.decision = jsonRequired<ReviewSignOff::Decision>(json, "decision");
    value.decidedAt = ReviewJson::requiredDate(json, "decidedAt");
    value.qcVerdictWhenSigned = jsonOptional<Verdict>(json, "qcVerdictWhenSigned");
    value.qcSummaryWhenSigned = jsonOptional<std::string>(json, "qcSummaryWhenSigned");
    value.failingWhenSigned = jsonRequired<std::vector<std::string>>(json, "failingWhenSigned");
}

// ---- FileReview

std::vector<ReviewComment> FileReview::sortedComments() const {
    // Sorts a copy, so the stored creation order stays as it is. The sort must be stable to keep
    // that order among comments on one frame.
    auto sorted = comments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ReviewComment& a, const ReviewComment& b) { return a.frame < b.frame; });
    return sorted;
}

std::vector<ReviewComment> FileReview::commentsAt(std::int64_t frame, std::int64_t tolerance) const {
    std::vector<ReviewComment> found;
    // Without this check a negative tolerance would turn into a huge unsigned number below and
    // match nearly every comment.
    if (tolerance < 0)
        return found;
    // The distance is taken in unsigned arithmetic, which holds every difference of two 64-bit values.
    auto distance = [](std::int64_t a, std::int64_t b) {
        return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                      : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    };
    // The limit is inclusive: with frame 100 and tolerance 2, comments on frames 98 to 102 match.
    for (const auto& comment : comments)
        if (distance(comment.frame, frame) <= static_cast<std::uint64_t>(tolerance))
            found.push_back(comment);
    return found;
}

// Gathers the strokes of every comment commentsAt returns, so drawings from several nearby
// comments come back in one list, without a link to their comment.
std::vector<AnnotationStroke> FileReview::strokesAt(std::int64_t frame, std::int64_t tolerance) const {
    std::vector<AnnotationStroke> strokes;
    for (const auto& comment : commentsAt(frame, tolerance))
        strokes.insert(strokes.end(), comment.strokes.begin(), comment.strokes.end());
    return strokes;
}

void to_json(Json& json, const FileReview& value) {
    json = Json::object();
    jsonPut(json, "fingerprint", value.fingerprint);
    jsonPut(json, "fileName", value.fileName);
    jsonPut(json, "lastKnownPath", value.lastKnownPath);
    jsonPut(json, "fileSizeBytes", value.fileSizeBytes);
    jsonPut(json, "videoWidth", value.videoWidth);
    jsonPut(json, "videoHeight", value.videoHeight);
    jsonPut(json, "comments", value.comments);
    jsonPut(json, "signOff", value.signOff);
    jsonPut(json, "updatedAt", value.updatedAt);
    jsonPut(json, "captionsPath", value.captionsPath);
}

// The picture size, sign-off and captions path are read as optional; the other fields are read as
// required. A bad id or date in any nested comment throws out of here and so fails the whole
// review.
void from_json(const Json& json, FileReview& value) {
    value.fingerprint = jsonRequired<std::string>(json, "fingerprint");
    value.fileName = jsonRequired<std::string>(json, "fileName");
    value.lastKnownPath = jsonRequired<std::string>(json, "lastKnownPath");
    value.fileSizeBytes = jsonRequired<std::int64_t>(json, "fileSizeBytes");
    value.videoWidth = jsonOptional<std::int64_t>(json, "videoWidth");
    value.videoHeight = jsonOptional<std::int64_t>(json, "videoHeight");
    value.comments = jsonRequired<std::vector<ReviewComment>>(json, "comments");
    value.signOff = jsonOptional<ReviewSignOff>(json, "signOff");
    value.updatedAt = ReviewJson::requiredDate(json, "updatedAt");
    value.captionsPath = jsonOptional<std::string>(json, "captionsPath");
}

std::string makeUUID() {
    // The braces have to go: isUUIDText expects 36 characters and would refuse the braced form
    // when the record is saved.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// ---- ReviewJson

std::optional<Text::TimePoint> ReviewJson::parseDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss, then Z or an offset; the shape is checked here because the general parser
    // also takes fractions of a second.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    // Guards the indexing below, which reads text at every position of the shape.
    if (text.size() < shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !isDigit(text[i]) : text[i] != shape[i])
            return std::nullopt;
    // What follows the seconds must be the whole zone: "Z" and "+05:30" pass, while ".5Z" fails,
    // which is how fractions are kept out. Only the offset's digits and signs are checked here;
    // the values are left to parseISO8601.
    auto zone = text.substr(shape.size());
    bool zoneOK =
        zone == "Z" || (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && isDigit(zone[1]) &&
                        isDigit(zone[2]) && zone[3] == ':' && isDigit(zone[4]) && isDigit(zone[5]));
    if (!zoneOK)
        return std::nullopt;
    return Text::parseISO8601(text);
}

// Names the key and the offending text in the error, so a bad record can be traced to its field.
Text::TimePoint ReviewJson::requiredDate(const Json& object, const char* key) {
    auto text = jsonRequired<std::string>(object, key);
    auto date = parseDate(text);
    if (!date)
        throw JsonError(std::string("\"") + key + "\": not an ISO-8601 date: \"" + text + "\"");
    return *date;
}

std::string ReviewJson::requiredUUID(const Json& object, const char* key) {
    auto text = jsonRequired<std::string>(object, key);
    if (!isUUIDText(text))
        throw JsonError(std::string("\"") + key + "\": not a UUID: \"" + text + "\"");
    // Upper case on reading, as on writing, lets ids be compared as plain strings whatever case
    // the file used.
    return toUpperASCII(std::move(text));
}

} // namespace trellmoor
