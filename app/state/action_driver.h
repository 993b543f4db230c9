#pragma once
// The actions under way, behind AppState: every action of the window runs
// through a runner of its own (action_runner.h), begun and ended here. Several
// may run at once (a removal while another screen scans); what a screen shows
// of an action, and what its Stop reaches, is the action of its own module,
// never whichever action began last.
//
// The scan token: one scan runs at a time. The scans, the three loaders, the
// application listing, the orphan scan, the update check and the disk map
// cancel the current token and install a new one; the action holding the old
// one ends there, and its result, which can only publish while its token is
// still the current one (the same object), simply disappears. Stop cancels a
// scan's token and keeps it current, so the stopped scan stores what it had
// found. A cleaning, a leftover search, an uninstall, a thinning and every
// single action (an orphan removal, a shredding, a startup item switched or
// removed, a maintenance task, a quit, a revoke) have a token of their own,
// which no scan cancels. The removals among them run one at a time.
//
// Opening a screen never throws the Smart Scan away: a module it scans waits
// for it and shows its part, and a scan or listing of any other module asked
// for while it is under way waits too, and starts when it ends
// (waitForSmartScan).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/action_runner.h"

class AppState;

class ActionDriver {
public:
    explicit ActionDriver(AppState& state) : state_(state) {}
    // The runners end with the state; the scans' work is told to stop, a
    // removal's is not (what it removes is still recorded in the history).
    ~ActionDriver();

    // ---- What the screens read (see AppState) ----
    const ScanProgress& progress(ModuleID module) const;
    const ScanProgress& progress() const;
    std::optional<ModuleID> activeScan() const;
    // A module the running Smart Scan scans, with no action of its own under
    // way, waits for it: it counts as scanning, shows the Smart Scan's line,
    // and its Stop stops the Smart Scan; its part lands when that ends.
    bool waitsForSmartScan(ModuleID module) const;
    bool isScanning(ModuleID module) const;
    bool canStop(ModuleID module) const;
    const ScanTokenRef& token() const { return token_; }
    bool isCurrent(const ScanTokenRef& token) const { return token_ == token; }

    // ---- Stop ----
    // Stop of every action of the module that Stop reaches; of every action.
    void stopModule(ModuleID module);
    void stopAll();
    // Stop of one action: its token cancelled; a removal (or an action that
    // finishes its step) says it stops after the item under way, anything
    // else ends at once (a scan's token stays current, so its own end still
    // comes and stores what it found).
    void stop(const ActionRunnerRef& runner);

    // ---- One removal at a time ----
    // The removal under way (a cleaning, orphans, an uninstall, a shredding,
    // a startup item removed), if any: only one runs at a time.
    ActionRunnerRef removal() const;
    // Whether a removal may begin now; when one runs, the banner says "A
    // removal is already running." and nothing begins.
    bool mayBeginRemoval();
    // A progress callback bound to the module's newest action that shows a
    // line; nothing when there is none.
    ProgressCallback makeProgress(ModuleID module);

    // ---- For the actions ----
    // begin() makes the action's runner and starts its line; end() ends both
    // (the line at fraction 1, its words kept). Each announces the change.
    ActionRunnerRef begin(ActionRunner::Setup setup);
    void end(const ActionRunnerRef& runner);
    // A scan: a new current token (the one before it cancelled) for the
    // module's runner, which shows the message.
    ActionRunnerRef beginScan(ModuleID module, const std::string& message);
    // Cancels the current token and installs a new one, which it returns.
    // The action holding the old one ends there: its result will be dropped.
    ScanTokenRef newToken();
    // Whether no action that shows its work (a line, or its module busy)
    // began after this one: the user started nothing else meanwhile.
    bool nothingBegunSince(const ActionRunner& runner) const;
    // Whether a scan holding the current token runs for another module.
    bool scanRunsBesides(ModuleID module) const;

    // ---- What waits for the Smart Scan ----
    // A scan or listing that would take the token of the Smart Scan under way
    // waits for it instead: its module shows "Waiting for Smart Scan to
    // finish…" (a runner of its own token, which counts as its module's scan
    // and which its Stop reaches), and start() runs once the Smart Scan's
    // work has come back, finished, failed or stopped (a stopped one still
    // stores what it found). Only the newest such start is kept, as only one
    // scan runs at a time: one asked for later or Stop on its module drops
    // it unrun. over() runs when the wait ends either way, before start()
    // (for the caller to clear what it set while waiting). Returns whether it
    // waits; false: no Smart Scan is under way and the caller goes on now.
    bool waitForSmartScan(ModuleID module, std::function<void()> start, std::function<void()> over = {});
    // Whether a Smart Scan's work is out holding the current token.
    bool smartScanUnderWay() const;
    // The Smart Scan holding this token came back (its result or its
    // failure); the start waiting for it runs now.
    void smartScanReturned(const ScanTokenRef& token);
    // The runner's progress callback and message setter, announcing each step.
    ProgressCallback progressOf(ActionRunner& runner);
    std::function<void(const std::string&)> messageOf(ActionRunner& runner);
    // Announces a step the action made to its line itself.
    void announceStep();

private:
    // The newest action under way of the module (any module when none is
    // given) that shows a line, or that counts as its module's scan.
    const ActionRunner* newestRunning(std::optional<ModuleID> module, bool showsLine, bool busy) const;
    // The running Smart Scan the module waits for, if it does.
    const ActionRunner* smartScanFor(ModuleID module) const;
    void announce();

    AppState& state_;
    ScanTokenRef token_;
    // The actions under way, oldest first.
    std::vector<ActionRunnerRef> running_;
    // The newest action that showed a line, and each module's.
    ActionRunnerRef newestLine_;
    std::array<ActionRunnerRef, Modules::kCount> lastLine_;
    // How many actions began, and the place of the newest that shows its work.
    uint64_t begun_ = 0;
    uint64_t newestShown_ = 0;
    // The token of the newest Smart Scan whose work has not come back.
    ScanTokenRef smartScanToken_;
    // The runner that shows a start waits for the Smart Scan, the start, and
    // what ends the caller's waiting.
    ActionRunnerRef waiting_;
    std::function<void()> waitingStart_;
    std::function<void()> waitingOver_;
};
