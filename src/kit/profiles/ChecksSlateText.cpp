// The slate-contents row: what the slate's recognised text says against the file name and the ad's length.

#include "ChecksInternal.h"
#include "kit/base/FrameTime.h"
#include "kit/base/Regex.h"
#include "kit/base/Text.h"

#include <QString>
#include <QStringList>

#include <set>

namespace trellmoor::Checker {

using detail::integer;
using detail::join;
using detail::row;

namespace {

// Whole seconds as a spot length: ":30", "1:00", "1:30".
std::string spotLength(std::int64_t seconds) {
    // Under a minute the leading colon form is used with two digits, so 5 gives ":05". From 60
    // upwards the minutes have to be shown.
    if (seconds > 59)
        return FrameTime::minutesSeconds(static_cast<double>(seconds), FrameTime::Rounding::nearest);
    return Text::format(":%02lld", static_cast<long long>(seconds));
}

// The letters and numbers of a text, in order.
QString lettersAndNumbers(const QString& text) {
    // The text is walked by code point, because a QString stores UTF-16 and a character outside
    // the basic plane takes two units, neither of which is a letter by itself.
    QString kept;
    for (char32_t c : text.toUcs4())
        if (QChar::isLetterOrNumber(c))
            kept += QString::fromUcs4(&c, 1);
    return kept;
}

qsizetype characterCount(const QString& text) {
    return text.toUcs4().size();
}

} // namespace

// Weighs three findings: the file name's key in the text, a stated duration equal to the ad's
// length, and the number of legible lines. The required fields are not looked for one by one; only
// their count is compared with the line count, so a pass is an estimate and not proof of each
// field.
void checkSlateContents(const std::vector<std::string>& mustShow, const SignalInfo& signal,
                        const std::string& fileName, double adSeconds, Rows& rows) {
    const std::string fields = join(mustShow, ", ");
    const std::string expected = "a slate showing " + fields;
    // Text that was never read gives an info row, whereas text that was read but holds nothing
    // legible gives a warning further down.
    if (!signal.slateTextLines) {
        rows.push_back(row("slate-text", "Slate contents", Verdict::info, "slate frame not read", expected));
        return;
    }
    // A line needs two letters or digits to count, which keeps stray marks from raising the line
    // count that a pass depends on.
    std::vector<QString> legible;
    for (const std::string& line : *signal.slateTextLines) {
        const QString text = QString::fromStdString(line);
        if (characterCount(lettersAndNumbers(text)) >= 2)
            legible.push_back(text);
    }
    if (legible.empty()) {
        rows.push_back(
            row("slate-text", "Slate contents", Verdict::warn, "no legible text on the slate frame", expected,
                "Confirm the slate shows " + fields + " by eye. Stylized type can defeat the reader."));
        return;
    }

    QStringList lines(legible.begin(), legible.end());
    const QString text = lines.join(' ').toUpper();
    // Slate and file name are both upper-cased and stripped of punctuation and spaces, so
    // "ABCD-1234" on the slate matches a file named "abcd_1234". Joining the lines first also
    // finds a key that was read in two pieces.
    const QString compact = lettersAndNumbers(text);
    const QString key = lettersAndNumbers(QString::fromStdString(fileName).toUpper());
    const qsizetype keyLength = characterCount(key);
    // Keys under 4 characters could turn up in the text by chance, so they are never reported as a
    // match; nor are keys over 16.
    const bool adIDMatches = keyLength >= 4 && keyLength <= 16 && compact.contains(key);

    // Durations as slates write them: "0:30", ":30", "30 SEC", "DURATION: 30".
    const std::string upperText = text.toStdString();
    // Minutes and seconds are combined, so "1:30" is stored as 90. The lookarounds refuse digits
    // and separators on both sides, which keeps parts of a timecode such as 01:00:30:00 from being
    // read as a duration.
    std::set<std::int64_t> stated;
    for (const auto& groups :
         Regex::matches(R"((?<![\d:;.\-/])(\d{1,2}):(\d{2})(?![\d:;.\-/]))", upperText)) {
        if (groups.size() < 2)
            continue;
        const auto minutes = Text::parseInt(groups[0]);
        const auto seconds = Text::parseInt(groups[1]);
        if (minutes && seconds && *seconds < 60)
            stated.insert(*minutes * 60 + *seconds);
    }
    // In the first pattern the lookbehind stops ":30" from being taken out of "1:30" as a second
    // duration. The unit and label words are in capitals because the text was upper-cased before.
    for (const char* pattern :
         {R"((?<![\d:;.\-/])[:.](\d{2,3})(?![\d:;.\-/]))", R"(\b(\d{1,3})\s*(?:S|SEC|SECS|SECONDS)\b)",
          R"(\b(?:DURATION|TRT|LENGTH)\D{0,3}(\d{1,3})\b)"}) {
        for (const auto& groups : Regex::matches(pattern, upperText))
            if (!groups.empty())
                if (const auto value = Text::parseInt(groups[0]))
                    stated.insert(*value);
    }
    // Values outside 1 to 600 seconds are dropped as unlikely spot lengths. The set also removes
    // repeats and puts the lengths in ascending order for the message.
    std::set<std::int64_t> kept;
    for (std::int64_t value : stated)
        if (value >= 1 && value <= 600)
            kept.insert(value);

    // The ad is rounded to a whole second before an exact comparison, so 29.97 s matches a stated
    // 30.
    const std::int64_t ad = Text::toInt64Or(Text::roundHalfAway(adSeconds), 0);
    const bool durationMatches = kept.count(ad) > 0;

    std::vector<std::string> measured;
    const std::string keyText = key.toStdString();
    measured.push_back(adIDMatches ? "Ad-ID matches the file name (" + keyText + ")"
                                   : "no Ad-ID matching the file name (" + keyText + ") was read");
    if (durationMatches) {
        measured.push_back("stated duration matches the ad (" + spotLength(ad) + ")");
    } else if (kept.empty()) {
        measured.push_back("no stated duration read");
    } else {
        std::vector<std::string> lengths;
        for (std::int64_t value : kept)
            lengths.push_back(spotLength(value));
        measured.push_back("slate states " + join(lengths, " / ") + " but the ad measures " + spotLength(ad));
    }
    measured.push_back(integer(static_cast<std::int64_t>(legible.size())) + " lines of text");
    const std::string measuredText = join(measured, "; ");

    // One matching duration among several is enough. Stated lengths that all differ from the ad
    // are the only failure; an unmatched key, no duration or too few lines gives a warning, since
    // the reader may simply have missed them.
    if (!kept.empty() && !durationMatches)
        rows.push_back(
            row("slate-text", "Slate contents", Verdict::fail, measuredText, expected,
                "Fix the slate, or deliver the right cut. The stated duration must match the ad's length."));
    else if (adIDMatches && durationMatches && legible.size() >= mustShow.size())
        rows.push_back(row("slate-text", "Slate contents", Verdict::pass, measuredText, expected));
    else
        rows.push_back(
            row("slate-text", "Slate contents", Verdict::warn, measuredText, expected,
                "Confirm the slate shows " + fields + ". The reader could not verify every field."));
}

} // namespace trellmoor::Checker
