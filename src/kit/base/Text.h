#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor::Text {

// printf-style formatting in the "C" numeric locale, whatever the process locale is, so a
// decimal separator is always a point in reports and in ffmpeg arguments.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Locale-free number parsing of the whole text (surrounding white space allowed).
// Anything that does not parse completely gives no value.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt(std::string_view text);

// Rounds half away from zero to the given number of decimals.
double roundHalfAway(double value, int decimals = 0);

// printf's "%.Nf" without a negative zero: -0.3 with no decimals reads "0", not "-0".
std::string fixedDecimal(double value, int decimals);
// A number with the decimals it has, up to `maxDecimals` and without trailing zeros ("0.5", "1",
// "-23.5"), for values a person wrote down, such as a tolerance. Never "-0".
std::string shortDecimal(double value, int maxDecimals = 2);

// Float-to-integer conversion that never hits undefined behaviour: NaN gives no value,
// values beyond the 64-bit range saturate.
std::optional<std::int64_t> toInt64(double value);
// Same, with a fallback for NaN.
std::int64_t toInt64Or(double value, std::int64_t fallback);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);
// Number of user-visible characters (code points; combining marks joined to their base).
std::size_t characterCount(std::string_view utf8);
// The last `count` user-visible characters of the text.
std::string lastCharacters(std::string_view utf8, std::size_t count);
// Whether the text holds at least one letter or number (Unicode properties).
bool hasLetterOrDigit(std::string_view utf8);

std::string trim(std::string_view text);
std::vector<std::string> split(std::string_view text, char separator);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string toLower(std::string_view ascii);

// "file://" URL text of an absolute path, percent-encoding every byte outside the unreserved set
// and "/"; the reverse accepts only file URLs and decodes bytes exactly (non-UTF-8 names survive).
std::string fileURL(const std::filesystem::path& path);
std::optional<std::filesystem::path> pathFromFileURL(std::string_view url);

using TimePoint = std::chrono::system_clock::time_point;
// ISO-8601 in UTC to the whole second: "2026-12-14T10:00:00Z".
std::string formatISO8601(TimePoint time);
// Accepts "YYYY-MM-DDTHH:MM:SSZ", optional fractional seconds, and "+HH:MM" / "-HH:MM" offsets.
std::optional<TimePoint> parseISO8601(std::string_view text);

} // namespace trellmoor::Text
