#pragma once
// The root side of the privileged batch: the part of the program that runs
// with administrator rights, kept apart from the side that asks so it can be
// read in one sitting.
//
// What runs as root is a small program of its own (kProgram, built from
// main.cpp in this folder), installed beside the main one: the root side, the
// protection rules and the platform pieces they use, with none of the tests'
// seams. Nothing else of the program (its scanners, its walker's threads, its
// window) ever runs with administrator rights.
//
// How it is started, and why so. The authorization tool executes that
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
// Any process of the user can call the authorization tool with a request of
// its own making, so the root side is a monitor that believes nothing it is
// told:
// - It judges the image it runs, before it reads a byte of the request: the
//   real program started from where someone else could swap it is never
//   relied on, whoever started it.
// - The user it acts for is the one the authorization tool names (see
//   askerFromTool()); a request naming another is refused whole.
// - It removes only inside its own table of system places (SystemPlaces),
//   rates each item itself by the whole protection rule set, whatever rating
//   the request gives, and never reaches the user's home (from the password
//   database), which none of its places lies in.
// - It reads nothing of the user's: the never-touch entries travel in the
//   request, and can only narrow what is removed.
// - It takes hold of every location root from "/" without following a link,
//   and refuses the whole batch when one is not the folder the user's side
//   saw, or a folder on the way to it can be changed by anyone but root and
//   the user who asks.
// - It removes only the object the user's side measured at each path,
//   through the same walker as every other road, from the roots it holds, so
//   a path that meets a link or another mount fails.
// - The only program it runs is the system's launchctl, where only root can
//   change it, to switch a system daemon off before its file goes: started
//   directly with an environment of its own and ended at its time limit, and
//   any failure of it keeps the daemon's file.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/root/removal_request.h"
#include "platform/root_pin.h"
#include "platform/safe_path.h"
#include "platform/test_seams.h"

namespace RootSide {

// The root side's program, by its name in the main program's folder.
inline constexpr std::string_view kProgram = "vessiltane-privileged-removal";

// The one argument with which the authorization tool starts it.
inline constexpr std::string_view kSwitch = "--privileged-removal";

// The root side as a process: the request read from standard input, the
// answer written to standard output. Returns the exit status: 0 once the
// answer is written, 2 for a request that is not one (the answer then says
// so too, so no failure of the batch reads as a refused prompt).
int serve();

// The user who asked the authorization tool for this run, as the tool tells
// it: on Linux pkexec's PKEXEC_UID; on macOS the audit session's user, which
// the system sets at login and no process of the user can change. Nothing
// when the tool says nothing.
std::optional<uid_t> askerFromTool();

// What the side that asked says once the accepted paths are said: go on,
// leaving alone the paths it withholds (by place in the request), which it
// has found on the never-touch list since it asked. Nothing calls the
// removal off. Asked with the number of paths in the request.
struct Word {
    std::vector<size_t> withheld;
};
using WordToGo = std::function<std::optional<Word>(size_t count)>;

// The root side on a request held in memory, as the program running now, for
// the user the authorization tool named (nothing: it named none). With a
// request that asks to confirm, wordToGo is asked once the accepted paths
// are said; they are removed only when it says to go on, and only those it
// does not withhold. (goAhead: go on with all of them, or none.) The program
// itself is not judged here (serve() does, before it reads anything).
struct Run {
    std::string output;
    int status = 2;
};
Run run(std::string_view request, std::optional<uid_t> asker, const WordToGo& wordToGo);
Run run(std::string_view request, std::optional<uid_t> asker, const std::function<bool()>& goAhead = {});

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
Pinned pin(const RemovalRequest::Location& location, uid_t uid, bool expectIdentity, std::string_view unreachable);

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
// Why the root side refused a request the authorization tool did not vouch for.
inline constexpr std::string_view kNotTheAsker = "The request does not come from the user it names";
inline constexpr std::string_view kNoAsker = "The authorization tool did not say who asked";
// Why an accepted path was left alone: the side that asked called it off.
inline constexpr std::string_view kCalledOff = "Not attempted: the removal was called off";
// Why an accepted path was left alone: the side that asked withheld it.
inline constexpr std::string_view kWithheld = "Not attempted: the side that asked withheld it";
// Why a path sent with a job to switch off stays when it is no system daemon
// or the label is none root may name.
inline constexpr std::string_view kNotADaemon = "Only a system launch daemon is switched off before it goes";
// Why a path on the never-touch list stays.
inline constexpr std::string_view kIgnored = "On the ignore list";

#if VESSILTANE_TEST_SEAMS
// Runs once the roots are pinned, before anything is removed: where a test
// changes the disk as someone could at that moment.
void setHookForTesting(std::function<void()> hook);
#endif

}  // namespace RootSide
