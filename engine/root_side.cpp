#include "engine/root_side.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/removal_guard.h"
#include "platform/decimal.h"
#include "platform/locations.h"
#include "platform/reach.h"
#include "platform/remove_tree.h"
#include "platform/user.h"

namespace RootSide {
namespace {

using RemovalRequest::Location;

constexpr std::string_view kNotTheirs = "The home folder does not belong to the user who asked";
constexpr std::string_view kNotTheAsker = "The request does not come from the user it names";
constexpr std::string_view kOutside = "Not inside a location the request names";
constexpr std::string_view kInstall =
    "Install Vessiltane where only root can write (sudo cmake --install build/release) and run it from there";

std::mutex hookLock;
std::function<void()> hook;

// The location (by its place in the list) a path lies in: the longest one.
std::optional<size_t> locationOf(const std::string& path, const std::vector<Location>& locations) {
    std::optional<size_t> best;
    for (size_t k = 0; k < locations.size(); ++k)
        if (Locations::isWithin(path, locations[k].real) &&
            (!best || locations[k].real.size() > locations[*best].real.size()))
            best = k;
    return best;
}

// Roots stay pinned while the root side removes, and no longer.
struct PinnedRoots {
    explicit PinnedRoots(std::vector<Reach::PinnedRoot> roots) { Reach::pinRoots(std::move(roots)); }
    ~PinnedRoots() { Reach::unpinRoots(); }
    PinnedRoots(const PinnedRoots&) = delete;
    PinnedRoots& operator=(const PinnedRoots&) = delete;
};

// The line for one path's removal.
std::string outcomeLine(const std::string& index, const RemoveTree::Result& result) {
    switch (result.status) {
        case RemoveTree::Status::removed: return "removed " + index + "\n";
        case RemoveTree::Status::alreadyGone: return "gone " + index + "\n";
        case RemoveTree::Status::changed: return "failed " + index + " " + std::string(FS::kChangedText) + "\n";
        case RemoveTree::Status::failed: break;
    }
    // Root is refused only by a lock, or by what protects the system itself:
    // the system's own text says which.
    const bool locked = result.refusal == Refusal::lockedFile || result.refusal == Refusal::lockedFolder;
    return "failed " + index + " " +
           (result.blocked != Reach::Blocked::none || locked
                ? FS::failureText(result.error, result.blocked, result.refusal, false)
                : std::string(std::strerror(result.error))) +
           "\n";
}

}  // namespace

std::string executableRefusal(const SafePath::Verdict& verdict) {
    if (verdict.problem == SafePath::Problem::changeable)
        return "Not run with administrator rights: " + verdict.atFault + " can be changed by a user other than root. " +
               std::string(kInstall);
    return "Not run with administrator rights: the program at " + verdict.path + " cannot be checked. " +
           std::string(kInstall);
}

Pinned pin(const Location& location, uid_t uid, bool isHome, bool expectIdentity, std::string_view unreachable) {
    Pinned p{RootPin::open(location.real, uid), std::nullopt};
    if (p.opened.problem == RootPin::Problem::unsafe)
        p.refusal = "A folder on the way to it can be changed by another user: " + p.opened.folder;
    else if (!p.opened.reached())
        p.refusal = std::string(unreachable);
    else if (expectIdentity && !(p.opened.identity == location.identity))
        p.refusal = std::string(kChanged);
    else if (isHome && p.opened.owner != uid)
        p.refusal = std::string(kNotTheirs);
    return p;
}

std::vector<std::string> refusedWhole(const std::vector<std::string>& paths, const std::vector<Location>& locations,
                                      const std::vector<std::optional<std::string>>& refusals) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        auto k = locationOf(p, locations);
        if (!k) out.emplace_back(kOutside);
        else if (refusals[*k]) out.push_back(*refusals[*k]);
        else out.emplace_back(kOtherLocation);
    }
    return out;
}

Run run(std::string_view text) {
    Run run;
    auto request = RemovalRequest::parse(text);
    if (!request) {
        run.output = "not a removal request\n";
        return run;
    }
    // The outcomes are in the output; an authorization tool that drops the
    // output of a failing command must still pass them on.
    run.status = 0;
    auto refuseAll = [&](const std::vector<std::string>& reasons) {
        for (size_t k = 0; k < request->paths.size(); ++k)
            run.output += "failed " + Decimal::text((long long)k) + " " + reasons[k] + "\n";
    };

    // The user the request names is the one who asked, where the
    // authorization tool says who that was.
    if (const char* asker = std::getenv("PKEXEC_UID")) {
        auto uid = Decimal::parse<uid_t>(asker);
        if (!uid || *uid != request->uid) {
            refuseAll(std::vector<std::string>(request->paths.size(), std::string(kNotTheAsker)));
            return run;
        }
    }

    // Every root is taken hold of from "/" before anything is removed, and
    // must be the folder the user's side saw, where no one but root and the
    // user can change what leads to it. One that is not refuses the batch.
    std::vector<Location> locations{request->home};
    locations.insert(locations.end(), request->locations.begin(), request->locations.end());
    std::vector<std::optional<std::string>> refusals;
    std::vector<Reach::PinnedRoot> pins;
    bool trusted = true;
    for (size_t k = 0; k < locations.size(); ++k) {
        Pinned p = pin(locations[k], request->uid, k == 0, true, kChanged);
        trusted = trusted && !p.refusal;
        refusals.push_back(std::move(p.refusal));
        pins.push_back({locations[k].real, std::move(p.opened.fd)});
    }
    if (!trusted) {
        refuseAll(refusedWhole(request->paths, locations, refusals));
        return run;
    }

    // The user's places as the request names them, whatever this process's
    // environment says (under the authorization tool it is root's): the
    // ignore list, and the system root the protected locations lie under.
    ::setenv("HOME", request->home.real.c_str(), 1);
    const User::ActingFor asker(request->uid);
    Locations::setRoot(request->root);
    Ignores::resetCache();
    PinnedRoots pinned(std::move(pins));
    std::function<void()> testHook;
    {
        std::lock_guard guard(hookLock);
        testHook = hook;
    }
    if (testHook) testHook();

    const Ignores::Pass ignoresPass;
    for (size_t k = 0; k < request->paths.size(); ++k) {
        const std::string& path = request->paths[k];
        const std::string index = Decimal::text((long long)k);
        if (!locationOf(path, locations)) {
            run.output += "failed " + index + " " + std::string(kOutside) + "\n";
            continue;
        }
        // What the scan rated Protected is never removed, whichever road
        // sent it; nor what the removal rules refuse now.
        const RemovalGuard::Verdict verdict = RemovalGuard::checkWhole(path, request->ratings[k]);
        if (verdict != RemovalGuard::Verdict::allowed) {
            run.output += "failed " + index + " " + RemovalGuard::text(verdict) + "\n";
            continue;
        }
        // Only the object the user's side measured: root removes nothing
        // that took its place meanwhile.
        run.output += outcomeLine(index, RemoveTree::remove(path, &request->measured[k]));
    }
    return run;
}

int serve() {
    // Before anything else, this very image: a program someone other than
    // root can change is never relied on with root's rights.
    const SafePath::Verdict self = SafePath::judgeRunning();

    // The request is small; anything larger is not one.
    constexpr size_t kMaxRequest = 64 * 1024 * 1024;
    std::string request;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        request.append(buf, size_t(n));
        if (request.size() > kMaxRequest) return 2;
    }
    Run answer;
    if (self.safe()) {
        answer = run(request);
    } else if (auto parsed = RemovalRequest::parse(request)) {
        answer.status = 0;
        const std::string why = executableRefusal(self);
        for (size_t k = 0; k < parsed->paths.size(); ++k)
            answer.output += "failed " + Decimal::text((long long)k) + " " + why + "\n";
    } else {
        answer.output = "not a removal request\n";
    }
    const char* p = answer.output.data();
    size_t left = answer.output.size();
    while (left > 0) {
        ssize_t n = ::write(answer.status == 2 ? STDERR_FILENO : STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
    return answer.status;
}

void setHookForTesting(std::function<void()> testHook) {
    std::lock_guard guard(hookLock);
    hook = std::move(testHook);
}

}  // namespace RootSide
