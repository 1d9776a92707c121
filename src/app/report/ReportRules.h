#pragma once

// The presentation rules of the report page, as free functions: the verdict marks of the headline,
// the platform sections and the check rows, the sign-off stamp, which layout the page takes, and which
// profiles and rows it shows.

#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

// The headline and the section headers use the filled glyphs, the check rows the outlined ones.
enum class GlyphFamily { filled, outlined };

// The symbol name of a verdict in one family.
const char* verdictGlyph(Verdict verdict, GlyphFamily family);
// The theme's pass, warn and fail colours; info is secondary text.
QColor verdictColor(Verdict verdict);

// A platform section's header: the filled glyph and colour of the profile's verdict, where a fail of
// an advisory profile is drawn as a warn.
const char* profileSymbol(const ProfileReport& profile);
QColor profileSymbolColor(const ProfileReport& profile);
// The profile's own tag; else "recommendation" for an advisory profile; else none.
std::optional<std::string> profileTag(const ProfileReport& profile);
// Secondary for pass, the warn colour for warn and for an advisory fail, the fail colour for fail.
QColor statusSummaryColor(const ProfileReport& profile);

// A check row's outlined glyph and its colour, with the advisory rule.
const char* checkSymbol(const CheckResult& check, bool advisory);
QColor checkSymbolColor(const CheckResult& check, bool advisory);
// The measured value reads quietly on a pass and plainly otherwise.
QColor measuredColor(const CheckResult& check);
// The "Expected: " line and the fix are shown under a warn or a fail only, advisory or not.
bool showsExpectedLines(const CheckResult& check);

// The sign-off band: the stamp in capitals and the decision's colour.
QString signOffStamp(ReviewSignOff::Decision decision);
QColor signOffColor(ReviewSignOff::Decision decision);

// The page puts the comments panel beside the results from this width, below them under it.
constexpr int reportSplitWidth = 820;
enum class ReportLayout { split, stacked, columnOnly };
ReportLayout reportLayout(bool hasPlayer, int width);

// The loaded profiles, in load order, that the report was scored against; its sections do not count.
// The meters show their targets, not those of the profiles enabled now.
std::vector<Profile> profilesOfReport(const FileReport& report, const std::vector<Profile>& loaded);

// The collapsible rows: the report's profiles, its sections, then the player's caption section.
std::vector<ProfileReport> sectionRows(const FileReport& report,
                                       const std::optional<ProfileReport>& captionSection);

} // namespace trellmoor
