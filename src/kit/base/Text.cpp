/*
 * Turns numbers, text, file URLs and dates into one another without depending on the process
 * locale. Number output runs through format(), and parseDouble() reads under the same
 * CLocaleScope, so both agree on the decimal point. The parsers answer malformed text with an
 * empty optional instead of throwing. The UTF-8 checks share validSequenceLength(), while whatever
 * depends on visible characters goes through QString and Qt's grapheme boundaries.
 */
#include "kit/base/Text.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale.h>

namespace trellmoor::Text {

namespace {

// The "C" locale object, made once; uselocale() switches only the calling thread.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Holds the calling thread in the C locale for one block and puts the former one back in the
// destructor, so early returns restore it too. A copy would restore twice, hence the deleted copy
// operations.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string format(const char* fmt, ...) {
    CLocaleScope scope;
    va_list args;
    va_start(args, fmt);
    // vsnprintf uses up the argument list it is given, so the possible second pass needs its own
    // copy, taken before the first.
    va_list copy;
    va_copy(copy, args);
    char stackBuffer[256];
    int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, fmt, args);
    va_end(args);
    std::string result;
    if (needed < 0) {
        va_end(copy);
        return result;
    }
    // needed leaves out the closing zero: 255 characters still fit the 256-byte buffer, while 256
    // would be cut and are printed again into the string.
    if (static_cast<std::size_t>(needed) < sizeof stackBuffer) {
        result.assign(stackBuffer, static_cast<std::size_t>(needed));
    } else {
        result.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(result.data(), result.size(), fmt, copy);
        result.resize(static_cast<std::size_t>(needed));
    }
    va_end(copy);
    return result;
}

std::optional<double> parseDouble(std::string_view text) {
    std::string s = trim(text);
    if (s.empty())
        return std::nullopt;
    CLocaleScope scope;
    char* end = nullptr;
    double value = std::strtod(s.c_str(), &end);
    // A stop before the end means leftover text, as in "12 kg" or "1,5". A number too large for a
    // double still passes, as infinity, so callers needing a finite value test for it.
    if (end != s.c_str() + s.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInt(std::string_view text) {
    std::string s = trim(text);
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtoll reports a value beyond 64 bits only through errno and never clears it, so an old
    // ERANGE would otherwise spoil a good number.
    errno = 0;
    long long value = std::strtoll(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || errno == ERANGE)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

double roundHalfAway(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    if (decimals <= 0)
        return std::round(value);
    double scale = std::pow(10.0, decimals);
    // With two decimals 0.125 becomes 12.5, rounds to 13 and returns as 0.13. If the scaling
    // overflows, the value comes back unrounded.
    double scaled = value * scale;
    if (!std::isfinite(scaled))
        return value;
    return std::round(scaled) / scale;
}

std::string fixedDecimal(double value, int decimals) {
    std::string text = format("%.*f", std::max(decimals, 0), value);
    // Only a minus followed by nothing but zeros and points goes: "-0.00" becomes "0.00", while
    // the 1 in "-0.01" keeps its sign.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string shortDecimal(double value, int maxDecimals) {
    std::string text = fixedDecimal(value, maxDecimals);
    if (text.find('.') == std::string::npos || !std::isfinite(value))
        return text;
    // Reached only with a point in the text, so whole-number zeros stay: "100" is returned above,
    // "0.50" becomes "0.5", and "1.00" is cut to "1." before its point goes too.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

std::optional<std::int64_t> toInt64(double value) {
    if (std::isnan(value))
        return std::nullopt;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    // The largest 64-bit integer, 2^63 - 1, has no exact double, so the upper test includes the
    // limit. -2^63 does have one and casts correctly, so the lower test leaves it out.
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int64_t toInt64Or(double value, std::int64_t fallback) { return toInt64(value).value_or(fallback); }

namespace {

// Length of the valid UTF-8 sequence starting at i, or 0 when it is invalid.
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t length;
    std::uint32_t cp;
    // 0xC0 and 0xC1 are left out because they could only start an overlong form of an ASCII
    // character; that is why the final check needs no test for length 2.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF, which are well formed byte by
    // byte. ED A0 80 decodes to 0xD800 and so counts as invalid.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = validSequenceLength(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = validSequenceLength(bytes, i);
        if (n == 0) {
            // Only one byte is skipped, so a good character right after a bad byte is kept, and a
            // cut-off E2 82 yields two replacement characters.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t characterCount(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    std::size_t count = 0;
    // The finder starts at position 0, so each boundary found after it closes one character; e
    // followed by a combining accent counts once, and empty text gives 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool hasLetterOrDigit(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    for (char32_t c : s.toUcs4())
        if (QChar::isLetterOrNumber(c))
            return true;
    return false;
}

std::string lastCharacters(std::string_view utf8, std::size_t count) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    finder.toEnd();
    // A count of 0 leaves start at the end and gives empty text; a count beyond the length stops
    // at the first character and gives everything.
    qsizetype start = s.size();
    for (std::size_t k = 0; k < count; ++k) {
        qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            break;
        start = previous;
    }
    return s.mid(start).toStdString();
}

std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // i runs one past the last character so that the final part is added as well: "a::b" gives
    // "a", "", "b", and empty text gives one empty part.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string toLower(std::string_view ascii) {
    std::string out(ascii);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string fileURL(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string absolute = std::filesystem::absolute(path).lexically_normal().native();
    std::string out = "file://";
    for (unsigned char c : absolute) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (!startsWith(url, scheme))
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    // "file://localhost/path" names the local host too.
    if (startsWith(rest, "localhost/"))
        rest = rest.substr(9);
    // What is left must begin at the root, so a URL naming any other host is refused.
    if (!startsWith(rest, "/"))
        return std::nullopt;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            if (i + 2 >= rest.size())
                return std::nullopt;
            int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            bytes += rest[i];
        }
    }
    return std::filesystem::path(bytes);
}

std::string formatISO8601(TimePoint time) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return format("%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
}

std::optional<TimePoint> parseISO8601(std::string_view text) {
    std::string s(text);
    int year, month, day, hour, minute, second, consumed = 0;
    // %n stores how far the match got; 19 is the length of the full form, so shortened fields such
    // as "2026-1-4" fail even though all six numbers were read.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || hour < 0 ||
        minute < 0 || second < 0)
        return std::nullopt;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
    }
    long offsetSeconds = 0;
    if (i < s.size() && s[i] == 'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int oh, om, n = 0;
        if (std::sscanf(s.c_str() + i + 1, "%2d:%2d%n", &oh, &om, &n) != 2 || n != 5)
            return std::nullopt;
        // Text ahead of UTC gives a positive offset, subtracted at the end: 10:00:00+02:30 has
        // 9000 seconds and becomes 07:30:00 UTC.
        offsetSeconds = (s[i] == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                       std::chrono::day(static_cast<unsigned>(day))};
    // Catches days a month lacks, such as 30 February, which the plain range test above allowed.
    if (!ymd.ok())
        return std::nullopt;
    sys_seconds base = sys_days(ymd) + hours(hour) + minutes(minute) + std::chrono::seconds(second);
    return TimePoint(base - std::chrono::seconds(offsetSeconds));
}

} // namespace trellmoor::Text
