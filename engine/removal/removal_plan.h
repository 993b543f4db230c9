#pragma once
// One removal plan for every road that removes what a scan found. A road
// (cleaning from either face, Smart Scan, the orphans; later the uninstaller,
// startup items and thinning) first says what it will remove: each entry the
// item its scan measured (path, the object measured there, rating, size), the
// road it takes (for good, to the Trash, in the privileged batch) and why it
// is in the plan. One guard judges each entry just before it is acted on, one
// executor acts on the plan, counts it by one rule and reports one outcome.
// A preview is the same plan run by the same executor with the act replaced by
// a prediction: the same order, the same guard, the same counting, so it
// cannot promise what the removal will not do.
//
// The counting rule: within one plan a path is removed and counted once; an
// entry inside a folder removed earlier in the plan counts nothing (it went
// with the folder); a folder's bytes leave out what entries inside it counted
// before it; an entry already gone before its turn counts nothing, on every
// road: only what this plan removed itself is reclaimed.
//
// A road with side effects (quitting an application before its bundle goes,
// switching a job off before its file goes) asks judge() about the entry
// first and acts only on a pass; the executor judges every entry again just
// before it acts.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_model.h"

namespace RemovalPlan {

enum class Road {
    forGood,  // deleted for good by the user's own process
    toTrash,  // moved to the user's Trash
    asRoot,   // deleted for good in the one privileged batch
};

struct Entry {
    ScanItem item;  // the path, the object measured there, the rating and the recorded size
    Road road = Road::forGood;
    std::string why;  // what put it in the plan on this road, in the road's own words
    // In the privileged batch, a system daemon's property list: the label of
    // the job root switches off before the file goes.
    std::string unload = {};
};
using Plan = std::vector<Entry>;

// The guard's verdict on one entry: whether it may be acted on now.
struct Verdict {
    enum class Kind {
        passes,   // nothing says no; the act still holds the item to the object measured
        refused,  // never acted on: reason says why (the failure text)
        gone,     // nothing is at the path: nothing to do, nothing to count
    };
    Kind kind = Kind::passes;
    std::string reason;
    bool passes() const { return kind == Kind::passes; }
};

// Why an item to thin (an application's own executable) is refused by every
// road that plans it by mistake.
inline constexpr std::string_view kThinnedText = "Thinned, not removed: use Thin in System Junk";

// Judges one entry, looking at the disk as it is now: the removal rules
// (invalid paths, the never-touch list, protected places, the program's own
// files, a folder holding any of them), the rating (a protected item is never
// removed) and the item's purpose (one to thin is never removed), the object measured (an entry without one is refused while
// something is at its path; one whose path now holds another object is
// "Changed since the scan"), the way to it (a link or a mount on the way,
// or the item the root of a location), and what the act itself would refuse
// before touching anything: another file system mounted at the item or
// anywhere inside it, a lock on the item or its folder, and on the user's own
// roads a folder that does not let the user take the item out, or a Trash
// that cannot be reached or written. An entry of the privileged batch is
// also held to what the root side accepts: its places and protection rules
// (see Admin::placesRefusal). Where the user cannot look (a folder only an
// administrator may enter), the act looks for itself.
Verdict judge(const Entry& entry);

struct Failure {
    ScanItem item;
    std::string reason;   // empty when the privileged batch gave none
    bool asRoot = false;  // its road was the privileged batch
};

// The line every face shows for a failure: the item's path, ": " and why.
std::string failureLine(const Failure& failure);

struct Outcome {
    int64_t reclaimed = 0;     // bytes this plan removed itself, the Trash included
    int64_t removedCount = 0;  // entries this plan removed itself
    int64_t trashedBytes = 0;  // of reclaimed, moved to the Trash
    std::vector<ScanItem> removed;  // the items removed, in the order they went
    // Where each item moved to the Trash went, in the order they were moved
    // (a preview does not know: none).
    std::vector<std::filesystem::path> trashedTo;
    std::vector<Failure> failures;
    // Paths no longer on disk: removed by this plan, or gone before their turn.
    std::vector<std::filesystem::path> gone;
    // Entries of the privileged batch that were not tried: not allowed, or
    // the prompt was dismissed.
    std::vector<ScanItem> skippedForAdmin;
    int64_t removedAsRoot = 0;  // of removedCount, by the privileged batch
    bool adminCancelled = false;
    bool authorizationUnavailable = false;
    // Stopped before every entry was tried; notTried of them stay as they were.
    bool stopped = false;
    int64_t notTried = 0;
};

// Where a run has got to: entries done of the total, and whether the run now
// waits for the administrator prompt.
struct Step {
    size_t done = 0;
    size_t total = 0;
    bool awaitingApproval = false;
};
using Progress = std::function<void(const Step&)>;

// What must happen only for entries the plan lets go, and before any of them
// goes (quitting the application a bundle belongs to, switching a job off):
// called once, with those that passed.
using BeforeRemoval = std::function<void(const std::vector<const Entry*>& passed)>;

struct Options {
    bool allowAdmin = true;  // false: the privileged batch's entries are skipped
    // A cancelled token stops the run between entries: the entry under way is
    // finished, the rest (the privileged batch included, when it has not
    // begun) is left as it is.
    const ScanToken* stop = nullptr;
    Progress progress;  // called from the calling thread
    // Side effects of the removal. With them the privileged batch goes first:
    // once the prompt is approved, the root side says which of its entries
    // it accepts and waits; beforeRemoval is then called with those and the
    // user's own entries the guard passes, and only then does anything go.
    // A dismissed prompt then leaves the whole plan as it was (the user's own
    // entries are listed in skippedForAdmin too), and nothing is called. A
    // preview calls nothing.
    BeforeRemoval beforeRemoval = {};
};

// Acts on the plan. The user's own entries go one at a time: those for the
// Trash that lie inside a folder the plan deletes for good first (so the
// folder's removal does not take them past the road chosen for them), then
// the ones for good, then the rest for the Trash, each in plan order. The
// privileged batch's entries go last, all behind one prompt.
Outcome execute(const Plan& plan, const Options& options = {});

// execute() with nothing acted on: what it would remove and reclaim, judged
// by the same guard and counted by the same rule. An entry the guard passes is
// predicted removed; the privileged batch runs its preparation (what can be
// sent, what the root side accepts, whether the program and a tool to ask may
// be used) and asks for nothing.
Outcome preview(const Plan& plan, const Options& options = {});

// Called on the run's thread after each of the user's own entries, once its
// step is reported: where a test holds a run between two entries. Empty: none.
void setAfterEntryHookForTesting(Progress hook);

}  // namespace RemovalPlan
