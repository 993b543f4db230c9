#include "engine/removal/privileged_batch.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <mutex>

#include "engine/removal/admin.h"
#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/removal/removal_guard.h"
#include "engine/root/place_owners.h"
#include "engine/root/removal_request.h"
#include "engine/root/root_side.h"
#include "engine/root/system_daemons.h"
#include "engine/root/system_places.h"
#include "platform/authorization.h"
#include "platform/decimal.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/own_signature.h"
#include "platform/reach.h"
#include "platform/resources.h"
#include "platform/safe_path.h"

namespace Admin {
namespace {

using RemovalRequest::Location;
using RemovalRequest::Reported;
using RemovalRequest::Request;

// The rating as the request carries it.
RemovalRequest::Rating ratingOf(Safety safety) {
    switch (safety) {
        case Safety::safe: return RemovalRequest::Rating::safe;
        case Safety::review: return RemovalRequest::Rating::review;
        case Safety::protected_: return RemovalRequest::Rating::protected_;
    }
    return RemovalRequest::Rating::protected_;
}

std::mutex helperLock;
std::optional<std::filesystem::path> helperOverride;

constexpr std::string_view kNotAttempted = "Not attempted: another item in the batch could not be sent safely";
constexpr std::string_view kUnreachable = "Its location cannot be reached without passing a symbolic link";

// The root side's program, beside this one (in an application bundle, beside
// its executable too).
std::optional<std::filesystem::path> helperExecutable() {
    {
        std::lock_guard guard(helperLock);
        if (helperOverride) return helperOverride;
    }
    auto program = Resources::executablePath();
    if (!program) return std::nullopt;
    return program->parent_path() / std::string(RootSide::kProgram);
}

using RemovalRequest::fitsOnALine;

// Why a path cannot go to the root side at all; nothing when it can.
std::optional<std::string> unsendable(const std::string& path) {
    if (path.find('\n') != std::string::npos)
        return "Its name holds a line feed, which cannot be sent to the administrator batch";
    if (path.find('\0') != std::string::npos)
        return "Its name holds a NUL character, which cannot be sent to the administrator batch";
    if (path.empty() || path.front() != '/') return RemovalGuard::text(RemovalGuard::Verdict::invalid);
    if (Locations::standardize(path) == "/") return std::string("The whole disk is never removed");
    return std::nullopt;
}

// What the root side knows of the user and the program, as this side can
// tell it: the user is this process's, the program the one it would start.
SystemPlaces::Facts placeFacts() {
    std::string program;
    if (auto helper = helperExecutable()) program = Locations::realPath(helper->native()).value_or(helper->native());
    // A preview judges every item of a plan by them: the password database
    // is asked once for each program and user, not once per item.
    static std::mutex factsLock;
    static std::optional<SystemPlaces::Facts> known;
    std::lock_guard guard(factsLock);
    if (!known || known->uid != ::getuid() || known->program != program)
        known = SystemPlaces::factsFor(::getuid(), program);
    return *known;
}

// The longest piece of the request one command of the macOS script writes:
// every command of it is one argument to the shell there, and all of them
// together must stay well inside what the system passes to a program.
constexpr size_t kLongestPart = 128 * 1024;

// What root runs on macOS, where an application belongs to the user who put
// it in /Applications, so its file can never be judged as Linux judges one:
// root copies the program (its whole bundle, whose signature covers it) into
// a fresh folder only root can enter, makes the copy root's own, and runs it
// only when its code signature meets the designated requirement of the
// program that asks, which the system read from the running code, not from
// the file anyone may have replaced since. do shell script hands nothing on
// standard input, so the request goes in the script's own text and is written
// into that folder by the shell itself, a part at a time (one command cannot
// hold a batch of thousands of paths); within one run of the script the
// system asks for approval once. The copy is removed afterwards.
//
// The first command is the one that raises the prompt, and it only makes
// ready: nothing is removed and no one is asked before it was approved. Once
// the request is in place, the script asks the side that asks (kAskHandler),
// which then reads the never-touch list again and does what must come first
// (quitting the application removed); its word to go, withholding what the
// list now keeps, follows the request on the root side's input.
[[maybe_unused]] std::string copiedRootSide(const std::filesystem::path& executable, const std::string& requirement,
                                            const std::string& request, const std::optional<std::string>& prompt) {
    std::filesystem::path source = executable;
    std::filesystem::path inside = executable.filename();
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app") {
        source = bundle;
        inside = bundle.filename() / "Contents/MacOS" / executable.filename();
    }
    const std::string copy = "\"$dir\"/" + quote(source.filename().native());
    const std::string refuse = " || refuse ";
    std::string setup;
    setup += "PATH=/usr/bin:/bin:/usr/sbin:/sbin; export PATH\n";
    setup += "umask 077\n";
    setup += "dir=\n";
    setup += "refuse() { [ -n \"$dir\" ] && /bin/rm -rf \"$dir\"; printf 'refused %s\\n' \"$1\"; exit 0; }\n";
    setup += "dir=$(/usr/bin/mktemp -d /private/var/root/.vessiltane.XXXXXXXX)" + refuse +
             quote("Not run with administrator rights: no folder of root's own could be made for the program") + "\n";
    setup += "/usr/bin/ditto --noacl " + quote(source.native()) + " " + copy + refuse +
             quote("Not run with administrator rights: the program could not be copied where only root can change it") +
             "\n";
    setup += "/usr/sbin/chown -R 0:0 \"$dir\" && /bin/chmod -R go-w \"$dir\"" + refuse +
             quote("Not run with administrator rights: the program's copy could not be made root's own") + "\n";
    setup += "/usr/bin/codesign --verify --strict -R=" + quote("=" + requirement) + " " + copy + " >/dev/null 2>&1" +
             refuse + quote("Not run with administrator rights: the program's copy is not signed as the program is") +
             "\n";
    setup += "printf 'ready %s' \"$dir\"\n";

    // The folder's name comes back from the first command; it is root's own,
    // so what is written into it between the commands is the request alone.
    std::string source_ = "set answer to do shell script " + appleScriptString(setup) + " with administrator privileges";
    if (prompt) source_ += " with prompt " + appleScriptString(*prompt);
    source_ += "\nif answer does not start with \"ready \" then return answer\n";
    source_ += "set dir to text 7 thru -1 of answer\n";
    for (const std::string& part : requestParts(request, kLongestPart))
        source_ += "do shell script " + appleScriptString(part) + " & \" >> \" & quoted form of (dir & \"/request\")" +
                   " with administrator privileges\n";
    source_ += "try\n\tset goWord to my " + std::string(kAskHandler) + "(\"" + std::string(RemovalRequest::kReady) +
               "\")\non error\n\tset goWord to \"stop\"\nend try\n";
    // The word may withhold thousands of paths: it too is written in pieces.
    source_ += "set written to 0\n";
    source_ += "repeat while written < (length of goWord)\n";
    source_ += "\tset upto to written + 100000\n";
    source_ += "\tif upto > (length of goWord) then set upto to length of goWord\n";
    source_ += "\tdo shell script \"printf '%s' \" & quoted form of (text (written + 1) thru upto of goWord) & \" >> \" & "
               "quoted form of (dir & \"/request\") with administrator privileges\n";
    source_ += "\tset written to upto\n";
    source_ += "end repeat\n";
    // A line feed the handler may have trimmed from the word's last line.
    source_ += "do shell script \"printf '\\\\n' >> \" & quoted form of (dir & \"/request\") with administrator privileges\n";
    const std::string run = "cd / && /usr/bin/env -i \"$0\"/" + quote(inside.native()) + " " + quote(RootSide::kSwitch) +
                            " < \"$0/request\"; s=$?; /bin/rm -rf \"$0\"; exit $s";
    source_ += "return do shell script \"/bin/sh -c \" & quoted form of " + appleScriptString(run) +
               " & \" \" & quoted form of dir with administrator privileges\n";
    return source_;
}

// Whether the program may be given administrator rights: on macOS, where root
// runs a copy checked against it, its code signature's requirement (written
// into the copy's check); elsewhere the program must be one only root can
// change. Why not, when it may not.
struct Helper {
    std::string requirement;         // macOS: the designated requirement
    std::optional<std::string> why;  // why it may not be run as root
};
Helper judgeHelper(const std::filesystem::path& helper) {
    Helper out;
#ifdef __APPLE__
    (void)helper;
    auto requirement = OwnSignature::designatedRequirement();
    if (!requirement || !fitsOnALine(*requirement))
        out.why = "Not run with administrator rights: the program's own code signature cannot be read";
    else out.requirement = *requirement;
#else
    const SafePath::Verdict verdict = SafePath::judge(helper.native());
    if (!verdict.safe()) out.why = RootSide::executableRefusal(verdict);
#endif
    return out;
}

// What the authorization tool runs for a batch, once the program was judged:
// its root side with the request on its standard input.
RootCommand rootSideCommand(const std::filesystem::path& helper, const Helper& judged, const std::string& request,
                            const std::optional<std::string>& prompt) {
#ifdef __APPLE__
    return RootCommand{{}, {}, {}, copiedRootSide(helper, judged.requirement, request, prompt)};
#else
    (void)judged;
    (void)prompt;
    return RootCommand{{helper.native(), std::string(RootSide::kSwitch)}, request, {}};
#endif
}

// Whose the item is, as far as this side can see it: the root side refuses
// what belongs to anyone but the place's owner. What this side cannot reach
// the root side judges.
std::optional<std::string> ownersRefusal(const std::string& path, uid_t asker) {
    const Reach::Parent parent = Reach::parent(path);
    if (!parent.folder.reached()) return std::nullopt;
    const auto now = factsAt(parent.folder.fd.get(), parent.name.c_str());
    if (!now) return std::nullopt;
    return PlaceOwners::refusal(path, parent.folder.fd.get(), now->owner, asker);
}

// The places, the protection rules and the owners of the root side, asked
// here of the path as the root side will be handed it: written from its
// location's real path. Nothing for a path that would be sent, or that is
// not there to send.
std::optional<std::string> placesRefusalOf(const std::string& item, const SystemPlaces::Facts& facts) {
    auto start = Reach::startOf(item);
    if (!start) return std::nullopt;
    if (auto why = SystemPlaces::refusal(start->path, facts)) return why;
    return ownersRefusal(start->path, facts.uid);
}

}  // namespace

std::vector<std::string> requestParts(std::string_view request, size_t longest) {
    // Each part is one printf of a single-quoted text; a quote inside is
    // written '\'' and never split, so every part stands on its own.
    std::vector<std::string> parts;
    const std::string head = "printf '%s' '";
    std::string part = head;
    auto close = [&] {
        parts.push_back(part + "'");
        part = head;
    };
    for (char c : request) {
        const std::string_view piece = c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
        if (part.size() + piece.size() + 1 > longest && part.size() > head.size()) close();
        part += piece;
    }
    if (part.size() > head.size() || parts.empty()) close();
    return parts;
}

std::optional<std::string> placesRefusal(const std::filesystem::path& path) {
    // A path no request can carry refuses the whole batch, and says so itself.
    if (unsendable(path.native())) return std::nullopt;
    return placesRefusalOf(Locations::withoutTrailingSlash(path.native()), placeFacts());
}

namespace {

// What became of a target on this side, before anything is sent.
enum class Fate { sent, refused, gone, unreachable, unmeasured };

// The batch as this side works it out before anyone is asked, changing
// nothing: what each target comes to here, the request for those that go,
// and the batch's whole answer when it ends here.
struct Prepared {
    std::vector<std::string> texts;  // each target's path as given
    std::vector<Fate> fate;
    std::vector<std::string> refusal;     // for a refused target, why
    Request request;
    std::vector<size_t> requestIndex;     // each target's place in the request (SIZE_MAX: not sent)
    std::vector<size_t> targetOf;         // the target of each path sent
    std::vector<std::string> sentPaths;   // each path as sent
    std::filesystem::path helper;         // the program started as root
    Helper judged;
    std::optional<PrivilegedRemoval> answer;  // the batch ends here, before any prompt
};

// Every target fails: the one at fault with why, the others with their own
// line where this side refused them, else with the batch's.
PrivilegedRemoval refusedWhole(const Prepared& p, const std::vector<std::string>& sentReasons, std::string_view unsent) {
    PrivilegedRemoval out;
    out.failed = p.texts;
    for (size_t i = 0; i < p.texts.size(); ++i)
        out.reasons.push_back(p.requestIndex[i] != SIZE_MAX     ? sentReasons[p.requestIndex[i]]
                              : p.fate[i] == Fate::refused    ? p.refusal[i]
                              : p.fate[i] == Fate::unmeasured ? std::string(FS::kNotMeasuredText)
                                                              : std::string(unsent));
    return out;
}

Prepared prepare(const std::vector<Target>& targets) {
    Prepared p;
    p.texts.reserve(targets.size());
    for (const auto& t : targets) p.texts.push_back(t.path.native());
    const size_t count = p.texts.size();
    p.fate.assign(count, Fate::sent);
    p.refusal.assign(count, {});
    p.requestIndex.assign(count, SIZE_MAX);

    // A batch holding a path that cannot be written on one line of the
    // request, a relative path or the root of the disk is refused whole: its
    // caller is confused. The path at fault says why, the others that they
    // were not attempted.
    {
        std::vector<std::optional<std::string>> why(count);
        bool refusedWholeBatch = false;
        for (size_t i = 0; i < count; ++i) {
            why[i] = unsendable(p.texts[i]);
            if (why[i]) refusedWholeBatch = true;
        }
        if (refusedWholeBatch) {
            PrivilegedRemoval out;
            out.failed = p.texts;
            for (const auto& w : why) out.reasons.push_back(w ? *w : std::string(kNotAttempted));
            p.answer = std::move(out);
            return p;
        }
    }

    // What the user said never to touch, protected places, what the scan
    // rated Protected and what the root side would refuse never reach the
    // root side at all; nor does a path whose location is gone (nothing can
    // be there) or cannot be reached.
    p.request.uid = ::getuid();
    std::vector<std::string> roots;  // the real path of each sent path's root
    const Ignores::Pass ignoresPass;
    const SystemPlaces::Facts facts = placeFacts();
    for (size_t i = 0; i < count; ++i) {
        const Target& target = targets[i];
        const RemovalGuard::Verdict verdict = RemovalGuard::checkWhole(target.path, target.rating);
        if (verdict != RemovalGuard::Verdict::allowed) {
            p.fate[i] = Fate::refused;
            p.refusal[i] = RemovalGuard::text(verdict);
            continue;
        }
        if (!target.measured) {
            p.fate[i] = existsItself(target.path) ? Fate::unmeasured : Fate::gone;
            continue;
        }
        // A trailing "/" names the same item; the root side never follows it.
        const std::string item = Locations::withoutTrailingSlash(p.texts[i]);
        auto start = Reach::startOf(item);
        if (!start) {
            p.fate[i] = existsItself(item) ? Fate::unreachable : Fate::gone;
            continue;
        }
        if (auto refused = SystemPlaces::refusal(start->path, facts)) {
            p.fate[i] = Fate::refused;
            p.refusal[i] = std::move(*refused);
            continue;
        }
        if (auto refused = ownersRefusal(start->path, facts.uid)) {
            p.fate[i] = Fate::refused;
            p.refusal[i] = std::move(*refused);
            continue;
        }
        // Root switches off only a system daemon, by a label it can name.
        if (!target.unload.empty() && (!SystemPlaces::isSystemDaemon(Locations::systemView(start->path)) ||
                                       !SystemDaemons::isActionableLabel(target.unload))) {
            p.fate[i] = Fate::refused;
            p.refusal[i] = std::string(RootSide::kNotADaemon);
            continue;
        }
        p.requestIndex[i] = p.request.items.size();
        p.request.items.push_back({start->path, *target.measured, ratingOf(target.rating), target.unload});
        p.targetOf.push_back(i);
        roots.push_back(start->rootReal);
    }
    for (const auto& item : p.request.items) p.sentPaths.push_back(item.path);
    if (p.request.items.empty()) return p;

    auto helper = helperExecutable();
    const Ignores::LookedUp kept = Ignores::lookedUp();
    p.request.neverTouch = {kept.paths, kept.objects, kept.holders};
    // Where the program cannot say where it is, or a place cannot be
    // written on one line of the request (a location or a never-touch entry
    // whose real path holds a line feed), no batch can be run as asked.
    const bool writable =
        std::all_of(p.sentPaths.begin(), p.sentPaths.end(), fitsOnALine) &&
        std::all_of(roots.begin(), roots.end(), fitsOnALine) &&
        std::all_of(kept.paths.begin(), kept.paths.end(), fitsOnALine) &&
        std::all_of(p.request.items.begin(), p.request.items.end(),
                    [](const RemovalRequest::Item& item) { return fitsOnALine(item.unload); });
    if (!helper || !fitsOnALine(helper->native()) || !writable) {
        PrivilegedRemoval out;
        out.failed = p.texts;
        out.reasons.assign(count, "The privileged batch cannot be started");
        p.answer = std::move(out);
        return p;
    }
    p.helper = *helper;

    // Each location root, taken hold of as the root side will and judged by
    // the same rules, so a root that will be refused is refused before anyone
    // is asked for a password. Its identity goes with the request.
    std::vector<Location> locations;
    for (const auto& r : roots)
        if (std::none_of(locations.begin(), locations.end(), [&](const Location& l) { return l.real == r; }))
            locations.push_back({r, {}});
    std::vector<std::optional<std::string>> refusals;
    bool trusted = true;
    for (auto& location : locations) {
        RootSide::Pinned pinned = RootSide::pin(location, p.request.uid, false, kUnreachable);
        location.identity = pinned.opened.identity;
        trusted = trusted && !pinned.refusal;
        refusals.push_back(std::move(pinned.refusal));
    }
    if (!trusted) {
        p.answer = refusedWhole(p, RootSide::refusedWhole(p.sentPaths, locations, refusals), RootSide::kOtherLocation);
        return p;
    }
    p.request.locations = std::move(locations);

    // Only a program no one but root can change is started as root: the
    // batch is refused here, before anyone is asked for a password.
    p.judged = judgeHelper(p.helper);
    if (p.judged.why) {
        p.answer = refusedWhole(p, std::vector<std::string>(p.sentPaths.size(), *p.judged.why), *p.judged.why);
        return p;
    }

    // With no tool to ask, no batch can run: every path fails and says so.
    if (!authorizationAvailable()) {
        PrivilegedRemoval out;
        out.failed = p.texts;
        out.reasons.assign(count, {});
        out.authorizationUnavailable = true;
        p.answer = std::move(out);
    }
    return p;
}

// The batch's answer: each path as the root side reported it; one it did not
// report on (the batch broke off) by what the file system shows. The item
// itself is looked at: a dangling link that is still there was not removed.
PrivilegedRemoval answered(const Prepared& p, const std::vector<Reported>& reported, int exitStatus) {
    PrivilegedRemoval out;
    for (size_t i = 0; i < p.texts.size(); ++i) {
        switch (p.fate[i]) {
            case Fate::refused:
                out.failed.push_back(p.texts[i]);
                out.reasons.push_back(p.refusal[i]);
                continue;
            case Fate::gone:
                out.removed.push_back(p.texts[i]);
                out.gone.push_back(p.texts[i]);
                continue;
            case Fate::unmeasured:
                out.failed.push_back(p.texts[i]);
                out.reasons.emplace_back(FS::kNotMeasuredText);
                continue;
            case Fate::unreachable:
                out.failed.push_back(p.texts[i]);
                out.reasons.emplace_back(kUnreachable);
                continue;
            case Fate::sent: break;
        }
        const Reported& said = reported[p.requestIndex[i]];
        bool gone = said.kind == Reported::Kind::removed ||
                    (said.kind == Reported::Kind::none && !existsItself(p.sentPaths[p.requestIndex[i]]));
        if (gone) {
            out.removed.push_back(p.texts[i]);
            if (said.gone) out.gone.push_back(p.texts[i]);
        } else {
            out.failed.push_back(p.texts[i]);
            out.reasons.push_back(said.kind == Reported::Kind::failed
                                      ? said.reason
                                      : "The administrator batch ended without a word about it (exit status " +
                                            Decimal::text((long long)exitStatus) + ")");
        }
    }
    return out;
}

}  // namespace

PrivilegedRemoval previewAsRoot(const std::vector<Target>& targets) {
    const Prepared p = prepare(targets);
    if (p.answer) return *p.answer;
    // Approved, the root side removes what it accepts, and it accepts what
    // was judged here by its own rules.
    Reported removed;
    removed.kind = Reported::Kind::removed;
    return answered(p, std::vector<Reported>(p.request.items.size(), removed), 0);
}

PrivilegedRemoval removeAsRoot(const std::vector<Target>& targets, const BeforeRemoval& beforeRemoval) {
    if (targets.empty()) return {};
    Prepared p = prepare(targets);
    if (p.answer) return std::move(*p.answer);
    const size_t n = p.request.items.size();
    if (n == 0) return answered(p, {}, 0);

    const std::string prompt = "Vessiltane needs administrator access to remove " + Decimal::text((long long)n) +
                               " system item" + (n == 1 ? "" : "s") +
                               " from protected locations such as /Library/Caches and /private/var/log.";

    // Once the prompt was approved and before anything goes, the root side
    // says which paths it accepts and waits for the word. Then, and only
    // then, the never-touch list is read again (an entry added while the
    // prompt was up keeps its item: that path is withheld), and what must
    // happen once the paths may go (quitting the application they belong to)
    // happens for the rest. Where the tool hands the root side no input
    // (macOS), the script asks here once its first step was approved, and
    // the paths are the ones judged here.
    p.request.confirm = true;
    const bool rootSaysWhichFirst = Authorization::available() != Authorization::Tool::osascript;
    RootCommand command = rootSideCommand(p.helper, p.judged, RemovalRequest::text(p.request), prompt);
    // What must come first failing with an exception calls the removal off,
    // and the exception goes on once the root side has ended.
    std::exception_ptr failedFirst;
    std::vector<std::pair<size_t, std::string>> withheld;  // by place in the request, and why
    command.reply = [&](std::string_view said) -> std::optional<std::string> {
        std::optional<std::vector<size_t>> accepted = RemovalRequest::acceptedOnceReady(said, n);
        if (!accepted) return std::nullopt;
        if (!rootSaysWhichFirst) {
            accepted->clear();
            for (size_t k = 0; k < n; ++k) accepted->push_back(k);
        }
        std::vector<size_t> going;
        try {
            const Ignores::Pass ignoresPass;
            for (size_t k : *accepted) {
                const Target& target = targets[p.targetOf[k]];
                const RemovalGuard::Verdict verdict = RemovalGuard::checkWhole(target.path, target.rating);
                if (verdict == RemovalGuard::Verdict::allowed) going.push_back(k);
                else withheld.emplace_back(k, RemovalGuard::text(verdict));
            }
            std::vector<size_t> goingTargets;
            for (size_t k : going) goingTargets.push_back(p.targetOf[k]);
            if (beforeRemoval && !goingTargets.empty()) beforeRemoval(goingTargets);
        } catch (...) {
            failedFirst = std::current_exception();
            return std::string("stop\n");
        }
        std::vector<size_t> kept;
        for (const auto& [k, why] : withheld) kept.push_back(k);
        return RemovalRequest::goText(kept);
    };

    Result r = authorize(command, prompt);
    if (failedFirst) std::rethrow_exception(failedFirst);
    PrivilegedRemoval out;
    if (r.cancelled) {
        out.cancelled = true;
        return out;
    }
    // Only the tool's own word says no batch could run: a failure of the
    // batch itself is this program's, never the user's refusal.
    if (r.authorizationUnavailable) {
        out.failed = p.texts;
        out.reasons.assign(p.texts.size(), {});
        out.authorizationUnavailable = true;
        return out;
    }
    // A path withheld is reported as what kept it, whatever the root side
    // wrote of a path it was told to leave alone.
    std::vector<Reported> reported = RemovalRequest::parseAnswer(r.output, n);
    for (const auto& [k, why] : withheld)
        if (reported[k].kind != Reported::Kind::removed) reported[k] = {Reported::Kind::failed, why};
    return answered(p, reported, r.exitStatus);
}

void setPrivilegedHelperForTesting(std::optional<std::filesystem::path> executable) {
    std::lock_guard guard(helperLock);
    helperOverride = std::move(executable);
}

}  // namespace Admin
