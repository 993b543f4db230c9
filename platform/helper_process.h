#pragma once
// Work that a file system could hold for ever runs in a helper process: this
// same program, started again with a hidden switch, whose answer is read with
// a deadline. A volume whose server went away (a NAS, a share on a laptop
// that went to sleep) blocks every request on it, and a thread blocked there
// can be neither cancelled nor killed: once the request has reached the
// server, the thread waits in the kernel until it is answered, and a process
// holding such a thread cannot end either (its exit waits for the thread). A
// helper that stops answering is killed and left behind instead; whatever it
// is blocked on holds only that process, which holds nothing of ours (no
// handle but its own answer's, the root as its working folder).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HelperProcess {

// The hidden first argument with which the program starts itself as a helper.
inline constexpr std::string_view kSwitch = "--volume-look";

// Said by the main() of a program that answers kSwitch before anything else
// (the program itself, and the test programs): helpers are then started from
// its own executable. A program that never says it starts no helper, and ask()
// answers `unavailable`.
void answeredByThisProgram();

// A test may have another program answer (a script that says something, or
// nothing at all) until it resets this with nothing.
void setExecutableForTesting(std::optional<std::filesystem::path> executable);

struct Reply {
    enum class Status {
        answered,     // the helper said all it had to say (its end record, or it ended well)
        silent,       // it wrote nothing for the whole silence (or an earlier one for the same subject is still blocked)
        cancelled,    // the caller stopped waiting
        overBudget,   // it kept answering, but had not finished within its budget
        failed,       // it could not be started, or ended badly (error says how)
        unavailable,  // this program starts no helpers
    };
    Status status = Status::failed;
    std::string output;  // what it wrote on its standard output
    std::string error;
    // How long it was waited for, from the start of the asking.
    std::chrono::milliseconds took{0};
};

// Starts a helper with these arguments after the switch and reads what it
// writes on its standard output, in records (see HelperRecords). The answer
// is whole at its end record, and taken then, whatever the helper does
// afterwards (a process may take long to end: closing what it read on a slow
// volume waits on the volume); the output holds the answer up to that record.
// Output without an end record is taken once the helper has ended well. A
// helper that writes nothing for `silence` is killed and given up on, and so
// is one that has closed its output without an end record but does not end
// within the same silence. The subject names what the
// helper looks at (a volume): while a helper given up on for a subject has not
// ended, asking about that subject again answers `silent` at once, so a run
// meets each stalled volume's deadline once. `cancelled` is asked several
// times a second; when it says yes the helper is killed too.
Reply ask(std::string_view subject, const std::vector<std::string>& arguments, std::chrono::milliseconds silence,
          const std::function<bool()>& cancelled = {});

// One helper of several started at once. A budget, when given, is the
// longest it may take in all, however readily it keeps talking: one still
// going then is killed and answers `overBudget` (and its subject is given up
// on as a silent one's is, while it has not ended).
struct Request {
    std::string subject;
    std::vector<std::string> arguments;
    std::optional<std::chrono::milliseconds> budget = std::nullopt;
};

// ask() of every request side by side: all helpers are started at once and
// read together, each with its own silence, so fifty silent volumes cost one
// silence, not fifty. A cancel ends every one of them at once. The replies
// come in the order of the requests.
std::vector<Reply> askAll(const std::vector<Request>& requests, std::chrono::milliseconds silence,
                          const std::function<bool()>& cancelled = {});

}  // namespace HelperProcess
