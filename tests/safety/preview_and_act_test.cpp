// What the preview promises is what the act does: the one plan run by the
// executor that changes nothing and by the one that acts, case by case, with
// every refusal the act, the privileged batch's side that asks and the root
// side make. Each case's figures (items removed, bytes, each failure's line,
// items left for an administrator, authorization unavailable) must be the
// same both ways and the ones the case expects; a refused item keeps
// everything it holds. The table is printed as it ran.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "engine/removal/privileged_batch.h"
#include "engine/removal/removal_plan.h"
#include "engine/root/root_side.h"
#include "engine/root/system_places.h"
#include "platform/authorization.h"
#include "platform/file_facts.h"
#include "support/bind_mount.h"
#include "support/immutable.h"
#include "support/measured.h"
#include "support/mount_namespace.h"
#include "support/privileged_shell.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;
using RemovalPlan::Road;

namespace {

// Every entry is scanned at this size, so a case where n items go reclaims n times it; three items
// give 3 × 4096 = 12288 bytes.
constexpr int64_t kSize = 4096;

// Wraps a scanned item of kSize bytes with its road; safety defaults to safe so only the cases
// about ratings pass another.
RemovalPlan::Entry entry(const fs::path& path, Road road, Safety safety = Safety::safe) {
    return {scannedItem(path, kSize, safety), road, "chosen"};
}

// The figures a preview promises and an act reports.
struct Figures {
    int64_t removed = 0;
    int64_t bytes = 0;
    std::vector<std::string> failures;  // each failure's line
    std::vector<std::string> skipped;   // left for an administrator
    bool unavailable = false;           // no administrator authorization to be had
};

Figures figuresOf(const RemovalPlan::Outcome& out) {
    // The initializer follows Figures' field order; failures go through RemovalPlan::failureLine
    // so preview and act are compared by the same text.
    Figures f{out.removedCount, out.reclaimed, {}, {}, out.authorizationUnavailable};
    for (const auto& failure : out.failures) f.failures.push_back(RemovalPlan::failureLine(failure));
    for (const auto& item : out.skippedForAdmin) f.skipped.push_back(item.url.native());
    return f;
}

// The figures on one line (a line feed in a path written as \n), as the table prints them.
std::string text(const Figures& f) {
    // Parts come in a fixed order, so equal Figures always give equal strings and the EXPECT_EQ on
    // two texts compares every field.
    std::string t = "removed " + std::to_string(f.removed) + ", " + std::to_string(f.bytes) + " bytes";
    for (const auto& line : f.failures) t += "; failed " + line;
    for (const auto& path : f.skipped) t += "; left for an administrator " + path;
    if (f.unavailable) t += "; authorization unavailable";
    std::string out;
    // Escaping keeps the figures on one line, which split relies on: the path "line\nfeed" would
    // otherwise add a line and the case's five fields would no longer split apart.
    for (char c : t) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// One case as arranged on the disk: its plan, what both runs must report,
// what must still be there afterwards, and what puts things back.
struct Arranged {
    RemovalPlan::Plan plan;
    Figures expected;
    // Paths that must still exist after both runs, checked in the parent once any child has
    // finished.
    std::vector<fs::path> stays = {};
    // Copied into Options.allowAdmin; false makes asRoot entries count as skipped for an
    // administrator instead of failing.
    bool allowAdmin = true;
    // Run as an unprivileged user, for whom the mode bits hold.
    bool asUser = false;
    // Non-empty means the case could not be set up here; it is printed and nothing about it is
    // checked.
    std::string skip = {};  // why the case cannot be arranged here
    // Held as shared_ptr<void> so each mount or lock lives until the Arranged it sits in is
    // destroyed, after both runs and the stays check.
    std::vector<std::shared_ptr<void>> held = {};  // mounts and locks, for as long as the case runs
    // Runs after the stays check, putting back permissions, the Trash or test hooks a case changed
    // so later cases start from the usual setup.
    std::function<void()> undo = {};
};

struct Case {
    const char* what;
    // Called inside run, so for a mounts case it runs in the child and its mounts exist only
    // there.
    std::function<Arranged()> arrange;
    // Arranged and run in a child with mounts of its own, which go with it.
    bool mounts = false;
};

// What one case came to, as lines: why it was not run (or nothing), the
// preview's figures, the act's, the figures expected, and anything else that
// went wrong.
struct Ran {
    // One field per line of joined's text; empty fields still take their line.
    std::string skip, foretold, done, expected, problems;
};

// Always four line feeds between five fields, so split can cut it back apart as long as no field
// holds a line feed itself.
std::string joined(const Ran& r) {
    return r.skip + "\n" + r.foretold + "\n" + r.done + "\n" + r.expected + "\n" + r.problems;
}

// Cuts on every line feed; exactly five lines give the five fields, any other text (a child that
// said something else) lands whole in problems so the case still fails visibly.
Ran split(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text)
        if (c == '\n') lines.emplace_back();
        else lines.back() += c;
    if (lines.size() != 5) {
        Ran said;
        said.problems = "the case said: " + text;
        return said;
    }
    return {lines[0], lines[1], lines[2], lines[3], lines[4]};
}

// Builds an expected failure as path, colon and space, then the reason, the form compared against
// failureLine's output through text().
std::string line(const fs::path& path, std::string_view why) { return path.native() + ": " + std::string(why); }

// A result where nothing is removed, no bytes reclaimed and nothing skipped, only the given
// failures.
Figures failed(std::vector<std::string> lines) {
    Figures f;
    f.failures = std::move(lines);
    return f;
}

}  // namespace

class PreviewAndAct : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        // Entries on the asRoot road run through this plain shell backend in tmp(); the
        // no-authorization case replaces it and puts it back in its undo.
        installPlainShellBackend(tmp());
        // The canary file is checked at the very end and is what a mount inside an item exposes,
        // so removing through a mount would show up there.
        writeFile(canary() / "precious.txt", "precious");
    }

    fs::path userCaches() const { return home() / "Library/Caches"; }
    fs::path systemCaches() const { return sys("/Library/Caches"); }

    // A folder holding a file of its own; its path.
    fs::path folder(const fs::path& path) const {
        // Writing a file inside gives the folder content whose survival stays can check.
        writeFile(path / "own.cache", "own");
        return path;
    }
    fs::path file(const fs::path& path) const {
        writeFile(path, "data");
        return path;
    }

    // A folder outside every item, shown inside some by a mount.
    fs::path canary() const { return tmp() / "canary"; }
};

TEST_F(PreviewAndAct, ThePreviewForetellsEveryRefusalOfTheActAndTheBatch) {
    // When one item cannot be sent in the batch, every other item of that batch fails with this
    // line instead of being removed.
    const std::string cannotBeSent = "Not attempted: another item in the batch could not be sent safely";
    const Case cases[] = {
        {"one item on each road, all go",
         [&] {
             return Arranged{{entry(folder(userCaches() / "com.example.plain"), Road::forGood),
                              entry(file(home() / "Downloads/setup.dmg"), Road::toTrash),
                              entry(folder(systemCaches() / "com.example.plain"), Road::asRoot)},
                             {3, 3 * kSize, {}, {}}};
         }},
        {"a name with a line feed in the batch",
         [&] {
             const fs::path one = folder(systemCaches() / "com.example.one");
             const fs::path fed = folder(systemCaches() / "line\nfeed");
             return Arranged{
                 {entry(one, Road::asRoot), entry(fed, Road::asRoot)},
                 failed({line(one, cannotBeSent),
                         line(fed, "Its name holds a line feed, which cannot be sent to the administrator batch")}),
                 {one / "own.cache", fed / "own.cache"}};
         }},
        {"a location a group may change on the way to it",
         [&] {
             const fs::path cache = folder(systemCaches() / "com.example.shared-way");
             ::chmod(tmp().c_str(), 0775);
             Arranged a{{entry(cache, Road::asRoot)},
                        failed({line(cache, "A folder on the way to it can be changed by another user: " +
                                                tmp().native())}),
                        {cache / "own.cache"}};
             a.undo = [&] { ::chmod(tmp().c_str(), 0755); };
             return a;
         }},
        {"a file system mounted inside a folder, or at the item, on every road",
         [&] {
             const fs::path mine = folder(userCaches() / "com.example.holds-mount");
             const fs::path trashed = folder(userCaches() / "com.example.holds-mount-too");
             const fs::path system = folder(systemCaches() / "com.example.holds-mount");
             const fs::path point = userCaches() / "com.example.mount-point";
             Arranged a;
             // Binds the canary inside three items, one per road, and over a fourth item itself;
             // removing any of them for real would reach the canary.
             for (const fs::path& at : {mine / "inner", trashed / "inner", system / "inner", point}) {
                 auto mount = std::make_shared<BindMount>(canary(), at);
                 // A mount that fails makes the case a skip, with the reason the mount gave.
                 if (!mount->mounted()) return Arranged{{}, {}, {}, true, false, "bind mounts: " + mount->error()};
                 a.held.push_back(mount);
             }
             const std::string why = "A mount point is in the way";
             a.plan = {entry(mine, Road::forGood), entry(trashed, Road::toTrash), entry(system, Road::asRoot),
                       entry(point, Road::forGood)};
             // Expected order is both forGood entries (mine, then point), then the Trash one, then
             // the root one, although the plan lists point last.
             a.expected = failed({line(mine, why), line(point, why), line(trashed, why), line(system, why)});
             a.stays = {mine / "own.cache", trashed / "own.cache", system / "own.cache", canary() / "precious.txt"};
             return a;
         },
         true},
        {"a Trash that cannot be reached (a link)",
         [&] {
             const fs::path dmg = file(home() / "Downloads/installer.dmg");
             fs::remove_all(home() / ".Trash");
             makeFolders(tmp() / "elsewhere");
             // The Trash becomes a link to another folder; undo deletes the link.
             makeSymlink(tmp() / "elsewhere", home() / ".Trash");
             Arranged a{{entry(dmg, Road::toTrash)},
                        failed({line(dmg, "A folder on its path is a symbolic link")}),
                        {dmg}};
             a.undo = [&] { fs::remove(home() / ".Trash"); };
             return a;
         }},
        {"a folder in a locked folder, on the user's roads",
         [&] {
             const fs::path locker = userCaches() / "com.example.locker";
             const fs::path inner = folder(locker / "cache");
             const fs::path note = file(locker / "note.cache");
             auto lock = std::make_shared<Immutable>(locker);
             // A file system that cannot set the lock makes the case a skip.
             if (!lock->set()) return Arranged{{}, {}, {}, true, false, "this file system cannot lock files"};
             Arranged a{{entry(inner, Road::forGood), entry(note, Road::toTrash)},
                        failed({line(inner, "Locked folder"), line(note, "Locked folder")}),
                        {inner / "own.cache", note}};
             a.held.push_back(lock);
             return a;
         }},
        {"a locked folder, on the batch road",
         [&] {
             const fs::path locked = folder(systemCaches() / "com.example.locked");
             auto lock = std::make_shared<Immutable>(locked);
             if (!lock->set()) return Arranged{{}, {}, {}, true, false, "this file system cannot lock files"};
             Arranged a{{entry(locked, Road::asRoot)}, failed({line(locked, "Locked folder")}), {locked / "own.cache"}};
             a.held.push_back(lock);
             return a;
         }},
        {"a folder in a folder the user may not change, on the user's roads",
         [&] {
             const fs::path roots = userCaches() / "com.example.roots";
             const fs::path inner = folder(roots / "cache");
             const fs::path note = file(roots / "note.cache");
             // The items belong to the unprivileged user, but their parent roots does not, so as
             // that user neither can be removed from it.
             for (const fs::path& p : {inner, inner / "own.cache", note})
                 ::lchown(p.c_str(), kUnprivilegedId, kUnprivilegedId);
             Arranged a{{entry(inner, Road::forGood), entry(note, Road::toTrash)},
                        failed({line(inner, "Needs administrator access"), line(note, "Needs administrator access")}),
                        {inner / "own.cache", note}};
             // Runs both preview and act in an unprivileged child, where the mode bits hold.
             a.asUser = true;
             return a;
         }},
        {"an item the root side's places refuse",
         [&] {
             // A path under the system root that SystemPlaces refuses; the expected line carries
             // its kOutside reason.
             const fs::path sudoers = file(sys("/private/etc/sudoers"));
             return Arranged{{entry(sudoers, Road::asRoot)}, failed({line(sudoers, SystemPlaces::kOutside)}), {sudoers}};
         }},
        {"an item rated Protected on the batch road",
         [&] {
             const fs::path rated = folder(systemCaches() / "com.example.rated");
             return Arranged{{entry(rated, Road::asRoot, Safety::protected_)},
                             failed({line(rated, "Protected item")}),
                             {rated / "own.cache"}};
         }},
        {"a job to switch off that is no system daemon",
         [&] {
             const fs::path cache = folder(systemCaches() / "com.example.job");
             RemovalPlan::Entry e = entry(cache, Road::asRoot);
             // Asking to switch off a job on an entry that is no system launch daemon fails the
             // whole entry before anything is removed.
             e.unload = "com.example.job";
             return Arranged{{e},
                             failed({line(cache, "Only a system launch daemon is switched off before it goes")}),
                             {cache / "own.cache"}};
         }},
        {"a batch whose program the user could change",
         [&] {
             const fs::path cache = folder(systemCaches() / "com.example.helped");
             const fs::path bin = tmp() / "user-bin";
             makeFolders(bin);
             // A copy of the root-side program in a user-owned folder, set as the helper; undo
             // puts back rootOnlyProgram.
             fs::copy_file(fs::path(VESSILTANE_BINARY_DIR) / RootSide::kProgram, bin / RootSide::kProgram);
             ::chown(bin.c_str(), kUnprivilegedId, kUnprivilegedId);
             Admin::setPrivilegedHelperForTesting(bin / RootSide::kProgram);
             Arranged a{{entry(cache, Road::asRoot)},
                        failed({line(cache, "Not run with administrator rights: " + bin.native() +
                                                " can be changed by a user other than root. Install Vessiltane "
                                                "where only root can write (sudo cmake --install build/release) "
                                                "and run it from there")}),
                        {cache / "own.cache"}};
             a.undo = [] { Admin::setPrivilegedHelperForTesting(rootOnlyProgram()); };
             return a;
         }},
        {"no authorization tool",
         [&] {
             const fs::path cache = folder(systemCaches() / "com.example.unasked");
             // Neither a backend nor an authorization tool: the item fails and the figures report
             // authorization unavailable; undo restores both.
             Admin::setPrivilegedBackendForTesting(nullptr);
             Authorization::setToolForTesting(Authorization::Tool::none);
             Figures expected = failed({line(cache, "administrator removal failed")});
             expected.unavailable = true;
             Arranged a{{entry(cache, Road::asRoot)}, expected, {cache / "own.cache"}};
             a.undo = [&] {
                 Authorization::setToolForTesting(std::nullopt);
                 installPlainShellBackend(tmp());
             };
             return a;
         }},
        {"no administrator rights allowed",
         [&] {
             const fs::path cache = folder(systemCaches() / "com.example.not-allowed");
             Figures expected;
             expected.skipped = {cache.native()};
             Arranged a{{entry(cache, Road::asRoot)}, expected, {cache / "own.cache"}};
             // With administrator rights not allowed, the asRoot item is neither removed nor
             // failed, only listed as skipped.
             a.allowAdmin = false;
             return a;
         }},
    };

    // Arranges the case, runs it as preview and as apply, and puts back what
    // it changed.
    auto run = [&](const Case& c) -> Ran {
        Arranged a = c.arrange();
        if (!a.skip.empty()) {
            Ran skipped;
            skipped.skip = a.skip;
            return skipped;
        }
        RemovalPlan::Options options;
        options.allowAdmin = a.allowAdmin;
        // Preview and act run on the same plan in the same process; between them every entry must
        // still exist, or the preview changed the disk.
        auto both = [&]() -> std::string {
            Ran r;
            r.foretold = text(figuresOf(RemovalPlan::preview(a.plan, options)));
            for (const auto& e : a.plan)
                if (!existsItself(e.item.url)) r.problems += "the preview removed " + e.item.url.native() + "; ";
            r.done = text(figuresOf(RemovalPlan::execute(a.plan, options)));
            return joined(r);
        };
        // For an asUser case both runs happen in the unprivileged child and come back through
        // joined's text.
        Ran r = split(a.asUser ? inUnprivilegedChild(both) : both());
        // Expected figures are written in the parent, since the child only reports what ran.
        r.expected = text(a.expected);
        for (const fs::path& p : a.stays)
            if (!existsItself(p)) r.problems += p.native() + " went with a refused item; ";
        // Undo runs after the stays check, so what it puts back cannot hide a missing path.
        if (a.undo) a.undo();
        return r;
    };

    std::printf("%-70s | %s\n", "case", "preview / apply");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran r;
        if (c.mounts) {
            // The child returns joined's text as its failure string; a non-empty unavailable means
            // no namespace could be made, and the case is skipped.
            const NamespaceRun child = inOwnMountNamespace([&] { return joined(run(c)); });
            if (child.unavailable.empty()) r = split(child.failure);
            else r.skip = "no mount namespace: " + child.unavailable;
        } else {
            r = run(c);
        }
        if (!r.skip.empty()) {
            std::printf("%-70s | not run here: %s\n", c.what, r.skip.c_str());
            continue;
        }
        std::printf("%-70s | preview: %s\n%-70s | apply:   %s\n", c.what, r.foretold.c_str(), "", r.done.c_str());
        // The preview must foretell exactly what the act does, and the act must match the case's
        // expected figures.
        EXPECT_EQ(r.foretold, r.done);
        EXPECT_EQ(r.done, r.expected);
        EXPECT_EQ(r.problems, "");
    }
    // After every case, mounts included, the canary outside all items is unchanged.
    EXPECT_EQ(readFile(canary() / "precious.txt"), "precious");
}
