// The report the command line builds module by module, and its JSON form.
#include <algorithm>

#include "cli/cli_commands.h"
#include "engine/fs.h"
#include "modules/system/module_reports.h"

namespace CLICommands {

// Scans each module in the given order and merges the results. deep chooses whether language files
// are scanned after the extras or skipped.
ScanReport buildReport(const std::vector<ModuleID>& modules, bool deep, const ProgressCallback& progress) {
    // One token for the whole build; nothing on the command line cancels it.
    auto token = std::make_shared<ScanToken>();
    ScanReport combined;
    combined.scannedAt = Clock::now();
    // The merged duration is left at zero; module durations are not summed.
    combined.duration = 0;
    for (auto module : modules) {
        ScanReport report = ModuleReports::report(
            module, deep ? SystemJunk::LanguageFiles::afterExtras : SystemJunk::LanguageFiles::skip, token, progress);
        // Each category id is prefixed with its module's raw value, so equal ids from two modules
        // stay distinct: id c from module m becomes "m.c".
        const std::string prefix = std::string(Modules::rawValue(module)) + ".";
        for (auto& c : report.categories) {
            // Empty categories are dropped, so an empty categories list in the verbs means nothing
            // was found.
            if (c.items.empty()) continue;
            c.id = prefix + c.id;
            combined.categories.push_back(std::move(c));
        }
        // Coverage entries are appended as they come, without removing repeats.
        for (auto& entry : report.coverage) combined.coverage.push_back(std::move(entry));
        // A scan that could not look everywhere says so; the user must hear it.
        // A volume that does not answer is named once, however many modules met it.
        for (auto& error : report.errors)
            if (std::find(combined.errors.begin(), combined.errors.end(), error) == combined.errors.end())
                combined.errors.push_back(std::move(error));
    }
    return combined;
}

nlohmann::json describe(const ScanReport& report, const std::vector<ModuleID>& modules) {
    nlohmann::json moduleNames = nlohmann::json::array();
    // The module list comes from the argument, not from the report.
    for (auto m : modules) moduleNames.push_back(Modules::rawValue(m));
    nlohmann::json categories = nlohmann::json::array();
    for (const auto& c : report.categories) {
        int64_t bytes = 0;
        // The byte total covers every item, even those past the listing cap below.
        for (const auto& item : c.items) bytes += item.size;
        nlohmann::json items = nlohmann::json::array();
        // At most 200 items are listed per category. With 250 items, 200 are listed, item_count is
        // 250 and items_truncated is true.
        for (size_t i = 0; i < c.items.size() && i < 200; ++i) {
            const ScanItem& item = c.items[i];
            items.push_back({{"name", item.name},
                             {"path", item.url.native()},
                             {"bytes", item.size},
                             {"safety", Safeties::title(item.safety)},
                             {"detail", item.detail},
                             {"needs_admin", FS::requiresElevation(item.url)}});
        }
        categories.push_back({{"id", c.id},
                              {"title", c.title},
                              {"bytes", bytes},
                              {"item_count", int64_t(c.items.size())},
                              {"items", items},
                              {"items_truncated", c.items.size() > 200}});
    }
    nlohmann::json coverage = nlohmann::json::array();
    for (const auto& e : report.coverage)
        coverage.push_back({{"label", e.label},
                            {"path", e.path},
                            {"status", CoverageEntry::rawValue(e.status)},
                            {"items", e.itemCount}});
    // The totals come from the report's own methods, so they also count items past the 200-item
    // cap.
    return nlohmann::json{{"modules", moduleNames},
                          {"total_bytes", report.totalSize()},
                          {"item_count", report.itemCount()},
                          {"categories", categories},
                          {"coverage", coverage},
                          {"errors", report.errors}};
}

}  // namespace CLICommands
