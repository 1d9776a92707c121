// The report page as widgets, offscreen: check rows and sections, the sign-off band and headline,
// which read-outs and tiles the strip shows, the gauge's pixels, and the page's layout, expanded
// sections and meters as the model changes.

#include "ScriptedPlayers.h"
#include "ViewsFixture.h"

#include "app/model/Appearance.h"
#include "app/player/PlayerPane.h"
#include "app/player/ScopesPanel.h"
#include "app/player/TransportBar.h"
#include "app/report/LoudnessMeter.h"
#include "app/report/MeasurementsStrip.h"
#include "app/report/ReportBlocks.h"
#include "app/report/ReportView.h"
#include "app/widgets/ChannelMeter.h"
#include "app/widgets/MiddleElidedLabel.h"
#include "app/widgets/Style.h"
#include "app/window/DetailPane.h"
#include "app/window/FileList.h"

#include <QAbstractItemView>
#include <QFontInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

using Style::ColorRole;

CheckResult checkWith(const char* id, Verdict verdict, std::optional<std::string> fix = std::nullopt) {
    CheckResult check;
    check.id = id;
    check.title = "Loudness";
    check.verdict = verdict;
    check.measured = "-13.9 LKFS (+9.1 LU off target)";
    check.expected = "-23 LKFS \u00b1 1 LU";
    check.fix = std::move(fix);
    return check;
}

QColor labelColour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

TEST(CheckRow, ExpectedAndFixLinesOnlyOnWarnAndFail) {
    CheckRow row;
    row.setCheck(checkWith("a", Verdict::pass, "Turn it down."), false);
    EXPECT_TRUE(row.expectedLines()->isHidden());
    EXPECT_EQ(labelColour(row.measured()), Style::color(ColorRole::secondary));
    EXPECT_EQ(row.glyph()->glyph(), "checkmark.circle");

    row.setCheck(checkWith("a", Verdict::info), false);
    EXPECT_TRUE(row.expectedLines()->isHidden());
    EXPECT_EQ(row.glyph()->glyph(), "info.circle");
    EXPECT_EQ(row.glyph()->colour(), Style::color(ColorRole::secondary));

    row.setCheck(checkWith("a", Verdict::fail, "Turn it down."), false);
    EXPECT_FALSE(row.expectedLines()->isHidden());
    EXPECT_EQ(row.expected()->text(), "Expected: -23 LKFS \u00b1 1 LU");
    EXPECT_FALSE(row.fix()->isHidden());
    EXPECT_EQ(row.fix()->text(), "Turn it down.");
    EXPECT_TRUE(row.fix()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(row.measured()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(labelColour(row.measured()), Style::color(ColorRole::primary));

    // Without a fix only the expected line; an advisory fail is a warn triangle that keeps its lines.
    row.setCheck(checkWith("a", Verdict::fail), true);
    EXPECT_FALSE(row.expectedLines()->isHidden());
    EXPECT_TRUE(row.fix()->isHidden());
    EXPECT_EQ(row.glyph()->glyph(), "exclamationmark.triangle");
    EXPECT_EQ(row.glyph()->colour(), Theme::warn());
}

TEST(ProfileDisclosure, HeaderRowAndChecksWhenExpanded) {
    ProfileReport profile;
    profile.profileID = "ebu-r128";
    profile.profileName = "EBU R 128 Broadcast";
    profile.advisory = true;
    profile.checks = {checkWith("loudness", Verdict::fail, "fix"), checkWith("true-peak", Verdict::pass)};
    ProfileDisclosure section;
    section.resize(600, 200);
    section.show();
    section.setProfile(profile, false);
    EXPECT_TRUE(section.rows().empty() || section.checks()->isHidden());
    EXPECT_FALSE(section.chevron()->turned());
    EXPECT_EQ(section.glyph()->glyph(), "exclamationmark.triangle.fill");
    EXPECT_EQ(section.status()->colour(), Theme::warn());
    EXPECT_EQ(section.tag()->text(), "recommendation");
    EXPECT_TRUE(section.inferred()->isHidden());

    int toggles = 0;
    QObject::connect(&section, &ProfileDisclosure::toggled, [&] { ++toggles; });
    QTest::mouseClick(section.header(), Qt::LeftButton, {}, section.header()->rect().center());
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(section.isExpanded()); // the page decides

    profile.advisory = std::nullopt;
    profile.inferred = true;
    section.setProfile(profile, true);
    EXPECT_TRUE(section.chevron()->turned());
    ASSERT_EQ(section.rows().size(), 2u);
    EXPECT_FALSE(section.rows()[0]->isHidden());
    EXPECT_EQ(section.dividerCount(), 1); // none under the last check
    EXPECT_EQ(section.glyph()->glyph(), "exclamationmark.octagon.fill");
    EXPECT_EQ(section.status()->colour(), Theme::fail());
    EXPECT_TRUE(section.tag()->isHidden());
    EXPECT_FALSE(section.inferred()->isHidden());
    EXPECT_EQ(section.inferred()->text(), "spec inferred"); // as the text report and the PDF say
    EXPECT_EQ(section.inferred()->colour(), Style::color(ColorRole::tertiary));

    profile.checks.pop_back();
    section.setProfile(profile, true);
    EXPECT_EQ(section.rows().size(), 1u);
    EXPECT_EQ(section.dividerCount(), 0);
}

TEST(SignOffBand, StampNoteAndTint) {
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette colours = ground.palette();
    colours.setColor(QPalette::Window, Theme::ground());
    ground.setPalette(colours);
    ground.resize(500, 60);
    SignOffBand band(&ground);
    band.resize(500, 60);
    ReviewSignOff signOff;
    signOff.decision = ReviewSignOff::Decision::needsRevisions;
    band.setSignOff(signOff);
    EXPECT_EQ(band.stamp(), "NEEDS REVISIONS");
    EXPECT_EQ(band.decisionColour(), Theme::warn());
    EXPECT_TRUE(band.overrideNote()->isHidden());
    // The band is the decision colour at 0.13 over the ground.
    const QImage image = ground.grab().toImage();
    const QColor tint = image.pixelColor(band.width() - 20, band.height() / 2);
    const QColor expected = Style::mix(Theme::ground(), Theme::warn(), 0.13);
    EXPECT_NEAR(tint.redF(), expected.redF(), 0.02);
    EXPECT_NEAR(tint.greenF(), expected.greenF(), 0.02);
    EXPECT_NEAR(tint.blueF(), expected.blueF(), 0.02);

    signOff.decision = ReviewSignOff::Decision::approved;
    signOff.qcVerdictWhenSigned = Verdict::fail;
    signOff.failingWhenSigned = {"EBU R 128"};
    band.setSignOff(signOff);
    EXPECT_EQ(band.stamp(), "APPROVED");
    EXPECT_EQ(band.decisionColour(), Theme::pass());
    EXPECT_FALSE(band.overrideNote()->isHidden());
    EXPECT_EQ(band.overrideNote()->text().toStdString(), *signOff.overrideNote());
    // The date and time below it in digits of equal width, whatever the application's font.
    EXPECT_TRUE(QFontInfo(band.detailLine()->font()).fixedPitch());

    signOff.qcVerdictWhenSigned = Verdict::pass;
    signOff.failingWhenSigned.clear();
    band.setSignOff(signOff);
    EXPECT_TRUE(band.overrideNote()->isHidden());
    EXPECT_FALSE(band.detailLine()->text().isEmpty());
}

TEST(VerdictSummary, SubheadAndNoteOnlyWhenThereAreAny) {
    VerdictSummary summary;
    summary.setReport(reportWith(Verdict::pass));
    EXPECT_TRUE(summary.subhead()->isHidden());
    EXPECT_TRUE(summary.advisoryNote()->isHidden());
    EXPECT_EQ(summary.glyph()->glyph(), "checkmark.circle.fill");

    FileReport report = reportWith(Verdict::fail);
    for (int i = 0; i < 5; ++i) { // every failing platform is named, however many
        ProfileReport more = report.profiles[0];
        more.profileID = "gate" + std::to_string(i);
        more.profileName = more.profileShortName = "Platform " + std::to_string(i);
        report.profiles.push_back(more);
    }
    summary.setReport(report);
    EXPECT_FALSE(summary.subhead()->isHidden());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(summary.subhead()->text().contains(QString("Platform %1").arg(i)))
            << summary.subhead()->text().toStdString();
    EXPECT_EQ(summary.glyph()->glyph(), "exclamationmark.octagon.fill");
    EXPECT_EQ(summary.glyph()->colour(), Theme::fail());
}

// ---- The strip

TEST(MeasurementsStrip, ReadoutsAndTilesForTheEdgeCases) {
    QWidget host;
    host.resize(1000, 200);
    auto* strip = new MeasurementsStrip(&host);
    strip->resize(1000, 120);
    host.show();

    MeasurementsStrip::Inputs inputs;
    inputs.measurements.levelsYMinPercent = 2;
    inputs.measurements.levelsYMaxPercent = 101;
    strip->setInputs(inputs);
    EXPECT_FALSE(strip->sound()->isVisibleTo(&host));
    EXPECT_TRUE(strip->picture()->isVisibleTo(&host));
    EXPECT_TRUE(strip->lumaTile()->isVisibleTo(&host));
    EXPECT_FALSE(strip->rangeTile()->isVisibleTo(&host));
    EXPECT_FALSE(strip->picture()->fills());
    EXPECT_EQ(strip->lumaTile()->valueColor(), Style::color(ColorRole::primary));

    inputs.measurements.truePeakDb = -0.4;
    inputs.truePeakRule = TruePeakRule{std::nullopt, -1};
    inputs.video = VideoSummary{};
    inputs.video->matrix = ColorMatrix::bt709;
    strip->setInputs(inputs);
    EXPECT_TRUE(strip->sound()->isVisibleTo(&host));
    EXPECT_FALSE(strip->sound()->fills());
    EXPECT_FALSE(strip->loudnessMeter()->isVisibleTo(&host));
    EXPECT_TRUE(strip->truePeakTile()->isVisibleTo(&host));
    EXPECT_FALSE(strip->loudnessRangeTile()->isVisibleTo(&host));
    EXPECT_EQ(strip->truePeakTile()->valueColor(), systemRed(ColorScheme::dark));
    EXPECT_TRUE(strip->rangeTile()->isVisibleTo(&host));
    EXPECT_EQ(strip->rangeTile()->tile().unit, "Rec.709, assumed");
    // Natural widths at the leading edge: the read-outs leave the rest of the row empty.
    QApplication::processEvents();
    EXPECT_LT(strip->picture()->geometry().right(), 700);

    inputs.measurements.integratedLKFS = -23.8;
    inputs.loudnessTarget = LoudnessTarget::single(-23, 1);
    inputs.channelSeries = ChannelLevelSeries{};
    strip->setInputs(inputs);
    QApplication::processEvents();
    EXPECT_TRUE(strip->sound()->fills());
    EXPECT_TRUE(strip->loudnessMeter()->isVisibleTo(&host));
    EXPECT_FALSE(strip->channelMeter()->isVisibleTo(&host)); // a series without channels
    // The sound read-out stretches to the picture read-out, which keeps its natural width at the end.
    EXPECT_EQ(strip->picture()->geometry().right(), strip->width() - 1);
    EXPECT_EQ(strip->sound()->geometry().right() + 11, strip->picture()->geometry().left());
    EXPECT_EQ(strip->sound()->height(), strip->picture()->height()); // both as tall as the strip

    inputs.channelSeries->sampleHz = 10;
    inputs.channelSeries->rms = {{-20, -10}, {-30, -12}, {-25, -25}, {-99, -99}, {-30, -30}, {-30, -30}};
    inputs.channelSeries->peak = inputs.channelSeries->rms;
    inputs.channelLayout = "5.1";
    strip->setInputs(inputs);
    EXPECT_TRUE(strip->channelMeter()->isVisibleTo(&host));
    EXPECT_EQ(strip->channelMeter()->labels(), (std::vector<std::string>{"L", "R", "C", "LFE", "Ls", "Rs"}));
    EXPECT_EQ(strip->channelMeter()->readings()[0], (ChannelLevelSeries::Levels{-10, -10}));
    strip->setPlayheadSeconds(0.05);
    EXPECT_EQ(strip->channelMeter()->readings()[0], (ChannelLevelSeries::Levels{-20, -10}));
}

// A column too narrow for both read-outs puts the picture read-out under the sound read-out instead
// of scrolling the strip sideways; a wide one puts them side by side again. Narrower still, a read-out
// carries its items on into a second row.
TEST(MeasurementsStrip, WrapsWhenTheReadoutsDoNotFitSideBySide) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* strip = new MeasurementsStrip(&host);
    layout->addWidget(strip);
    MeasurementsStrip::Inputs inputs;
    inputs.measurements.integratedLKFS = -23.8;
    inputs.measurements.truePeakDb = -0.4;
    inputs.measurements.levelsYMinPercent = 2;
    inputs.measurements.levelsYMaxPercent = 101;
    inputs.loudnessTarget = LoudnessTarget::single(-23, 1);
    inputs.truePeakRule = TruePeakRule{std::nullopt, -1};
    strip->setInputs(inputs);
    inputs.channelSeries = ChannelLevelSeries{};
    inputs.channelSeries->sampleHz = 10;
    inputs.channelSeries->rms = {{-20, -10}, {-30, -12}};
    inputs.channelSeries->peak = inputs.channelSeries->rms;
    strip->setInputs(inputs);
    const int sideBySide = strip->sound()->oneRowWidth() + 10 + strip->picture()->oneRowWidth();
    EXPECT_LT(strip->minimumSizeHint().width(), strip->sound()->oneRowWidth());

    host.resize(sideBySide + 40, 400);
    host.show();
    QApplication::processEvents();
    EXPECT_FALSE(strip->isWrapped());
    EXPECT_EQ(strip->sound()->geometry().top(), strip->picture()->geometry().top());

    host.resize(sideBySide - 40, 400);
    QApplication::processEvents();
    EXPECT_TRUE(strip->isWrapped());
    EXPECT_GT(strip->picture()->geometry().top(), strip->sound()->geometry().bottom());
    EXPECT_LE(strip->sound()->geometry().right(), strip->width() - 1);
    EXPECT_GE(strip->height(), strip->sound()->height() + strip->picture()->height());

    host.resize(sideBySide + 40, 400);
    QApplication::processEvents();
    EXPECT_FALSE(strip->isWrapped());

    // Too narrow for the sound read-out's one row: the gauge keeps the first row, the tiles and the
    // channels go on below it, and nothing reaches past the strip's edge.
    host.resize(strip->sound()->oneRowWidth() - 60, 600);
    QApplication::processEvents();
    EXPECT_GT(strip->sound()->rows(strip->sound()->width()).size(), 1u);
    EXPECT_EQ(strip->sound()->rows(strip->sound()->width()).front().front(), strip->loudnessMeter());
    for (QWidget* item :
         {static_cast<QWidget*>(strip->loudnessMeter()), static_cast<QWidget*>(strip->truePeakTile()),
          static_cast<QWidget*>(strip->channelMeter())})
        EXPECT_LE(item->geometry().right(), strip->sound()->width() - 1);
    EXPECT_GT(strip->channelMeter()->geometry().top(), strip->loudnessMeter()->geometry().bottom());
    EXPECT_LE(strip->sound()->geometry().right(), strip->width() - 1);
}

// The gauge's pixels: the band and the marks where the rules put them.
TEST(LoudnessMeter, DrawsBandMarksAndNeedleAtTheirPlaces) {
    LoudnessMeter meter(-34, -14);
    meter.resize(400, meter.sizeHint().height());
    meter.setLoudness(-30, LoudnessTarget::single(-23, 1));
    const QRectF gauge = meter.gaugeRect();
    auto at = [&](const QImage& image, double x) {
        return image.pixelColor(int(std::floor(x)), int(gauge.center().y()) - 2);
    };
    auto greenish = [](const QColor& c) {
        return c.greenF() > c.redF() + 0.15 && c.greenF() > c.blueF() + 0.1;
    };
    QImage image = meter.grab().toImage();
    // 20 points per LU: the band runs from x 200 (-24) to 240 (-22), the mark at 220, the needle at 80.
    EXPECT_TRUE(greenish(at(image, 205))) << at(image, 205).name().toStdString();
    EXPECT_TRUE(greenish(at(image, 235)));
    EXPECT_FALSE(greenish(at(image, 190)));
    EXPECT_FALSE(greenish(at(image, 250)));
    EXPECT_GT(at(image, 220.5).greenF(), at(image, 215).greenF()); // the mark over the band
    EXPECT_EQ(meter.needleColor(), systemRed(ColorScheme::dark));
    const QColor needle = at(image, 80);
    EXPECT_NEAR(needle.redF(), systemRed(ColorScheme::dark).redF(), 0.05);

    // Several targets: marks at -23 and -16 and no band.
    meter.setLoudness(-20.5, LoudnessTarget::several({-23, -16}));
    image = meter.grab().toImage();
    EXPECT_TRUE(greenish(at(image, 220.5)));
    EXPECT_TRUE(greenish(at(image, 360.5)));
    EXPECT_FALSE(greenish(at(image, 205)));
    EXPECT_EQ(meter.needleColor(), amber(ColorScheme::dark));
}

// ---- The page

struct ReportRig {
    ReportRig() {
        w.rig.addAndSettle({"/media/spot.mp4"});
        model().setSelectedAnalysisID(w.rig.idOf("spot.mp4"));
        settleEvents();
        view = dynamic_cast<ReportView*>(w.window->detailPane()->currentPage());
    }
    AppModel& model() { return w.model(); }
    WindowRig w;
    ReportView* view = nullptr;
};

TEST(ReportView, CommentsPanelBesideFrom820WideElseBelow) {
    ReportRig r;
    ASSERT_TRUE(r.view);
    ASSERT_NE(r.model().player(), nullptr); // the page asked the model for the file's player
    // The page alone at a chosen width, on the same model.
    ReportView page(r.model());
    page.setReport(*r.model().selectedReport());
    page.resize(820, 700);
    page.show();
    settleEvents();
    QWidget* column = page.results();
    QWidget* panel = page.commentsPanel();
    EXPECT_EQ(page.layoutMode(), ReportLayout::split);
    EXPECT_EQ(column->parentWidget(), page.splitter());
    EXPECT_EQ(panel->parentWidget(), page.splitter());
    EXPECT_GE(panel->width(), 200);
    EXPECT_LE(panel->width(), 300);
    EXPECT_FALSE(page.playerPane()->isHidden());

    page.resize(819, 700);
    settleEvents();
    EXPECT_EQ(page.layoutMode(), ReportLayout::stacked);
    // The same column and panel, moved.
    EXPECT_EQ(page.results(), column);
    EXPECT_EQ(page.commentsPanel(), panel);
    EXPECT_NE(column->parentWidget(), page.splitter());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), 220);
    EXPECT_GT(panel->geometry().top(), column->geometry().bottom());

    page.resize(1200, 700);
    settleEvents();
    EXPECT_EQ(page.layoutMode(), ReportLayout::split);

    // Without a player only the column shows, at any width.
    r.model().setSelectedAnalysisID(std::nullopt);
    settleEvents();
    ASSERT_EQ(r.model().player(), nullptr);
    EXPECT_EQ(page.layoutMode(), ReportLayout::columnOnly);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(page.playerPane()->isHidden());
    EXPECT_TRUE(page.signOffBand()->isHidden());
    EXPECT_TRUE(page.playerMessage()->isHidden());
}

FileReport scoredReport(const std::string& path) {
    FileReport report;
    report.fileName = std::filesystem::path(path).filename().string();
    report.filePath = path;
    for (const char* id : {"ebu-r128", "youtube"}) {
        ProfileReport profile;
        profile.profileID = id;
        profile.profileName = id;
        profile.checks = {checkWith("loudness", Verdict::fail, "Turn it down.")};
        report.profiles.push_back(profile);
    }
    Measurements m;
    m.integratedLKFS = -14;
    m.truePeakDb = -1.5;
    report.measurements = m;
    return report;
}

TEST(ReportView, OpenSectionsSurviveARescoreAndCloseForAnotherFile) {
    ModelRig rig;
    ReportView page(*rig);
    page.resize(900, 700);
    page.show();
    page.setReport(scoredReport("/media/a.mp4"));
    ASSERT_EQ(page.sections().size(), 2u);
    QTest::mouseClick(page.sections()[0]->header(), Qt::LeftButton);
    EXPECT_EQ(page.expanded(), (std::set<std::string>{"ebu-r128"}));
    EXPECT_TRUE(page.sections()[0]->isExpanded());
    EXPECT_EQ(page.sections()[0]->rows().size(), 1u);
    EXPECT_FALSE(page.sections()[1]->isExpanded());

    page.setReport(scoredReport("/media/a.mp4")); // a rescore of the same file
    EXPECT_TRUE(page.sections()[0]->isExpanded());
    page.toggle("youtube");
    EXPECT_EQ(page.expanded().size(), 2u);

    page.setReport(scoredReport("/media/b.mp4"));
    EXPECT_TRUE(page.expanded().empty());
    EXPECT_FALSE(page.sections()[0]->isExpanded());
    EXPECT_FALSE(page.sections()[1]->isExpanded());
}

// The meters show the targets of the platforms the report names, whatever is enabled now.
TEST(ReportView, MetersUseTheProfilesNamedInTheReport) {
    ModelRig rig;
    rig->setEnabledProfileIDs({"uk-clearcast"});
    ReportView page(*rig);
    FileReport report = scoredReport("/media/a.mp4");
    report.profiles.pop_back(); // only EBU R 128
    page.setReport(report);
    LoudnessMeter* meter = page.strip()->loudnessMeter();
    EXPECT_EQ(meter->target(), LoudnessTarget::single(-23, 1));
    EXPECT_EQ(meter->lkfs(), -14);
    EXPECT_EQ(page.strip()->truePeakTile()->tile().note, "ceiling -1");

    report.measurements = std::nullopt;
    page.setReport(report);
    EXPECT_TRUE(page.strip()->isHidden());
}

} // namespace
} // namespace trellmoor::test

namespace trellmoor::test {
namespace {

// In the window: another finished file closes the open sections and gets its own player, once the
// model's signal that brought the report has returned.
TEST(ReportView, AnotherFileClosesSectionsAndReplacesThePlayer) {
    WindowRig w;
    AppModel& model = w.model();
    w.rig.addAndSettle({"/media/a.mp4", "/media/b.mp4"});
    model.setSelectedAnalysisID(w.rig.idOf("a.mp4"));
    settleEvents();
    auto* page = dynamic_cast<ReportView*>(w.window->detailPane()->currentPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(model.player());
    EXPECT_EQ(model.player()->url().filename(), "a.mp4");
    page->toggle("signal");
    EXPECT_FALSE(page->expanded().empty());

    model.setSelectedAnalysisID(w.rig.idOf("b.mp4"));
    settleEvents();
    EXPECT_EQ(w.window->detailPane()->currentPage(), page); // the same page, fed the new report
    EXPECT_TRUE(page->expanded().empty());
    ASSERT_TRUE(model.player());
    EXPECT_EQ(model.player()->url().filename(), "b.mp4");
    EXPECT_EQ(page->fileName()->text(), "b.mp4");
    // The ground of the window shows behind the column, as beside the list.
    const QImage image = page->grab().toImage();
    EXPECT_EQ(image.pixelColor(40, page->height() - 20), Theme::ground());
}

} // namespace
} // namespace trellmoor::test

namespace trellmoor::test {
namespace {

// A delivery master's name: longer than the report column at any size the window takes.
const std::string masterName = "Client_Brand_Summer_Campaign_2026_TVC_30s_Final_Final_v12_MASTER_1080p25.mp4";

// Where `widget` lies in the page's scroll viewport.
QRect inViewport(ReportView& page, QWidget* widget) {
    QWidget* viewport = page.results()->viewport();
    return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
}

// With a long name the page stays as wide as its column, at the window's first size and at its
// smallest: the name is shortened (whole in its tooltip), and the transport's menus, the picture, the
// measurement strip and each section's row lie within the column's width, each scrolled to in turn.
TEST(ReportView, ALongNameLeavesEveryControlWithinTheColumn) {
    ModelRig::Options options;
    options.players = scriptedPlayers();
    WindowRig w(std::move(options));
    AppModel& model = w.model();
    const std::string path = "/media/" + masterName;
    model.add({path});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(model.analyses().front().id);
    settleEvents();
    auto* page = dynamic_cast<ReportView*>(w.window->detailPane()->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(model.player(), nullptr);
    // The same file's report with meters and sections, as a scored file has them.
    FileReport report = scoredReport(path);
    report.video = model.selectedReport()->video;
    page->setReport(report);
    auto* pane = page->findChild<PlayerPane*>();
    ASSERT_NE(pane, nullptr);
    TransportBar* bar = pane->transportBar();

    for (const QSize size : {QSize(1100, 720), QSize(860, 540)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        w.window->resize(size);
        // The layouts settle over more than one turn of the event loop, more on a busy machine.
        EXPECT_TRUE(waitFor([&] {
            return page->results()->widget()->width() <= page->results()->viewport()->width() &&
                   page->fileName()->shownText().contains(QChar(0x2026));
        })) << at;
        EXPECT_EQ(page->fileName()->text().toStdString(), masterName) << at;
        EXPECT_EQ(page->fileName()->toolTip().toStdString(), masterName) << at;
        EXPECT_TRUE(page->fileName()->shownText().contains(QChar(0x2026))) << at;
        EXPECT_TRUE(page->fileName()->shownText().endsWith(QStringLiteral("_1080p25.mp4"))) << at;

        const int columnWidth = page->results()->viewport()->width();
        EXPECT_LE(page->results()->widget()->width(), columnWidth) << at;
        std::vector<std::pair<std::string, QWidget*>> controls = {{"name", page->fileName()},
                                                                  {"picture", pane->viewport()},
                                                                  {"still", bar->stillButton()},
                                                                  {"more", bar->moreButton()},
                                                                  {"strip", page->strip()}};
        for (auto* button : bar->findChildren<ChecklistButton*>())
            controls.emplace_back(button->text().toStdString(), button);
        for (ProfileDisclosure* section : page->sections())
            controls.emplace_back("section " + section->profile().profileID, section->status());
        for (const auto& [name, control] : controls) {
            ASSERT_NE(control, nullptr) << name;
            EXPECT_TRUE(control->isVisible()) << name << " at " << at;
            page->results()->ensureWidgetVisible(control, 0, 0);
            const QRect where = inViewport(*page, control);
            EXPECT_GE(where.left(), 0) << name << " at " << at;
            EXPECT_LE(where.right(), columnWidth - 1) << name << " at " << at;
            if (control->height() <= page->results()->viewport()->height()) {
                EXPECT_GE(where.top(), 0) << name << " at " << at;
                EXPECT_LE(where.bottom(), page->results()->viewport()->height() - 1) << name << " at " << at;
            }
        }
    }
}

} // namespace
} // namespace trellmoor::test

namespace trellmoor::test {
namespace {

// A name for a focus stop in a failure: its class and its text.
std::string stopName(QWidget* widget) {
    std::string name = widget->metaObject()->className();
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
        name += " \"" + button->text().toStdString() + "\"";
    return name;
}

// Tab from the file list goes round the whole window, and each stop it makes shows that it has the
// focus: the widget looks different with the focus than without it.
TEST(ReportView, EveryTabStopFromTheFileListShowsTheFocus) {
    ModelRig::Options options;
    options.players = scriptedPlayers();
    WindowRig w(std::move(options));
    AppModel& model = w.model();
    model.add({"/media/a.mp4", "/media/b.mp4"});
    ASSERT_TRUE(w.rig.settle());
    model.setSelectedAnalysisID(model.analyses().front().id);
    w.window->resize(1100, 720);
    settleEvents();
    auto* page = dynamic_cast<ReportView*>(w.window->detailPane()->currentPage());
    ASSERT_NE(page, nullptr);
    FileReport report = scoredReport("/media/a.mp4");
    report.video = model.selectedReport()->video;
    page->setReport(report);
    QApplication::setActiveWindow(w.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window));
    auto* list = w.window->fileList()->findChild<QAbstractItemView*>();
    ASSERT_NE(list, nullptr);
    list->setFocus(Qt::MouseFocusReason);
    settleEvents();

    std::vector<std::string> stops;
    std::vector<std::string> unseen;
    QTest::keyClick(list, Qt::Key_Tab);
    settleEvents();
    QWidget* stop = QApplication::focusWidget();
    for (int i = 0; i < 40 && stop && stop != list; ++i) {
        stops.push_back(stopName(stop));
        const QImage focused = stop->grab().toImage();
        QTest::keyClick(stop, Qt::Key_Tab);
        settleEvents();
        // The same widget once the focus has gone on.
        if (stop->grab().toImage() == focused)
            unseen.push_back(stopName(stop));
        stop = QApplication::focusWidget();
    }
    ASSERT_GE(stops.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + 4),
              (std::vector<std::string>{"trellmoor::ProfileMenu \"Profiles\"", "QToolButton \"Compare\"",
                                        "QToolButton \"Add Files\"", "QToolButton \"Export Report\""}));
    EXPECT_NE(std::find(stops.begin(), stops.end(), "trellmoor::NoteField"), stops.end());
    EXPECT_TRUE(unseen.empty()) << ::testing::PrintToString(unseen) << " of "
                                << ::testing::PrintToString(stops);
}

} // namespace
} // namespace trellmoor::test
