/*
 * Turns caption files into a sorted list of timed, styled cues, and measures how well those cues
 * fit a picture. Loading reads the bytes or has SCC converted to SRT text first, decodes them to
 * UTF-8, cuts the text into blocks at empty lines, then reads a timing line and styled text from
 * each block. A block that gives no timing is skipped, and loading fails only when no cue is left.
 * The track constructor sorts by start time, and the shift and health code relies on that order.
 * Shifting returns a new track that remembers the total shift, which the health notes later report
 * in hours.
 */
#include "kit/text/Captions.h"

#include "kit/text/EmbeddedCaptionExtraction.h"
#include "kit/base/Text.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

namespace trellmoor {

namespace {

// Horizontal white space: tab and the space separators (the set a line's ends are trimmed of).
bool isBlank(char32_t c) {
    // Tab is a control character rather than a space separator, so it needs its own test. The
    // category test also takes in the no-break space U+00A0, which matters for cues holding only
    // "&nbsp;".
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// Takes in line feed, vertical tab, form feed, carriage return, next line, and the Unicode line
// and paragraph separators.
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// No caption file comes near this; anything larger is not one.
constexpr std::int64_t captionFileLimit = 32 * 1024 * 1024;

// The bytes of a regular file of at most `limit` bytes. The file is opened without blocking and checked
// through its open descriptor, so a named pipe, a device or a file swapped in after a check is never
// read.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::int64_t limit) {
    int fd;
    // A signal can interrupt open before it finishes; that is no failure of the file, so the call
    // is repeated.
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    // Stays unset unless the whole file was read, so a caller can tell a failure from an empty
    // file, which gives an empty string.
    std::optional<std::string> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit) {
        std::string data;
        data.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        bool ok = true;
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The size is checked again while reading because the file may grow after fstat. The
            // test comes before the append, so data never exceeds the limit.
            if (n < 0 || std::int64_t(data.size()) + n > limit) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        if (ok)
            bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

// Checks by path, for a file that another program will open itself; readRegularFile checks through
// the descriptor it reads from. A symbolic link is followed to its target.
bool isRegularFileWithin(const std::filesystem::path& file, std::int64_t limit) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit;
}

bool isBlankOrLineBreak(char32_t c) {
    return isBlank(c) || isLineBreak(c);
}

// Works on whole code points rather than UTF-16 units, so the predicate never sees half of a
// surrogate pair. When every character is dropped, first meets last and the result is empty.
template <class Predicate> QString trimmed(const QString& text, Predicate drop) {
    auto codes = text.toUcs4();
    std::size_t first = 0, last = codes.size();
    while (first < last && drop(codes[first]))
        ++first;
    while (last > first && drop(codes[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()) + first,
                             static_cast<qsizetype>(last - first));
}

QString trimBlanks(const QString& text) {
    return trimmed(text, isBlank);
}
QString trimBlanksAndLineBreaks(const QString& text) {
    return trimmed(text, isBlankOrLineBreak);
}

// True for an empty string too, which lets styledRuns drop empty runs and blank ones with the same
// test.
bool allBlanksOrLineBreaks(const QString& text) {
    for (char32_t c : text.toUcs4())
        if (!isBlankOrLineBreak(c))
            return false;
    return true;
}

// The parser works on UTF-16 QString while cues and the public interface use UTF-8; q and s
// convert between the two.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string s(const QString& text) {
    return text.toStdString();
}

// Equal starts are ordered by id, so cues that begin together keep the order they had in the file,
// where parse numbers them upward.
void sortCues(std::vector<CaptionCue>& cues) {
    std::stable_sort(cues.begin(), cues.end(), [](const CaptionCue& a, const CaptionCue& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.id < b.id;
    });
}

// A whole number: optional sign, then decimal digits.
std::optional<std::int64_t> wholeNumber(std::string_view piece) {
    // A leading sign is stepped over; if nothing follows it, as in "+" or an empty piece, there is
    // no number.
    std::size_t i = (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) ? 1 : 0;
    if (i == piece.size())
        return std::nullopt;
    for (std::size_t k = i; k < piece.size(); ++k)
        if (piece[k] < '0' || piece[k] > '9')
            return std::nullopt;
    return Text::parseInt(piece);
}

// A plain decimal number (no blanks, no hexadecimal, no infinity or NaN).
std::optional<double> decimalNumber(std::string_view piece) {
    if (piece.empty())
        return std::nullopt;
    for (char c : piece) {
        bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
        if (!allowed)
            return std::nullopt;
    }
    // The character filter has already ruled out words such as "inf" and "nan". The finite test is
    // still needed for exponents too large for a double, such as "1e999".
    auto value = Text::parseDouble(piece);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace

// MARK: Cues

CaptionCue::CaptionCue(std::int64_t id, double start, double end, std::vector<Run> runs, Placement placement)
    : id(id), start(start), end(end), runs(std::move(runs)), placement(placement) {}

// The text becomes one plain run exactly as given: tags and entities in it are not interpreted,
// unlike text that goes through styledRuns.
CaptionCue::CaptionCue(std::int64_t id, double start, double end, const std::string& text,
                       Placement placement)
    : id(id), start(start), end(end), runs{Run{text, false, false, false}}, placement(placement) {}

std::string CaptionCue::text() const {
    std::string out;
    for (const auto& run : runs)
        out += run.text;
    return out;
}

// Joins the runs first because a line break can sit in any of them. Empty text counts as one line,
// and "a\nb" as two.
int CaptionCue::lineCount() const {
    auto joined = text();
    return 1 + static_cast<int>(std::count(joined.begin(), joined.end(), '\n'));
}

std::string toString(CaptionCue::Placement placement) {
    return placement == CaptionCue::Placement::top ? "top" : "bottom";
}

// The match is exact and case-sensitive, so "Top" gives no value.
template <> std::optional<CaptionCue::Placement> fromString<CaptionCue::Placement>(std::string_view text) {
    if (text == "bottom")
        return CaptionCue::Placement::bottom;
    if (text == "top")
        return CaptionCue::Placement::top;
    return std::nullopt;
}

void to_json(Json& json, const CaptionCue::Run& run) {
    json = Json::object();
    json["text"] = run.text;
    json["italic"] = run.italic;
    json["bold"] = run.bold;
    json["underline"] = run.underline;
}

void from_json(const Json& json, CaptionCue::Run& run) {
    run.text = JsonFields::required<std::string>(json, "text");
    run.italic = JsonFields::required<bool>(json, "italic");
    run.bold = JsonFields::required<bool>(json, "bold");
    run.underline = JsonFields::required<bool>(json, "underline");
}

namespace {

// JSON has no way to write infinity or NaN, so such a time is stored as 0.
double finite(double value) {
    return std::isfinite(value) ? value : 0.0;
}

// One template serves both the ordered and the plain JSON type, so their keys cannot drift apart.
// A key changed here must change in from_json as well.
template <class J> J cueJson(const CaptionCue& cue) {
    J json = J::object();
    json["id"] = cue.id;
    json["start"] = finite(cue.start);
    json["end"] = finite(cue.end);
    J runs = J::array();
    for (const auto& run : cue.runs) {
        J r = J::object();
        r["text"] = run.text;
        r["italic"] = run.italic;
        r["bold"] = run.bold;
        r["underline"] = run.underline;
        runs.push_back(std::move(r));
    }
    json["runs"] = std::move(runs);
    json["placement"] = toString(cue.placement);
    return json;
}

} // namespace

OrderedJson orderedJson(const CaptionCue& cue) {
    return cueJson<OrderedJson>(cue);
}

void to_json(Json& json, const CaptionCue& cue) {
    json = cueJson<Json>(cue);
}

void from_json(const Json& json, CaptionCue& cue) {
    cue.id = JsonFields::required<std::int64_t>(json, "id");
    cue.start = JsonFields::required<double>(json, "start");
    cue.end = JsonFields::required<double>(json, "end");
    cue.runs = JsonFields::required<std::vector<CaptionCue::Run>>(json, "runs");
    cue.placement = JsonFields::required<CaptionCue::Placement>(json, "placement");
}

// MARK: Tracks

std::string toString(CaptionTrack::Format format) {
    switch (format) {
    case CaptionTrack::Format::srt:
        return "srt";
    case CaptionTrack::Format::vtt:
        return "vtt";
    case CaptionTrack::Format::scc:
        return "scc";
    case CaptionTrack::Format::embedded:
        return "embedded";
    }
    return "srt";
}

// Compares against toString instead of repeating the names, so the two directions agree. A new
// format must be added to this list as well as to the switch, or its name will not be read back.
template <> std::optional<CaptionTrack::Format> fromString<CaptionTrack::Format>(std::string_view text) {
    for (auto format : {CaptionTrack::Format::srt, CaptionTrack::Format::vtt, CaptionTrack::Format::scc,
                        CaptionTrack::Format::embedded})
        if (toString(format) == text)
            return format;
    return std::nullopt;
}

// Unreadable covers a file that could not be opened, was not a regular file, was too large or
// could not be converted; the other kind means the text was read but gave no cue.
CaptionTrack::LoadError::LoadError(Kind kind)
    : Error(kind == Kind::unreadable ? "caption file unreadable" : "caption file holds no cues"), kind(kind) {
}

CaptionTrack::CaptionTrack(Format format, std::vector<CaptionCue> cues, double shift)
    : format(format), cues(std::move(cues)), shift(shift) {
    // The parameter has the same name as the member and was moved from above, so this-> is needed
    // to sort the stored cues.
    sortCues(this->cues);
}

// Cues may overlap in time, so several can be returned, in start order; the result is empty
// between cues.
std::vector<CaptionCue> CaptionTrack::cuesAt(double seconds) const {
    std::vector<CaptionCue> out;
    for (const auto& cue : cues)
        if (cue.isShowing(seconds))
            out.push_back(cue);
    return out;
}

// A positive value moves cues earlier and a negative one later. Times are held at 0 and the end is
// never before the start: a cue at 10 to 12 shifted by 11 becomes 0 to 1, and shifted by 20
// becomes 0 to 0. No cue is removed.
CaptionTrack CaptionTrack::shifted(double seconds) const {
    std::vector<CaptionCue> moved = cues;
    for (auto& cue : moved) {
        double start = std::max(cue.start - seconds, 0.0);
        double end = std::max(cue.end - seconds, start);
        cue.start = start;
        cue.end = end;
    }
    // Shifts add up, so the new track holds its total distance from the times first read. The
    // constructor sorts again, since cues held at 0 now tie and fall into id order.
    return CaptionTrack(format, std::move(moved), shift + seconds);
}

// Finds the whole hours to take off when the track starts at or after the end of the picture, as
// with a programme timed from 01:00:00:00. No value means no move is needed, none fits, or the
// duration is unknown.
std::optional<double> CaptionTrack::suggestedShift(double duration) const {
    if (cues.empty() || !(duration > 0))
        return std::nullopt;
    // The front cue has the earliest start because the constructor sorts.
    double first = cues.front().start;
    if (first < duration)
        return std::nullopt;
    // The smallest hour that lands the first cue inside the picture wins. With a first cue at
    // 3601.5 and a duration of 1800, one hour leaves 1.5, so the answer is 3600. A first cue at
    // 3599.7 leaves -0.3, which the half second of slack accepts, and shifted then holds it at 0.
    for (int hours = 1; hours <= 23; ++hours) {
        double x = first - hours * 3600.0;
        if (-0.5 <= x && x < duration)
            return hours * 3600.0;
    }
    return std::nullopt;
}

CaptionTrack CaptionTrack::autoShifted(double duration) const {
    if (auto move = suggestedShift(duration))
        return shifted(*move);
    return *this;
}

// Lower case and without the dot, the form load compares with. The set is static, so the returned
// reference stays valid.
const std::set<std::string>& CaptionTrack::sidecarExtensions() {
    static const std::set<std::string> extensions{"srt", "vtt", "scc"};
    return extensions;
}

// MARK: Reading

CaptionTrack CaptionTrack::load(const std::filesystem::path& file, std::stop_token stop) {
    std::string extension = Text::toLower(file.extension().string());
    if (!extension.empty() && extension[0] == '.')
        extension.erase(0, 1);

    if (extension == "scc") {
        // ffmpeg would wait on a named pipe until its time-out.
        if (!isRegularFileWithin(file, captionFileLimit))
            throw LoadError(LoadError::Kind::unreadable);
        // An absolute path begins with a slash, so a name such as "a:b.scc" is not taken by ffmpeg
        // for a protocol prefix.
        auto text = EmbeddedCaptions::srtText({"-i", std::filesystem::absolute(file).string()}, stop);
        if (!text)
            throw LoadError(LoadError::Kind::unreadable);
        // The converted text is SRT, so it goes through the same parser, but position marks in it
        // are ignored and every cue is placed at the bottom.
        auto track = parse(*text, Format::scc, false);
        if (!track)
            throw LoadError(LoadError::Kind::noCues);
        // parse reports VTT when the text begins with "WEBVTT"; setting the format again keeps the
        // track named after its source file.
        track->format = Format::scc;
        return *track;
    }

    const std::optional<std::string> bytes = readRegularFile(file, captionFileLimit);
    if (!bytes)
        throw LoadError(LoadError::Kind::unreadable);
    // An extension other than "vtt" or "scc" is read as SRT, and parse still changes that to VTT
    // if it finds the header. An empty file reaches this point and ends as noCues rather than
    // unreadable.
    auto track = parse(decode(*bytes), extension == "vtt" ? Format::vtt : Format::srt, true);
    if (!track)
        throw LoadError(LoadError::Kind::noCues);
    return *track;
}

// Tries the encodings from the most certain to the least: a byte order mark first, then valid
// UTF-8, then Latin-1. Latin-1 has to come last because it accepts any bytes and would hide the
// others.
std::string CaptionTrack::decode(std::string_view bytes) {
    auto startsWith = [&](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < mark.size())
            return false;
        std::size_t i = 0;
        for (unsigned char b : mark)
            if (static_cast<unsigned char>(bytes[i++]) != b)
                return false;
        return true;
    };
    // A UTF-8 mark settles the encoding, so damaged bytes after it are handled by the sanitizer
    // and do not send the file on to Latin-1.
    if (startsWith({0xEF, 0xBB, 0xBF}))
        return Text::sanitizeUtf8(bytes.substr(3));
    bool littleEndian = startsWith({0xFF, 0xFE});
    if (littleEndian || startsWith({0xFE, 0xFF})) {
        // Strict UTF-16: an odd byte count or a lone surrogate fails and falls through to the next decoders.
        std::string_view body = bytes.substr(2);
        if (body.size() % 2 == 0) {
            std::u16string units;
            units.reserve(body.size() / 2);
            for (std::size_t i = 0; i < body.size(); i += 2) {
                auto a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
                // The mark decides which byte is the low one: after FF FE, the bytes 41 00 give
                // 0x41, the letter A; after FE FF the same letter is 00 41.
                units.push_back(static_cast<char16_t>(littleEndian ? (a | (b << 8)) : ((a << 8) | b)));
            }
            bool valid = true;
            for (std::size_t i = 0; i < units.size() && valid; ++i) {
                char16_t u = units[i];
                // A high surrogate must be followed at once by a low one, and the pair is stepped
                // over together. A low surrogate reached by itself therefore has no partner.
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                        ++i;
                    else
                        valid = false;
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    valid = false;
                }
            }
            if (valid)
                return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
        }
    }
    // Text that began with a UTF-16 mark but failed above cannot pass here, since FE and FF never
    // occur in UTF-8; it ends as Latin-1.
    if (Text::isValidUtf8(bytes))
        return std::string(bytes);
    // Every byte is a Latin-1 character, so this step always succeeds.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// Reads SRT and VTT with the same rules, since both are blocks parted by an empty line, with a
// "-->" line above the text. The format argument is only the fallback for text without a WEBVTT
// header.
std::optional<CaptionTrack> CaptionTrack::parse(std::string_view input, Format format, bool honorPlacement) {
    QString text = q(input);
    // The pair must be replaced before the single carriage return. In the other order "a\r\nb"
    // would become "a\n\nb", and the empty line would split a cue in two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    bool isWebVTT = trimBlanksAndLineBreaks(text).startsWith(QStringLiteral("WEBVTT"));

    std::vector<CaptionCue> cues;
    // Ids count the accepted cues from 1 in file order. Numbers written in the file are ignored,
    // so gaps and duplicates there do no harm.
    std::int64_t counter = 1;
    for (const QString& block : text.split(QStringLiteral("\n\n"))) {
        QStringList lines;
        for (const QString& line : block.split(QChar(u'\n'))) {
            QString kept = trimBlanks(line);
            if (!kept.isEmpty())
                lines.push_back(kept);
        }
        if (lines.isEmpty())
            continue;
        // Blocks opening with these words hold the header, comments, styles or regions rather than
        // a cue.
        const QString& first = lines.front();
        if (first.startsWith(QStringLiteral("WEBVTT")) || first.startsWith(QStringLiteral("NOTE")) ||
            first.startsWith(QStringLiteral("STYLE")) || first.startsWith(QStringLiteral("REGION")))
            continue;
        // The timing need not come first: a cue number or identifier may stand above it, and
        // whatever does is discarded.
        qsizetype timingLine = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QStringLiteral("-->"))) {
                timingLine = i;
                break;
            }
        if (timingLine < 0)
            continue;
        auto times = timing(s(lines[timingLine]));
        if (!times)
            continue;
        // With nothing below the timing line this list is empty. The cue is still kept, with no
        // runs, and health counts it as empty.
        QStringList textLines = lines.mid(timingLine + 1);
        auto [runs, placement] = styledRuns(s(textLines.join(QChar(u'\n'))));
        if (!honorPlacement)
            placement = CaptionCue::Placement::bottom;
        cues.emplace_back(counter, times->first, times->second, std::move(runs), placement);
        ++counter;
    }
    if (cues.empty())
        return std::nullopt;
    return CaptionTrack(isWebVTT ? Format::vtt : format, std::move(cues), 0);
}

// Both times must parse or the whole line is refused. For "00:01.000 --> 00:02.500 line:0" the end
// text is cut at the space after 00:02.500, giving 1 and 2.5.
std::optional<std::pair<double, double>> CaptionTrack::timing(std::string_view line) {
    QStringList pieces = q(line).split(QStringLiteral("-->"));
    if (pieces.size() != 2)
        return std::nullopt;
    QString startText = trimBlanks(pieces[0]);
    // Cue settings (alignment, line, position) follow the end time after a space or a tab.
    QString endText = trimBlanks(pieces[1]);
    qsizetype cut = -1;
    for (qsizetype k = 0; k < endText.size() && cut < 0; ++k)
        if (endText[k] == u' ' || endText[k] == u'\t')
            cut = k;
    if (cut >= 0)
        endText.truncate(cut);
    auto start = seconds(s(startText));
    auto end = seconds(s(endText));
    if (!start || !end)
        return std::nullopt;
    return std::make_pair(*start, *end);
}

// Accepts hours, minutes and seconds, or only minutes and seconds, with a comma or a point before
// the fraction. "01:02:03,5" gives 3600 + 120 + 3.5 = 3723.5. Minutes and seconds are not held
// below 60, so "90:00" is 5400.
std::optional<double> CaptionTrack::seconds(std::string_view timestamp) {
    std::string text(timestamp);
    std::replace(text.begin(), text.end(), ',', '.');
    std::vector<std::string> pieces;
    // Empty pieces are dropped before counting, so ":05:10" reads as five minutes and ten seconds.
    for (auto& piece : Text::split(text, ':'))
        if (!piece.empty())
            pieces.push_back(piece);
    if (pieces.size() < 2 || pieces.size() > 3)
        return std::nullopt;
    auto secondsPart = decimalNumber(pieces.back());
    if (!secondsPart || !(*secondsPart >= 0))
        return std::nullopt;
    std::vector<double> wholes;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        auto value = wholeNumber(pieces[i]);
        if (!value || *value < 0)
            return std::nullopt;
        wholes.push_back(static_cast<double>(*value));
    }
    if (wholes.size() == 2)
        return wholes[0] * 3600.0 + wholes[1] * 60.0 + *secondsPart;
    return wholes[0] * 60.0 + *secondsPart;
}

// Replaces one entity at a time over the whole text. "&amp;" must stay last: "&amp;lt;" then
// becomes the literal "&lt;", while an earlier turn would let it go on to become "<".
std::string CaptionTrack::decodeEntities(std::string_view input) {
    std::string text(input);
    static const std::pair<const char*, const char*> entities[] = {
        {"&nbsp;", "\u00A0"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"},
    };
    for (const auto& [entity, replacement] : entities) {
        std::string_view from(entity), to(replacement);
        std::string out;
        std::size_t position = 0;
        while (true) {
            std::size_t found = text.find(from, position);
            if (found == std::string::npos) {
                out.append(text, position, std::string::npos);
                break;
            }
            out.append(text, position, found - position);
            out.append(to);
            position = found + from.size();
        }
        text = std::move(out);
    }
    return text;
}

std::pair<std::vector<CaptionCue::Run>, CaptionCue::Placement>
CaptionTrack::styledRuns(std::string_view input) {
    // Walk user-perceived characters, so a mark combined with "<" or "{" is never taken for a tag.
    QString text = q(input);
    std::vector<QString> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    // The finder starts at position 0 and returns -1 after the last boundary, so the slices cover
    // the text without gaps.
    while (finder.toNextBoundary() != -1) {
        characters.push_back(text.mid(from, finder.position() - from));
        from = finder.position();
    }

    std::vector<CaptionCue::Run> runs;
    auto placement = CaptionCue::Placement::bottom;
    QString buffer;
    bool italic = false, bold = false, underline = false;
    // Closes the current run with the styles in force while its text was gathered. Entities are
    // decoded only here, after tags have been found, so "&lt;i&gt;" shows as written and does not
    // turn on italics.
    auto flush = [&] {
        if (buffer.isEmpty())
            return;
        runs.push_back(CaptionCue::Run{decodeEntities(s(buffer)), italic, bold, underline});
        buffer.clear();
    };
    auto findFrom = [&](std::size_t start, const QString& wanted) -> std::optional<std::size_t> {
        for (std::size_t k = start; k < characters.size(); ++k)
            if (characters[k] == wanted)
                return k;
        return std::nullopt;
    };
    auto between = [&](std::size_t a, std::size_t b) {
        QString out;
        for (std::size_t k = a + 1; k < b; ++k)
            out += characters[k];
        return out;
    };

    const QString openBrace = QStringLiteral("{"), closeBrace = QStringLiteral("}");
    const QString openAngle = QStringLiteral("<"), closeAngle = QStringLiteral(">");
    std::size_t i = 0;
    // A brace or angle bracket with a partner is consumed as a mark. One without a partner falls
    // through to the buffer, so "a < b" keeps its sign.
    while (i < characters.size()) {
        const QString& c = characters[i];
        if (c == openBrace) {
            if (auto close = findFrom(i + 1, closeBrace)) {
                QString block = between(i, *close);
                // Alignments 7, 8 and 9 are the top row of the numeric keypad layout. A later
                // block with another alignment does not move the cue back to the bottom, and other
                // brace blocks are dropped unread.
                if (block.startsWith(QStringLiteral("\\an7")) || block.startsWith(QStringLiteral("\\an8")) ||
                    block.startsWith(QStringLiteral("\\an9")))
                    placement = CaptionCue::Placement::top;
                i = *close + 1;
                continue;
            }
        } else if (c == openAngle) {
            if (auto close = findFrom(i + 1, closeAngle)) {
                // Case and outer blanks are ignored, and the name ends at the first space, so
                // attributes have no effect. An unknown tag vanishes but the text around it stays:
                // "<font color=red>Hi</font>" gives "Hi".
                QString tag = trimBlanks(between(i, *close).toLower());
                qsizetype space = tag.indexOf(QChar(u' '));
                QString name = space >= 0 ? tag.left(space) : tag;
                if (name == u"i" || name == u"/i" || name == u"b" || name == u"/b" || name == u"u" ||
                    name == u"/u") {
                    // The text so far must be closed before the flag changes. In "a<i>b</i>" the
                    // opening tag stores "a" as plain and the closing tag stores "b" as italic.
                    // Flags do not count nesting, so one closing tag ends the style.
                    flush();
                    bool on = !name.startsWith(QChar(u'/'));
                    QChar letter = name.back();
                    if (letter == u'i')
                        italic = on;
                    else if (letter == u'b')
                        bold = on;
                    else
                        underline = on;
                } else if (name == u"br" || name == u"br/") {
                    // The break goes into the running buffer without a flush, so it stays in the
                    // same run and style.
                    buffer += QChar(u'\n');
                }
                i = *close + 1;
                continue;
            }
        }
        buffer += c;
        ++i;
    }
    flush();
    // Only blank runs at the end are dropped; those between or before words stay, as they part
    // words of different style. A cue of only "&nbsp;" ends with no runs.
    while (!runs.empty() && allBlanksOrLineBreaks(q(runs.back().text)))
        runs.pop_back();
    return {std::move(runs), placement};
}

// MARK: Health

CaptionTrack::Health CaptionTrack::health(double duration) const {
    // A millisecond of slack keeps rounding in the written times from counting as an overlap, or
    // as a start just past the end.
    constexpr double tolerance = 0.001;
    Health h;
    h.cueCount = static_cast<std::int64_t>(cues.size());
    // Holds the latest end of the cues before this one, not just the end of the previous cue. With
    // cues at 0 to 10, 2 to 3 and 5 to 6, both later ones count as overlapping. Infinity below
    // zero keeps the first cue from counting.
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (const auto& cue : cues) {
        if (cue.start < latestEnd - tolerance)
            ++h.overlapping;
        latestEnd = std::max(latestEnd, cue.end);
    }
    if (!cues.empty()) {
        h.first = cues.front().start;
        // Sorting is by start, so the cue at the back need not be the last to end, and the ends
        // have to be compared.
        double last = cues.front().end;
        for (const auto& cue : cues)
            last = std::max(last, cue.end);
        h.last = last;
    }
    // These counts are independent, so one cue can raise several of them. A duration of 0 or less
    // turns off only the picture check.
    for (const auto& cue : cues) {
        if (duration > 0 && cue.start >= duration - tolerance)
            ++h.beyondPicture;
        if (cue.end <= cue.start)
            ++h.zeroLength;
        if (trimBlanksAndLineBreaks(q(cue.text())).isEmpty())
            ++h.empty;
        if (cue.lineCount() > 2)
            ++h.overTwoLines;
    }
    // The shift is kept in seconds, so 3600 is reported as one hour.
    h.shiftedHours = Text::toInt64Or(Text::roundHalfAway(shift / 3600.0), 0);
    return h;
}

// Gives one sentence for each count of at least 1, in a fixed order, so an empty list means there
// is nothing to report. A shift of one hour reads "Timed from 01:00:00:00, shifted back an hour".
std::vector<std::string> CaptionTrack::Health::notes() const {
    auto cuesWord = [](std::int64_t n) { return std::string(n == 1 ? " cue" : " cues"); };
    auto number = [](std::int64_t n) { return Text::format("%lld", static_cast<long long>(n)); };
    std::vector<std::string> out;
    if (shiftedHours >= 1) {
        std::string hours = Text::format("%02lld", static_cast<long long>(shiftedHours));
        out.push_back("Timed from " + hours + ":00:00:00, shifted back " +
                      (shiftedHours == 1 ? std::string("an hour") : number(shiftedHours) + " hours"));
    }
    if (beyondPicture >= 1)
        out.push_back(number(beyondPicture) + cuesWord(beyondPicture) + " after the picture ends");
    if (overlapping >= 1)
        out.push_back(number(overlapping) + cuesWord(overlapping) + " overlap" +
                      (overlapping == 1 ? "s" : "") + " the one before");
    if (zeroLength >= 1)
        out.push_back(number(zeroLength) + cuesWord(zeroLength) + " with no duration");
    if (empty >= 1)
        out.push_back(number(empty) + " empty cue" + (empty == 1 ? "" : "s"));
    if (overTwoLines >= 1)
        out.push_back(number(overTwoLines) + cuesWord(overTwoLines) + " over two lines");
    return out;
}

} // namespace trellmoor
