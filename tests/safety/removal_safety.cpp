/*
 * Builds the fixture for the deletion-safety suite and the hooks that removal roads call back
 * into. SetUp writes canary files with known contents and places no removal may touch, adds three
 * paths to the ignore list, and links to them from the removable caches; canaryDamage later
 * rereads the canary against the same map. removeAll and removeAllCounted store a one-shot hook
 * that the road must consume through betweenScanAndRemoval, directly or through the batch backend.
 * Side effects noted by roads collect in a file-level list that each SetUp empties.
 */
#include "safety/removal_safety.h"

#include <sys/stat.h>

#include <utility>

#include "engine/removal/admin.h"
#include "engine/ignores.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "support/measured.h"
#include "support/privileged_shell.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Shared by every test in the process; emptied in SetUp, so sideEffects() returns only what the
// current test's roads noted.
std::vector<std::string> notedSideEffects;

}  // namespace

void RemovalSafety::SetUp() {
    TestEnv::SetUp();
    notedSideEffects.clear();
    canary = tmp() / "canary";
    // hardlinked.txt later gets a second name under folderWithLinks, so a road that empties that
    // folder can still alter its contents.
    canaryFiles_ = {
        {canary / "precious.txt", "precious contents"},
        {canary / "hardlinked.txt", "shared by a hard link"},
        {canary / "deep/er/note.txt", "deep note"},
        {canary / ".hidden", "hidden"},
    };
    for (const auto& [path, text] : canaryFiles_) writeFile(path, text);

    const fs::path caches = this->caches();
    protectedPath = sys("/System/Library/Caches/com.example.system");
    writeFile(protectedPath / "data", "system data");

    ignoredPath = caches / "com.example.ignored";
    writeFile(ignoredPath / "data", "ignored data");
    fs::path ignoredFolder = caches / "com.example.ignored-folder";
    underIgnored = ignoredFolder / "inner";
    writeFile(underIgnored / "data", "data under an ignored folder");
    holdsProtected = sys("/usr");
    writeFile(holdsProtected / "bin/tool", "system tool");
    writeFile(holdsProtected / "local/own", "own");
    holdsProtectedBelowItsRoot = sys("/private/var");
    writeFile(holdsProtectedBelowItsRoot / "db/system.db", "system database");
    writeFile(holdsProtectedBelowItsRoot / "log/old.log", "log");

    holdsIgnored = caches / "com.example.keeper";
    writeFile(holdsIgnored / "keep/data", "kept data");
    writeFile(holdsIgnored / "other.cache", "other");
    // Each add must report a change; a path already on the list from an earlier run would fail
    // here.
    EXPECT_EQ(Ignores::add((holdsIgnored / "keep").native()), Ignores::Edit::changed);
    EXPECT_EQ(Ignores::add(ignoredPath.native()), Ignores::Edit::changed);
    EXPECT_EQ(Ignores::add(ignoredFolder.native()), Ignores::Edit::changed);

    // The link sits in the removable caches but points at the protected folder's parent, so
    // protectedThroughLink names the protected folder by a path that is not textually under the
    // protected prefix.
    makeSymlink(protectedPath.parent_path(), caches / "com.example.system-shortcut");
    protectedThroughLink = caches / "com.example.system-shortcut" / protectedPath.filename();
    makeSymlink(underIgnored.parent_path(), home() / "Desktop/shortcut");
    ignoredThroughLink = home() / "Desktop/shortcut" / underIgnored.filename();

    linkToCanary = caches / "com.example.link";
    makeSymlink(canary, linkToCanary);

    folderWithLinks = caches / "com.example.holder";
    writeFile(folderWithLinks / "own.bin", "own");
    makeSymlink(canary, folderWithLinks / "link-to-folder");
    makeSymlink(canary / "precious.txt", folderWithLinks / "sub/link-to-file");
    fs::create_hard_link(canary / "hardlinked.txt", folderWithLinks / "sub/hard-link.txt");

    plain = caches / "com.example.plain";
    writeFile(plain / "a/b/c.cache", "cache");
}

// Roads with systemPlacesOnly get the system's caches; all others get the user's.
fs::path RemovalSafety::caches() const { return inSystemPlaces() ? sys("/Library/Caches") : home() / "Library/Caches"; }

ScanItem RemovalSafety::item(const fs::path& path, Safety safety, int64_t size) {
    // Measured now, as a scan would: the road then holds the item to this object.
    return scannedItem(path, size, safety);
}

std::string RemovalSafety::canaryDamage() const {
    std::string damage;
    struct stat st{};
    // lstat rather than stat: a canary folder or file swapped for a symbolic link fails S_ISDIR or
    // S_ISREG and is reported as gone.
    if (::lstat(canary.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) damage += "the canary folder is gone; ";
    for (const auto& [path, text] : canaryFiles_) {
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) damage += path.native() + " is gone; ";
        else if (readFile(path) != text) damage += path.native() + " changed; ";
    }
    return damage;
}

std::string roadName(const testing::TestParamInfo<RemovalRoad>& info) { return info.param.name; }

namespace {

std::function<void()> pendingBetween;

}  // namespace

void PrintTo(const Counted& c, std::ostream* os) {
    *os << "{removed " << c.removed << ", bytes " << c.bytes << ", failed " << c.failed << ", skipped " << c.skipped
        << "}";
}

void noteSideEffect(std::string what) { notedSideEffects.push_back(std::move(what)); }

std::vector<std::string> sideEffects() { return notedSideEffects; }

void betweenScanAndRemoval() {
    // Once per removal: what is taken out is not run again by a second call.
    std::function<void()> between = std::exchange(pendingBetween, nullptr);
    // Nothing runs when no test set a hook or an earlier call in this removal already took it.
    if (between) between();
}

void installBatchBackend(const fs::path& workingFolder) {
    // The lambda keeps its own copy of workingFolder, and the hook runs before the script, after
    // the user's side has decided what to remove.
    Admin::setPrivilegedBackendForTesting([workingFolder](const Admin::RootCommand& command,
                                                          const std::optional<std::string>&) {
        betweenScanAndRemoval();
        return runLikeTheAuthorizationTool(command, workingFolder);
    });
}

bool reachedThroughALink(const fs::path& path) {
    // The walk stops at the home folder for paths under it, else at the root: for
    // /h/Library/Caches/x with home /h it checks /h/Library/Caches and /h/Library, never /h
    // itself.
    const fs::path top = path.native().rfind(Locations::home().native() + "/", 0) == 0 ? Locations::home()
                                                                                    : fs::path(Locations::root());
    fs::path folder = path.parent_path();
    // Starts from the parent, so a path that is itself a link, with no link above it, gives false.
    while (!folder.empty() && folder != top && folder != folder.root_path()) {
        if (fs::is_symlink(folder)) return true;
        folder = folder.parent_path();
    }
    return false;
}

void EveryRoad::TearDown() {
    // Clears a hook left behind when a test stopped partway through a removal.
    pendingBetween = nullptr;
    RemovalSafety::TearDown();
}

void EveryRoad::removeAll(const std::vector<ScanItem>& items, std::function<void()> between) {
    pendingBetween = std::move(between);
    GetParam().remove(items);
    // Still set means the road never called betweenScanAndRemoval; with an empty hook this check
    // always passes.
    EXPECT_FALSE(pendingBetween) << "the road never reached the point between its scan and its removal";
    // Cleared after the check so a hook the road never took does not carry over to the next
    // removal.
    pendingBetween = nullptr;
}

Counted EveryRoad::removeAllCounted(const std::vector<ScanItem>& items, std::function<void()> between) {
    pendingBetween = std::move(between);
    const Counted counted = GetParam().countedRemoval(items);
    EXPECT_FALSE(pendingBetween) << "the road never reached the point between its scan and its removal";
    pendingBetween = nullptr;
    return counted;
}
