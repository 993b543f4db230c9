/*
 * Builds the maintenance catalog and decides whether each task can run. Root tasks are built
 * through asRoot, which joins each program's Admin::tool form and its arguments into one command
 * line. It also records each program's Admin::toolPath, so the programs can be judged before
 * elevation. The RootCommands overload of task takes its availability path from the first of those
 * programs. unavailable() checks that path, or the command's first word, under the system root.
 */
#include "modules/system/maintenance.h"

#include <string_view>
#include <system_error>

#include "engine/removal/admin.h"
#include "platform/locations.h"
#include "platform/unicode.h"
#include "platform/user.h"
#include "platform/decimal.h"

namespace fs = std::filesystem;

namespace {

// The first blank-separated word of a command, as the shell would see it for
// a plain command line; empty when there is none.
std::string firstWord(std::string_view command) {
    // Splits at a space only. With no space, find gives npos and the whole trimmed text is
    // returned: "/usr/sbin/purge" gives itself.
    const std::string trimmed = Unicode::trimmedSpaces(command);
    return trimmed.substr(0, trimmed.find(' '));
}

// Reports the truth through its exit status: Mail still running is a failure
// the user must act on, while a Mac without a Mail index has nothing to do.
// Every index is compacted even when one of them fails.
constexpr const char* kMailScript =
    "if /usr/bin/pgrep -x Mail > /dev/null; then\n"
    "  echo \"Mail is running — quit it and try again.\"; exit 1\n"
    "fi\n"
    "failed=0\n"
    "for db in \"$HOME\"/Library/Mail/V*/MailData/Envelope\\ Index; do\n"
    "  [ -f \"$db\" ] || continue\n"
    "  /usr/bin/sqlite3 \"$db\" 'VACUUM;' || failed=1\n"
    "done\n"
    "exit $failed";

// A command line run as root: each program named at its place (under the
// system root where one is set) and listed, so that exactly the programs it
// names are judged before it runs.
struct RootCommands {
    std::string line;
    std::vector<std::string> programs;
};

// Joined with "; ", so each command runs whether or not the one before it failed. An empty
// argument string adds no trailing space.
RootCommands asRoot(std::initializer_list<std::pair<std::string_view, std::string>> commands) {
    RootCommands out;
    for (const auto& [program, arguments] : commands) {
        if (!out.line.empty()) out.line += "; ";
        out.line += Admin::tool(program);
        if (!arguments.empty()) out.line += " " + arguments;
        out.programs.push_back(Admin::toolPath(program));
    }
    return out;
}

// A plain command has no program list and no requiresPath, so its availability comes from its
// first word.
MaintenanceTask task(std::string id, std::string title, bool admin, bool routine, std::string command,
                     std::string detail, std::string recommendation) {
    MaintenanceTask t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.detail = std::move(detail);
    t.recommendation = std::move(recommendation);
    t.command = std::move(command);
    t.requiresAdmin = admin;
    t.isRoutine = routine;
    return t;
}

// A task run as root: its availability is its first program's.
MaintenanceTask task(std::string id, std::string title, bool admin, bool routine, RootCommands commands,
                     std::string detail, std::string recommendation) {
    MaintenanceTask t = task(std::move(id), std::move(title), admin, routine, std::move(commands.line),
                             std::move(detail), std::move(recommendation));
    t.programs = std::move(commands.programs);
    // Only the first program decides availability. For "dns", a missing killall would not mark the
    // task unavailable.
    if (!t.programs.empty()) t.requiresPath = Locations::systemView(t.programs.front());
    return t;
}

}  // namespace

// For the mail script the first word is "if", which is not absolute, so that task is always
// available. The lsregister path is absolute and is checked.
std::optional<std::string> MaintenanceTask::unavailable() const {
    const std::string program = requiresPath ? *requiresPath : firstWord(command);
    // Shell keywords and bare program names are not looked up.
    if (program.empty() || program.front() != '/') return std::nullopt;
    std::error_code ec;
    // With an error code, exists returns false on failure, so an unreadable path counts as
    // missing.
    if (fs::exists(Locations::system(program), ec)) return std::nullopt;
    if (unavailableReason) return *unavailableReason;
    return "Not available on this version of macOS.";
}

namespace Maintenance {

std::vector<MaintenanceTask> catalog() {
    std::vector<MaintenanceTask> tasks;
    // Matches the twelve tasks pushed below.
    tasks.reserve(12);

    MaintenanceTask periodic =
        task("periodic", "Run Maintenance Scripts", true, true, asRoot({{"/usr/sbin/periodic", "daily weekly monthly"}}),
             "Log rotation, temporary file cleanup and other chores macOS normally schedules for the middle of the "
             "night.",
             "Useful and lightweight. Run it whenever your Mac has been asleep at night for a while.");
    // Set after the root overload has already filled requiresPath, so this value replaces the
    // systemView form.
    periodic.requiresPath = "/usr/sbin/periodic";
    periodic.unavailableReason =
        "Apple removed the periodic scripts in macOS 26, so this task has nothing to run on this Mac.";
    tasks.push_back(std::move(periodic));

    tasks.push_back(task("dns", "Flush DNS Cache", true, false,
                         asRoot({{"/usr/bin/dscacheutil", "-flushcache"}, {"/usr/bin/killall", "-HUP mDNSResponder"}}),
                         "macOS keeps a local cache of resolved domain names. Clearing it removes stale entries.",
                         "Worth running if you cannot reach some sites or your network slows down randomly."));
    tasks.push_back(task("quicklook", "Refresh Quick Look", false, false,
                         "/usr/bin/qlmanage -r; /usr/bin/qlmanage -r cache",
                         "Rebuilds the thumbnail and preview generator caches.",
                         "Run it when Finder previews or icons look wrong."));
    tasks.push_back(task("launchservices", "Rebuild Launch Services", false, false,
                         "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
                         "Support/lsregister -kill -r -domain local -domain system -domain user",
                         "Rebuilds the database that maps file types to applications.",
                         "Fixes files opening in the wrong app and wrong document icons."));
    tasks.push_back(task("spotlight", "Reindex Spotlight", true, false, asRoot({{"/usr/bin/mdutil", "-E /"}}),
                         "Turns the search index off and on so macOS rebuilds it from scratch.",
                         "Use very occasionally — rebuilding takes a while and the Mac is slower meanwhile."));
    tasks.push_back(task("snapshots", "Thin Time Machine Snapshots", true, true,
                         asRoot({{"/usr/bin/tmutil", "thinlocalsnapshots / 10000000000 4"}}),
                         "Asks Time Machine to release local snapshot space it no longer needs.",
                         "Safe and useful when backups have been holding on to a lot of disk."));
    tasks.push_back(task("purge", "Free Up RAM", true, false, asRoot({{"/usr/sbin/purge", ""}}),
                         "Flushes inactive memory so it is available to the apps you are using now.",
                         "Handy before opening something heavy."));
    tasks.push_back(task("verify", "Verify Startup Disk", true, false, asRoot({{"/usr/sbin/diskutil", "verifyVolume /"}}),
                         "Checks the filesystem for errors and reports what it finds.",
                         "Occasional use keeps you confident your data is intact."));
    tasks.push_back(task("purgeable", "Free Up Purgeable Space", true, true,
                         asRoot({{"/usr/bin/tmutil", "thinlocalsnapshots / 100000000000 4"}, {"/usr/sbin/purge", ""}}),
                         "Asks macOS to release space it is holding as purgeable, including Time Machine's local "
                         "snapshots.",
                         "Worth running when Finder reports far less free space than you expect. It can take a "
                         "while."));
    tasks.push_back(task("mail", "Speed Up Mail", false, false, kMailScript,
                         "Rebuilds the envelope index Apple Mail uses for search and the message list.",
                         "Use if Mail search is slow or mailboxes behave oddly. Quit Mail first — the index is in "
                         "use while it runs."));
    // The command runs in a root shell, where "id -u" would name root: the
    // logged-in user's id goes in before the command is elevated.
    tasks.push_back(task("permissions", "Repair Disk Permissions", true, false,
                         asRoot({{"/usr/sbin/diskutil", "resetUserPermissions / " + Admin::quote(Decimal::text(User::uid()))}}),
                         "Resets the access control lists on your home folder and its contents.",
                         "Use when apps cannot move or delete files they should be able to."));
    tasks.push_back(task("repair-volume", "Verify and Repair Startup Disk", true, false,
                         asRoot({{"/usr/sbin/diskutil", "repairVolume /"}}),
                         "Checks the filesystem and repairs it in place if anything is wrong.",
                         "Occasional use. Repair runs automatically only if verification finds a problem."));
    return tasks;
}

}  // namespace Maintenance
