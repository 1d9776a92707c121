// The profile menu: its label, the pop-over's sections and checkboxes, and that every change of the
// choice rescores every listed file.

#include "ViewsFixture.h"

#include "app/window/ProfileMenu.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace trellmoor::test {
namespace {

ProfileMenu* toolbarMenu(WindowRig& w) {
    return w.window->findChild<QToolBar*>("toolbar")->findChild<ProfileMenu*>();
}

TEST(ProfileMenu, TheLabelSummarisesTheLoadedEnabledProfiles) {
    WindowRig w;
    AppModel& model = w.model();
    struct Case {
        std::set<std::string> enabled;
        const char* summary;
    };
    const Case cases[] = {
        {{}, "No platforms selected"},
        {{"no-such-platform"}, "No platforms selected"},
        {{"tiktok"}, "Checking TikTok"},
        {{"hulu"}, "Checking Hulu"},
        {{"hulu", "tiktok", "no-such-platform"}, "Checking 2 platforms"},
    };
    ProfileMenu roomy(model, false);
    for (const auto& c : cases) {
        model.setEnabledProfileIDs(c.enabled);
        EXPECT_EQ(profileMenuSummary(model), c.summary);
        EXPECT_EQ(roomy.text().toStdString(), c.summary);
        EXPECT_EQ(toolbarMenu(w)->text(), "Profiles");
    }
}

TEST(ProfileMenu, ThePopOverGroupsTheProfilesAndFollowsTheModel) {
    WindowRig w;
    AppModel& model = w.model();
    ProfileMenu* menu = toolbarMenu(w);
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(menu->showing());
    ProfileMenuContent* content = menu->popover()->content();
    EXPECT_EQ(content->width(), 280);
    EXPECT_GE(menu->popover()->y(), menu->mapToGlobal(QPoint(0, menu->height())).y());

    // Headers in group order, each followed by its profiles in load order.
    std::vector<std::string> lines;
    for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* label = qobject_cast<QLabel*>(child))
            lines.push_back("# " + label->text().toStdString());
        else if (auto* box = qobject_cast<QCheckBox*>(child))
            lines.push_back(box->text().toStdString());
    }
    std::vector<std::string> expected;
    const std::pair<ProfileGroup, const char*> groups[] = {{ProfileGroup::digital, "Digital / CTV"},
                                                           {ProfileGroup::broadcast, "Broadcast"},
                                                           {ProfileGroup::recommendation, "Recommendations"}};
    for (const auto& [group, title] : groups) {
        expected.push_back(std::string("# ") + title);
        for (const auto& profile : model.profiles())
            if (profile.group == group)
                expected.push_back(profile.name);
    }
    EXPECT_EQ(lines, expected);

    // The model's own changes set the boxes and are not clicks: the choice stays as set.
    model.setEnabledProfileIDs({"tiktok"});
    EXPECT_TRUE(content->checkbox("tiktok")->isChecked());
    EXPECT_FALSE(content->checkbox("hulu")->isChecked());
    EXPECT_EQ(model.enabledProfileIDs(), std::set<std::string>{"tiktok"});
}

TEST(ProfileMenu, EveryChangeOfTheChoiceRescoresEveryListedFile) {
    WindowRig w;
    AppModel& model = w.model();
    w.rig.backend->script("broken.mp4", {.error = "unreadable"});
    w.rig.addAndSettle({"/clips/a.mp4", "/clips/broken.mp4", "/clips/b.mp4"});
    ProfileMenu* menu = toolbarMenu(w);
    QTest::mouseClick(menu, Qt::LeftButton);
    ProfileMenuContent* content = menu->popover()->content();

    int before = w.rig.backend->reports();
    QCheckBox* hulu = content->checkbox("hulu");
    QTest::mouseClick(hulu, Qt::LeftButton, {}, QPoint(6, hulu->height() / 2)); // on the box itself
    EXPECT_EQ(model.enabledProfileIDs(), std::set<std::string>{"hulu"});
    EXPECT_EQ(w.rig.backend->reports(), before + 2); // the two finished files; the failed one has no media
    EXPECT_EQ(w.rig.settings->values["profiles.enabled"], R"(["hulu"])");

    QTest::mouseClick(content->selectNoneButton(), Qt::LeftButton);
    EXPECT_TRUE(model.enabledProfileIDs().empty());
    EXPECT_EQ(w.rig.backend->reports(), before + 4);
    QTest::mouseClick(content->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(model.enabledProfileIDs().size(), model.profiles().size());
    EXPECT_EQ(w.rig.backend->reports(), before + 6);
    for (const auto& profile : model.profiles())
        EXPECT_TRUE(content->checkbox(profile.id)->isChecked()) << profile.id;
}

// A press outside closes the pop-over; a press on its own button closes it too, and that same press must
// not open it again.
TEST(ProfileMenu, APressOnItsButtonClosesThePopOverWithoutOpeningItAgain) {
    WindowRig w;
    ProfileMenu* menu = toolbarMenu(w);
    // The handed-back press is told by the order of presses, however slowly a loaded machine delivers it.
    menu->setBounceWindow(600000);
    QWindow* window = w.window->windowHandle();
    ASSERT_NE(window, nullptr);
    QPoint onButton = menu->mapTo(w.window, menu->rect().center());

    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(menu->showing());
    QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
    QApplication::processEvents();
    EXPECT_FALSE(menu->showing());
    QTest::mouseClick(menu, Qt::LeftButton); // the same press, handed back to the button
    EXPECT_FALSE(menu->showing());
    // That press spent the bounce: the next one is a real click.

    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(menu->showing());
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, w.window->height() - 20));
    QApplication::processEvents();
    EXPECT_FALSE(menu->showing());

    // And the button still opens it afterwards.
    QTest::mouseClick(menu, Qt::LeftButton);
    EXPECT_TRUE(menu->showing());
}

} // namespace
} // namespace trellmoor::test
