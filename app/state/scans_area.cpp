#include "app/state/scans_area.h"

#include <array>
#include <string_view>
#include <utility>

#include "app/state/app_state.h"
#include "engine/catalog.h"
#include "engine/scanners/scanner.h"
#include "engine/scanners/scanner_trash.h"
#include "engine/scanners/system_junk.h"
#include "modules/protection/extensions.h"
#include "modules/protection/malware_scan.h"
#include "modules/system/module_reports.h"
#include "modules/system/thinning.h"

using BannerKind = AppState::Banner::Kind;

namespace {

// The modules Smart Scan merges into its own report, each with the tag its
// categories' ids take, in report order.
constexpr std::array<std::pair<ModuleID, std::string_view>, 7> kSmartScanParts{{
    {ModuleID::systemJunk, "junk"},
    {ModuleID::trashBins, "trash"},
    {ModuleID::mailAttachments, "mail"},
    {ModuleID::privacy, "privacy"},
    {ModuleID::malware, "malware"},
    {ModuleID::photos, "photos"},
    {ModuleID::music, "music"},
}};

// The categories that hold items of the seven reports, copied with their
// selection under "<tag>.<id>", and the coverage and the errors of all seven,
// in order.
ScanReport smartScanReport(const std::vector<ScanReport>& parts) {
    ScanReport combined;
    for (size_t i = 0; i < kSmartScanParts.size() && i < parts.size(); ++i) {
        const std::string prefix = std::string(kSmartScanParts[i].second) + ".";
        for (const auto& category : parts[i].categories) {
            if (category.items.empty()) continue;
            ScanCategory copy = category;
            copy.id = prefix + category.id;
            combined.categories.push_back(std::move(copy));
        }
        combined.coverage.insert(combined.coverage.end(), parts[i].coverage.begin(), parts[i].coverage.end());
        // What a part left out (a volume that did not answer, a stopped
        // scan's gap) is left out of the whole too.
        combined.errors.insert(combined.errors.end(), parts[i].errors.begin(), parts[i].errors.end());
    }
    combined.scannedAt = Clock::now();
    return combined;
}

}  // namespace

bool ScansArea::smartScanCovers(ModuleID module) {
    if (module == ModuleID::smartScan || module == ModuleID::extensions) return true;
    for (const auto& part : kSmartScanParts)
        if (part.first == module) return true;
    return false;
}

void ScansArea::runScan(ModuleID module, const std::string& message, Work work, bool probeSigningTool) {
    if (state_.cleaning_->removalBlocks(module)) {
        state_.showBanner("Wait until the removal has finished.", BannerKind::notice);
        return;
    }
    // The Smart Scan under way scans this module too: its screen waits for
    // it rather than throwing it away, and shows its part when it ends.
    if (state_.actions_->waitsForSmartScan(module)) return;
    // Any other scan asked for meanwhile (a module it does not scan, or one
    // it scans once a stopped Smart Scan is storing what it found) starts
    // when it ends, not in its place.
    if (state_.actions_->waitForSmartScan(module, [this, module, message, work, probeSigningTool] {
            runScan(module, message, work, probeSigningTool);
        }))
        return;
    const ActionRunnerRef runner = state_.actions_->beginScan(module, message);
    ProgressCallback progress = state_.actions_->progressOf(*runner);
    using Scanned = std::pair<ScanReport, std::optional<bool>>;
    state_.inBackground<Scanned>(
        [work = std::move(work), token = runner->token(), progress, probeSigningTool] {
            ScanReport report = work(token, progress);
            std::erase_if(report.categories, [](const ScanCategory& c) { return c.items.empty(); });
            return Scanned{std::move(report), probeSigningTool ? std::optional(Thinning::codesignIsAvailable())
                                                               : std::nullopt};
        },
        [this, module, runner](Scanned scanned) {
            if (!state_.actions_->isCurrent(runner->token())) return;
            if (scanned.second) state_.updates_->setSigningTool(*scanned.second);
            state_.reports_->storeReport(module, std::move(scanned.first));
            state_.endScan(runner);
            Q_EMIT state_.searchEnded(AppState::Finding::report, module, runner->token()->isCancelled(), true);
        },
        [this, runner] { state_.endScan(runner); });
}

void ScansArea::runModuleScan(ModuleID module, const std::string& message) {
    runScan(
        module, message,
        [module](const ScanTokenRef& token, const ProgressCallback& progress) {
            return ModuleReports::report(module, SystemJunk::LanguageFiles::beforeExtras, token, progress);
        },
        module == ModuleID::systemJunk);
}

void ScansArea::scanSystemJunk() { runModuleScan(ModuleID::systemJunk, "Preparing\u2026"); }
void ScansArea::scanMail() { runModuleScan(ModuleID::mailAttachments, "Reading Mail\u2026"); }
void ScansArea::scanTrash() { runModuleScan(ModuleID::trashBins, "Looking for Trash\u2026"); }
void ScansArea::scanPhotos() { runModuleScan(ModuleID::photos, "Reading your photo library\u2026"); }
void ScansArea::scanMusic() { runModuleScan(ModuleID::music, "Reading your media library\u2026"); }
void ScansArea::scanLargeAndOld() { runModuleScan(ModuleID::largeOldFiles, "Looking for large and old files\u2026"); }
void ScansArea::scanMalware() { runModuleScan(ModuleID::malware, "Checking for adware\u2026"); }
void ScansArea::scanExtensions() { runModuleScan(ModuleID::extensions, "Reading extensions\u2026"); }
void ScansArea::scanPrivacy() { runModuleScan(ModuleID::privacy, "Reading browser traces\u2026"); }

void ScansArea::smartScanAll() {
    if (state_.cleaning_->removalBlocks(ModuleID::smartScan)) {
        state_.showBanner("Wait until the removal has finished.", BannerKind::notice);
        return;
    }
    const ActionRunnerRef runner = state_.actions_->beginScan(ModuleID::smartScan, "Starting\u2026");
    ProgressCallback progress = state_.actions_->progressOf(*runner);
    // One module after another with the same token and progress line; the
    // applications' translations and the browsers' own traces are left to
    // the modules' own scans. The Extensions report comes last and is not merged.
    struct Scanned {
        std::vector<ScanReport> reports;
        bool signingTool = false;
    };
    state_.inBackground<Scanned>(
        [token = runner->token(), progress] {
            const ScanToken& t = *token;
            std::vector<ScanReport> reports;
            reports.push_back(SystemJunk::scan(t, progress, SystemJunk::LanguageFiles::skip));
            reports.push_back(Scanner::scanTrash(t, progress));
            reports.push_back(Scanner::scan(Catalog::mail(), t, progress));
            reports.push_back(Scanner::scan(Catalog::privacy(), t, progress));
            reports.push_back(MalwareScan::scan(t, progress));
            reports.push_back(Scanner::scan(Catalog::photos(), t, progress));
            reports.push_back(Scanner::scan(Catalog::music(), t, progress));
            reports.push_back(Extensions::scan(token, progress));
            return Scanned{std::move(reports), Thinning::codesignIsAvailable()};
        },
        [this, runner](Scanned scanned) {
            storeSmartScan(runner, std::move(scanned.reports), scanned.signingTool);
            // Then a scan that waited for it starts.
            state_.actions_->smartScanReturned(runner->token());
        },
        [this, runner] {
            state_.endScan(runner);
            state_.actions_->smartScanReturned(runner->token());
        });
}

void ScansArea::storeSmartScan(const ActionRunnerRef& runner, std::vector<ScanReport> reports, bool signingTool) {
    // Replaced by a newer scan meanwhile: nothing of it is stored.
    if (!state_.actions_->isCurrent(runner->token())) return;
    state_.updates_->setSigningTool(signingTool);
    ScanReport combined = smartScanReport(reports);
    // Each module keeps its report as the engine gave it, empty categories included.
    for (size_t i = 0; i < kSmartScanParts.size(); ++i)
        state_.reports_->storeReport(kSmartScanParts[i].first, std::move(reports[i]));
    state_.reports_->storeReport(ModuleID::extensions, std::move(reports.back()));
    state_.reports_->storeReport(ModuleID::smartScan, std::move(combined));
    state_.endScan(runner);
    Q_EMIT state_.searchEnded(AppState::Finding::report, ModuleID::smartScan, runner->token()->isCancelled(), true);
}

void ScansArea::rescanCurrent() {
    const std::optional<ModuleID> module = state_.module();
    if (!module) return;
    switch (*module) {
        case ModuleID::smartScan: smartScanAll(); return;
        case ModuleID::systemJunk: scanSystemJunk(); return;
        case ModuleID::mailAttachments: scanMail(); return;
        case ModuleID::trashBins: scanTrash(); return;
        case ModuleID::photos: scanPhotos(); return;
        case ModuleID::music: scanMusic(); return;
        case ModuleID::largeOldFiles: scanLargeAndOld(); return;
        case ModuleID::malware: scanMalware(); return;
        case ModuleID::privacy: scanPrivacy(); return;
        case ModuleID::extensions: scanExtensions(); return;
        case ModuleID::diskMap:
            // From the top of the breadcrumb, not from the folder shown.
            state_.tools_->buildDiskMap(state_.tools_->diskMapTop());
            return;
        case ModuleID::loginItems: state_.tools_->loadLoginItems(); return;
        case ModuleID::uninstaller: state_.applications_->reloadApps(); return;
        case ModuleID::updater: state_.updates_->checkForUpdates(); return;
        case ModuleID::shredder:
        case ModuleID::optimization: return;
    }
}
