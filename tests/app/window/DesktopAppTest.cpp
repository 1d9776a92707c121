// The application around the window: one main window remains after launch, and the stored appearance
// is in effect before it shows.

#include "ViewsFixture.h"

#include "app/window/DesktopApp.h"
#include "kit/base/Resources.h"
#include "kit/review/ReviewStore.h"
#include "kit/review/Workspace.h"

#include <QApplication>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QSettings>
#include <QTest>

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

// An application on the fakes of the model's tests.
struct AppRig {
    explicit AppRig(std::map<std::string, std::string> settings = {}) {
        AppServices services;
        services.backend = backend;
        auto memory = std::make_unique<MemorySettings>();
        memory->values = std::move(settings);
        services.settings = std::move(memory);
        auto applier = std::make_unique<RecordingAppearance>();
        appearance = applier.get();
        services.appearance = std::move(applier);
        services.folders = std::make_unique<ScratchFolders>(std::nullopt);
        services.tools = std::make_unique<FixedTools>();
        auto recording = std::make_unique<RecordingDesktop>();
        desktop = recording.get();
        services.desktop = std::move(recording);
        app = std::make_unique<DesktopApp>(std::move(services));
    }
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    RecordingAppearance* appearance = nullptr;
    RecordingDesktop* desktop = nullptr;
    std::unique_ptr<DesktopApp> app;
};

TEST(DesktopApp, SingleWindowRuleKeepsTheFirstVisibleWindow) {
    AppRig rig;
    MainWindow* first = rig.app->openWindow();
    MainWindow* hidden = rig.app->openWindow();
    MainWindow* third = rig.app->openWindow();
    hidden->hide();
    QPointer<MainWindow> thirdAlive(third);
    rig.app->enforceSingleWindow();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(thirdAlive.isNull() || !thirdAlive->isVisible());
    EXPECT_FALSE(hidden->isVisible()); // hidden windows are neither candidates nor closed
    auto windows = rig.app->windows();
    EXPECT_NE(std::find(windows.begin(), windows.end(), hidden), windows.end());
}

TEST(DesktopApp, SingleWindowRuleOpensOneWhenNoneIsVisible) {
    AppRig rig;
    MainWindow* only = rig.app->openWindow();
    only->hide();
    rig.app->enforceSingleWindow();
    int visible = 0;
    for (MainWindow* window : rig.app->windows())
        visible += window->isVisible();
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(rig.app->windows().size(), 2u);
}

TEST(DesktopApp, LaunchAppliesTheStoredAppearanceAddsTheFilesAndLeavesOneWindow) {
    AppRig rig(std::map<std::string, std::string>{{"appearance", "Light"}}); // not exactly "light": dark
    std::filesystem::path movie = scratchFolder("launch") / "spot.mp4";
    std::ofstream(movie) << "x";
    rig.app->launch({"trellmoor", QString::fromStdString(movie.string()), "/no/such/file.mp4"});
    ASSERT_EQ(rig.appearance->applied.size(), 1u);
    EXPECT_EQ(rig.appearance->applied[0], AppearanceMode::dark);
    EXPECT_TRUE(rig.app->model().analyses().empty()); // handed over after the launch call returns
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.app->model().analyses().empty(); }));
    EXPECT_EQ(rig.app->model().analyses().front().url, movie);
    ASSERT_TRUE(waitFor([&] { return rig.app->singleWindowChecks() == 1; }));
    EXPECT_EQ(rig.app->windows().size(), 1u);
    EXPECT_TRUE(rig.app->windows().front()->isVisible());
}

TEST(DesktopApp, AWindowOpenedOrClosedKeepsTheSelectionAndAHandOverComesForward) {
    AppRig rig;
    std::filesystem::path folder = scratchFolder("handed");
    for (const char* name : {"a.mp4", "b.mp4"})
        std::ofstream(folder / name) << "x";
    rig.app->launch({"trellmoor"});
    // Files handed over by a later launch come in as a drop, and the window is there for them.
    rig.app->windows().front()->close();
    QApplication::processEvents();
    rig.app->receive({folder / "a.mp4", folder / "b.mp4"});
    ASSERT_EQ(rig.app->model().analyses().size(), 2u);
    ASSERT_EQ(rig.app->windows().size(), 1u);
    EXPECT_TRUE(rig.app->windows().front()->isVisible());

    // A window opened on the list (as on a restored one) and one closed on quit, before the list is
    // saved, leave the selection as it was.
    AppModel& model = rig.app->model();
    model.setSelectedAnalysisID(model.analyses()[1].id);
    rig.app->openWindow()->close();
    EXPECT_EQ(model.selectedAnalysisID(), model.analyses()[1].id);
    rig.app->windows().front()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(rig.app->windows().empty());
    EXPECT_EQ(model.selectedAnalysisID(), model.analyses()[1].id);
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QAction* helpItem(QMainWindow& window, const QString& title) {
    for (QAction* top : window.menuBar()->actions())
        if (top->menu() && top->text().remove('&') == QStringLiteral("Help"))
            for (QAction* action : top->menu()->actions())
                if (action->text() == title)
                    return action;
    return nullptr;
}

// The documents ship in the resources folder beside the program, and each Help command hands its own
// to the default application.
TEST(DesktopApp, HelpCommandsOpenTheShippedDocuments) {
    AppRig rig;
    MainWindow* window = rig.app->openWindow();
    auto resources = Resources::folder();
    ASSERT_TRUE(resources) << "no share/trellmoor beside the test program";
    const std::pair<const char*, const char*> commands[] = {{"License Agreement", "EULA.md"},
                                                            {"Third-Party Licenses", "THIRD-PARTY.md"},
                                                            {"Privacy Policy", "PRIVACY.md"}};
    for (const auto& [title, name] : commands) {
        QAction* item = helpItem(*window, QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title;
        item->trigger();
        ASSERT_FALSE(rig.desktop->opened.empty()) << title;
        std::filesystem::path opened = rig.desktop->opened.back();
        EXPECT_EQ(opened, *resources / "licenses" / name);
        EXPECT_TRUE(fileText(opened).starts_with("# Trellmoor")) << opened;
    }
    EXPECT_EQ(rig.desktop->opened.size(), 3u);
}

// Documents that name places or components must keep naming the real ones.
TEST(DesktopApp, ShippedDocumentsNameWhatTheProgramStoresAndUses) {
    auto licenses = *Resources::folder() / "licenses";
    std::string privacy = fileText(licenses / "PRIVACY.md");
    auto tail = [](const std::filesystem::path& path) {
        return (path.parent_path().filename() / path.filename()).string();
    };
    QSettings settings(QStringLiteral("Trellmoor"), QStringLiteral("Trellmoor"));
    for (std::string named : {tail(WorkspaceStore::url()), tail(ReviewStore::directory()),
                              tail(settings.fileName().toStdString()), std::string("sends nothing")})
        EXPECT_NE(privacy.find(named), std::string::npos) << named;

    std::string thirdParty = fileText(licenses / "THIRD-PARTY.md");
    for (const char* named : {"Qt 6", "GNU Lesser General Public License, version 3", "ffmpeg and ffprobe",
                              "Tesseract", "Apache License, version 2.0", "eng.traineddata", "Hunspell",
                              "en_US", "nlohmann-json", "MIT License", "DejaVu", "Droid Sans Fallback"})
        EXPECT_NE(thirdParty.find(named), std::string::npos) << named;

    std::string eula = fileText(licenses / "EULA.md");
    for (const char* named : {"has not chosen a licence", "WITHOUT WARRANTY OF ANY KIND"})
        EXPECT_NE(eula.find(named), std::string::npos) << named;
}

TEST(DesktopApp, HelpDocumentNeedsALicensesFolderButNotTheDocument) {
    auto resources = scratchFolder("help-documents");
    EXPECT_EQ(helpDocument(std::nullopt, "EULA.md"), std::nullopt);
    EXPECT_EQ(helpDocument(resources, "EULA.md"), std::nullopt);
    std::filesystem::create_directories(resources / "licenses");
    EXPECT_EQ(helpDocument(resources, "EULA.md"),
              resources / "licenses" / "EULA.md"); // absent, still handed on
}

// A file manager offers "Open With Trellmoor" for the kinds in the desktop entry: those must be exactly
// the files the window takes, video files to analyse and caption files for the player.
TEST(DesktopEntry, OffersTheFileKindsTheWindowTakes) {
    std::ifstream entry(TRELLMOOR_DESKTOP_ENTRY);
    ASSERT_TRUE(entry) << TRELLMOOR_DESKTOP_ENTRY;
    std::vector<QMimeType> offered;
    for (std::string line; std::getline(entry, line);)
        if (line.starts_with("MimeType="))
            for (const QString& name : QString::fromStdString(line.substr(9)).split(';', Qt::SkipEmptyParts))
                offered.push_back(QMimeDatabase().mimeTypeForName(name));
    ASSERT_FALSE(offered.empty());

    auto taken = [](const QString& suffix) {
        std::filesystem::path file = "x." + suffix.toStdString();
        return AppModel::isVideoFile(file) || AppModel::isCaptionFile(file);
    };
    for (const QMimeType& type : offered) {
        ASSERT_TRUE(type.isValid());
        const QStringList suffixes = type.suffixes();
        EXPECT_TRUE(std::any_of(suffixes.begin(), suffixes.end(), taken)) << type.name().toStdString();
    }

    // Every extension the window takes and the system knows a kind for is offered.
    for (const char* extension :
         {"mp4", "mov", "m4v", "mxf", "webm", "mpg", "mpeg", "avi", "mkv", "srt", "vtt"}) {
        ASSERT_TRUE(taken(QString::fromLatin1(extension))) << extension;
        QMimeType kind =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        EXPECT_TRUE(std::any_of(offered.begin(), offered.end(),
                                [&](const QMimeType& type) { return kind.inherits(type.name()); }))
            << extension << " is " << kind.name().toStdString();
    }
}

} // namespace
} // namespace trellmoor::test
