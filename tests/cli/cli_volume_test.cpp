// The program with a volume mounted whose server stopped answering (as a NAS
// or a sleeping laptop's share does): `scan` and `clean --apply` end, name the
// volume, and clean the rest; and the process ends although the helper it
// left looking at the volume is blocked in the kernel for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/mount_namespace.h"
#include "support/stalled_volume.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    double seconds = 0;
    std::string out, err;
};

const std::string kProgram = std::string(VESSILTANE_BINARY_DIR) + "/vessiltane";

Ran runProgram(const std::vector<std::string>& arguments, const fs::path& home, const fs::path& root, const fs::path& scratch) {
    std::vector<std::string> args{kProgram};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string homeVar = "HOME=" + home.native(), rootVar = "VESSILTANE_ROOT=" + root.native();
    char* envp[] = {homeVar.data(), rootVar.data(), nullptr};
    const fs::path out = scratch / "out.txt", err = scratch / "err.txt";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644), STDOUT_FILENO);
        ::dup2(::open(err.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644), STDERR_FILENO);
        ::execve(kProgram.c_str(), argv.data(), envp);
        ::_exit(127);
    }
    Ran ran;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = readFile(out);
    ran.err = readFile(err);
    return ran;
}

// Helpers of the program still there, and whether one waits in the kernel
// where no signal reaches it (state D).
struct Left {
    int helpers = 0;
    bool blockedForGood = false;
};

Left helpersLeft() {
    Left left;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = readFile(entry.path() / "cmdline");
        if (cmdline.rfind(kProgram + std::string(1, '\0') + "--volume-look", 0) != 0) continue;
        ++left.helpers;
        const std::string stat = readFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'D') left.blockedForGood = true;
    }
    return left;
}

class StalledVolumeRun : public TestEnv {};

}  // namespace

TEST_F(StalledVolumeRun, ScanAndCleanEndNameTheVolumeAndCleanTheRest) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path nas = sys("/Volumes/NAS");
    makeFolders(nas);
    const fs::path cache = home() / "Library/Caches/com.example.app";
    writeFile(cache / "cache.db", "cached");
    setTimes(cache, std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
    writeFile(home() / ".Trash/old report.pdf", "report");
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume stalled(nas);
        if (!stalled.error().empty()) return stalled.error();
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        const std::string named = "Incomplete: " + nas.native() + ": not responding";
        Ran scan = runProgram({"scan", "--modules", "trashBins"}, home(), root(), tmp());
        expect(scan.seconds < 20, "scan took " + std::to_string(scan.seconds) + " s");
        expect(scan.status == 0, "scan: exit " + std::to_string(scan.status) + "\n" + scan.err);
        expect(scan.out.find(named) != std::string::npos, "scan:\n" + scan.out);
        expect(scan.out.find("User Trash (1 item)") != std::string::npos, "scan lost the user's Trash:\n" + scan.out);

        Ran clean = runProgram({"clean", "--apply"}, home(), root(), tmp());
        expect(clean.seconds < 20, "clean took " + std::to_string(clean.seconds) + " s");
        expect(clean.status == 0, "clean: exit " + std::to_string(clean.status) + "\n" + clean.err);
        expect(clean.out.find(named) != std::string::npos, "clean:\n" + clean.out);
        expect(!fs::exists(cache) && !fs::exists(home() / ".Trash/old report.pdf"), "clean left the home's junk");

        // The program ended with its helper still waiting on the volume.
        const Left left = helpersLeft();
        expect(left.helpers >= 1 && left.blockedForGood, "no helper is left blocked on the volume: the test tried nothing");
        return problems;
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share mounted inside the home (users mount shares anywhere) whose server
// went away: every verb that scans the home ends, names it, and cleans the rest.
TEST_F(StalledVolumeRun, AShareInsideTheHomeHoldsNoVerb) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path nas = home() / "Library/Caches/nas";
    makeFolders(nas);
    const fs::path cache = home() / "Library/Caches/com.example.cache";
    writeFile(cache / "cache.db", "cached");
    setTimes(cache, std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume stalled(nas);
        if (!stalled.error().empty()) return stalled.error();
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        const std::string named = "Incomplete: " + nas.native() + ": not responding";
        for (const auto& verb : std::vector<std::vector<std::string>>{
                 {"scan"}, {"scan", "--modules", "largeOldFiles"}, {"clean", "--apply"}}) {
            const std::string shown = verb.front() + (verb.size() > 1 ? " " + verb.back() : "");
            Ran ran = runProgram(verb, home(), root(), tmp());
            expect(ran.seconds < 20, shown + " took " + std::to_string(ran.seconds) + " s");
            expect(ran.status == 0, shown + ": exit " + std::to_string(ran.status) + "\n" + ran.err);
            expect(ran.out.find(named) != std::string::npos, shown + ":\n" + ran.out);
        }
        expect(!fs::exists(cache), "clean left the cache beside the share");
        return problems;
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share that answers its free space but holds the listing of the user's
// trash folder on it: the Trash Bins verbs end, name it, and clean the rest.
TEST_F(StalledVolumeRun, AHalfSilentShareHoldsNoVerb) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path half = sys("/Volumes/Half");
    makeFolders(half);
    writeFile(home() / ".Trash/old report.pdf", "report");
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume stalled(half, StalledVolume::Answers::freeSpaceAndTrashFolders, ::getuid());
        if (!stalled.error().empty()) return stalled.error();
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        const std::string named = "Incomplete: " + half.native() + ": not responding";
        for (const auto& verb : std::vector<std::vector<std::string>>{{"scan", "--modules", "trashBins"},
                                                                      {"clean", "--apply", "--modules", "trashBins"}}) {
            Ran ran = runProgram(verb, home(), root(), tmp());
            expect(ran.seconds < 20, verb.front() + " took " + std::to_string(ran.seconds) + " s");
            expect(ran.status == 0, verb.front() + ": exit " + std::to_string(ran.status) + "\n" + ran.err);
            expect(ran.out.find(named) != std::string::npos, verb.front() + ":\n" + ran.out);
        }
        expect(!fs::exists(home() / ".Trash/old report.pdf"), "clean left the user's Trash");
        return problems;
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share mounted on the user's Trash whose server went away: every verb that
// reads or fills the Trash ends and names it (the daily job's command in its
// JSON too), cleans the rest, and moves nothing to it.
TEST_F(StalledVolumeRun, AShareOnTheTrashHoldsNoVerb) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path trash = home() / ".Trash";
    makeFolders(trash);
    const fs::path cache = home() / "Library/Caches/com.example.cache";
    writeFile(cache / "cache.db", "cached");
    setTimes(cache, std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
    const fs::path image = home() / "Downloads/old.dmg";
    writeFile(image, "image");
    setTimes(image, std::chrono::system_clock::now() - std::chrono::hours(24 * 40));
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume stalled(trash);
        if (!stalled.error().empty()) return stalled.error();
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        const std::string line = trash.native() + ": not responding";
        struct Verb {
            std::vector<std::string> arguments;
            int status;
        };
        const Verb verbs[] = {
            {{"scan"}, 0},
            {{"clean", "--apply"}, 0},
            {{"clean", "--apply", "--include-review", "--modules", "trashBins"}, 0},
            // The disk image is for the Trash, which does not answer: it stays.
            {{"clean", "--apply", "--include-review"}, 3},
            // The daily job's command.
            {{"clean", "--apply", "--json", "--modules", "systemJunk,trashBins,mailAttachments,privacy,photos,music"}, 0},
        };
        for (const Verb& verb : verbs) {
            std::string shown;
            for (const auto& a : verb.arguments) shown += a + " ";
            Ran ran = runProgram(verb.arguments, home(), root(), tmp());
            expect(ran.seconds < 20, shown + "took " + std::to_string(ran.seconds) + " s");
            expect(ran.status == verb.status, shown + ": exit " + std::to_string(ran.status) + "\n" + ran.out + ran.err);
            const bool json = std::find(verb.arguments.begin(), verb.arguments.end(), "--json") != verb.arguments.end();
            expect(ran.out.find(json ? "\"" + line + "\"" : "Incomplete: " + line) != std::string::npos,
                   shown + "did not name the share:\n" + ran.out);
        }
        expect(!fs::exists(cache), "clean left the cache");
        expect(fs::exists(image), "the disk image went somewhere");
        return problems;
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share whose server went away, mounted where the program keeps files of
// its own (its log folder's place, its daily job's): the program's own files
// are never junk, and telling them apart must not wait on the share. Every
// verb that scans ends, names it, and cleans the rest.
TEST_F(StalledVolumeRun, AShareWhereTheProgramKeepsItsOwnFilesHoldsNoVerb) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path places[] = {home() / "Library/Logs", home() / "Library/LaunchAgents"};
    for (const auto& place : places) makeFolders(place);
    const fs::path cache = home() / "Library/Caches/com.example.cache";
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        for (const auto& place : places) {
            writeFile(cache / "cache.db", "cached");
            setTimes(cache, std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
            StalledVolume stalled(place);
            if (!stalled.error().empty()) return stalled.error();
            const std::string named = "Incomplete: " + place.native() + ": not responding";
            for (const auto& verb : std::vector<std::vector<std::string>>{
                     {"scan"}, {"scan", "--modules", "largeOldFiles"}, {"clean", "--apply"}}) {
                const std::string shown = place.filename().native() + ": " + verb.front() + (verb.size() > 1 ? " " + verb.back() : "");
                Ran ran = runProgram(verb, home(), root(), tmp());
                expect(ran.seconds < 20, shown + " took " + std::to_string(ran.seconds) + " s");
                expect(ran.status == 0, shown + ": exit " + std::to_string(ran.status) + "\n" + ran.err);
                expect(ran.out.find(named) != std::string::npos, shown + ":\n" + ran.out);
            }
            expect(!fs::exists(cache), place.filename().native() + ": clean left the cache beside the share");
        }
        return problems;
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share whose server went away, mounted at the folder `status` looks at to
// tell whether the program has access to the user's private data: `status`
// ends and says what it knows.
TEST_F(StalledVolumeRun, AShareAtThePlaceTheAccessCheckLooksAtHoldsNoStatus) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path safari = home() / "Library/Safari";
    makeFolders(safari);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume stalled(safari);
        if (!stalled.error().empty()) return stalled.error();
        Ran ran = runProgram({"status"}, home(), root(), tmp());
        if (ran.seconds >= 20) return "status took " + std::to_string(ran.seconds) + " s";
        if (ran.status != 0) return "status: exit " + std::to_string(ran.status) + "\n" + ran.out + ran.err;
        return "";
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share whose server went away, mounted where the program keeps its own
// files (its ignore list, its history), where the user's applications are
// listed, or over the whole Library. Every verb ends within the bound and
// names the share. What the never-touch list protects is unknown while it
// cannot be read, so a clean removes nothing and says why; and what is
// installed is unknown while an applications folder does not answer, so no
// file is offered as left behind by a removed application.
TEST_F(StalledVolumeRun, AShareAtTheProgramsFilesOrTheApplicationsHoldsNoVerbAndRemovesNothingUnsure) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path cache = home() / "Library/Caches/com.example.cache";
    const fs::path trashed = home() / ".Trash/old report.pdf";
    const fs::path preference = home() / "Library/Preferences/com.example.gone.plist";
    struct Verb {
        std::vector<std::string> arguments;
        int status;  // -1: any
    };
    struct Place {
        fs::path folder;
        bool ownFiles;  // the program's own files lie on the share
    };
    const Place placesTable[] = {
        {home() / "Library/Application Support", true},
        {home() / "Applications", false},
        {home() / "Library", true},
    };
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        for (const Place& place : placesTable) {
            writeFile(cache / "cache.db", "cached");
            setTimes(cache, std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
            writeFile(trashed, "report");
            writeFile(preference, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
            makeFolders(place.folder);
            StalledVolume stalled(place.folder);
            if (!stalled.error().empty()) return stalled.error();
            const std::string line = place.folder.native() + ": not responding";
            const std::vector<Verb> verbs = {
                {{"scan"}, 0},
                {{"status"}, -1},
                {{"scan", "--modules", "largeOldFiles"}, 0},
                {{"malware"}, -1},
                {{"clean", "--apply", "--include-review"}, place.ownFiles ? 1 : -1},
            };
            for (const Verb& verb : verbs) {
                std::string shown = place.folder.filename().native() + ": ";
                for (const auto& a : verb.arguments) shown += a + " ";
                Ran ran = runProgram(verb.arguments, home(), root(), tmp());
                expect(ran.seconds < 20, shown + "took " + std::to_string(ran.seconds) + " s");
                expect(verb.status < 0 || ran.status == verb.status,
                       shown + ": exit " + std::to_string(ran.status) + "\n" + ran.out + ran.err);
                expect(ran.status < 128, shown + ": killed or crashed (" + std::to_string(ran.status) + ")");
                // `status` reads nothing of the applications.
                const bool reads = place.ownFiles || verb.arguments.front() != "status";
                expect(!reads || ran.out.find(line) != std::string::npos, shown + "did not name the share:\n" + ran.out + ran.err);
                if (verb.arguments.front() == "scan" && verb.arguments.size() == 1)
                    expect(ran.out.find("Broken Preferences") == std::string::npos,
                           shown + "offered a preference file as left behind:\n" + ran.out);
            }
            if (place.ownFiles) {
                expect(fs::exists(trashed) && (place.folder == home() / "Library" || fs::exists(cache)),
                       place.folder.filename().native() + ": a clean removed something with the ignore list unread");
            } else {
                expect(!fs::exists(trashed) && !fs::exists(cache),
                       place.folder.filename().native() + ": clean left the junk beside the share");
                expect(fs::exists(preference),
                       place.folder.filename().native() + ": a preference file went while the applications were unknown");
            }
        }
        return problems;
    }, std::chrono::seconds(300));
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}
