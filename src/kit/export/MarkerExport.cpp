/*
 * Turns review notes and check findings into one sorted marker list and writes it as text for
 * three editing programs or as a table. markers() builds the list and context() gathers what the
 * formats need about the media file; write() picks the writer for a format, and save() puts its
 * text on disk. Marker frames count from the first frame of the file, and the start timecode is
 * added only where a writer asks MarkerContext::timecode(). Free text passes xml(), singleLine()
 * or csvField() inside the writers, so they must be given names and comments unescaped.
 */
#include "kit/export/MarkerExport.h"
#include "kit/base/FrameTime.h"
#include "kit/export/CSV.h"
#include "kit/base/SaveFile.h"

#include "kit/media/Prober.h"
#include "kit/base/Timecode.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace trellmoor {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can only overflow when both numbers have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // Taking away a negative number is what overflows upwards, hence the reversed test.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}

double markerRate(double rate) {
    return FrameTime::rateOr(rate, 25.0);
}

// ---- UTF-8 code points (the input is valid UTF-8)

std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // Highest range first, since a lead byte of 0xF0 would also pass the test for 0xE0.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return 2;
}

char32_t decodeAt(std::string_view text, std::size_t i, std::size_t length) {
    // i must stand on a lead byte and length must cover its whole sequence. C2 A0 keeps 0x02 from
    // the first byte and 0x20 from the second, which makes 0xA0, the no-break space.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
               (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// Tab and the space separators: the blanks that are not line breaks.
bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isBlankOrLineBreak(char32_t c) {
    return isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Walks whole characters, not bytes: forwards by the length the lead byte gives, backwards over
// the continuation bytes to the lead byte. Text made only of dropped characters leaves begin at
// the end and gives an empty string, since the second loop stops at begin.
std::string trimWhere(std::string_view text, bool (*drop)(char32_t)) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t n = sequenceLength(static_cast<unsigned char>(text[begin]));
        if (!drop(decodeAt(text, begin, n)))
            break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!drop(decodeAt(text, start, end - start)))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// The search goes on behind each match in the original text, so replacements are never searched
// again. from must not be empty, as start would then stay put and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// CR LF pairs, then every other CR, LF and tab, become one space each; blanks are trimmed.
std::string flattenAndTrim(std::string text) {
    // Pairs go first, or a single CR LF line break would leave two spaces instead of one. Two
    // separate line feeds still leave two.
    replaceAll(text, "\r\n", " ");
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    return trimWhere(text, isBlank);
}

// ---- colours

enum class Colour { green, red, yellow, cyan };

// One choice of colour feeds all three tables below, so a marker looks alike in each program. The
// kind outranks the verdict: a note is green even though it carries Verdict::info, which makes a
// finding cyan.
Colour colourOf(const Marker& marker) {
    if (marker.kind == Marker::Kind::note)
        return Colour::green;
    switch (marker.verdict) {
    case Verdict::fail:
        return Colour::red;
    case Verdict::warn:
        return Colour::yellow;
    case Verdict::pass:
    case Verdict::info:
        break;
    }
    return Colour::cyan;
}

const char* avidColour(const Marker& marker) {
    switch (colourOf(marker)) {
    case Colour::green:
        return "Green";
    case Colour::red:
        return "Red";
    case Colour::yellow:
        return "Yellow";
    case Colour::cyan:
        break;
    }
    return "Cyan";
}

// Alpha, red, green, blue of a 32-bit value.
std::uint32_t premiereColour(const Marker& marker) {
    switch (colourOf(marker)) {
    case Colour::green:
        // 4A, DE and 80 are red, green and blue behind a full alpha; premiereMarkers() writes the
        // value as a decimal number, here 4283096704.
        return 0xFF4ADE80u;
    case Colour::red:
        return 0xFFF87171u;
    case Colour::yellow:
        return 0xFFFCD34Du;
    case Colour::cyan:
        break;
    }
    return 0xFF6CC7F0u;
}

const char* resolveColour(const Marker& marker) {
    switch (colourOf(marker)) {
    case Colour::green:
        return "ResolveColorGreen";
    case Colour::red:
        return "ResolveColorRed";
    case Colour::yellow:
        return "ResolveColorYellow";
    case Colour::cyan:
        break;
    }
    return "ResolveColorCyan";
}

std::string decimal(std::int64_t value) {
    return Text::format("%lld", static_cast<long long>(value));
}

// ---- Avid

// The namespace Avid Media Composer's settings files declare for their "Avid:" elements.
constexpr const char* avidNamespace = "http://www.avid.com";

// Appends one attribute: kind 1 goes into an integer element, another kind into a string element.
// value is put between the tags as it stands, so free text must have gone through xml() first.
void avidAttribute(std::string& out, int kind, const char* name, const std::string& value) {
    out += "    <ListElem>\n";
    out +=
        "      <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Kind\" type=\"int32\">" + decimal(kind) + "</AvProp>\n";
    out += "      <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Name\" type=\"string\">" + std::string(name) +
           "</AvProp>\n";
    if (kind == 1)
        out += "      <AvProp id=\"ATTR\" name=\"OMFI:ATTB:IntAttribute\" type=\"int32\">" + value +
               "</AvProp>\n";
    else
        out += "      <AvProp id=\"ATTR\" name=\"OMFI:ATTB:StringAttribute\" type=\"string\">" + value +
               "</AvProp>\n";
    out += "    </ListElem>\n";
}

// ---- Premiere

void rateGroup(std::string& out, int indent, const MarkerContext& context) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    // Premiere describes a rate by a whole timebase and a flag: 29.97 is written as 30 with TRUE,
    // 25 as 25 with FALSE.
    out += pad + "<rate>\n";
    out += pad + "  <timebase>" + decimal(context.timebase()) + "</timebase>\n";
    out += pad + "  <ntsc>" + (context.isNTSC() ? "TRUE" : "FALSE") + "</ntsc>\n";
    out += pad + "</rate>\n";
}

std::string premiereMarkers(const std::vector<Marker>& markers) {
    std::vector<std::string> entries;
    entries.reserve(markers.size());
    for (const Marker& marker : markers) {
        std::string entry;
        entry += "  <marker>\n";
        entry += "    <comment>" + MarkerExport::xml(marker.comment) + "</comment>\n";
        entry += "    <name>" + MarkerExport::xml(marker.name) + "</name>\n";
        entry += "    <in>" + decimal(marker.frame) + "</in>\n";
        entry += "    <out>" + decimal(saturatingAdd(marker.frame, marker.duration)) + "</out>\n";
        entry += "    <pproColor>" + decimal(premiereColour(marker)) + "</pproColor>\n";
        entry += "  </marker>";
        entries.push_back(std::move(entry));
    }
    return Text::join(entries, "\n");
}

// ---- Resolve

// "MMM dd yy hh:mma" in English in the current time zone, lower-cased: "nov 05 24 03:07pm".
std::string edlDate(Text::TimePoint date) {
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count());
    std::tm local{};
    // A time the system cannot convert gives an empty text, and the marker is still written.
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    // Midnight and noon both leave 0 here and read 12; hour 15 reads 3 and gets pm.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    const int year = (local.tm_year + 1900) % 100;
    return Text::format("%s %02d %02d %02d:%02d%s", months[std::clamp(local.tm_mon, 0, 11)], local.tm_mday,
                        year < 0 ? -year : year, hour12, local.tm_min, local.tm_hour < 12 ? "am" : "pm");
}

} // namespace

// ---- Marker

Marker::Marker(std::int64_t frame, std::int64_t duration, std::string name, std::string comment,
               Verdict verdict, Kind kind, Text::TimePoint date)
    : frame(std::max<std::int64_t>(frame, 0)), duration(std::max<std::int64_t>(duration, 1)),
      name(std::move(name)), comment(std::move(comment)), verdict(verdict), kind(kind), date(date) {}

std::string toString(Marker::Kind kind) {
    return kind == Marker::Kind::note ? "note" : "finding";
}

template <> std::optional<Marker::Kind> fromString<Marker::Kind>(std::string_view text) {
    if (text == "finding")
        return Marker::Kind::finding;
    if (text == "note")
        return Marker::Kind::note;
    return std::nullopt;
}

// ---- MarkerContext

MarkerContext::MarkerContext(std::string fileName, double frameRate, std::int64_t frameCount,
                             std::int64_t startFrame, std::int64_t width, std::int64_t height)
    : fileName(std::move(fileName)), frameRate(markerRate(frameRate)),
      frameCount(std::max<std::int64_t>(frameCount, 1)), startFrame(std::max<std::int64_t>(startFrame, 0)),
      width(width), height(height) {}

std::int64_t MarkerContext::timebase() const {
    return Text::toInt64Or(Text::roundHalfAway(frameRate), 25);
}

bool MarkerContext::isNTSC() const {
    // 29.97 lies 0.03 from its timebase of 30 and counts as NTSC, 25 does not. Any rate further
    // than 0.001 from a whole number counts.
    return std::abs(frameRate - static_cast<double>(timebase())) > 0.001;
}

std::string MarkerContext::timecode(std::int64_t frame) const {
    // A file starting at 01:00:00:00 with 25 frames has startFrame 90000, so frame 50 reads
    // 01:00:02:00. The sum stops at the largest number instead of wrapping to a negative one,
    // which Timecode would turn into 0.
    return Timecode(saturatingAdd(startFrame, frame), frameRate).text();
}

MarkerExportError::MarkerExportError(std::filesystem::path file, const std::string& description)
    : Error(description), file(std::move(file)) {}

// ---- formats

std::string toString(MarkerExport::Format format) {
    switch (format) {
    case MarkerExport::Format::avid:
        return "avid";
    case MarkerExport::Format::premiere:
        return "premiere";
    case MarkerExport::Format::resolve:
        return "resolve";
    case MarkerExport::Format::csv:
        break;
    }
    return "csv";
}

template <> std::optional<MarkerExport::Format> fromString<MarkerExport::Format>(std::string_view text) {
    // Reads names by comparing with toString(), so the two cannot drift apart; a format absent
    // from allFormats would not be recognised.
    for (MarkerExport::Format format : MarkerExport::allFormats)
        if (text == toString(format))
            return format;
    return std::nullopt;
}

std::string MarkerExport::displayName(Format format) {
    switch (format) {
    case Format::avid:
        return "Avid Media Composer";
    case Format::premiere:
        return "Premiere Pro";
    case Format::resolve:
        return "DaVinci Resolve";
    case Format::csv:
        break;
    }
    return "Comma separated";
}

std::string MarkerExport::fileSuffix(Format format) {
    switch (format) {
    case Format::avid:
        // The leading space belongs to the suffix, as suggestedFileName() joins it straight to the
        // stem.
        return " markers (Avid)";
    case Format::premiere:
        return " markers (Premiere)";
    case Format::resolve:
        return " markers (Resolve)";
    case Format::csv:
        break;
    }
    return " markers";
}

std::string MarkerExport::fileExtension(Format format) {
    switch (format) {
    case Format::avid:
    case Format::premiere:
        return "xml";
    case Format::resolve:
        return "edl";
    case Format::csv:
        break;
    }
    return "csv";
}

std::string MarkerExport::suggestedFileName(const std::filesystem::path& media, Format format) {
    // stem() drops the folder and only the last extension: reel.v2.mov for Resolve gives "reel.v2
    // markers (Resolve).edl".
    return media.stem().string() + fileSuffix(format) + "." + fileExtension(format);
}

// ---- context and list

MarkerContext MarkerExport::context(const MediaInfo& media, std::stop_token stop) {
    const double rate = media.video ? media.video->nominalFrameRate : 25.0;

    std::int64_t count = 0;
    // A known frame count wins; otherwise it is estimated from the length, so 10 seconds at 25
    // give 250. Rates up to 1 count as 1 here, and a result of 0 is raised to 1 by MarkerContext.
    if (media.video && media.video->frameCount) {
        count = *media.video->frameCount;
    } else {
        const double perSecond = rate > 1 ? rate : 1.0;
        count = Text::toInt64Or(Text::roundHalfAway(media.durationSeconds * perSecond), 0);
    }

    std::optional<std::string> start = media.startTimecode;
    // The file is probed only when the media information holds no start timecode; stop is handed
    // on to that call.
    if (!start)
        start = Prober::startTimecode(media.url, stop);
    std::int64_t startFrame = 0;
    // A start timecode that is absent or cannot be parsed leaves 0, so the export goes on with
    // times from zero.
    if (start)
        if (auto parsed = Timecode::parse(*start, rate))
            startFrame = parsed->frame();

    // Without a picture the size becomes 1920 by 1080, which premiereXML() writes into its
    // sequence format.
    const std::int64_t width = media.video ? media.video->width : 1920;
    const std::int64_t height = media.video ? media.video->height : 1080;
    return MarkerContext(media.url.filename().string(), rate, count, startFrame, width, height);
}

std::string MarkerExport::title(SignalEvent::Kind kind) {
    using Kind = SignalEvent::Kind;
    switch (kind) {
    case Kind::levels:
        return "Picture levels";
    case Kind::blackFrame:
        return "Black frames";
    case Kind::flashFrame:
        return "Flash frame";
    case Kind::duplicateFrame:
        return "Duplicate frames";
    case Kind::phase:
        return "Stereo phase";
    case Kind::deadChannel:
        return "Channels";
    case Kind::safeArea:
        return "Safe area";
    case Kind::safeZone:
        return "Safe zones";
    case Kind::captionSpelling:
        return "Captions";
    case Kind::captionDoubled:
        break;
    }
    return "Doubled words";
}

std::string MarkerExport::text(const ReviewComment& comment) {
    // Cleaned first because trimWhere() needs valid UTF-8. Line breaks inside the text stay; the
    // writers flatten them later.
    const std::string trimmed = trimWhere(Text::sanitizeUtf8(comment.text), isBlankOrLineBreak);
    const std::size_t drawings = comment.strokes.size();
    if (drawings == 0)
        return trimmed;
    // "Fix sky" with two drawings becomes "Fix sky (2 markings on this frame)"; a blank comment
    // with one drawing is just "1 marking on this frame".
    const std::string phrase = decimal(static_cast<std::int64_t>(drawings)) + " marking" +
                               (drawings == 1 ? "" : "s") + " on this frame";
    return trimmed.empty() ? phrase : trimmed + " (" + phrase + ")";
}

std::vector<Marker> MarkerExport::markers(const FileReview* review, const FileReport* report,
                                          double frameRate, bool includeFindings, bool includeNotes,
                                          const std::vector<SignalEvent>& extraEvents) {
    const double rate = markerRate(frameRate);
    std::vector<Marker> list;

    if (includeFindings) {
        // Read once, so all findings of a list share one date.
        const auto now = std::chrono::system_clock::now();
        auto add = [&](const SignalEvent& event) {
            // An event's end frame is the first frame after it, so the marker's out point is that frame.
            std::int64_t duration = 1;
            // Frame 100 with end 110 lasts 10 frames. A negative start is counted from 0, as
            // Marker moves it there too, and an end at or before the start is raised to one frame
            // by Marker's constructor. Without an end the marker lasts one frame.
            if (event.endFrame)
                duration = saturatingSub(*event.endFrame, std::max<std::int64_t>(event.frame, 0));
            list.emplace_back(event.frame, duration, title(event.kind), event.text, event.verdict,
                              Marker::Kind::finding, now);
        };
        if (report && report->events)
            for (const SignalEvent& event : *report->events)
                add(event);
        // Appended after the report's own events, which therefore come first among findings on the
        // same frame.
        for (const SignalEvent& event : extraEvents)
            add(event);
    }

    if (includeNotes && review) {
        for (const ReviewComment& comment : review->comments) {
            std::int64_t frame = comment.frame;
            // A note made at another rate keeps its moment, not its number: frame 240 at 24
            // becomes 250 at 25. Notes without a usable rate, or within 0.001 of this one, keep
            // their frame untouched.
            if (comment.frameRate > 0 && std::abs(comment.frameRate - rate) > 0.001)
                frame = Text::toInt64Or(
                    Text::roundHalfAway(rate * static_cast<double>(comment.frame) / comment.frameRate), 0);
            std::string name = "Note";
            if (comment.author && !trimWhere(*comment.author, isBlank).empty())
                name = *comment.author;
            list.emplace_back(frame, 1, std::move(name), text(comment), Verdict::info, Marker::Kind::note,
                              comment.createdAt);
        }
    }

    // Stable, so markers on one frame keep the order they were added in: findings, then notes.
    std::stable_sort(list.begin(), list.end(),
                     [](const Marker& a, const Marker& b) { return a.frame < b.frame; });
    return list;
}

// ---- text clean-up

std::string MarkerExport::xml(std::string_view text) {
    // Cleaning comes before escaping: the later steps need valid UTF-8, and spaces put in for
    // forbidden characters are trimmed at the ends with the rest.
    std::string clean = Text::sanitizeUtf8(text);
    // Characters XML 1.0 does not allow at all would make the whole file unreadable.
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            c = ' ';
    // These two are valid UTF-8, so sanitizeUtf8() lets them through, but XML 1.0 excludes them.
    replaceAll(clean, "\xEF\xBF\xBE", " "); // U+FFFE
    replaceAll(clean, "\xEF\xBF\xBF", " "); // U+FFFF
    clean = flattenAndTrim(std::move(clean));

    std::string out;
    out.reserve(clean.size());
    for (char c : clean) {
        // One pass over single bytes is enough: the bytes of longer UTF-8 characters are all above
        // 0x7F and match no case, and an ampersand put out is never read again, so nothing is
        // escaped twice.
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string MarkerExport::singleLine(std::string_view text) {
    return flattenAndTrim(Text::sanitizeUtf8(text));
}

std::string MarkerExport::csvField(std::string_view text) {
    // Flattened first, since trimming can bring a formula sign to the front: " =1" becomes "=1",
    // and only then does CSV::field() see it and guard it.
    return CSV::field(singleLine(text));
}

// ---- writers

std::string MarkerExport::avidXML(const std::vector<Marker>& markers, const MarkerContext&) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    out += "<!DOCTYPE Avid:StreamItems SYSTEM \"AvidSettingsFile.dtd\">\n";
    out += std::string("<Avid:StreamItems xmlns:Avid=\"") + avidNamespace + "\">\n";
    out += "<Avid:XMLFileData>\n";
    out += "<AvProp name=\"DomainMagic\" type=\"string\">Domain</AvProp>\n";
    out += "<AvProp name=\"DomainKey\" type=\"char4\">58424a44</AvProp>\n";
    for (const Marker& marker : markers) {
        const auto created =
            std::chrono::duration_cast<std::chrono::seconds>(marker.date.time_since_epoch()).count();
        out += "<AvClass id=\"ATTR\">\n";
        // 7 is the number of avidAttribute() calls below and must change with them; the empty
        // closing element is not counted.
        out += "  <AvProp id=\"ATTR\" name=\"__OMFI:ATTR:NumItems\" type=\"int32\">7</AvProp>\n";
        out += "  <List id=\"OMFI:ATTR:AttrRefs\">\n";
        avidAttribute(out, 1, "_ATN_CRM_LONG_CREATE_DATE", decimal(created));
        avidAttribute(out, 2, "_ATN_CRM_COLOR", avidColour(marker));
        avidAttribute(out, 2, "_ATN_CRM_USER", xml(marker.name));
        // Name and comment are joined before xml(), giving for instance "[Note] Fix sky", so the
        // whole is cleaned and escaped once.
        avidAttribute(out, 2, "_ATN_CRM_COM", xml("[" + marker.name + "] " + marker.comment));
        // Counted from the first frame of the file, without the start timecode, as this writer
        // leaves the context unused.
        avidAttribute(out, 2, "_ATN_CRM_TC", decimal(marker.frame));
        avidAttribute(out, 2, "_ATN_CRM_TRK", "V1");
        avidAttribute(out, 1, "_ATN_CRM_LENGTH", decimal(marker.duration));
        out += "    <ListElem/>\n";
        out += "  </List>\n";
        out += "</AvClass>\n";
    }
    out += "</Avid:XMLFileData></Avid:StreamItems>\n";
    return out;
}

std::string MarkerExport::premiereXML(const std::vector<Marker>& markers, const MarkerContext& context) {
    const std::string count = decimal(context.frameCount);
    const std::string name = xml(context.fileName + " notes");
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    // Built once and put in twice: inside the generated clip and on the sequence itself.
    const std::string entries = premiereMarkers(markers);

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!DOCTYPE xmeml>\n";
    out += "<xmeml version=\"4\">\n";
    out += "  <sequence id=\"sequence\" explodedTracks=\"true\">\n";
    out += "    <uuid>" + id + "</uuid>\n";
    out += "    <duration>" + count + "</duration>\n";
    rateGroup(out, 4, context);
    out += "    <name>" + name + "</name>\n";
    out += "    <media>\n";
    out += "      <video>\n";
    out += "        <format>\n";
    out += "          <samplecharacteristics>\n";
    rateGroup(out, 12, context);
    out += "            <width>" + decimal(context.width) + "</width>\n";
    out += "            <height>" + decimal(context.height) + "</height>\n";
    out += "            <anamorphic>FALSE</anamorphic>\n";
    out += "            <pixelaspectratio>square</pixelaspectratio>\n";
    out += "            <fielddominance>none</fielddominance>\n";
    out += "            <colordepth>24</colordepth>\n";
    out += "          </samplecharacteristics>\n";
    out += "        </format>\n";
    out += "        <track>\n";
    out += "          <enabled>TRUE</enabled>\n";
    out += "          <locked>FALSE</locked>\n";
    // One generated colour clip, as long as the file, fills the track and carries the markers; the
    // sequence holds no reference to the media file itself.
    out += "          <generatoritem id=\"clipitem-1\">\n";
    out += "            <name>" + name + "</name>\n";
    out += "            <enabled>TRUE</enabled>\n";
    out += "            <duration>" + count + "</duration>\n";
    rateGroup(out, 12, context);
    out += "            <start>0</start>\n";
    out += "            <end>" + count + "</end>\n";
    out += "            <in>0</in>\n";
    out += "            <out>" + count + "</out>\n";
    out += "            <alphatype>none</alphatype>\n";
    out += "            <effect>\n";
    out += "              <name>Color</name>\n";
    out += "              <effectid>Color</effectid>\n";
    out += "              <effectcategory>Matte</effectcategory>\n";
    out += "              <effecttype>generator</effecttype>\n";
    out += "              <mediatype>video</mediatype>\n";
    out += "              <parameter authoringApp=\"PremierePro\">\n";
    out += "                <parameterid>fillcolor</parameterid>\n";
    out += "                <name>Color</name>\n";
    out += "                <value>\n";
    out += "                  <alpha>0</alpha>\n";
    out += "                  <red>0</red>\n";
    out += "                  <green>0</green>\n";
    out += "                  <blue>0</blue>\n";
    out += "                </value>\n";
    out += "              </parameter>\n";
    out += "            </effect>\n";
    out += "            <filter>\n";
    out += "              <effect>\n";
    out += "                <name>Opacity</name>\n";
    out += "                <effectid>opacity</effectid>\n";
    out += "                <effectcategory>motion</effectcategory>\n";
    out += "                <effecttype>motion</effecttype>\n";
    out += "                <mediatype>video</mediatype>\n";
    out += "                <pproBypass>false</pproBypass>\n";
    out += "                <parameter authoringApp=\"PremierePro\">\n";
    out += "                  <parameterid>opacity</parameterid>\n";
    out += "                  <name>opacity</name>\n";
    out += "                  <valuemin>0</valuemin>\n";
    out += "                  <valuemax>100</valuemax>\n";
    // Zero opacity makes the matte see-through, so it covers nothing laid beneath it.
    out += "                  <value>0</value>\n";
    out += "                </parameter>\n";
    out += "              </effect>\n";
    out += "            </filter>\n";
    out += entries + "\n";
    out += "          </generatoritem>\n";
    out += "        </track>\n";
    out += "      </video>\n";
    out += "    </media>\n";
    out += "    <timecode>\n";
    rateGroup(out, 6, context);
    // The start is given as text and as a frame number, which must agree: at 25 frames 01:00:00:00
    // goes with 90000. NDF fits because Timecode counts without dropping numbers.
    out += "      <string>" + Timecode(context.startFrame, context.frameRate).text() + "</string>\n";
    out += "      <frame>" + decimal(context.startFrame) + "</frame>\n";
    out += "      <displayformat>NDF</displayformat>\n";
    out += "    </timecode>\n";
    out += entries + "\n";
    out += "  </sequence>\n";
    out += "</xmeml>\n";
    return out;
}

std::string MarkerExport::resolveEDL(const std::vector<Marker>& markers, const MarkerContext& context) {
    // The title is cleaned like every other text: a line break in a file name would start new events.
    std::string out = "TITLE: " + singleLine(context.fileName) + "\nFCM: NON DROP FRAME\n\n";
    std::int64_t number = 0;
    for (const Marker& marker : markers) {
        ++number;
        const std::string in = context.timecode(marker.frame);
        const std::string outPoint = context.timecode(saturatingAdd(marker.frame, marker.duration));
        const std::string name = singleLine(marker.name);
        // Source and record times are the same pair. The number is padded to three digits, 1
        // giving 001, and simply grows wider from 1000 on.
        out += Text::format("%03lld", static_cast<long long>(number)) + "  001  C  V  " + in + "  " +
               outPoint + "  " + in + "  " + outPoint + "\n";
        // Each marker takes three lines and an empty one; singleLine() keeps a break in a name or
        // comment from upsetting that layout.
        out += "@" + name + ", " + edlDate(marker.date) + "\n";
        out += singleLine(marker.comment) + " |C:" + resolveColour(marker) + " |M:" + name +
               " |D:" + decimal(marker.duration) + "\n\n";
    }
    return out;
}

std::string MarkerExport::csv(const std::vector<Marker>& markers, const MarkerContext& context) {
    std::vector<std::string> lines;
    lines.reserve(markers.size() + 1);
    // The twelve headings stand in the order of values below; a new column must be added in both
    // places.
    lines.push_back("File,Kind,Verdict,Name,Comment,Frame,Duration,Timecode In,Timecode Out,"
                    "Source Timecode In,Source Timecode Out,Created");
    for (const Marker& marker : markers) {
        const std::int64_t end = saturatingAdd(marker.frame, marker.duration);
        // Times appear twice: counted from 0, then with the file's start added. With a start of
        // 90000 at 25, frame 50 gives 00:00:02:00 and 01:00:02:00.
        const std::string values[] = {
            context.fileName,
            toString(marker.kind),
            toString(marker.verdict),
            marker.name,
            marker.comment,
            decimal(marker.frame),
            decimal(marker.duration),
            Timecode(marker.frame, context.frameRate).text(),
            Timecode(end, context.frameRate).text(),
            context.timecode(marker.frame),
            context.timecode(end),
            Text::formatISO8601(marker.date),
        };
        std::vector<std::string> fields;
        for (const std::string& value : values)
            fields.push_back(csvField(value));
        lines.push_back(Text::join(fields, ","));
    }
    // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs
    // recognise the encoding.
    return "\xEF\xBB\xBF" + Text::join(lines, "\n") + "\n";
}

std::string MarkerExport::write(const std::vector<Marker>& markers, Format format,
                                const MarkerContext& context) {
    switch (format) {
    case Format::avid:
        return avidXML(markers, context);
    case Format::premiere:
        return premiereXML(markers, context);
    case Format::resolve:
        return resolveEDL(markers, context);
    case Format::csv:
        break;
    }
    return csv(markers, context);
}

void MarkerExport::save(const std::filesystem::path& file, std::string_view text) {
    try {
        // A SaveFileError is rewrapped so that callers can catch MarkerExportError; its text
        // already names the path and the reason, and the path is also kept apart in file. Other
        // exceptions pass through unchanged.
        SaveFile::write(file, text);
    } catch (const SaveFileError& error) {
        throw MarkerExportError(file, error.what());
    }
}

} // namespace trellmoor
