/*
 * Pins down small value types of the model: the file status, the text form of the appearance mode
 * and the theme colours. Statuses are made through their factories and read back through kind,
 * report and message. The appearance and colour tests walk tables of cases and print the row's
 * text or name when a check fails.
 */
#include "app/model/Appearance.h"
#include "app/model/FileAnalysis.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

using Status = FileAnalysis::Status;

FileReport reportNamed(const std::string& name) {
    FileReport report;
    report.fileName = name;
    return report;
}

TEST(FileAnalysisStatus, EqualityComparesTheCaseOnly) {
    // One status of each kind, so comparing all 25 pairs must give equality for the 5 on the
    // diagonal and inequality for the other 20.
    const std::vector<Status> all = {Status::done(reportNamed("a")), Status::failed("one"), Status::queued(),
                                     Status::running(), Status::missing()};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(all[i] == all[j], i == j) << i << " vs " << j;

    // Same case with another payload still counts as equal, so == cannot be used to notice a
    // changed report or message.
    EXPECT_EQ(Status::done(reportNamed("a")), Status::done(reportNamed("b")));
    EXPECT_EQ(Status::failed("one"), Status::failed("another"));
}

TEST(FileAnalysisStatus, CasesKeepTheirOrderAndPayloads) {
    // Pins both ends of the numbering: a case inserted between done and missing would move missing
    // from 4 to 5 and fail here.
    EXPECT_EQ(static_cast<int>(Status::done({}).kind()), 0);
    EXPECT_EQ(static_cast<int>(Status::missing().kind()), 4);
    Status done = Status::done(reportNamed("spot.mov"));
    // Stops the test on null, because the next line dereferences the pointer. The accessor that
    // does not belong to the case gives null, as checked for both.
    ASSERT_NE(done.report(), nullptr);
    EXPECT_EQ(done.report()->fileName, "spot.mov");
    EXPECT_EQ(done.message(), nullptr);
    Status failed = Status::failed("ffprobe said no");
    ASSERT_NE(failed.message(), nullptr);
    EXPECT_EQ(*failed.message(), "ffprobe said no");
    EXPECT_EQ(failed.report(), nullptr);
}

TEST(AppearanceModeText, RawValuesMatchExactly) {
    // The parsed column is the strict result, the stored one what a saved setting turns into.
    // Matching is case sensitive, so "Light" parses to nothing and as a setting falls back to
    // dark, not to light.
    struct Case {
        const char* text;
        std::optional<AppearanceMode> parsed;
        AppearanceMode stored;
    };
    const Case cases[] = {
        {"dark", AppearanceMode::dark, AppearanceMode::dark},
        {"light", AppearanceMode::light, AppearanceMode::light},
        {"system", AppearanceMode::system, AppearanceMode::system},
        {"Light", std::nullopt, AppearanceMode::dark},
        {"DARK", std::nullopt, AppearanceMode::dark},
        {"", std::nullopt, AppearanceMode::dark},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromString<AppearanceMode>(c.text), c.parsed) << c.text;
        EXPECT_EQ(storedAppearance(std::string(c.text)), c.stored) << c.text;
    }
    // A setting that was never saved ends up dark too, like unknown text.
    EXPECT_EQ(storedAppearance(std::nullopt), AppearanceMode::dark);
    for (auto mode : {AppearanceMode::dark, AppearanceMode::light, AppearanceMode::system})
        EXPECT_EQ(fromString<AppearanceMode>(toString(mode)), mode);
}

TEST(Theme, ColoursAreOpaqueSRGBWithTheirComponents) {
    struct Case {
        const char* name;
        QColor colour;
        // Components run from 0 to 1, as redF and its siblings return them: 23 / 255.0 is about
        // 0.090.
        double r, g, b;
    };
    const Case cases[] = {
        {"ground", Theme::ground(), 23 / 255.0, 24 / 255.0, 28 / 255.0},
        {"raised", Theme::raised(), 38 / 255.0, 40 / 255.0, 46 / 255.0},
        {"hairline", Theme::hairline(), 51 / 255.0, 54 / 255.0, 61 / 255.0},
        {"readout", Theme::readout(), 28 / 255.0, 30 / 255.0, 35 / 255.0},
        {"pictureWell", Theme::pictureWell(), 28 / 255.0, 30 / 255.0, 35 / 255.0},
        {"pass", Theme::pass(), 0.29, 0.871, 0.502},
        {"warn", Theme::warn(), 0.988, 0.827, 0.302},
        {"fail", Theme::fail(), 0.973, 0.443, 0.443},
        {"marking", Theme::marking(), 0.94, 0.16, 0.16},
    };
    for (const auto& c : cases) {
        // One 8-bit level is 1 / 255, about 0.0039, so this tolerance forgives QColor's rounding
        // but still catches a component that is one level off.
        EXPECT_NEAR(c.colour.redF(), c.r, 1e-3) << c.name;
        EXPECT_NEAR(c.colour.greenF(), c.g, 1e-3) << c.name;
        EXPECT_NEAR(c.colour.blueF(), c.b, 1e-3) << c.name;
        EXPECT_EQ(c.colour.alphaF(), 1.0) << c.name;
    }
}

} // namespace
