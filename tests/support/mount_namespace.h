#pragma once
// Tests that mount something (a stand-in volume whose server stops
// answering) or put the program in a root of its own (to run it with HOME=/)
// run their body in a forked child with a mount namespace of its own, its
// mounts private: nothing it mounts is seen by anyone else, and all of it
// goes with the child's last process.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

struct NamespaceRun {
    std::string failure;      // what the body said went wrong, or how the child ended; empty on success
    std::string unavailable;  // why no child could have a mount namespace here (the body did not run)
};

// Runs body in the child. The body returns an empty string on success or a
// description of what went wrong. Once it has, the processes handed to
// killWithChild() are killed and every process the body left behind is waited
// for (for a while). A child still running after `limit` is killed, and so is
// every process it handed to killWithChild() (first, so that whatever the
// child is blocked on lets it go).
NamespaceRun inOwnMountNamespace(const std::function<std::string()>& body,
                                 std::chrono::seconds limit = std::chrono::seconds(120));

// Inside the body: a process the parent kills too should the child hang.
void killWithChild(pid_t pid);

// Inside the body: waits until every process the child started has ended
// (a helper left behind on a stand-in volume ends once its server is gone,
// as soon as the machine gets round to it), for `limit` at most. Ended ones
// are not waited for here: whoever started them still reaps them. False when
// one is still going at the limit.
bool childProcessesEnded(std::chrono::milliseconds limit);

// Inside the body: "/" becomes a fresh, empty file system of the child's own
// (mounted on the folder given, which must exist and be empty),
// holding only the system's programs and libraries and this build, all
// read-only, and a /dev with null, zero and urandom. Whatever a program run
// there removes, it can reach nothing of the machine's. Empty on success,
// else why not (the child is then where it was).
std::string enterThrowawayRoot(const std::string& folder);

}  // namespace testing_support
