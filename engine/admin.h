#pragma once
// The one way the system runs external programs: a command line through
// /bin/sh as the logged-in user, a script as root behind the system's
// authorization prompt, and one privileged batch that removes many paths
// behind a single prompt. This is the side that asks; what runs as root is
// RootSide's.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_model.h"
#include "platform/file_facts.h"

namespace Admin {

struct Result {
    bool ok = false;         // the program ran and exited with status 0
    std::string output;      // captured output (UTF-8, else empty), or why it could not run
    bool cancelled = false;  // the administrator prompt was dismissed
    int exitStatus = -1;     // the shell's exit status; 127 when the program does not exist
    // runAsRoot() only: the script never ran because no authorization tool or
    // agent was available (output says why).
    bool authorizationUnavailable = false;
};

struct PrivilegedRemoval {
    std::vector<std::string> removed;
    // Of removed, the paths nothing was at when their turn came: gone before,
    // not removed by the batch.
    std::vector<std::string> gone;
    std::vector<std::string> failed;
    // Why each failed path failed, in the order of failed; empty where nothing
    // says (the batch did not run, or broke off).
    std::vector<std::string> reasons;
    bool cancelled = false;
    bool authorizationUnavailable = false;
};

// One item for the batch: its path, the object its scan measured there, and
// the rating the scan gave it; for a system daemon's property list, the label
// of the job root switches off before the file goes.
struct Target {
    std::filesystem::path path;
    std::optional<MeasuredObject> measured;
    Safety rating = Safety::review;
    std::string unload = {};
};

// What a command that answers back is told once it has said something: given
// all its output so far, the bytes to send it next (its standard input then
// ends), or nothing while there is nothing to say yet.
using Reply = std::function<std::optional<std::string>(std::string_view output)>;

// What the authorization tool is asked to run as root: a program by its
// absolute path and its arguments, and what it is handed on standard input.
// Nothing of it is a file: what runs as root is named here and travels here,
// so no other process can change it between the prompt and the run. A
// command that answers back before it acts gets its reply on the same input.
struct RootCommand {
    std::vector<std::string> arguments;
    std::string input;
    Reply reply = {};
    // macOS: the whole AppleScript osascript runs instead (its own prompt
    // included), for a command the arguments cannot say alone.
    std::string appleScript = {};
};

// Every argument that goes into a command line passes through here: the text
// in single quotes, a single quote inside written as '\''.
std::string quote(std::string_view argument);

// A system tool ("/usr/bin/mdfind") as the first word of a command line: found
// in the system folders Locations gives, so a test root can stand in for it,
// and quoted like every other argument.
std::string tool(std::string_view absolute);

// Runs the command line with /bin/sh -c and captures standard output (and
// standard error when mergeStderr). Blocks until the command has exited.
// Standard input is this process's, or with standardInput a stream holding
// those bytes alone.
Result run(const std::string& commandLine, bool mergeStderr = false);
Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput);
// The same for a command that answers back: once standardInput is written,
// the input stays open until reply has something to say after the command's
// output so far.
Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput, const Reply& reply);

// Runs a shell script with administrator rights. Blocks while the prompt is
// shown and the script runs. The script goes to the authorization tool as an
// argument (/bin/sh -c), never as a file: it must fit in one (Linux allows
// 128 KiB), else it does not run and output says so.
//
// programs names every program the script runs, by the absolute path the
// script names it by (tool() gives both for a system tool). Each must be one
// only root can change, the file and every folder above it (SafePath), else
// nothing runs, no prompt is shown, and output says which is at fault: a test
// root or a folder of the user's never chooses what root runs.
Result runAsRoot(const std::string& script, const std::optional<std::string>& prompt,
                 const std::vector<std::string>& programs);

// Why a program may not be run with administrator rights; nothing when only
// root can change it.
std::optional<std::string> rootProgramRefusal(const std::string& program);

// The path of a system tool as a script run as root names it (unquoted): the
// one tool() names.
std::string toolPath(std::string_view absolute);

// Removes the paths as root in one batch behind one prompt. What runs as root
// is this executable's root side (see RootSide), handed the request on
// standard input, so no shell reads a path again: it checks each path against
// the removal rules again and removes it through the same walker as every
// other road, so a path that meets a link or another mount fails. A batch
// holding a relative path, "/" or a path with a line feed is refused whole
// without a prompt (reasons name the path at fault; the others were not
// attempted); an ignored path, one under a protected location or one rated
// Protected is left out of the request and listed as failed.
//
// Only a program no one but root can change is ever started as root: this
// executable where it lies, judged (SafePath) before anyone is asked
// for a password. Otherwise every path to be sent fails with one line that
// says why and how to install the program, and no prompt is shown. On macOS,
// where an application belongs to the user who dragged it in, root copies
// it into a folder of root's own and runs the copy only when its code
// signature meets this program's own designated requirement.
//
// The request names the user who asks (the real uid), the home, and each
// location root the paths lie in by its real path and the device and inode
// seen here; the paths are written from those real paths. The root side opens
// every root itself from "/" without following a link, and refuses the whole
// batch when one is not the folder seen here, when a folder on the way to it
// can be changed by anyone but root and that user (see RootPin), or when the
// home does not belong to that user. Each path then says why, and nothing is
// removed. The same rules are applied here first, so a batch that would be
// refused shows no prompt.
//
// Each path goes with the object measured there, and the root side removes
// it only while that object is there ("Changed since the scan" otherwise); a
// target without one is never sent and fails ("Not measured by a scan").
//
// The root side decides the places for itself (SystemPlaces): a path in none
// of them, or one its protection rules hold, is never sent and fails with
// the line the root side would give. The never-touch entries go with the
// request (the root side reads nothing of the user's), and the user is the
// one the authorization tool names.
//
// A batch of any size goes in one request; a failure of the batch itself
// (the root side ended without an answer) fails each path with why, and only
// the authorization tool's own word reports it unavailable.
//
// With beforeRemoval, the root side first says which paths it accepts, once
// the prompt was approved, and waits: beforeRemoval is called with their
// places among the targets (what must happen only once they may go, such as
// quitting the application they belong to), and only then are they removed.
// Where the authorization tool hands the root side no input (macOS), it is
// called before the prompt with the paths the same rules accept here.
using BeforeRemoval = std::function<void(const std::vector<size_t>& accepted)>;
PrivilegedRemoval removeAsRoot(const std::vector<Target>& targets, const BeforeRemoval& beforeRemoval = {});

// Why the root side would refuse the item at the path on its own places and
// protection rules (SystemPlaces), asked here of the path as it would be
// sent: written from its location's real path. Nothing when it would accept
// it, or the path is not there to send. Runs nothing, opens nothing.
std::optional<std::string> placesRefusal(const std::filesystem::path& path);

// The request as the macOS script writes it into root's folder: commands of
// at most longest bytes each ("printf '%s' '<part>'"), whose output joined is
// the request.
std::vector<std::string> requestParts(std::string_view request, size_t longest);

// Whether the process may read the folders the system's privacy protection guards.
bool hasFullDiskAccess();

// Test seams. A runner replaces /bin/sh for run(): it receives the command
// line and mergeStderr (and, for the second kind, the standard input given,
// nothing where the process's own is inherited) and answers with a canned
// Result. A privileged backend replaces the authorization tool for
// runAsRoot() and removeAsRoot(): it receives the command the tool would be
// handed and the prompt, and answers as the tool would.
using Runner = std::function<Result(const std::string& commandLine, bool mergeStderr)>;
using RunnerWithInput = std::function<Result(const std::string& commandLine, bool mergeStderr,
                                             const std::optional<std::string>& standardInput)>;
using PrivilegedBackend = std::function<Result(const RootCommand& command, const std::optional<std::string>& prompt)>;
void setRunnerForTesting(Runner runner);
void setRunnerWithInputForTesting(RunnerWithInput runner);
void setPrivilegedBackendForTesting(PrivilegedBackend backend);
// The executable the batch starts as root, in place of the running one (a test
// program has no root side of its own). It is judged like the running one.
void setPrivilegedHelperForTesting(std::optional<std::filesystem::path> executable);

}  // namespace Admin
