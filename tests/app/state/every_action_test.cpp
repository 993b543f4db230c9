// Every action of the window that changes the disk or asks for rights runs
// under the action driver: it shows a line where the window shows lines, Stop
// and Quit reach it, and the removals among them keep the one rule that only
// one removal runs at a time.
#include <gtest/gtest.h>

#include <functional>

#include "app/state/path_match.h"
#include "engine/removal/admin.h"
#include "platform/plist.h"
#include "state_test_env.h"
#include "support/fake_workspace.h"
#include "support/measured.h"
#include "support/recording_runner.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class EveryAction : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        workspace = installFakeWorkspace();
        runner = std::make_unique<RecordingRunner>();  // no launchctl, no tccutil, no Spotlight
        agent = home() / "Library/LaunchAgents/com.example.helper.plist";
        writeFile(agent, Plist::toXml(Plist::Value::makeDict({{"Label", Plist::Value::makeString("com.example.helper")},
                                                              {"Program", Plist::Value::makeString("/opt/helper")}})));
        writeFile(sys("/usr/bin/qlmanage"), "");
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
            const fs::path file = home() / "Documents" / name;
            writeFile(file, "secret");
            shredded.push_back(scannedItem(file, 4096, Safety::safe));
        }
        state().loadLoginItems();
        settle();
        ASSERT_EQ(state().loginEntries().size(), 1u);
    }

    // The shredder as its screen calls it: done tells what was shredded.
    void shred(std::vector<ScanItem> items) {
        state().shred(std::move(items), screen.receiver(), [](const std::string&) {},
                      [this](const std::vector<std::string>& paths) { shredDone = paths; });
    }

    std::shared_ptr<FakeWorkspace> workspace;
    std::unique_ptr<RecordingRunner> runner;
    fs::path agent;
    std::vector<ScanItem> shredded;
    Lifeline screen;
    std::optional<std::vector<std::string>> shredDone;
};

}  // namespace

TEST_F(EveryAction, EachShowsItsLineUntilItEnds) {
    PermissionGrant camera{"com.example.app|kTCCServiceCamera", "com.example.app", "kTCCServiceCamera", "Camera", true};
    RunningApp ghost;
    ghost.id = 999;
    ghost.name = "Ghost";
    struct Case {
        const char* name;
        ModuleID module;
        std::string line;
        bool removal;
        std::function<void()> start;
    } cases[] = {
        {"startup item switched off", ModuleID::loginItems, "Switching off com.example.helper\u2026", false,
         [&] { state().setLoginItemEnabled(state().loginEntries().front(), false); }},
        {"permission revoked", ModuleID::privacy, "Revoking Camera\u2026", false, [&] { state().revoke(camera); }},
        {"application quit", ModuleID::optimization, "Quitting Ghost\u2026", false, [&] { state().quit(ghost, true); }},
        {"maintenance task", ModuleID::optimization, "Running Refresh Quick Look\u2026", false,
         [&] { state().runTask("quicklook"); }},
        {"shredding", ModuleID::shredder, "Shredding\u2026", true, [&] { shred({shredded[0]}); }},
        {"startup item removed", ModuleID::loginItems, "Removing com.example.helper\u2026", true,
         [&] { state().removeLoginItem(state().loginEntries().front()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        EXPECT_TRUE(state().progress(c.module).isRunning);
        EXPECT_EQ(state().progress(c.module).message, c.line);
        EXPECT_EQ(state().isRemoving(), c.removal);
        if (c.removal) {
            EXPECT_EQ(state().removalModule(), c.module);
        }
        settle();
        EXPECT_FALSE(state().progress(c.module).isRunning);
        EXPECT_FALSE(state().isRemoving());
    }
    EXPECT_FALSE(existsItself(agent));
    EXPECT_FALSE(existsItself(shredded[0].url));
}

// While one removal runs, every other road that removes is refused with the
// same notice and starts nothing; once it has ended they go.
TEST_F(EveryAction, OneRemovalAtATime) {
    shred({shredded[0]});
    ASSERT_TRUE(state().isRemoving());
    const size_t queued = executor->queuedWork();

    state().removeLoginItem(state().loginEntries().front());
    ScanCategory orphans;
    orphans.id = "orphans-Documents";
    orphans.items = {shredded[1]};
    orphans.items[0].isSelected = true;
    state().removeOrphanCategory(orphans);
    shredDone.reset();
    shred({shredded[2]});
    ASSERT_TRUE(shredDone);  // the screen stops waiting at once
    EXPECT_TRUE(shredDone->empty());
    ASSERT_TRUE(state().banner());
    EXPECT_EQ(state().banner()->text, "A removal is already running.");
    EXPECT_EQ(executor->queuedWork(), queued);

    settle();
    EXPECT_FALSE(state().isRemoving());
    EXPECT_TRUE(existsItself(agent));
    state().removeLoginItem(state().loginEntries().front());
    EXPECT_EQ(state().removalModule(), ModuleID::loginItems);
    settle();
    EXPECT_FALSE(existsItself(agent));
    EXPECT_TRUE(existsItself(shredded[1].url));
}

// Stop reaches a shredding: the item under way is finished, the rest stays,
// and the summary says it was stopped.
TEST_F(EveryAction, StopReachesAShreddingBetweenItems) {
    shred(shredded);
    state().cancelScan(ModuleID::shredder);
    EXPECT_TRUE(state().progress(ModuleID::shredder).isRunning);
    EXPECT_EQ(state().progress(ModuleID::shredder).message, "Stopping after the item under way\u2026");
    settle();
    EXPECT_FALSE(state().isRemoving());
    ASSERT_TRUE(shredDone);
    EXPECT_TRUE(shredDone->empty());
    for (const ScanItem& item : shredded) EXPECT_TRUE(existsItself(item.url)) << item.url;
    ASSERT_TRUE(state().lastCleanup());
    EXPECT_EQ(state().lastCleanup()->title, "Shredder \u2014 stopped");
    EXPECT_EQ(state().lastCleanup()->removedCount, 0);
}
