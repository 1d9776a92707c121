// The application around the window: one main window remains after launch, and the stored appearance
// is in effect before it shows.

#include "ViewsFixture.h"

#include "app/window/DesktopApp.h"

#include <QApplication>
#include <QTest>

#include <fstream>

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
        app = std::make_unique<DesktopApp>(std::move(services));
    }
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    RecordingAppearance* appearance = nullptr;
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

} // namespace
} // namespace trellmoor::test
