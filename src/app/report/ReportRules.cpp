/*
 * Turns verdicts, checks, profiles and sign-off decisions into the glyph names, colours and texts
 * that the report widgets draw, and picks the page's layout and rows. The functions keep no state,
 * so the same input gives the same marks. Symbol and colour functions pass through verdictGlyph
 * and verdictColor, after displayVerdict has applied the advisory rule where it counts;
 * measuredColor and showsExpectedLines look at the raw verdict instead.
 */
#include "app/report/ReportRules.h"

#include "app/model/Appearance.h"
#include "app/widgets/Style.h"

namespace trellmoor {

const char* verdictGlyph(Verdict verdict, GlyphFamily family) {
    const bool filled = family == GlyphFamily::filled;
    // The switch has no default, so a compiler can warn when a new verdict is not handled. Info
    // leaves it for the last return, as it has one glyph for both families.
    switch (verdict) {
    case Verdict::pass:
        return filled ? "checkmark.circle.fill" : "checkmark.circle";
    case Verdict::warn:
        return filled ? "exclamationmark.triangle.fill" : "exclamationmark.triangle";
    case Verdict::fail:
        return filled ? "exclamationmark.octagon.fill" : "exclamationmark.octagon";
    case Verdict::info:
        break;
    }
    return "info.circle";
}

QColor verdictColor(Verdict verdict) {
    switch (verdict) {
    case Verdict::pass:
        return Theme::pass();
    case Verdict::warn:
        return Theme::warn();
    case Verdict::fail:
        return Theme::fail();
    case Verdict::info:
        break;
    }
    return Style::color(Style::ColorRole::secondary);
}

const char* profileSymbol(const ProfileReport& profile) {
    return verdictGlyph(profile.displayVerdict(), GlyphFamily::filled);
}

QColor profileSymbolColor(const ProfileReport& profile) {
    return verdictColor(profile.displayVerdict());
}

// The profile's own tag wins even when the profile is advisory.
std::optional<std::string> profileTag(const ProfileReport& profile) {
    if (profile.tag)
        return profile.tag;
    if (profile.isAdvisory())
        return std::string("recommendation");
    return std::nullopt;
}

// Differs from verdictColor only for a pass, which stays secondary here so that colour in the
// status text marks a problem.
QColor statusSummaryColor(const ProfileReport& profile) {
    switch (profile.displayVerdict()) {
    case Verdict::warn:
        return Theme::warn();
    case Verdict::fail:
        return Theme::fail();
    case Verdict::pass:
    case Verdict::info:
        break;
    }
    return Style::color(Style::ColorRole::secondary);
}

const char* checkSymbol(const CheckResult& check, bool advisory) {
    return verdictGlyph(ProfileReport::displayVerdict(check.verdict, advisory), GlyphFamily::outlined);
}

QColor checkSymbolColor(const CheckResult& check, bool advisory) {
    return verdictColor(ProfileReport::displayVerdict(check.verdict, advisory));
}

// The advisory flag plays no part: a failed check of an advisory profile still has its value in
// the primary colour.
QColor measuredColor(const CheckResult& check) {
    return Style::color(check.verdict == Verdict::pass ? Style::ColorRole::secondary
                                                       : Style::ColorRole::primary);
}

bool showsExpectedLines(const CheckResult& check) {
    return check.verdict == Verdict::warn || check.verdict == Verdict::fail;
}

QString signOffStamp(ReviewSignOff::Decision decision) {
    // Capitals are made after the conversion to QString, so letters outside ASCII are raised too.
    return QString::fromStdString(label(decision)).toUpper();
}

QColor signOffColor(ReviewSignOff::Decision decision) {
    // Every decision other than needsRevisions gets the pass colour, including one added later.
    return decision == ReviewSignOff::Decision::needsRevisions ? Theme::warn() : Theme::pass();
}

// Without a player the width does not matter. With one, 820 gives split and 819 gives stacked.
ReportLayout reportLayout(bool hasPlayer, int width) {
    if (!hasPlayer)
        return ReportLayout::columnOnly;
    return width >= reportSplitWidth ? ReportLayout::split : ReportLayout::stacked;
}

// The outer loop runs over the loaded profiles, which sets the order: with A, B and C loaded and
// report rows for C and A, the result is A, C. A report row whose profile is not loaded adds
// nothing.
std::vector<Profile> profilesOfReport(const FileReport& report, const std::vector<Profile>& loaded) {
    std::vector<Profile> named;
    for (const auto& profile : loaded)
        for (const auto& row : report.profiles)
            if (row.profileID == profile.id) {
                named.push_back(profile);
                // One match is enough; without the break, two rows with the same profile id would
                // add the profile twice.
                break;
            }
    return named;
}

std::vector<ProfileReport> sectionRows(const FileReport& report,
                                       const std::optional<ProfileReport>& captionSection) {
    // A local list, so adding the caption section at its end leaves the report unchanged.
    std::vector<ProfileReport> rows = report.allRows();
    if (captionSection)
        rows.push_back(*captionSection);
    return rows;
}

} // namespace trellmoor
