// The window's presentation rules as pure functions: which layout fills the window, what the toolbar
// offers, what a file row shows, which page the detail pane chooses, what a drop and a launch carry.

#include "ViewsFixture.h"

#include "app/widgets/Symbols.h"
#include "app/window/DesktopApp.h"
#include "app/window/DetailPane.h"
#include "app/window/FileRow.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace trellmoor::test {
namespace {

using Case = FileAnalysis::Status::Case;
using Style::ColorRole;
using Status = FileAnalysis::Status;

// The first window fits the area its screen leaves, frame included, and never goes below 860 × 540.
TEST(WindowGeometryRule, TheFirstWindowFitsTheScreensAvailableArea) {
    // `available` is the area the frame must fit too, while `expected` is the client rectangle
    // inside it. A title bar of 20 therefore moves the expected top down by 20.
    struct Row {
        const char* screen;
        QRect available;
        QMargins frame;
        QRect expected;
    };
    // QMargins takes left, top, right, bottom, so this frame adds 2 to the width and 21 to the
    // height.
    const QMargins titled(1, 20, 1, 1);
    // The framed window is centred, then the frame's left and top are added. Roomy: 1100 + 2 =
    // 1102 wide, (1920 - 1102) / 2 = 409, plus 1 gives x 410; 720 + 21 = 741 high, (1080 - 741) /
    // 2 rounds down to 169, plus 20 gives y 189. On the 720 high screen only 720 - 21 = 699 is
    // left for the height. Where the smallest size exceeds the area, the window starts at the
    // area's corner instead of at a negative offset.
    const Row rows[] = {
        {"roomy", {0, 0, 1920, 1080}, titled, {410, 189, 1100, 720}},
        {"720 high: the frame's title bar and edge come off the height",
         {0, 0, 1280, 720},
         titled,
         {90, 20, 1100, 699}},
        {"a panel at the top", {0, 30, 1280, 690}, {}, {90, 30, 1100, 690}},
        {"narrower than the smallest window", {0, 0, 800, 600}, {}, {0, 0, 860, 600}},
        {"lower than the smallest window", {0, 0, 1024, 500}, {}, {0, 0, 1024, 540}},
        {"a second screen to the right", {1920, 0, 2560, 1440}, {}, {2650, 360, 1100, 720}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(firstWindowGeometry(row.available, row.frame), row.expected) << row.screen;
}

// Unlike the first window, one that already has a place isn't centred: it keeps its position while
// it fits, and otherwise moves only as far as it must.
TEST(WindowGeometryRule, AWindowIsShrunkAndMovedOntoItsScreen) {
    struct Row {
        const char* window;
        QRect geometry;
        QRect available;
        QMargins frame;
        QRect expected;
    };
    // The size is limited before the position is corrected. Past the right edge, 500 + 1100 = 1600
    // exceeds 1280, so x becomes 1280 - 1100 = 180 and y stays 100. In the last row the smallest
    // size wins over the screen: 860 × 540 sits at the origin and hangs over an 800 × 500 area by
    // 60 and 40.
    const Row rows[] = {
        {"fits", {100, 100, 1100, 720}, {0, 0, 1920, 1080}, {1, 20, 1, 1}, {100, 100, 1100, 720}},
        {"placed below the title bar, its foot off the screen",
         {90, 20, 1100, 720},
         {0, 0, 1280, 720},
         {1, 20, 1, 1},
         {90, 20, 1100, 699}},
        {"past the right edge", {500, 100, 1100, 720}, {0, 0, 1280, 900}, {}, {180, 100, 1100, 720}},
        {"larger than the screen both ways", {0, 0, 2000, 1500}, {0, 0, 1280, 720}, {}, {0, 0, 1280, 720}},
        {"a screen smaller than the smallest window",
         {-50, -50, 900, 600},
         {0, 0, 800, 500},
         {},
         {0, 0, 860, 540}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(fittedWindowGeometry(row.geometry, row.available, row.frame), row.expected) << row.window;
}

TEST(WindowLayoutRule, FirstMatchingRuleDecides) {
    struct Row {
        bool videoFocused, hasPlayer, hasFiles, comparing;
        WindowLayout expected;
    };
    // The order under test is focused video, compare, split, drop zone. Focus needs a player but
    // no files, compare and split need files, and a player without focus changes nothing. Swapping
    // the first two checks would break the first row, where all four flags are set.
    const Row rows[] = {
        {true, true, true, true, WindowLayout::focusedVideo},
        {true, true, false, false, WindowLayout::focusedVideo},
        {true, false, true, true, WindowLayout::compare}, // focused without a player falls through
        {true, false, true, false, WindowLayout::split},
        {false, false, true, true, WindowLayout::compare},
        {false, true, true, false, WindowLayout::split},
        {false, false, false, true, WindowLayout::dropZone}, // comparing with an empty list
        {true, false, false, false, WindowLayout::dropZone},
    };
    // The flags are streamed as digits, so a failure on the third row reads 1011.
    for (const auto& row : rows)
        EXPECT_EQ(windowLayout(row.videoFocused, row.hasPlayer, row.hasFiles, row.comparing), row.expected)
            << row.videoFocused << row.hasPlayer << row.hasFiles << row.comparing;
}

TEST(ToolbarRule, CompareButtonNeedsTwoComparableFiles) {
    // None and one must give the same disabled button and the same hint.
    for (std::size_t count : {0u, 1u}) {
        ToolbarState state = toolbarState(count, false, {}, false);
        EXPECT_FALSE(state.compareEnabled);
        EXPECT_EQ(state.compareHelp, "Add a second video to compare");
    }
    ToolbarState two = toolbarState(2, false, {}, false);
    EXPECT_TRUE(two.compareEnabled);
    EXPECT_EQ(two.compareHelp, "Play every video together to compare graphics and end cards");
    EXPECT_EQ(two.compareSymbol, "rectangle.grid.2x2");
    EXPECT_FALSE(two.doneShown);

    // The count is still two, so the filled symbol and the Done button come from the comparing
    // flag alone.
    ToolbarState comparing = toolbarState(2, true, {}, false);
    EXPECT_EQ(comparing.compareSymbol, "rectangle.grid.2x2.fill");
    EXPECT_TRUE(comparing.doneShown);
}

TEST(ToolbarRule, ExportMenuNeedsAResultAndSelectedEntriesNeedTheSelectedReport) {
    struct Row {
        std::vector<Case> statuses;
        bool exportEnabled;
    };
    // Builds a status with its payload from a bare kind, so the rows below can be plain lists. The
    // return type is deduced, so each branch has to return the same type.
    auto statusOf = [](Case kind) {
        switch (kind) {
        case Case::done:
            return Status::done(reportWith(Verdict::pass));
        case Case::failed:
            return Status::failed("boom");
        case Case::queued:
            return Status::queued();
        case Case::running:
            return Status::running();
        case Case::missing:
            return Status::missing();
        }
        // The switch names its cases without a default; this return keeps control from running off
        // the end of a lambda that returns a value.
        return Status::queued();
    };
    // A single entry that is done, failed or missing is enough to enable export, whatever is still
    // queued or running beside it. An empty list enables nothing.
    const Row rows[] = {
        {{}, false},
        {{Case::queued, Case::running}, false},
        {{Case::queued, Case::failed}, true},
        {{Case::missing}, true},
        {{Case::running, Case::done}, true},
    };
    for (const auto& row : rows) {
        std::vector<FileAnalysis> analyses;
        for (Case kind : row.statuses)
            analyses.push_back(entryWith(statusOf(kind)));
        // The comparable count is 0 throughout, which shows that export depends on the entries and
        // not on whether a comparison is possible.
        EXPECT_EQ(toolbarState(0, false, analyses, false).exportEnabled, row.exportEnabled)
            << row.statuses.size();
    }
    // The list is the same in both calls and only the last argument changes. A failed entry
    // enables the menu, yet the entries for the selected file wait for that flag.
    std::vector<FileAnalysis> failedOnly{entryWith(Status::failed("boom"))};
    EXPECT_FALSE(toolbarState(0, false, failedOnly, false).selectedFileEnabled);
    EXPECT_TRUE(toolbarState(0, false, failedOnly, true).selectedFileEnabled);
}

// Returns an optional so that a row can hold either a snapshot or `{}` for no progress at all.
std::optional<Snapshot> snapshot(double duration, double fraction) {
    Snapshot s;
    s.duration = duration;
    s.fraction = fraction;
    return s;
}

TEST(FileRowRule, GlyphLineAndTintFollowTheStatus) {
    struct Row {
        Status status;
        std::optional<Snapshot> progress;
        std::string symbol; // empty for the ring
        ColorRole glyphColour;
        std::string line; // empty: the report's own subhead
        ColorRole tint;
    };
    // A percentage appears only with a positive duration and a fraction that is a number;
    // otherwise the line stays at "Analyzing". The fraction is rounded, not cut: 0.425 gives 42.5
    // and so 43%, where truncation would show 42%. Glyph colour and line tint are separate: a
    // warning has a warn glyph but a secondary line, while a failed analysis uses warn for both.
    const Row rows[] = {
        {Status::done(reportWith(Verdict::pass)),
         {},
         "checkmark.circle.fill",
         ColorRole::pass,
         "",
         ColorRole::secondary},
        {Status::done(reportWith(Verdict::warn)),
         {},
         "exclamationmark.triangle.fill",
         ColorRole::warn,
         "",
         ColorRole::secondary},
        {Status::done(reportWith(Verdict::fail)),
         {},
         "exclamationmark.octagon.fill",
         ColorRole::fail,
         "",
         ColorRole::fail},
        {Status::failed("ffprobe could not read the file"),
         {},
         "exclamationmark.triangle.fill",
         ColorRole::warn,
         "Could not analyze",
         ColorRole::warn},
        {Status::queued(), {}, "clock", ColorRole::tertiary, "Waiting", ColorRole::secondary},
        {Status::missing(),
         {},
         "questionmark.circle",
         ColorRole::tertiary,
         "File moved or deleted",
         ColorRole::secondary},
        {Status::running(), {}, "", ColorRole::accent, "Analyzing", ColorRole::secondary},
        {Status::running(), snapshot(0, 0.3), "", ColorRole::accent, "Analyzing", ColorRole::secondary},
        {Status::running(), snapshot(std::nan(""), 0.3), "", ColorRole::accent, "Analyzing",
         ColorRole::secondary},
        {Status::running(), snapshot(30, 0.42), "", ColorRole::accent, "Analyzing 42%", ColorRole::secondary},
        {Status::running(), snapshot(30, 0.5), "", ColorRole::accent, "Analyzing 50%", ColorRole::secondary},
        {Status::running(), snapshot(30, 0.425), "", ColorRole::accent, "Analyzing 43%",
         ColorRole::secondary},
        {Status::running(), snapshot(30, 1.0), "", ColorRole::accent, "Analyzing 100%", ColorRole::secondary},
        {Status::running(), snapshot(30, std::nan("")), "", ColorRole::accent, "Analyzing",
         ColorRole::secondary},
    };
    for (const auto& row : rows) {
        FileAnalysis entry = entryWith(row.status);
        StatusGlyph glyph = statusGlyph(entry, row.progress);
        std::string label = toString(entry.status.kind()) + " " + row.line;
        EXPECT_EQ(glyph.symbol, row.symbol) << label;
        EXPECT_EQ(glyph.ring, row.symbol.empty()) << label;
        EXPECT_EQ(glyph.color, row.glyphColour) << label;
        EXPECT_EQ(statusTint(entry), row.tint) << label;
        std::string expected = row.line;
        // Only the done rows leave the line empty, so the report dereferenced here exists. A new
        // row of another status must spell out its line.
        if (expected.empty()) { // the report's subhead, or its headline when that is empty
            const FileReport& report = *row.status.report();
            expected = report.summarySubhead(2).empty() ? report.summaryHeadline() : report.summarySubhead(2);
        }
        EXPECT_EQ(statusLine(entry, row.progress), expected) << label;
        // Only the presence of a fraction is compared. A snapshot with duration 0 therefore still
        // gives the ring a fraction, although the text shows no percentage.
        if (glyph.ring) { // the ring draws the snapshot's fraction, and spins without a snapshot
            EXPECT_EQ(glyph.ringFraction.has_value(), row.progress.has_value()) << label;
        }
    }
    EXPECT_TRUE(statusGlyph(entryWith(Status::queued()), {}).captionSize);
}

TEST(FileRowRule, FinishedFileWithoutSubheadShowsTheHeadline) {
    FileReport report; // no profiles: an empty subhead
    // Both preconditions matter: with a subhead the fallback wouldn't be reached, and with an
    // empty headline the last comparison could pass on two empty strings.
    ASSERT_EQ(report.summarySubhead(2), "");
    ASSERT_NE(report.summaryHeadline(), "");
    EXPECT_EQ(statusLine(entryWith(Status::done(report)), {}), report.summaryHeadline());
}

TEST(FileRowRule, SignOffStripeAndCount) {
    FileAnalysis entry = entryWith(Status::queued());
    EXPECT_EQ(signOffStripe(entry), std::nullopt);
    // The sign-off has to be present before its decision can be set through the arrow. Until then
    // the entry has no stripe, which differs from having a neutral colour.
    entry.signOff = ReviewSignOff{};
    entry.signOff->decision = ReviewSignOff::Decision::needsRevisions;
    EXPECT_EQ(signOffStripe(entry), ColorRole::warn);
    entry.signOff->decision = ReviewSignOff::Decision::approved;
    EXPECT_EQ(signOffStripe(entry), ColorRole::pass);

    EXPECT_EQ(fileCountText(0), "0 files");
    EXPECT_EQ(fileCountText(1), "1 file");
    EXPECT_EQ(fileCountText(2), "2 files");
}

TEST(SymbolNames, EveryNameTheWindowUsesIsDrawn) {
    // This list is kept by hand and includes the glyphs of the status table and both compare
    // symbols. A symbol newly used by the window has to be added here to be covered.
    for (const char* name :
         {"checkmark.circle.fill", "exclamationmark.triangle.fill", "exclamationmark.octagon.fill",
          "info.circle", "clock", "questionmark.circle", "xmark", "plus", "plus.circle", "arrow.down.doc",
          "checklist", "checkmark", "rectangle.grid.2x2", "rectangle.grid.2x2.fill", "square.and.arrow.up"})
        EXPECT_TRUE(Symbols::known(name)) << name;
    // An invented name must be refused, or the loop above would also pass if every name were
    // accepted.
    EXPECT_FALSE(Symbols::known("no.such.symbol"));
}

TEST(DetailPageRule, SelectedEntryStatusChoosesThePage) {
    // One entry for each status. The ids come from entryWith, which appends "-id" to the name, so
    // "b.mp4-id" selects the failed entry.
    std::vector<FileAnalysis> analyses{
        entryWith(Status::done(reportWith(Verdict::pass)), "a.mp4"), entryWith(Status::failed("x"), "b.mp4"),
        entryWith(Status::queued(), "c.mp4"), entryWith(Status::running(), "d.mp4"),
        entryWith(Status::missing(), "e.mp4")};
    // Three ways to have nothing selected: an id with an empty list, no id, and an id that no
    // entry carries any more.
    EXPECT_EQ(detailPage({}, std::string("a.mp4-id")), DetailPage::nothingSelected);
    EXPECT_EQ(detailPage(analyses, std::nullopt), DetailPage::nothingSelected);
    EXPECT_EQ(detailPage(analyses, std::string("gone-id")), DetailPage::nothingSelected);
    EXPECT_EQ(detailPage(analyses, std::string("a.mp4-id")), DetailPage::report);
    EXPECT_EQ(detailPage(analyses, std::string("b.mp4-id")), DetailPage::failure);
    EXPECT_EQ(detailPage(analyses, std::string("c.mp4-id")), DetailPage::waiting);
    EXPECT_EQ(detailPage(analyses, std::string("d.mp4-id")), DetailPage::live);
    EXPECT_EQ(detailPage(analyses, std::string("e.mp4-id")), DetailPage::missing);
}

TEST(DroppedFilesRule, OnlyFileUrlsCountAndTheirOrderIsKept) {
    // The web link sits between two files to show that it is dropped without disturbing the order.
    // The space in the second path must survive the trip through a URL, and the .srt file shows
    // that the rule isn't limited to videos.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/a/one.mp4"), QUrl("https://example.com/x.mp4"),
                   QUrl::fromLocalFile("/b/two words.mov"), QUrl::fromLocalFile("/c/three.srt")});
    auto dropped = droppedFiles(files);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped,
              (std::vector<std::filesystem::path>{"/a/one.mp4", "/b/two words.mov", "/c/three.srt"}));

    // A path dropped as plain text isn't a URL, so it carries no files. With nothing usable the
    // result itself is false, which callers can test before dereferencing it.
    QMimeData text;
    text.setText("/a/one.mp4");
    EXPECT_FALSE(droppedFiles(text));
    QMimeData link;
    link.setUrls({QUrl("https://example.com/x.mp4")});
    EXPECT_FALSE(droppedFiles(link));
}

TEST(LaunchFilesRule, ExistingFilesAndFoldersInOrderMadeAbsolute) {
    std::filesystem::path folder = scratchFolder("launch");
    std::filesystem::path movie = folder / "movie.mp4";
    // The temporary stream closes at the end of the statement, so the file is on disk before
    // launchFiles looks for it.
    std::ofstream(movie) << "x";
    std::filesystem::path sub = folder / "sub";
    std::filesystem::create_directory(sub);
    // The working directory belongs to the whole process. It is saved here and put back right
    // after the call, before any check, so that other tests don't resolve relative paths against
    // the scratch folder.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // The arguments mix a relative file, an absolute folder, a name that doesn't exist and an
    // option. "movie.mp4" is found only because the scratch folder is current, and it must come
    // back as the full path.
    auto files = launchFiles(
        {"trellmoor", "missing.mp4", "movie.mp4", "--some-option", QString::fromStdString(sub.string())});
    std::filesystem::current_path(previous);
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{folder / "movie.mp4", sub}));
    // The program name alone opens nothing.
    EXPECT_TRUE(launchFiles({"trellmoor"}).empty());
}

} // namespace
} // namespace trellmoor::test
