#pragma once
// The module scans behind AppState: one action per module that has a report,
// Smart Scan, which scans eight modules in one task and builds its own report
// from seven of them, and Rescan, which repeats what the shown module's
// screen last did. Each scan is a runner of its own module holding the
// current scan token (action_driver.h); its report is stored only while that
// token is still the current one. A scan of a module the running Smart Scan
// scans too does not start: the module waits for the Smart Scan, which
// stores its report when it ends. A scan of any other module asked for while
// the Smart Scan is under way starts when it ends.
#include <functional>
#include <string>
#include <vector>

#include "app/state/action_runner.h"
#include "engine/module_id.h"
#include "engine/scan_model.h"

class AppState;

class ScansArea {
public:
    explicit ScansArea(AppState& state) : state_(state) {}

    void scanSystemJunk();
    void scanMail();
    void scanTrash();
    void scanPhotos();
    void scanMusic();
    void scanLargeAndOld();
    void scanMalware();
    void scanExtensions();
    void scanPrivacy();
    // Eight modules in one task; stores each module's report and the Smart
    // Scan report made of the first seven's categories that hold items.
    void smartScanAll();
    // Repeats what the shown module's screen last did (nothing for the
    // shredder, maintenance or no module).
    void rescanCurrent();

    // ---- For the other areas ----
    // Whether Smart Scan's one task scans the module (its parts and Extensions).
    static bool smartScanCovers(ModuleID module);

private:
    using Work = std::function<ScanReport(const ScanTokenRef&, const ProgressCallback&)>;

    // The scan path of every module scan: a scan of the module with the first
    // words of its line, the work run off the main thread, the report cut to
    // the categories with items and stored while its token is current.
    // probeSigningTool: also looks whether the signing tool is there, for thinning.
    void runScan(ModuleID module, const std::string& message, Work work, bool probeSigningTool = false);
    // runScan() with the module's own scan, as its screen runs it.
    void runModuleScan(ModuleID module, const std::string& message);
    // The Smart Scan's reports stored and its runner ended, while its token
    // is still the current one.
    void storeSmartScan(const ActionRunnerRef& runner, std::vector<ScanReport> reports, bool signingTool);

    AppState& state_;
};
