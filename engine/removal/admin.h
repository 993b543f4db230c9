#pragma once
// Running as root, from the side that asks: a shell script behind the
// system's authorization prompt, every program it names judged first, through
// the system's authorization tool (osascript on macOS, pkexec elsewhere) or a
// test's stand-in; and the Full Disk Access probe. Every command line runs
// through the one runner (CommandRunner, whose names are Admin's here too).
// The privileged batch's side that asks is PrivilegedBatch's
// (engine/removal/privileged_batch.h); what runs as root is RootSide's.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_runner.h"

namespace Admin {

using CommandRunner::quote;
using CommandRunner::Reply;
using CommandRunner::Result;
using CommandRunner::run;
using CommandRunner::Runner;
using CommandRunner::RunnerWithInput;
using CommandRunner::setRunnerForTesting;
using CommandRunner::setRunnerWithInputForTesting;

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
    // included), for a command the arguments cannot say alone. With a reply,
    // the script asks the side that asks by calling kAskHandler.
    std::string appleScript = {};
};

// macOS: the handler a script handed with a reply calls to ask the side that
// asks ("my askTheSideThatAsked(text)"): reply is asked for the text and a
// line feed, and the handler returns what it answered, or "stop" and a line
// feed when it had nothing to say.
inline constexpr std::string_view kAskHandler = "askTheSideThatAsked";

// A system tool ("/usr/bin/mdfind") as the first word of a command line: found
// in the system folders Locations gives, so a test root can stand in for it,
// and quoted like every other argument.
std::string tool(std::string_view absolute);

// The path of a system tool as a script run as root names it (unquoted): the
// one tool() names.
std::string toolPath(std::string_view absolute);

// Runs a shell script with administrator rights. Blocks while the prompt is
// shown and the script runs; one prompt shows at a time in the process (a
// second request, this or the batch below, waits until the first has run). The script goes to the authorization tool as an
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

// Text for a double-quoted AppleScript string literal.
std::string appleScriptString(std::string_view text);

// Hands a command to the authorization tool (or the test's stand-in) and
// answers as it did: cancelled when the prompt was dismissed, unavailable
// when the tool itself said no command could run.
Result authorize(const RootCommand& command, const std::optional<std::string>& prompt);

// Whether a tool to ask for administrator rights is there (or a test's
// stand-in for it): without one, authorize() answers unavailable.
bool authorizationAvailable();

// Whether the process may read the folders the system's privacy protection guards.
bool hasFullDiskAccess();

// Test seam: a privileged backend replaces the authorization tool for
// runAsRoot() and the privileged batch: it receives the command the tool
// would be handed and the prompt, and answers as the tool would.
using PrivilegedBackend = std::function<Result(const RootCommand& command, const std::optional<std::string>& prompt)>;
void setPrivilegedBackendForTesting(PrivilegedBackend backend);

}  // namespace Admin
