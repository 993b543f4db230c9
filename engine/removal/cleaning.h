#pragma once
// Cleaning a set of items, the one way the window and the command line both
// do it: the items a user may remove alone deleted for good or moved to the
// Trash, those needing administrator rights in one privileged batch, and one
// record appended to the history with what really happened. The run builds
// one removal plan from the request and hands it to the executor (see
// RemovalPlan), or for a dry run to the preview, which counts what the same
// plan would remove.
//
// Within one run a path is removed once and counted once: an item listed
// twice (two modules, or one module given twice) is taken once, an item that
// an earlier step of the run already removed (it lay inside a folder removed
// before it) counts nothing, and a folder's bytes leave out what items inside
// it already counted. Only what this run removed itself is reclaimed: an item
// gone before its turn was reclaimed by whoever removed it.
//
// An item to thin (a universal binary, an application's own executable)
// never enters the plan, whatever the request says: it is listed in the
// outcome, and every face says so in one line (thinnedLine()).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/clean_history.h"
#include "engine/removal/removal_plan.h"
#include "engine/scan_model.h"

namespace Cleaning {

struct Request {
    std::vector<ScanItem> forGood;  // deleted for good
    std::vector<ScanItem> toTrash;  // moved to the Trash (an item already in a Trash is deleted for good)
    bool apply = true;              // false: a dry run that removes nothing and counts what would go
    bool allowAdmin = true;         // false: items needing administrator rights are skipped
    // For the history record; none is appended without a source.
    std::string source;
    std::vector<std::string> modules;
};

using Failure = RemovalPlan::Failure;

struct Outcome : RemovalPlan::Outcome {
    CleanupRecord record;  // as appended to the history
    // Items to thin that the request held: left where they are.
    std::vector<ScanItem> thinned;
};

// The line every face shows when a request held items to thin: "2 universal
// binaries are thinned, not removed: use Thin in System Junk".
std::string thinnedLine(size_t count);

using Step = RemovalPlan::Step;
using Progress = RemovalPlan::Progress;

// The plan a request makes: each path once, in request order (for good, then
// to the Trash). A path listed for both roads goes to the Trash, where it can
// still be taken back; one already in its Trash is deleted for good; one that
// only an administrator may remove goes to the privileged batch. An item to
// thin is left out of the plan and listed in `thinned`, and an item on a
// volume that does not answer, or bound for a Trash on one (each volume but
// the startup volume and the home's is asked once, all side by side, within
// one silence), is left out and listed in `silent` with why. A cancelled stop
// token ends the asking at once; the items whose volume was not heard from
// are then left out unnamed, and counted in `unheard`.
struct Planned {
    RemovalPlan::Plan plan;
    std::vector<ScanItem> thinned;
    std::vector<RemovalPlan::Failure> silent;
    size_t unheard = 0;
};
Planned plan(const Request& request, const ScanToken* stop = nullptr);

// Runs the cleaning and appends its record to the history (a dry run's too)
// when the request names a source.
// A cancelled stop token stops the run between items: the item under way is
// finished, the rest (the privileged batch included, when it has not begun)
// is left as it is. progress is called from the calling thread.
Outcome run(const Request& request, const ScanToken* stop = nullptr, const Progress& progress = {});

// Called on the run's thread after each item, once its step is reported:
// where a test holds a removal between two items. Empty: none.
void setAfterItemHookForTesting(Progress hook);

}  // namespace Cleaning
