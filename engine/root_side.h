#pragma once
// The root side of the privileged batch: the part of the program that runs
// with administrator rights, kept apart from the side that asks so it can be
// read in one sitting.
//
// How it is started, and why so. The authorization tool executes this
// program by its path, with kSwitch, and hands it the request (see
// RemovalRequest) on standard input: nothing root runs or reads is a file a
// process of the user could change between the prompt and the run. The
// request travels on standard input rather than as an argument because a
// batch of thousands of long paths fits in no argument (the system caps one,
// and all of them together), and a batch is never cut for its size. The
// program must already be one only root can change at the moment the tool
// executes it: a check it made of itself once started would come too late
// for a program someone else could change, whose code would then already be
// running as root. So the user's side judges it before it asks at all, by
// its real path walked from "/" (SafePath); since no one but root can change
// a path so judged, what the tool then executes by that path is what was
// judged. On macOS, where an application belongs to the user, root runs a
// copy of its own instead, checked against the program's code signature
// (see Admin::removeAsRoot).
//
// Once started it trusts nothing it is told:
// - It judges the image it runs the same way, before it reads a byte of the
//   request: the real program started from where someone else could swap it
//   is never relied on, whoever started it.
// - It takes hold of every location root from "/" without following a link,
//   and refuses the whole batch when one is not the folder the user's side
//   saw, when a folder on the way to it can be changed by anyone but root and
//   the user who asks, or when the home does not belong to that user.
// - It refuses, path by path, what lies in no location named, what the
//   removal rules refuse (a protected place, the ignore list), an item the
//   scan rated Protected, and an object other than the one the scan measured.
// It removes through the same walker as every other road, from the roots it
// holds, so a path that meets a link or another mount fails.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/removal_request.h"
#include "platform/root_pin.h"
#include "platform/safe_path.h"

namespace RootSide {

// The hidden first argument with which the authorization tool starts this
// executable as the root side.
inline constexpr std::string_view kSwitch = "--privileged-removal";

// The root side as a process: the request read from standard input, the
// answer written to standard output. Returns the exit status: 0 once the
// answer is written, 2 for a request that is not one.
int serve();

// The same on a request held in memory, as the program running now: the text
// it would write, and the exit status. The program itself is not judged here
// (serve() does, before it reads anything).
struct Run {
    std::string output;
    int status = 2;
};
Run run(std::string_view request);

// The one line every path of a batch gets when the program is not one that
// only root can change: what is at fault and how to install it so that it can
// be given administrator rights.
std::string executableRefusal(const SafePath::Verdict& verdict);

// A location root opened from "/" without passing a link and judged safe for
// the user (see RootPin): why it cannot be trusted, or nothing. With
// expectIdentity, it must also be the object the location names. The user's
// side judges by the same rules before it asks, with its own text for a root
// it cannot reach.
struct Pinned {
    RootPin::Opened opened;
    std::optional<std::string> refusal;
};
Pinned pin(const RemovalRequest::Location& location, uid_t uid, bool isHome, bool expectIdentity,
           std::string_view unreachable);

// The text for each path of a batch refused whole because a location cannot
// be trusted: a path in such a location gets the location's reason, every
// other path that it was not attempted.
std::vector<std::string> refusedWhole(const std::vector<std::string>& paths,
                                      const std::vector<RemovalRequest::Location>& locations,
                                      const std::vector<std::optional<std::string>>& refusals);

// Why the root side refused a location it found other than the user's side saw.
inline constexpr std::string_view kChanged = "The location changed while waiting for approval";
// Why a path was left alone when another path's location could not be trusted.
inline constexpr std::string_view kOtherLocation =
    "Not attempted: the location of another item in the batch could not be trusted";

// Runs once the roots are pinned, before anything is removed: where a test
// changes the disk as someone could at that moment.
void setHookForTesting(std::function<void()> hook);

}  // namespace RootSide
