#include "modules/system/module_reports.h"

#include <algorithm>

#include "engine/catalog.h"
#include "engine/own_files.h"
#include "engine/scanners/scanner.h"
#include "engine/scanners/scanner_extras.h"
#include "engine/scanners/scanner_large_old.h"
#include "engine/scanners/scanner_trash.h"
#include "modules/protection/extensions.h"
#include "modules/protection/login_items.h"
#include "modules/protection/malware_scan.h"
#include "platform/exception_text.h"
#include "platform/locations.h"

namespace ModuleReports {

namespace {

ScanReport scanned(ModuleID module, SystemJunk::LanguageFiles languageFiles, const ScanTokenRef& shared,
                   const ProgressCallback& progress) {
    const ScanToken& token = *shared;
    switch (module) {
        case ModuleID::systemJunk:
            return SystemJunk::scan(token, progress, languageFiles);
        case ModuleID::mailAttachments:
            return Scanner::scan(Catalog::mail(), token, progress);
        case ModuleID::trashBins:
            return Scanner::scanTrash(token, progress);
        case ModuleID::photos:
            return Scanner::scan(Catalog::photos(), token, progress);
        case ModuleID::music:
            return Scanner::scan(Catalog::music(), token, progress);
        case ModuleID::largeOldFiles:
            return Scanner::scanLargeAndOld({Locations::home()}, token, progress);
        case ModuleID::malware:
            return MalwareScan::scan(token, progress);
        case ModuleID::privacy: {
            ScanReport report = Scanner::scan(Catalog::privacy(), token, progress);
            for (auto& c : Scanner::chromiumCategories(token, report.errors)) report.categories.push_back(std::move(c));
            return report;
        }
        case ModuleID::loginItems: {
            auto entries = LoginItems::entries(shared);
            return LoginItems::scan(shared, entries);
        }
        case ModuleID::extensions:
            return Extensions::scan(shared, progress);
        case ModuleID::smartScan:
        case ModuleID::diskMap:
        case ModuleID::shredder:
        case ModuleID::optimization:
        case ModuleID::uninstaller:
        case ModuleID::updater:
            break;
    }
    return ScanReport{};
}

}  // namespace

ScanReport report(ModuleID module, SystemJunk::LanguageFiles languageFiles, const ScanTokenRef& shared,
                  const ProgressCallback& progress) {
    ScanReport out;
    try {
        out = scanned(module, languageFiles, shared, progress);
        OwnFiles::dropFrom(out);
        // The ignore list could not be read: what it keeps out of the scan
        // is in it, and nothing can be removed. The user hears why.
        if (auto why = OwnFiles::supportFolderUnanswered();
            why && std::find(out.errors.begin(), out.errors.end(), *why) == out.errors.end())
            out.errors.push_back(std::move(*why));
    } catch (...) {
        // A scan that fails part-way offers nothing of what it had found
        // (none of it was checked against the program's own files) and
        // says why; the other modules of a run go on.
        const std::string title(Modules::title(module));
        out = ScanReport{};
        out.errors.push_back(title + " could not be scanned: " + ExceptionText::of(std::current_exception()));
        // The window shows what was looked at: the scan itself could not be.
        CoverageEntry entry;
        entry.id = "scan|" + title;
        entry.label = title;
        entry.status = CoverageEntry::Status::unreadable;
        out.coverage.push_back(std::move(entry));
    }
    return out;
}

}  // namespace ModuleReports
