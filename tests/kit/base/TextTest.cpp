/*
 * Pins the text helpers and the strict JSON reading by exact results. The JSON tests use two small
 * records, Outer holding a list of Inner, whose to_json and from_json pass each field through
 * jsonPut, jsonRequired or jsonOptional. The enum Colour travels as its raw text through toString
 * and fromString, and a text that fits no value fails the whole record.
 */
#include "kit/base/Json.h"
#include "kit/base/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace trellmoor;

TEST(Text, FormatIgnoresTheProcessLocaleAndRoundsTiesLikePrintf) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, since a later setlocale call may overwrite the string that the pointer leads
    // to.
    std::string saved = previous ? previous : "C";
    // German writes a decimal comma. If the locale is missing the call changes nothing, and the
    // checks below run in the old locale.
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(Text::format("%.1f", 1.25), "1.2"); // printf rounds the binary value, as the reports expect
    EXPECT_EQ(Text::format("%.2f LUFS", -23.456), "-23.46 LUFS");
    // 300 letters, a dash and one digit make 302, so a long result must come back uncut.
    EXPECT_EQ(Text::format("%s-%d", std::string(300, 'x').c_str(), 7).size(), 302u);
    // The locale belongs to the whole process, so it is put back before other tests run.
    std::setlocale(LC_ALL, saved.c_str());
    if (!german)
        GTEST_LOG_(INFO) << "de_DE locale not installed; checked in the C locale only";
}

TEST(Text, ParsingIsWholeAndLocaleFree) {
    EXPECT_EQ(Text::parseDouble(" 2.08333e-05 "), 2.08333e-05);
    EXPECT_EQ(Text::parseDouble("-inf"), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(Text::parseDouble("1,5"));
    EXPECT_FALSE(Text::parseDouble("12abc"));
    EXPECT_FALSE(Text::parseDouble(""));
    EXPECT_EQ(Text::parseInt("-42"), -42);
    EXPECT_FALSE(Text::parseInt("4.2"));
    // The number is beyond 64 bits. Text that overflows gives no value, whereas toInt64 holds an
    // overflowing double to the nearest limit.
    EXPECT_FALSE(Text::parseInt("99999999999999999999"));
}

TEST(Text, RoundingIsHalfAwayFromZeroAndFloatToIntIsGuarded) {
    EXPECT_EQ(Text::roundHalfAway(2.5), 3.0);
    EXPECT_EQ(Text::roundHalfAway(-2.5), -3.0);
    EXPECT_EQ(Text::roundHalfAway(1.2345, 2), 1.23);
    // -0.125 is exact in binary and so a true tie; rounding half to even would give -0.12.
    EXPECT_EQ(Text::roundHalfAway(-0.125, 2), -0.13);
    EXPECT_FALSE(Text::toInt64(std::nan("")));
    EXPECT_EQ(Text::toInt64(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Text::toInt64(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Text::toInt64Or(std::nan(""), -1), -1);
}

TEST(Text, Utf8IsRepairedNotDropped) {
    // A lone E9 byte is not valid UTF-8 and becomes the replacement character, so the text around
    // it survives.
    EXPECT_EQ(Text::sanitizeUtf8("caf\xE9 ok"), "caf\xEF\xBF\xBD ok");
    EXPECT_TRUE(Text::isValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(Text::isValidUtf8("\xED\xA0\x80")); // a surrogate
    EXPECT_EQ(Text::characterCount("e\xCC\x81x"), 2u);  // e + combining accent is one character
    EXPECT_EQ(Text::lastCharacters("abc\xC3\xA9", 2), "c\xC3\xA9");
}

TEST(Text, FileURLsRoundTripAnyName) {
    // The third name is not valid UTF-8, so the URL has to carry bytes rather than characters for
    // the path to come back unchanged.
    for (std::string name : {"/tmp/a b/it's [x].mp4", "/tmp/-lead%.mov", "/tmp/latin\xE9.mp4", "/tmp/\xE2\x82\xAC"}) {
        std::string url = Text::fileURL(name);
        EXPECT_TRUE(Text::startsWith(url, "file:///tmp/")) << url;
        EXPECT_EQ(url.find(' '), std::string::npos);
        EXPECT_EQ(Text::pathFromFileURL(url), std::filesystem::path(name));
    }
    EXPECT_FALSE(Text::pathFromFileURL("http://x/y"));
    // An escape needs two hex digits.
    EXPECT_FALSE(Text::pathFromFileURL("file:///a%4"));
}

TEST(Text, DatesAreIsoUtc) {
    auto t = Text::parseISO8601("2026-12-14T10:00:00Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(Text::formatISO8601(*t), "2026-12-14T10:00:00Z");
    // 11:30 at an offset of +01:30 is 10:00 UTC.
    EXPECT_EQ(Text::formatISO8601(*Text::parseISO8601("2026-12-14T11:30:00+01:30")), "2026-12-14T10:00:00Z");
    // The fraction is cut off, not rounded up to the next second.
    EXPECT_EQ(Text::formatISO8601(*Text::parseISO8601("2026-12-14T10:00:00.750Z")), "2026-12-14T10:00:00Z");
    for (const char* bad : {"2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2026-12-14 10:00:00", "yesterday",
                            "2026-12-14T10:00:00"})
        EXPECT_FALSE(Text::parseISO8601(bad)) << bad;
}

namespace {
enum class Colour { red, green };
std::string toString(Colour c) { return c == Colour::red ? "red" : "green"; }
} // namespace
// Must be declared before the first use that would instantiate fromString for Colour, here the
// from_json of Outer.
template <> std::optional<Colour> trellmoor::fromString<Colour>(std::string_view t) {
    if (t == "red")
        return Colour::red;
    if (t == "green")
        return Colour::green;
    return std::nullopt;
}

namespace {
struct Inner {
    std::int64_t count = 0;
    std::optional<double> level;
};
void to_json(Json& j, const Inner& v) {
    jsonPut(j, "count", v.count);
    jsonPut(j, "level", v.level);
}
void from_json(const Json& j, Inner& v) {
    v.count = jsonRequired<std::int64_t>(j, "count");
    v.level = jsonOptional<double>(j, "level");
}
struct Outer {
    std::string name;
    Colour colour = Colour::red;
    std::vector<Inner> items;
};
void to_json(Json& j, const Outer& v) {
    jsonPut(j, "name", v.name);
    jsonPut(j, "colour", v.colour);
    jsonPut(j, "items", v.items);
}
void from_json(const Json& j, Outer& v) {
    v.name = jsonRequired<std::string>(j, "name");
    v.colour = jsonRequired<Colour>(j, "colour");
    v.items = jsonRequired<std::vector<Inner>>(j, "items");
}
} // namespace

TEST(Json, StrictReadingFailsTheWholeRecord) {
    Outer ok = JsonIO::read<Outer>(parseJson(R"({"name":"a","colour":"green","items":[{"count":2,"level":null}],"x":1})"));
    EXPECT_EQ(ok.colour, Colour::green);
    EXPECT_FALSE(ok.items.at(0).level);
    // Keys come out in alphabetical order, the null level is left out, and the unknown key `x`,
    // ignored on reading, does not return.
    EXPECT_EQ(JsonIO::write(ok).dump(), R"({"colour":"green","items":[{"count":2}],"name":"a"})");
    for (const char* bad : {
             R"({"colour":"red","items":[]})",                            // missing
             R"({"name":null,"colour":"red","items":[]})",                // null required
             R"({"name":"a","colour":"blue","items":[]})",                // unknown raw value
             R"({"name":"a","colour":"red","items":[{"count":1.5}]})",    // float for an integer
             R"({"name":"a","colour":"red","items":[{"count":1,"level":"x"}]})", // wrong kind optional
             R"({"name":"a","colour":"red","items":{}})",
         })
        EXPECT_THROW(JsonIO::read<Outer>(parseJson(bad)), JsonError) << bad;
    EXPECT_THROW(parseJson("{"), JsonError);
}

TEST(Json, WritingLeavesOutAbsentAndNonFiniteValues) {
    Json j = JsonIO::write(Inner{3, std::nullopt});
    EXPECT_EQ(j.dump(), R"({"count":3})");
    j = JsonIO::write(Inner{3, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_EQ(j.dump(), R"({"count":3})");
    // A bare value has no key to leave out, so a non-finite number is written as 0.0.
    EXPECT_EQ(JsonIO::write(std::numeric_limits<double>::infinity()).dump(), "0.0");
}
