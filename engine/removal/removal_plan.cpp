#include "engine/removal/removal_plan.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_set>

#include "engine/removal/admin.h"
#include "engine/removal/privileged_batch.h"
#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/removal/removal_guard.h"
#include "platform/exception_text.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/mounts.h"
#include "platform/reach.h"
#include "platform/remove_tree.h"
#include "platform/trash.h"
#include "platform/volumes.h"

namespace RemovalPlan {
namespace {

std::mutex hookLock;
Progress afterEntryHook;

Progress hook() {
    std::lock_guard guard(hookLock);
    return afterEntryHook;
}

std::string key(const ScanItem& item) { return Locations::withoutTrailingSlash(item.url.native()); }

Verdict refused(std::string reason) { return {Verdict::Kind::refused, std::move(reason)}; }

void addBytes(int64_t& total, int64_t size) {
    // Recorded sizes cannot get here; a sum that could is a fault, not a figure.
    if (__builtin_add_overflow(total, size, &total)) std::abort();
}

bool refusedByTheSystem(int error) { return error == EACCES || error == EPERM; }

// The line an act on the user's own roads fails with.
std::string failureOf(const ScanItem& item, int error, Reach::Blocked blocked, Refusal refusal) {
    return FS::failureText(error, blocked, refusal, refusedByTheSystem(error) && FS::requiresElevation(item.url));
}

// Whether the folder or file at the real path is a mount point or holds one,
// by the mount table alone.
bool mountedAtOrWithin(const std::string& real) {
    return Volumes::mountPointHolding(real) == real || Mounts::holdsMountPoint(real);
}

// Whether the entry `name` of the folder open at fd (real path realFolder)
// is a mount point, or a folder holding one.
bool carriesAMount(int fd, const std::string& realFolder, const std::string& name, bool folder) {
    const std::string real = (realFolder == "/" ? "" : realFolder) + "/" + name;
    if (Mounts::Boundary(fd, realFolder).crossedAt(fd, name.c_str(), real)) return true;
    return folder && Mounts::holdsMountPoint(real);
}

// What this run removed, and the bytes each removal counted.
class Removed {
public:
    // Whether the path or a folder holding it was removed earlier in the run.
    bool covers(const std::string& path) const {
        if (counted_.empty()) return false;
        std::string_view p = path;
        while (!p.empty()) {
            if (counted_.contains(std::string(p))) return true;
            const size_t slash = p.rfind('/');
            if (slash == std::string_view::npos || slash == 0) break;
            p = p.substr(0, slash);
        }
        return false;
    }

    // Records a removal and gives the bytes it counts: its recorded size less
    // what entries inside it counted before it, never below zero.
    int64_t add(const std::string& path, int64_t size) {
        int64_t within = 0;
        const std::string from = path + "/";
        const std::string to = path + "0";  // '0' follows '/'
        for (auto it = counted_.lower_bound(from); it != counted_.end() && it->first < to; ++it)
            addBytes(within, it->second);
        const int64_t bytes = size > within ? size - within : 0;
        counted_[path] = bytes;
        return bytes;
    }

private:
    std::map<std::string, int64_t> counted_;
};

// What acting on one entry came to.
struct Act {
    RemoveTree::Status status = RemoveTree::Status::failed;
    std::string failure;                // when it failed or changed
    std::filesystem::path trashedTo;    // when it moved to the Trash
};

// What the privileged batch came to: one act per entry sent, in order.
struct BatchAct {
    bool cancelled = false;
    bool authorizationUnavailable = false;
    std::vector<Act> acts;
};

// Called with the entries of the batch the root side accepted, before it
// removes any of them.
using Accepted = std::function<void(const std::vector<const Entry*>& accepted)>;

std::vector<Admin::Target> targetsOf(const std::vector<const Entry*>& batch) {
    std::vector<Admin::Target> targets;
    for (const Entry* e : batch) targets.push_back({e->item.url, e->item.measured, e->item.safety, e->unload});
    return targets;
}

// What the privileged batch answered for each of its entries.
BatchAct batchActOf(const std::vector<const Entry*>& batch, const Admin::PrivilegedRemoval& result) {
    BatchAct out;
    out.cancelled = result.cancelled;
    out.authorizationUnavailable = result.authorizationUnavailable;
    if (result.cancelled) return out;
    const std::set<std::string> removed(result.removed.begin(), result.removed.end());
    const std::set<std::string> gone(result.gone.begin(), result.gone.end());
    std::map<std::string, std::string> why;
    for (size_t i = 0; i < result.failed.size(); ++i)
        why.emplace(result.failed[i], i < result.reasons.size() ? result.reasons[i] : std::string());
    for (const Entry* e : batch) {
        const std::string& path = e->item.url.native();
        Act act;
        if (gone.contains(path)) {
            act.status = RemoveTree::Status::alreadyGone;
        } else if (removed.contains(path)) {
            act.status = RemoveTree::Status::removed;
        } else {
            auto it = why.find(path);
            act.status = RemoveTree::Status::failed;
            act.failure = it != why.end() ? it->second : std::string();
        }
        out.acts.push_back(std::move(act));
    }
    return out;
}

// What is done to an entry the guard passed: the act itself, or a prediction.
class Actor {
public:
    virtual ~Actor() = default;
    virtual Act act(const Entry& entry) = 0;
    virtual BatchAct actAsRoot(const std::vector<const Entry*>& batch, const Accepted& accepted) = 0;
    // Whether what it does is real, so side effects go with it.
    virtual bool acts() const = 0;
};

class Acting : public Actor {
public:
    Act act(const Entry& entry) override {
        const ScanItem& item = entry.item;
        RemoveTree::Status status;
        int error = 0;
        Reach::Blocked blocked = Reach::Blocked::none;
        Refusal refusal = Refusal::unexplained;
        Act out;
        // The guard passed only an entry with an object measured.
        if (entry.road == Road::toTrash) {
            Trash::Moved moved = Trash::move(item.url, &*item.measured);
            status = moved.status;
            error = moved.error;
            blocked = moved.blocked;
            refusal = moved.refusal;
            out.trashedTo = std::move(moved.destination);
        } else {
            RemoveTree::Result removed = RemoveTree::remove(item.url, &*item.measured);
            status = removed.status;
            error = removed.error;
            blocked = removed.blocked;
            refusal = removed.refusal;
        }
        out.status = status;
        if (status == RemoveTree::Status::changed) out.failure = FS::kChangedText;
        if (status == RemoveTree::Status::failed) out.failure = failureOf(item, error, blocked, refusal);
        return out;
    }

    bool acts() const override { return true; }

    BatchAct actAsRoot(const std::vector<const Entry*>& batch, const Accepted& accepted) override {
        Admin::BeforeRemoval beforeRemoval;
        if (accepted)
            beforeRemoval = [&](const std::vector<size_t>& places) {
                std::vector<const Entry*> entries;
                for (size_t k : places) entries.push_back(batch[k]);
                accepted(entries);
            };
        return batchActOf(batch, Admin::removeAsRoot(targetsOf(batch), beforeRemoval));
    }
};

// The guard has looked, with every refusal of the act, and found the object
// measured, or could not look: the act would remove it. The privileged
// batch's own preparation says what it would send and what it refuses.
class Predicting : public Actor {
public:
    Act act(const Entry&) override { return {RemoveTree::Status::removed, {}, {}}; }
    bool acts() const override { return false; }
    BatchAct actAsRoot(const std::vector<const Entry*>& batch, const Accepted&) override {
        return batchActOf(batch, Admin::previewAsRoot(targetsOf(batch)));
    }
};

// The order the user's own entries are acted on in (see execute()).
std::vector<const Entry*> userOrder(const Plan& plan) {
    std::unordered_set<std::string> forGood;
    for (const Entry& e : plan)
        if (e.road != Road::toTrash) forGood.insert(key(e.item));
    auto insideForGood = [&](const Entry& e) {
        for (std::filesystem::path up = std::filesystem::path(key(e.item)).parent_path(); up.has_relative_path();
             up = up.parent_path())
            if (forGood.contains(up.native())) return true;
        return false;
    };
    std::vector<const Entry*> first, then, last;
    for (const Entry& e : plan) {
        if (e.road == Road::asRoot) continue;
        if (e.road == Road::forGood) then.push_back(&e);
        else (insideForGood(e) ? first : last).push_back(&e);
    }
    first.insert(first.end(), then.begin(), then.end());
    first.insert(first.end(), last.begin(), last.end());
    return first;
}

class Run {
public:
    Run(const Plan& plan, const Options& options, Actor& actor)
        : plan_(plan), options_(options), actor_(actor), total_(plan.size()), afterEntry_(hook()) {}

    Outcome operator()() {
        // The never-touch entries are looked up once for the whole run, not
        // once per entry judged.
        const Ignores::Pass ignoresPass;
        step();
        std::vector<const Entry*> elevated;
        for (const Entry& e : plan_)
            if (e.road == Road::asRoot) elevated.push_back(&e);
        const std::vector<const Entry*> own = userOrder(plan_);

        // With side effects, the batch decides first, behind its prompt; the
        // side effects come once it has, and before anything goes.
        const bool sideEffects = options_.beforeRemoval && actor_.acts();
        if (sideEffects && !elevated.empty()) {
            if (stopRequested()) out_.stopped = true;
            else batch(elevated, own);
            if (out_.adminCancelled) {
                for (const Entry* e : own) out_.skippedForAdmin.push_back(e->item);
                done_ += own.size();
                step();
                return std::move(out_);
            }
        }
        if (sideEffects && !announced_ && !out_.stopped) announce({}, own);

        for (const Entry* e : own) {
            if (stopRequested()) {
                out_.stopped = true;
                break;
            }
            userEntry(*e);
            ++done_;
            step();
            if (afterEntry_) afterEntry_({done_, total_, false});
        }
        if (!sideEffects) {
            if (!elevated.empty() && !out_.stopped && stopRequested()) out_.stopped = true;
            if (!elevated.empty() && !out_.stopped) {
                batch(elevated, {});
                step();
            }
        }
        if (out_.stopped) out_.notTried = int64_t(total_ - done_);
        return std::move(out_);
    }

private:
    bool stopRequested() const { return options_.stop && options_.stop->isCancelled(); }

    void step(bool awaiting = false) {
        if (options_.progress) options_.progress({done_, total_, awaiting});
    }

    void fail(const Entry& e, std::string reason) {
        out_.failures.push_back({e.item, std::move(reason), e.road == Road::asRoot});
    }

    // What went with a folder removed earlier, or was judged gone, counts nothing.
    bool settledBeforeItsTurn(const Entry& e, Verdict& verdict) {
        if (removed_.covers(key(e.item))) {
            out_.gone.push_back(e.item.url);
            return true;
        }
        verdict = judge(e);
        switch (verdict.kind) {
            case Verdict::Kind::passes: return false;
            case Verdict::Kind::gone: out_.gone.push_back(e.item.url); return true;
            case Verdict::Kind::refused: fail(e, verdict.reason); return true;
        }
        return true;
    }

    void counted(const Entry& e, const Act& act) {
        switch (act.status) {
            case RemoveTree::Status::removed: {
                const int64_t bytes = removed_.add(key(e.item), e.item.size);
                addBytes(out_.reclaimed, bytes);
                ++out_.removedCount;
                if (e.road == Road::toTrash) {
                    addBytes(out_.trashedBytes, bytes);
                    if (!act.trashedTo.empty()) out_.trashedTo.push_back(act.trashedTo);
                }
                if (e.road == Road::asRoot) ++out_.removedAsRoot;
                out_.removed.push_back(e.item);
                out_.gone.push_back(e.item.url);
                break;
            }
            case RemoveTree::Status::alreadyGone: out_.gone.push_back(e.item.url); break;
            case RemoveTree::Status::changed:
            case RemoveTree::Status::failed: fail(e, act.failure); break;
        }
    }

    void userEntry(const Entry& e) {
        Act act;
        try {
            Verdict verdict;
            if (settledBeforeItsTurn(e, verdict)) return;
            act = actor_.act(e);
        } catch (...) {
            // The entry failed (part of a folder may be gone: it counts
            // nothing); the rest of the run goes on.
            act = Act{RemoveTree::Status::failed, ExceptionText::of(std::current_exception()), {}};
        }
        counted(e, act);
    }

    // Side effects, once: for the batch's entries the root side accepted and
    // the user's own entries the guard passes now.
    void announce(const std::vector<const Entry*>& acceptedAsRoot, const std::vector<const Entry*>& own) {
        announced_ = true;
        std::vector<const Entry*> passed = acceptedAsRoot;
        for (const Entry* e : own)
            if (!removed_.covers(key(e->item)) && judge(*e).passes()) passed.push_back(e);
        if (!passed.empty()) options_.beforeRemoval(passed);
    }

    void batch(const std::vector<const Entry*>& elevated, const std::vector<const Entry*>& own) {
        std::vector<const Entry*> batch;
        for (const Entry* e : elevated) {
            Verdict verdict;
            if (settledBeforeItsTurn(*e, verdict)) ++done_;
            else batch.push_back(e);
        }
        if (batch.empty()) return;
        if (!options_.allowAdmin) {
            for (const Entry* e : batch) out_.skippedForAdmin.push_back(e->item);
            done_ += batch.size();
            return;
        }
        step(true);
        BatchAct result;
        Accepted accepted;
        if (options_.beforeRemoval && actor_.acts())
            accepted = [&](const std::vector<const Entry*>& byRoot) { announce(byRoot, own); };
        try {
            result = actor_.actAsRoot(batch, accepted);
        } catch (...) {
            // Nothing of the batch is counted as removed; each entry says why.
            const std::string why = ExceptionText::of(std::current_exception());
            result = BatchAct{};
            result.acts.assign(batch.size(), Act{RemoveTree::Status::failed, why, {}});
        }
        done_ += batch.size();
        out_.authorizationUnavailable = result.authorizationUnavailable;
        if (result.cancelled) {
            out_.adminCancelled = true;
            for (const Entry* e : batch) out_.skippedForAdmin.push_back(e->item);
            return;
        }
        for (size_t i = 0; i < batch.size() && i < result.acts.size(); ++i) counted(*batch[i], result.acts[i]);
    }

    const Plan& plan_;
    const Options& options_;
    Actor& actor_;
    const size_t total_;
    const Progress afterEntry_;
    size_t done_ = 0;
    bool announced_ = false;
    Removed removed_;
    Outcome out_;
};

}  // namespace

Verdict judge(const Entry& entry) {
    const ScanItem& item = entry.item;
    const RemovalGuard::Verdict rules = RemovalGuard::checkWhole(item.url);
    if (rules != RemovalGuard::Verdict::allowed) return refused(RemovalGuard::text(rules));
    // The rating may say what the path rules cannot (a photo library behind
    // a Trash entry).
    if (item.safety == Safety::protected_) return refused(RemovalGuard::text(RemovalGuard::Verdict::protected_));
    // An application's own executable, there to be thinned: whatever road
    // planned it, it is not removed.
    if (item.purpose == Purpose::thinning) return refused(std::string(kThinnedText));
    // The root side removes only in its own places, by its own rules.
    if (entry.road == Road::asRoot)
        if (auto why = Admin::placesRefusal(item.url)) return refused(std::move(*why));
    // An item no scan measured cannot be told from whatever is at its path
    // now: it is taken only as gone, when nothing is there.
    if (!item.measured) {
        if (existsItself(item.url)) return refused(std::string(FS::kNotMeasuredText));
        return {Verdict::Kind::gone, {}};
    }
    // What is there now, reached the way the act reaches it.
    Reach::Parent parent = Reach::parent(item.url);
    if (!parent.folder.reached()) {
        if (parent.folder.blocked != Reach::Blocked::none) return refused(FS::blockedText(parent.folder.blocked));
        if (parent.folder.error == ENOENT || parent.folder.error == ENOTDIR) return {Verdict::Kind::gone, {}};
        // Where the user cannot look, the mount table still says what is
        // mounted there.
        if (auto start = Reach::startOf(Locations::withoutTrailingSlash(item.url.native()));
            start && mountedAtOrWithin(start->path))
            return refused(FS::blockedText(Reach::Blocked::mount));
        return {};
    }
    const int fd = parent.folder.fd.get();
    const char* name = parent.name.c_str();
    auto now = factsAt(fd, name);
    if (!now) return errno == ENOENT ? Verdict{Verdict::Kind::gone, {}} : Verdict{};
    if (!item.measured->matchesAt(fd, name, *now)) return refused(std::string(FS::kChangedText));
    // Another file system at the item or inside it: no road removes it, nor
    // empties a folder around it.
    if (carriesAMount(fd, parent.folder.realPath, parent.name, now->type == FileType::directory)) {
        // What cannot be looked at counts as another mount, unless it went
        // meanwhile.
        if (!factsAt(fd, name) && errno == ENOENT) return {Verdict::Kind::gone, {}};
        return refused(FS::blockedText(Reach::Blocked::mount));
    }
    if (entry.road == Road::asRoot) {
        // Root may take anything out of any folder, but a lock on the item
        // or its folder refuses root too.
        const Refusal lock = refusalAt(EPERM, fd, name);
        if (lock == Refusal::lockedFile || lock == Refusal::lockedFolder)
            return refused(failureOf(item, EPERM, Reach::Blocked::none, lock));
        return {};
    }
    // The user's own roads take the item out of its folder as the user: the
    // folder, its lock and its rules must let them.
    if (const int error = takingOutRefusedAt(fd, name))
        return refused(failureOf(item, error, Reach::Blocked::none, refusalAt(error, fd, name)));
    if (entry.road == Road::toTrash)
        if (auto obstacle = Trash::obstacle(item.url))
            return refused(failureOf(item, obstacle->error, obstacle->blocked, obstacle->refusal));
    return {};
}

std::string failureLine(const Failure& failure) {
    return failure.item.url.native() + ": " +
           (failure.reason.empty() ? std::string("administrator removal failed") : failure.reason);
}

Outcome execute(const Plan& plan, const Options& options) {
    Acting acting;
    return Run(plan, options, acting)();
}

Outcome preview(const Plan& plan, const Options& options) {
    Predicting predicting;
    return Run(plan, options, predicting)();
}

void setAfterEntryHookForTesting(Progress h) {
    std::lock_guard guard(hookLock);
    afterEntryHook = std::move(h);
}

}  // namespace RemovalPlan
