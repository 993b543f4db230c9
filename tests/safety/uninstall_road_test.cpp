// The uninstaller as a removal road: the first item stands for the
// application bundle, the others for its selected leftovers.
#include <sys/stat.h>

#include "engine/removal/admin.h"
#include "engine/fs.h"
#include "modules/system/uninstaller.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "safety/removal_safety.h"
#include "support/fake_workspace.h"
#include "support/recording_runner.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

Uninstaller::RemovalResult uninstallItems(const std::vector<ScanItem>& items) {
    if (items.empty()) return {};
    // Nothing runs and launchctl is missing: only the removal itself is
    // tested, and the quitting of the application running from the bundle.
    auto workspace = installFakeWorkspace();
    FakeClock clock;
    RecordingRunner runner;
    Workspace::RunningApplication running;
    running.processIdentifier = 4242;
    running.localizedName = "Road";
    running.bundleIdentifier = "com.example.road";
    running.bundleURL = items.front().url;
    workspace->add(running);
    InstalledApp app;
    app.url = items.front().url;
    app.id = app.url.string();
    app.name = app.url.stem().string();
    app.bundleID = "com.example.road";
    app.size = items.front().size;
    app.measured = items.front().measured;
    std::vector<Uninstaller::Leftover> leftovers;
    for (size_t i = 1; i < items.size(); ++i)
        leftovers.push_back({items[i].url, items[i].size, "Caches", true, "", items[i].measured});
    betweenScanAndRemoval();
    Uninstaller::RemovalResult result = Uninstaller::uninstall(app, leftovers);
    for (const auto& request : workspace->requests()) noteSideEffect(request);
    Workspace::setForTesting(nullptr);
    return result;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Uninstaller, EveryRoad,
    testing::Values(RemovalRoad{.name = "uninstaller",
                                .remove = [](const std::vector<ScanItem>& items) { uninstallItems(items); },
                                .takesRating = false,
                                .hasSideEffects = true,
                                .countedRemoval =
                                    [](const std::vector<ScanItem>& items) {
                                        const Uninstaller::RemovalResult r = uninstallItems(items);
                                        return Counted{r.removedCount, r.reclaimedBytes,
                                                       int64_t(r.failures.size()), 0};
                                    }}),
    roadName);

namespace {

// An application a package installed: its bundle and its system support
// folder belong to root, in folders only root may write, so the user cannot
// move either; its cache in the user's home is theirs.
struct PackageInstalled {
    explicit PackageInstalled(const fs::path& home)
        : bundle(Locations::system("/Applications/Notes.app")),
          systemSupport(Locations::system("/Library/Application Support/com.example.notes")),
          cache(home / "Library/Caches/com.example.notes") {
        writeFile(bundle / "Contents/MacOS/Notes", "binary");
        writeFile(systemSupport / "data", "system data");
        writeFile(cache / "blob", "cache");
        // The applications folder is shared with a group the user is in (on a
        // Mac, the administrators): the user may write in it, not in the bundle.
        ::chown(bundle.parent_path().c_str(), 0, kUnprivilegedId);
        ::chmod(bundle.parent_path().c_str(), 0775);
        ::chmod(systemSupport.parent_path().c_str(), 0755);
        for (const auto& entry : fs::recursive_directory_iterator(home))
            ::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId);
        ::lchown(home.c_str(), kUnprivilegedId, kUnprivilegedId);
    }

    InstalledApp app() const {
        InstalledApp a;
        a.url = bundle;
        a.id = bundle.native();
        a.name = "Notes";
        a.bundleID = "com.example.notes";
        a.size = 4096;
        a.measured = measureObject(bundle);
        return a;
    }

    std::vector<Uninstaller::Leftover> leftovers() const {
        return {{systemSupport, 4096, "System Application Support", true, "", measureObject(systemSupport)},
                {cache, 4096, "Caches", true, "", measureObject(cache)}};
    }

    // The application runs from its bundle.
    void running(FakeWorkspace& workspace) const {
        Workspace::RunningApplication running;
        running.processIdentifier = 4242;
        running.localizedName = "Notes";
        running.bundleIdentifier = "com.example.notes";
        running.bundleURL = bundle;
        workspace.add(running);
    }

    fs::path bundle, systemSupport, cache;
};

}  // namespace

class UninstallRoad : public RemovalSafety {};

// Uninstalling an application a package installed: its bundle and system
// support folder go in one privileged batch behind one prompt, its cache in
// the home to the Trash, and the application is quit only once the prompt
// was approved and the root side accepted its bundle, before anything goes.
TEST_F(UninstallRoad, ARootOwnedApplicationGoesBehindOnePromptAndIsQuitOnlyAfterIt) {
    const PackageInstalled notes(home());
    // Seen by the child alone, which runs the uninstaller and shows the prompt.
    std::shared_ptr<FakeWorkspace> workspace;
    int prompts = 0;
    size_t quitRequestsAtThePrompt = 0;
    const std::string failure = inUnprivilegedChildWithRootBatches(
        [&]() -> std::string {
            workspace = installFakeWorkspace();
            FakeClock clock;
            notes.running(*workspace);
            if (!FS::requiresElevation(notes.bundle)) return "the bundle could be moved by its user";
            const Uninstaller::RemovalResult result = Uninstaller::uninstall(notes.app(), notes.leftovers());
            if (prompts != 1) return std::to_string(prompts) + " prompts";
            if (quitRequestsAtThePrompt != 0) return "quit before the prompt";
            if (result.cancelled) return "cancelled";
            if (!result.failures.empty()) return "failed: " + result.failures.front();
            if (result.removedCount != 3) return "removed " + std::to_string(result.removedCount);
            if (workspace->requests() != std::vector<std::string>{"terminate 4242"}) return "not quit";
            if (result.log != std::vector<std::string>{"Quit Notes"}) return "log: " + result.log.front();
            return "";
        },
        [&] {
            ++prompts;
            quitRequestsAtThePrompt = workspace->requests().size();
        });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(existsItself(notes.bundle));
    EXPECT_FALSE(existsItself(notes.systemSupport));
    EXPECT_FALSE(existsItself(notes.cache));
    EXPECT_TRUE(existsItself(home() / ".Trash/com.example.notes/blob"));
}

// A dismissed prompt leaves everything as it was: the application runs on,
// its cache stays where it was.
TEST_F(UninstallRoad, ADismissedPromptQuitsNothingAndRemovesNothing) {
    const PackageInstalled notes(home());
    const std::string failure = inUnprivilegedChild([&]() -> std::string {
        auto workspace = installFakeWorkspace();
        FakeClock clock;
        notes.running(*workspace);
        Admin::setPrivilegedBackendForTesting([](const Admin::RootCommand&, const std::optional<std::string>&) {
            Admin::Result r;
            r.cancelled = true;
            r.exitStatus = 126;
            return r;
        });
        const Uninstaller::RemovalResult result = Uninstaller::uninstall(notes.app(), notes.leftovers());
        if (!result.cancelled) return "not cancelled";
        if (!workspace->requests().empty()) return "quit: " + workspace->requests().front();
        if (result.removedCount != 0 || !result.log.empty()) return "something was done";
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(existsItself(notes.bundle / "Contents/MacOS/Notes"));
    EXPECT_TRUE(existsItself(notes.systemSupport / "data"));
    EXPECT_TRUE(existsItself(notes.cache / "blob"));
}
