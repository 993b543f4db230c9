#pragma once
// Removing what the user ticked, behind AppState: a module's report, and one
// category of orphaned support files. One removal of a report runs at a time,
// as an action of its module (a runner marked as a removal, action_runner.h):
// its Stop lets the item under way finish, and the summary and the one
// history record say what went and that it was stopped.
#include <functional>
#include <optional>

#include "app/state/action_runner.h"
#include "engine/removal/cleaning.h"
#include "engine/module_id.h"
#include "engine/scan_model.h"

class AppState;

class CleaningArea {
public:
    explicit CleaningArea(AppState& state) : state_(state) {}

    // Removes the selected items of the report (the module's current one):
    // those needing administrator rights in one privileged batch, the others
    // for good, or to the Trash when toTrash is set (Smart Scan's Mail and
    // adware categories always go to the Trash). A path the user cleared on
    // any screen is left out, even when the report has it ticked. Records the
    // cleanup in the history with the bytes of what it removed itself (an
    // item already gone counts for nothing), sets lastCleanup, tells every
    // list what is gone and, unless the user started another action
    // meanwhile, goes back to the module and scans it again. With nothing
    // selected it only raises the banner "Nothing is selected.". A ticked
    // item to thin (a universal binary) is never removed: the summary says so
    // in one line, and with nothing else ticked that line is only a banner.
    //
    // One removal runs at a time: while it runs, its line reads "Removing 37
    // of 124 items…", another clean() only raises a banner, and no scan of
    // the module cleaned (for Smart Scan, of the modules it covers) starts.
    // Stop (of its module, of all, or stopRemoval()) stops it between items:
    // the item under way is finished, the rest stays, and the summary and the
    // one history record say what went and that it was stopped.
    void clean(const ScanReport& report, ModuleID module, bool toTrash);
    // Whether a removal runs, and of which module.
    bool isRemoving() const;
    std::optional<ModuleID> removalModule() const;
    void stopRemoval();
    // Removes the ticked items of the category (as the pane shows it) to the
    // Trash, those needing administrator rights in one privileged batch. The
    // removed items then leave the category; what was not ticked or could not
    // be removed stays, and a category left empty leaves the list.
    // It is a removal of the uninstaller's screen: one removal at a time,
    // its Stop between items, its line "Removing 3 items…".
    void removeOrphanCategory(const ScanCategory& category);

    // ---- For the other areas ----
    // Whether the removal under way keeps a scan of the module from starting:
    // it would list what the removal is taking away.
    bool removalBlocks(ModuleID module) const;

private:
    // Runs the request off the main thread as the runner's removal: its line
    // counts the items as they go, its Stop reaches the run between items;
    // done gets the outcome on the main thread and ends the runner. Work
    // that throws ends the runner.
    void runRemoval(Cleaning::Request request, const ActionRunnerRef& runner,
                    std::function<void(Cleaning::Outcome)> done);

    AppState& state_;
};
