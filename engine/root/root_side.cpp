#include "engine/root/root_side.h"

#include <unistd.h>
#ifdef __APPLE__
#include <bsm/audit.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/root/place_owners.h"
#include "engine/root/system_daemons.h"
#include "engine/root/system_places.h"
#include "platform/decimal.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/reach.h"
#include "platform/removal_failure.h"
#include "platform/remove_tree.h"
#include "platform/resources.h"
#include "platform/unicode.h"
#include "platform/user.h"

namespace RootSide {
namespace {

using RemovalRequest::Item;
using RemovalRequest::Location;

constexpr std::string_view kOutside = "Not inside a location the request names";
constexpr std::string_view kUnreachable = "Its location cannot be reached without passing a symbolic link";
constexpr std::string_view kInstall =
    "Install Vessiltane where only root can write (sudo cmake --install build/release) and run it from there";

#if VESSILTANE_TEST_SEAMS
std::mutex hookLock;
std::function<void()> hook;
#endif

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

std::string failureOf(const RemoveTree::Result& result) {
    // Root is refused only by a lock, or by what protects the system itself:
    // the system's own text says which.
    const bool locked = result.refusal == Refusal::lockedFile || result.refusal == Refusal::lockedFolder;
    return result.blocked != Reach::Blocked::none || locked
               ? RemovalFailure::failureText(result.error, result.blocked, result.refusal, false)
               : std::string(std::strerror(result.error));
}

// The line for one path's removal.
std::string outcomeLine(const std::string& index, const RemoveTree::Result& result) {
    switch (result.status) {
        case RemoveTree::Status::removed: return "removed " + index + "\n";
        case RemoveTree::Status::alreadyGone: return "gone " + index + "\n";
        case RemoveTree::Status::changed: return "failed " + index + " " + std::string(RemovalFailure::kChangedText) + "\n";
        case RemoveTree::Status::failed: break;
    }
    return "failed " + index + " " + failureOf(result) + "\n";
}

bool listed(const std::vector<FileIdentity>& ids, const FileIdentity& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether the never-touch entries keep the item: an entry is the item, lies
// inside it or holds it (by the paths as written and as they really are), or
// the object measured at the path (which the removal holds it to) is one an
// entry names or a folder holding one, or a folder holding the item is one an
// entry names. Only folders of the item's system place are looked at.
bool keptByTheUser(const Item& item, const RemovalRequest::NeverTouch& entries) {
    const std::string path = Unicode::nfc(item.path);
    for (const std::string& entry : entries.paths) {
        const std::string e = Unicode::nfc(Locations::standardize(entry));
        if (Locations::isWithin(path, e) || Locations::isWithin(e, path)) return true;
    }
    const FileIdentity& measured = item.measured.identity;
    if (listed(entries.objects, measured) || listed(entries.holders, measured)) return true;
    if (entries.objects.empty()) return false;
    for (std::filesystem::path folder = std::filesystem::path(item.path).parent_path();;
         folder = folder.parent_path()) {
        if (auto facts = lstatFacts(folder); facts && listed(entries.objects, facts->identity)) return true;
        if (folder == folder.root_path()) return false;
    }
}

// What is at the item's path now, reached the way the removal reaches it:
// nothing (it is the object measured, and it and the folders of its place
// belong to the place's owner), or the line that ends its turn.
std::optional<std::string> lookAt(const Item& item, const std::string& index, uid_t asker) {
    Reach::Parent parent = Reach::parent(item.path);
    if (!parent.folder.reached()) {
        if (parent.folder.error == ENOENT || parent.folder.error == ENOTDIR) return "gone " + index + "\n";
        if (parent.folder.blocked != Reach::Blocked::none)
            return "failed " + index + " " + RemovalFailure::blockedText(parent.folder.blocked) + "\n";
        return "failed " + index + " " + std::strerror(parent.folder.error) + "\n";
    }
    auto now = factsAt(parent.folder.fd.get(), parent.name.c_str());
    if (!now) return errno == ENOENT ? "gone " + index + "\n" : "failed " + index + " " + std::strerror(errno) + "\n";
    if (!item.measured.matches(*now)) return "failed " + index + " " + std::string(RemovalFailure::kChangedText) + "\n";
    if (auto why = PlaceOwners::refusal(item.path, parent.folder.fd.get(), now->owner, asker))
        return "failed " + index + " " + *why + "\n";
    return std::nullopt;
}

std::string ownProgram() {
    auto program = Resources::executablePath();
    if (!program) return {};
    return Locations::realPath(program->native()).value_or(program->native());
}

// The root the program was started with: the real "/", or a test root that
// only root can change (a seam for the tests, never a way for a request or a
// user to move the places). Why it cannot be trusted, or nothing.
std::optional<std::string> untrustedSystemRoot() {
    const std::string root = Locations::root();
    if (root.empty()) return std::nullopt;
    const RootPin::Opened opened = RootPin::open(root, uid_t(0));
    if (opened.problem == RootPin::Problem::unsafe)
        return "A folder on the way to it can be changed by another user: " + opened.folder;
    if (!opened.reached()) return std::string(kChanged);
    return std::nullopt;
}

// The request answered line by line through write; returns the exit status.
int answer(std::string_view text, std::optional<uid_t> asker, const std::function<void(std::string_view)>& write,
           const WordToGo& goAhead) {
    auto request = RemovalRequest::parse(text);
    if (!request) {
        write("refused not a removal request\n");
        return 2;
    }
    const std::vector<Item>& items = request->items;
    const size_t count = items.size();
    std::vector<std::optional<std::string>> refused(count);
    auto refuseAll = [&](const std::vector<std::string>& reasons) {
        std::string out;
        for (size_t k = 0; k < count; ++k) out += "failed " + Decimal::text((long long)k) + " " + reasons[k] + "\n";
        write(out);
        return 0;
    };

    // The user is the one the authorization tool says asked; a request that
    // names another comes from someone else.
    if (!asker) return refuseAll(std::vector<std::string>(count, std::string(kNoAsker)));
    if (*asker != request->uid) return refuseAll(std::vector<std::string>(count, std::string(kNotTheAsker)));
    if (auto why = untrustedSystemRoot()) return refuseAll(std::vector<std::string>(count, *why));
    // Their own trash folders are the ones named by their uid.
    const User::ActingFor actingFor(*asker);
    const SystemPlaces::Facts facts = SystemPlaces::factsFor(*asker, ownProgram());

    // Each path judged on its own: the places, the protection rules, the
    // user's never-touch entries, and where it is reached from.
    std::vector<std::string> rootOf(count);
    std::vector<Location> roots;
    for (size_t k = 0; k < count; ++k) {
        const Item& item = items[k];
        if (auto why = SystemPlaces::refusal(item.path, facts)) {
            refused[k] = std::move(why);
            continue;
        }
        if (item.rating == RemovalRequest::Rating::protected_) {
            refused[k] = std::string(SystemPlaces::kProtected);
            continue;
        }
        if (keptByTheUser(item, request->neverTouch)) {
            refused[k] = std::string(kIgnored);
            continue;
        }
        if (!item.unload.empty() && (!SystemPlaces::isSystemDaemon(Locations::systemView(item.path)) ||
                                     !SystemDaemons::isActionableLabel(item.unload))) {
            refused[k] = std::string(kNotADaemon);
            continue;
        }
        // Reached from the location the user's side saw it in, which must
        // still be that folder; else from the root it lies in now, written
        // from its real path.
        if (auto seen = locationOf(item.path, request->locations)) {
            rootOf[k] = request->locations[*seen].real;
        } else {
            auto start = Reach::startOf(item.path);
            if (!start || start->path != item.path) {
                refused[k] = std::string(kUnreachable);
                continue;
            }
            rootOf[k] = start->rootReal;
        }
        if (std::none_of(roots.begin(), roots.end(), [&](const Location& l) { return l.real == rootOf[k]; }))
            roots.push_back({rootOf[k], {}});
    }

    // Every root is taken hold of from "/" without passing a link before
    // anything is removed. Where the user's side said what it saw there, it
    // must be that folder still (a location named by the request only makes
    // the way stricter: everything below it is reached from it, passing no
    // link and no mount); and no one but root and the user may change what
    // leads to it. One that fails refuses the batch.
    std::vector<std::optional<std::string>> rootRefusals;
    std::vector<Reach::PinnedRoot> pins;
    bool trusted = true;
    for (Location& root : roots) {
        auto seen = std::find_if(request->locations.begin(), request->locations.end(),
                                 [&](const Location& l) { return l.real == root.real; });
        if (seen != request->locations.end()) root.identity = seen->identity;
        Pinned p = pin(root, *asker, seen != request->locations.end(), kChanged);
        trusted = trusted && !p.refusal;
        rootRefusals.push_back(std::move(p.refusal));
        pins.push_back({root.real, std::move(p.opened.fd)});
    }
    if (!trusted) {
        std::vector<std::string> reasons(count);
        for (size_t k = 0; k < count; ++k) {
            if (refused[k]) {
                reasons[k] = *refused[k];
                continue;
            }
            const auto at = std::find_if(roots.begin(), roots.end(), [&](const Location& l) { return l.real == rootOf[k]; });
            const auto& why = rootRefusals[size_t(at - roots.begin())];
            reasons[k] = why ? *why : std::string(kOtherLocation);
        }
        return refuseAll(reasons);
    }

    PinnedRoots pinned(std::move(pins));
#if VESSILTANE_TEST_SEAMS
    std::function<void()> testHook;
    {
        std::lock_guard guard(hookLock);
        testHook = hook;
    }
    if (testHook) testHook();
#endif

    // What is at each path now must be the object measured there.
    std::vector<std::string> lines(count);
    std::vector<size_t> accepted;
    for (size_t k = 0; k < count; ++k) {
        const std::string index = Decimal::text((long long)k);
        if (refused[k]) lines[k] = "failed " + index + " " + *refused[k] + "\n";
        else if (auto ended = lookAt(items[k], index, *asker)) lines[k] = *ended;
        else accepted.push_back(k);
    }

    // Asked to confirm: say what would go, and go on only when told to, with
    // what the side that asked did not withhold.
    if (request->confirm) {
        std::string said;
        for (size_t k = 0; k < count; ++k) said += lines[k];
        for (size_t k : accepted) said += "accepted " + Decimal::text((long long)k) + "\n";
        write(said + std::string(RemovalRequest::kReady) + "\n");
        for (std::string& line : lines) line.clear();
        if (!accepted.empty()) {
            const std::optional<Word> word = goAhead ? goAhead(count) : std::nullopt;
            if (!word) {
                std::string out;
                for (size_t k : accepted)
                    out += "failed " + Decimal::text((long long)k) + " " + std::string(kCalledOff) + "\n";
                write(out);
                return 0;
            }
            // Withholding a path that was not accepted changes nothing: it
            // does not go either way.
            std::vector<bool> kept(count);
            for (size_t k : word->withheld)
                if (k < count) kept[k] = true;
            std::vector<size_t> going;
            for (size_t k : accepted) {
                if (!kept[k]) going.push_back(k);
                else lines[k] = "failed " + Decimal::text((long long)k) + " " + std::string(kWithheld) + "\n";
            }
            accepted = std::move(going);
        }
    }

    for (size_t k : accepted) {
        const Item& item = items[k];
        const std::string index = Decimal::text((long long)k);
        // A daemon of the system domain is switched off first; one that keeps
        // running keeps its file, so nothing is reported gone that still runs.
        if (!item.unload.empty()) {
            if (auto still = SystemDaemons::switchOff(item.unload, item.path)) {
                lines[k] = "failed " + index + " " + *still + "\n";
                continue;
            }
        }
        // Only the object the user's side measured: root removes nothing
        // that took its place meanwhile.
        lines[k] = outcomeLine(index, RemoveTree::remove(item.path, &item.measured));
    }
    std::string out;
    for (const std::string& line : lines) out += line;
    write(out);
    return 0;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// The longest line a request holds: a path and its keyword, and then some. A
// longer one is no request, and is not read further.
constexpr size_t kLongestLine = 64 * 1024;

// Standard input a line at a time, read in blocks: the request and the word
// to go may come in one stream (a file holding both) or apart (the word
// only once "ready" was said), and neither is read past.
class InputLines {
public:
    explicit InputLines(int fd) : fd_(fd) {}

    // The next line without its line feed; nothing when the stream ends
    // first or the line is longer than longest.
    std::optional<std::string> next(size_t longest) {
        for (;;) {
            const size_t feed = buffer_.find('\n', at_);
            if (feed != std::string::npos) {
                if (feed - at_ > longest) return std::nullopt;
                std::string line = buffer_.substr(at_, feed - at_);
                at_ = feed + 1;
                return line;
            }
            if (buffer_.size() - at_ > longest) return std::nullopt;
            buffer_.erase(0, at_);
            at_ = 0;
            char block[65536];
            const ssize_t n = ::read(fd_, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(block, size_t(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
    size_t at_ = 0;
};

// Reads the request from standard input up to its last line. Nothing when
// the stream ends first or any line is longer than any request's: what is
// held stays bounded by the lines a request can have.
std::optional<std::string> readRequest(InputLines& input) {
    std::string request;
    for (;;) {
        std::optional<std::string> line = input.next(kLongestLine);
        if (!line) return std::nullopt;
        request += *line;
        request += '\n';
        if (*line == RemovalRequest::kEnd) return request;
    }
}

// The word to go, read from standard input once the accepted paths were
// said: paths of the request withheld, at most as many lines as it has
// paths, then "go". Anything else, or the end of the stream, calls the
// removal off.
std::optional<Word> wordToGo(InputLines& input, size_t count) {
    Word word;
    for (size_t lines = 0; lines <= count; ++lines) {
        const std::optional<std::string> line = input.next(RemovalRequest::kLongestWordLine);
        if (!line) return std::nullopt;
        const RemovalRequest::WordLine said = RemovalRequest::parseWordLine(*line);
        if (said.kind == RemovalRequest::WordLine::Kind::go) return word;
        if (said.kind != RemovalRequest::WordLine::Kind::withhold || said.index >= count) return std::nullopt;
        word.withheld.push_back(said.index);
    }
    return std::nullopt;
}

}  // namespace

std::optional<uid_t> askerFromTool() {
#ifdef __APPLE__
    // The audit session's user is set at login and kept across every change
    // of user ID since, and only root may set it: the user whose session
    // asked, whatever the process's own IDs now are.
    au_id_t auid = AU_DEFAUDITID;
    if (::getauid(&auid) != 0 || auid == AU_DEFAUDITID) return std::nullopt;
    return uid_t(auid);
#else
    const char* asker = std::getenv("PKEXEC_UID");
    if (!asker) return std::nullopt;
    return Decimal::parse<uid_t>(asker);
#endif
}

std::string executableRefusal(const SafePath::Verdict& verdict) {
    if (verdict.problem == SafePath::Problem::changeable)
        return "Not run with administrator rights: " + verdict.atFault + " can be changed by a user other than root. " +
               std::string(kInstall);
    return "Not run with administrator rights: the program at " + verdict.path + " cannot be checked. " +
           std::string(kInstall);
}

Pinned pin(const Location& location, uid_t uid, bool expectIdentity, std::string_view unreachable) {
    Pinned p{RootPin::open(location.real, uid), std::nullopt};
    if (p.opened.problem == RootPin::Problem::unsafe)
        p.refusal = "A folder on the way to it can be changed by another user: " + p.opened.folder;
    else if (!p.opened.reached())
        p.refusal = std::string(unreachable);
    else if (expectIdentity && !(p.opened.identity == location.identity))
        p.refusal = std::string(kChanged);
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

Run run(std::string_view text, std::optional<uid_t> asker, const WordToGo& wordToGo) {
    Run run;
    run.status = answer(text, asker, [&](std::string_view said) { run.output += said; }, wordToGo);
    return run;
}

Run run(std::string_view text, std::optional<uid_t> asker, const std::function<bool()>& goAhead) {
    WordToGo word;
    if (goAhead)
        word = [&](size_t) { return goAhead() ? std::optional<Word>(Word{}) : std::nullopt; };
    return run(text, asker, word);
}

int serve() {
    // Before anything else, this very image: a program someone other than
    // root can change is never relied on with root's rights.
    const SafePath::Verdict self = SafePath::judgeRunning();
    InputLines input(STDIN_FILENO);
    const std::optional<std::string> request = readRequest(input);
    auto write = [](std::string_view said) { writeAll(STDOUT_FILENO, said); };
    if (!request) {
        write("refused not a removal request\n");
        return 2;
    }
    if (!self.safe()) {
        auto parsed = RemovalRequest::parse(*request);
        if (!parsed) {
            write("refused not a removal request\n");
            return 2;
        }
        const std::string why = executableRefusal(self);
        std::string out;
        for (size_t k = 0; k < parsed->items.size(); ++k) out += "failed " + Decimal::text((long long)k) + " " + why + "\n";
        write(out);
        return 0;
    }
    return answer(*request, askerFromTool(), write,
                  [&](size_t count) { return wordToGo(input, count); });
}

#if VESSILTANE_TEST_SEAMS
void setHookForTesting(std::function<void()> testHook) {
    std::lock_guard guard(hookLock);
    hook = std::move(testHook);
}
#endif

}  // namespace RootSide
