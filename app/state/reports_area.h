#pragma once
// The modules' reports behind AppState: the last report of each module, its
// figures, the user's ticks in it, and the rule that a selection is the
// user's across screens.
//
// One path can stand in several lists at once: module reports, the Smart Scan
// report (made of copies), the leftovers, the orphan categories. What the user
// ticks or clears in one of them holds in all: the items with the same path
// follow at once (a protected item is never ticked this way), and a path the
// user cleared is cleared in every list stored later, a rescan of its own
// module included, until the user ticks it again or the application quits.
// toggle(), setSelection(), and the leftover and orphan ticks are the user's
// choices; nothing else is.
//
// Whatever a removal took away, whichever screen and road it came from (a
// cleaning, an uninstall, orphans, a startup item, the shredder), leaves
// every stored report, the leftovers and the orphan categories: the items at
// those paths or inside them go (reportChanged, leftoversChanged,
// orphanCategoriesChanged), a category left without items goes, and a report
// left with none has no categories, so its screen shows its empty state. A
// list stored later by a scan begun before the removal drops them too.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/module_id.h"
#include "engine/scan_model.h"

class AppState;

class ReportsArea {
public:
    explicit ReportsArea(AppState& state) : state_(state) {}

    // A report's figures, kept up to date as reports are stored and items
    // ticked, so a screen redrawn on every tick or progress step never walks
    // the report.
    struct Totals {
        int items = 0;
        int64_t bytes = 0;
        int selectedItems = 0;
        int64_t selectedBytes = 0;
        int reviewItems = 0;  // items rated for review
        int64_t reviewBytes = 0;

        bool operator==(const Totals&) const = default;
        // What one category holds, counted item by item.
        static Totals of(const ScanCategory& category);
        Totals& operator+=(const Totals& other);
        Totals& operator-=(const Totals& other);
    };

    // The module's last report, or the empty report when it has none (which
    // is not stored).
    const ScanReport& report(ModuleID module) const;
    bool hasReport(ModuleID module) const { return reports_[size_t(module)] != nullptr; }
    // The module's report as the result lists share it instead of copying
    // it: the stored object itself, null when the module has none. Only the
    // state changes it, in place for ticks, and it emits selectionChanged
    // before the changing call returns; a new report is a new object,
    // announced with reportChanged.
    std::shared_ptr<const ScanReport> sharedReport(ModuleID module) const { return reports_[size_t(module)]; }
    // The module's figures (all zero without a report), and those of one
    // category of its report (out of range: all zero).
    const Totals& totals(ModuleID module) const { return totals_[size_t(module)]; }
    Totals totals(ModuleID module, size_t category) const;
    // Flips the first item with that id in the module's report, whatever its
    // safety; stores the empty report for a module that had none.
    void toggle(const Uuid& id, ModuleID module);
    // Flips the item at that position of the module's report (out of range:
    // nothing); what list rows call, without searching.
    void toggle(ModuleID module, size_t category, size_t item);
    // Ticks or clears every item of the category with that id (of every
    // category when none is named); protected items keep their state.
    void setSelection(bool selected, const std::optional<std::string>& categoryID, ModuleID module);

    // ---- For the other areas ----
    // Stores a scan's report as a new object (never the old one refilled), the
    // program's own files and what the user and the removals decided since
    // taken out, and announces it.
    void storeReport(ModuleID module, ScanReport report);
    // Whether the user cleared the path on some screen.
    bool isCleared(const std::string& path) const { return cleared_.contains(path); }
    // The user ticked or cleared the items at these paths: every list follows.
    void followChoice(const std::vector<std::string>& paths, bool selected);
    // What a removal took away: every list lets go of it.
    void itemsRemoved(const std::vector<std::filesystem::path>& gone);
    // What a list about to be stored cannot know yet: the paths the user
    // cleared are cleared, and what was removed since the current token came
    // is dropped with the categories it empties. True when it changed anything.
    bool applyKnown(std::vector<ScanCategory>& categories) const;
    // Paths removed since the current token came: a scan under that token
    // may have seen them before they went.
    const std::vector<std::string>& removedSinceToken() const { return removedSinceToken_; }
    // A new scan token came.
    void tokenReplaced() { removedSinceToken_.clear(); }

private:
    ScanReport* storedReport(ModuleID module) { return reports_[size_t(module)].get(); }
    // Flips one item of a stored report, its figures with it, and announces it.
    void flip(ModuleID module, ScanReport& report, size_t category, size_t item);
    // The module's figures after one item of the category was ticked or cleared in place.
    void countTick(ModuleID module, size_t category, const ScanItem& item);

    AppState& state_;
    std::array<std::shared_ptr<ScanReport>, Modules::kCount> reports_;
    // Each report's figures, and those of each of its categories.
    std::array<Totals, Modules::kCount> totals_;
    std::array<std::vector<Totals>, Modules::kCount> categoryTotals_;
    // Paths the user cleared, for as long as the application runs.
    std::unordered_set<std::string> cleared_;
    std::vector<std::string> removedSinceToken_;
    mutable ScanReport emptyReport_;
};
