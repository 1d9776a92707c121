/*
 * Turns a report into a list of text lines and joins them at the end. Each profile or section is
 * first reduced to a verdict word and each check to a two-character mark. The colour is then
 * looked up from that same text, so the strings returned by verdictWord and glyph must stay in
 * step with those listed in colorOf.
 */
#include "kit/export/TextRenderer.h"

#include "kit/base/Text.h"

#include <QString>

#include <vector>

namespace trellmoor::TextRenderer {

namespace {

constexpr const char* bold = "\x1b[1m";
constexpr const char* green = "\x1b[32m";
constexpr const char* yellow = "\x1b[33m";
constexpr const char* red = "\x1b[31m";
constexpr const char* reset = "\x1b[0m";
constexpr int titleWidth = 22;

// The reset sequence ends every active attribute, so painting text that already contains painted
// parts would lose the outer style after the first inner part.
std::string paint(const std::string& text, const char* sequence, bool color) {
    if (!color || sequence == nullptr)
        return text;
    return sequence + text + reset;
}

const char* colorOf(const std::string& word) {
    if (word == "OK" || word == "MEETS" || word == "PASS" || word == "ok")
        return green;
    if (word == "REVIEW" || word == "BELOW" || word == "PASS*" || word == "!!")
        return yellow;
    if (word == "FAIL" || word == "XX")
        return red;
    // Text not listed above, such as the "--" mark, has no colour, and paint then returns it
    // unchanged.
    return nullptr;
}

// The "signal" test comes before the advisory one and wins when both apply. A warn verdict, for
// example, reads "REVIEW" for "signal", "BELOW" for another advisory profile and "PASS*" for the
// rest.
std::string verdictWord(const ProfileReport& profile) {
    Verdict verdict = profile.verdict();
    if (profile.profileID == "signal")
        return verdict == Verdict::fail || verdict == Verdict::warn ? "REVIEW" : "OK";
    if (profile.isAdvisory())
        return verdict == Verdict::fail || verdict == Verdict::warn ? "BELOW" : "MEETS";
    switch (verdict) {
    case Verdict::fail:
        return "FAIL";
    case Verdict::warn:
        return "PASS*";
    default:
        return "PASS";
    }
}

std::string glyph(Verdict verdict, bool advisory) {
    switch (verdict) {
    case Verdict::pass:
        return "ok";
    case Verdict::warn:
        return "!!";
    case Verdict::fail:
        // A failed advisory check shares the warning mark, so it shows yellow like the word
        // "BELOW" and not red.
        return advisory ? "!!" : "XX";
    case Verdict::info:
        return "--";
    }
    return "--";
}

// Filled with blanks or cut to the width, counted in UTF-16 code units.
std::string fitted(const std::string& title) {
    // A title of 30 units is cut to 22, while one of 8 gets 14 blanks. The cut is a separate step
    // because leftJustified does not shorten by default.
    QString text = QString::fromStdString(title);
    if (text.size() > titleWidth)
        text.truncate(titleWidth);
    return text.leftJustified(titleWidth, QLatin1Char(' ')).toStdString();
}

std::string upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

} // namespace

std::string render(const FileReport& report, bool color) {
    std::vector<std::string> lines;
    lines.push_back(paint(report.fileName, bold, color) + "    " + report.summaryLine);

    if (report.measurements) {
        const Measurements& m = *report.measurements;
        std::vector<std::string> parts;
        if (m.integratedLKFS)
            parts.push_back(Text::format("loudness %.1f LKFS", *m.integratedLKFS));
        if (m.truePeakDb)
            parts.push_back(Text::format("true peak %.1f dBTP", *m.truePeakDb));
        if (m.loudnessRangeLU)
            parts.push_back(Text::format("LRA %.1f LU", *m.loudnessRangeLU));
        if (m.phaseMean)
            parts.push_back(Text::format("correlation %+.2f", *m.phaseMean));
        // The range is printed only when both ends are known.
        if (m.levelsYMinPercent && m.levelsYMaxPercent)
            parts.push_back("luma " + Text::fixedDecimal(*m.levelsYMinPercent, 0) + "\u2013" +
                            Text::fixedDecimal(*m.levelsYMaxPercent, 0) + "%");
        if (!parts.empty())
            lines.push_back("  " + Text::join(parts, " \u00b7 "));
    }
    lines.emplace_back();

    // Holds pointers into the report, which outlives this call, so profiles and sections go
    // through one loop without being copied.
    std::vector<const ProfileReport*> blocks;
    for (const auto& profile : report.profiles)
        blocks.push_back(&profile);
    if (report.sections)
        for (const auto& section : *report.sections)
            blocks.push_back(&section);

    for (const ProfileReport* profile : blocks) {
        std::string word = verdictWord(*profile);
        // Upper-casing has to come before painting, since it would also change the final "m" of
        // the escape sequences.
        std::string heading = "  " + paint(upper(profile->profileName), bold, color);
        if (profile->inferred)
            heading += " (spec inferred)";
        heading += "  " + paint(word, colorOf(word), color);
        lines.push_back(heading);
        for (const auto& check : profile->checks) {
            std::string mark = glyph(check.verdict, profile->isAdvisory());
            // Only the bare title is padded, and marks are two characters wide, so the measured
            // values line up with or without colour.
            lines.push_back("    " + paint(mark, colorOf(mark), color) + " " + fitted(check.title) + " " +
                            check.measured);
            if (check.verdict == Verdict::warn || check.verdict == Verdict::fail) {
                lines.push_back("       expected: " + check.expected);
                if (check.fix)
                    lines.push_back("       fix: " + *check.fix);
            }
        }
        lines.emplace_back();
    }
    // The last line is always the empty one, so the joined text already ends with a line break.
    std::string text = Text::join(lines, "\n");
    if (!Text::endsWith(text, "\n"))
        text += "\n";
    return text;
}

} // namespace trellmoor::TextRenderer
