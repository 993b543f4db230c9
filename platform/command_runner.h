#pragma once
// The one way the system starts another program: a command line through
// /bin/sh, its output captured, its standard input the process's own or
// bytes of the caller's (and, for a command that answers back, a reply once
// it has spoken). No other code starts a process. What runs as root starts
// its tools without a shell (runDirectly): by absolute path, with an
// environment of its own making and a time limit.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test_seams.h"

namespace CommandRunner {

struct Result {
    bool ok = false;         // the program ran and exited with status 0
    std::string output;      // captured output (UTF-8, else empty), or why it could not run
    bool cancelled = false;  // the administrator prompt was dismissed
    int exitStatus = -1;     // the shell's exit status; 127 when the program does not exist
    // Running as root only: the command never ran because no authorization
    // tool or agent was available (output says why).
    bool authorizationUnavailable = false;
    // runDirectly only: the program was still running when its time was up,
    // and was ended.
    bool timedOut = false;
};

// What a command that answers back is told once it has said something: given
// all its output so far, the bytes to send it next (its standard input then
// ends), or nothing while there is nothing to say yet.
using Reply = std::function<std::optional<std::string>(std::string_view output)>;

// Every argument that goes into a command line passes through here: the text
// in single quotes, a single quote inside written as '\''.
std::string quote(std::string_view argument);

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

// A program started without a shell, as the root side starts the system's
// tools: nothing it is handed is read by a shell, nothing of this process's
// environment reaches it, and it cannot hold its caller past its time.
struct Program {
    std::string path;                      // absolute; a relative one is never searched for
    std::vector<std::string> arguments;    // after the program's own name
    std::vector<std::string> environment;  // "NAME=value", the whole of it
    std::chrono::milliseconds timeLimit{30000};
    bool mergeStderr = true;
};

// Runs the program with the null device as its standard input and captures
// its output. Once it has run for longer than its time limit it is ended
// (with every process it started in its group) and the result says
// timedOut; so does one whose output stays open past the limit. Launch
// failures are results, as for run().
Result runDirectly(const Program& program);

// What a failed runDirectly() was, in words for a line of a report: "did not
// answer within N seconds and was ended", "was ended by signal N", "exited
// with status N", or why it could not be started. Empty for a run that
// succeeded.
std::string failureText(const Result& result, const Program& program);

#if VESSILTANE_TEST_SEAMS
// Test seam: a runner replaces /bin/sh for run(). It receives the command
// line and mergeStderr (and, for the second kind, the standard input given,
// nothing where the process's own is inherited) and answers with a canned
// Result.
using Runner = std::function<Result(const std::string& commandLine, bool mergeStderr)>;
using RunnerWithInput = std::function<Result(const std::string& commandLine, bool mergeStderr,
                                             const std::optional<std::string>& standardInput)>;
void setRunnerForTesting(Runner runner);
void setRunnerWithInputForTesting(RunnerWithInput runner);
#endif

}  // namespace CommandRunner
