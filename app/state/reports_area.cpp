/*
 * Keeps each module's last report as a shared object, together with figures for the whole report
 * and for each category, kept up to date as items change. storeReport() is the only place a new
 * report enters. It drops the program's own files and applies what is already known, then counts
 * the figures from scratch. A tick flows through flip() and countTick() and then followChoice(),
 * which changes in place every stored report that holds the same path and then hands the same
 * match to the applications area. itemsRemoved() copies each affected report without the removed
 * paths and stores the copy as a new object.
 */
#include "app/state/reports_area.h"

#include <algorithm>

#include "app/state/app_state.h"
#include "app/state/path_match.h"
#include "engine/own_files.h"
#include "platform/locations.h"

namespace {

// Which items of one report changed, for the narrowest selectionChanged.
struct Changed {
    int count = 0;
    int category = -1;
    int item = -1;
    bool oneCategory = true;

    // Example: note(0,3) then note(0,5) gives count 2, so categoryArg() is 0 and itemArg() is -1;
    // a later note(1,2) turns oneCategory off, so categoryArg() becomes -1.
    void note(size_t c, size_t i) {
        if (count > 0 && category != int(c)) oneCategory = false;
        ++count;
        category = int(c);
        item = int(i);
    }
    int categoryArg() const { return oneCategory ? category : -1; }
    int itemArg() const { return count == 1 ? item : -1; }
};

// Whether an item takes the user's choice made for its path elsewhere: a
// protected item is never ticked by a choice made in another list.
bool follows(const ScanItem& item, bool selected) {
    // Items already in the chosen state are skipped, so they are not counted twice. Clearing still
    // reaches a ticked protected item; only ticking skips it.
    return item.isSelected != selected && !(selected && item.safety == Safety::protected_);
}

}  // namespace

// ---- Figures ----------------------------------------------------------------

ReportsArea::Totals ReportsArea::Totals::of(const ScanCategory& category) {
    // A review item counts both in items and in reviewItems, so the review figures are a part of
    // the item figures.
    Totals n;
    for (const ScanItem& item : category.items) {
        ++n.items;
        n.bytes += item.size;
        if (item.isSelected) {
            ++n.selectedItems;
            n.selectedBytes += item.size;
        }
        if (item.safety == Safety::review) {
            ++n.reviewItems;
            n.reviewBytes += item.size;
        }
    }
    return n;
}

ReportsArea::Totals& ReportsArea::Totals::operator+=(const Totals& o) {
    items += o.items;
    bytes += o.bytes;
    selectedItems += o.selectedItems;
    selectedBytes += o.selectedBytes;
    reviewItems += o.reviewItems;
    reviewBytes += o.reviewBytes;
    return *this;
}

ReportsArea::Totals& ReportsArea::Totals::operator-=(const Totals& o) {
    items -= o.items;
    bytes -= o.bytes;
    selectedItems -= o.selectedItems;
    selectedBytes -= o.selectedBytes;
    reviewItems -= o.reviewItems;
    reviewBytes -= o.reviewBytes;
    return *this;
}

ReportsArea::Totals ReportsArea::totals(ModuleID module, size_t category) const {
    const std::vector<Totals>& categories = categoryTotals_[size_t(module)];
    // A module with no report has an empty vector here, so any index gives all zeros.
    return category < categories.size() ? categories[category] : Totals{};
}

// ---- Reports ----------------------------------------------------------------

const ScanReport& ReportsArea::report(ModuleID module) const {
    if (const auto& stored = reports_[size_t(module)]) return *stored;
    emptyReport_ = ScanReport{};
    return emptyReport_;
}

void ReportsArea::storeReport(ModuleID module, ScanReport report) {
    // Whichever scan made it, a report never offers the program's own files.
    OwnFiles::dropFrom(report);
    // This runs before the figures are counted, so the totals already reflect cleared ticks and
    // dropped removals. Its result is not needed here.
    applyKnown(report.categories);
    // A new object, never the old one refilled: a list still showing the old
    // one keeps it whole until it hears of the new one.
    auto stored = std::make_shared<ScanReport>(std::move(report));
    std::vector<Totals>& categories = categoryTotals_[size_t(module)];
    Totals& total = totals_[size_t(module)];
    // The figures are rebuilt from scratch, in the same order as the categories, so countTick()
    // can index them by category.
    categories.clear();
    total = {};
    for (const ScanCategory& category : stored->categories) {
        categories.push_back(Totals::of(category));
        total += categories.back();
    }
    // The pointer is replaced before reportChanged is emitted, so a listener that calls
    // sharedReport() gets the new object.
    reports_[size_t(module)] = std::move(stored);
    Q_EMIT state_.reportChanged(module);
}

void ReportsArea::flip(ModuleID module, ScanReport& report, size_t category, size_t item) {
    ScanItem& target = report.categories[category].items[item];
    target.isSelected = !target.isSelected;
    // This runs after the flip, so the step follows the new state.
    countTick(module, category, target);
    Q_EMIT state_.selectionChanged(module, int(category), int(item));
}

void ReportsArea::countTick(ModuleID module, size_t category, const ScanItem& item) {
    // Example: a 500-byte item just ticked adds 1 and 500 to both its category's figures and the
    // module's; clearing it takes them away again.
    const int step = item.isSelected ? 1 : -1;
    for (Totals* n : {&categoryTotals_[size_t(module)][category], &totals_[size_t(module)]}) {
        n->selectedItems += step;
        n->selectedBytes += step * item.size;
    }
}

void ReportsArea::toggle(const Uuid& id, ModuleID module) {
    ScanReport* report = storedReport(module);
    if (!report) {
        // With no report there is nothing to flip. Storing an empty report makes hasReport() true
        // and emits reportChanged.
        storeReport(module, ScanReport{});
        return;
    }
    for (size_t c = 0; c < report->categories.size(); ++c) {
        auto& items = report->categories[c].items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) {
                flip(module, *report, c, i);
                const ScanItem& flipped = report->categories[c].items[i];
                // The flipped item already holds the new state, so follows() skips it. Only other
                // items with the same path, here or in other lists, change.
                followChoice({flipped.url.native()}, flipped.isSelected);
                return;
            }
    }
}

void ReportsArea::toggle(ModuleID module, size_t category, size_t item) {
    ScanReport* report = storedReport(module);
    if (!report || category >= report->categories.size() || item >= report->categories[category].items.size())
        return;
    flip(module, *report, category, item);
    const ScanItem& flipped = report->categories[category].items[item];
    followChoice({flipped.url.native()}, flipped.isSelected);
}

void ReportsArea::setSelection(bool selected, const std::optional<std::string>& categoryID, ModuleID module) {
    ScanReport* report = storedReport(module);
    if (!report) {
        storeReport(module, ScanReport{});
        return;
    }
    // These count the categories with that id. If none matches, nothing changes and nothing is
    // emitted. If two match, the signal names no category.
    int matched = -1;
    int matches = 0;
    for (size_t c = 0; categoryID && c < report->categories.size(); ++c)
        if (report->categories[c].id == *categoryID) {
            matched = int(c);
            ++matches;
        }
    if (categoryID && matches == 0) return;
    report->setSelection(selected, categoryID);
    // Only the categories that changed are counted again.
    std::vector<Totals>& categories = categoryTotals_[size_t(module)];
    Totals& total = totals_[size_t(module)];
    for (size_t c = 0; c < report->categories.size(); ++c) {
        if (categoryID && report->categories[c].id != *categoryID) continue;
        // Only the named categories are recounted: the old figures are subtracted and the new ones
        // added. With no id, every category is recounted.
        total -= categories[c];
        categories[c] = Totals::of(report->categories[c]);
        total += categories[c];
    }
    // The items the choice reached, as ScanReport::setSelection reaches them.
    std::vector<std::string> chosen;
    // Unchanged items are included too, so cleared_ records every path the choice covered.
    for (const auto& category : report->categories)
        if (!categoryID || category.id == *categoryID)
            for (const auto& item : category.items)
                if (item.safety != Safety::protected_) chosen.push_back(item.url.native());
    // This list's signal comes before those that followChoice() emits for the other lists.
    Q_EMIT state_.selectionChanged(module, matches == 1 ? matched : -1, -1);
    followChoice(chosen, selected);
}

// ---- The user's selection across lists ----------------------------------------

void ReportsArea::followChoice(const std::vector<std::string>& paths, bool selected) {
    // An empty list records nothing, emits nothing and does not reach the applications area.
    if (paths.empty()) return;
    for (const auto& path : paths) {
        // Ticking a path again removes it from cleared_. Otherwise applyKnown() would clear it in
        // every report stored later.
        if (selected)
            cleared_.erase(path);
        else
            cleared_.insert(path);
    }
    const PathMatch match(paths);
    for (ModuleID module : Modules::allCases()) {
        ScanReport* report = storedReport(module);
        if (!report) continue;
        Changed changed;
        for (size_t c = 0; c < report->categories.size(); ++c) {
            auto& items = report->categories[c].items;
            for (size_t i = 0; i < items.size(); ++i)
                if (follows(items[i], selected) && match.contains(items[i].url.native())) {
                    items[i].isSelected = selected;
                    countTick(module, c, items[i]);
                    changed.note(c, i);
                }
        }
        // One signal per module, as narrow as the changed items allow.
        if (changed.count > 0) Q_EMIT state_.selectionChanged(module, changed.categoryArg(), changed.itemArg());
    }
    state_.applications_->followChoice(match, selected);
}

bool ReportsArea::applyKnown(std::vector<ScanCategory>& categories) const {
    bool changed = false;
    if (!removedSinceToken_.empty()) {
        // The categories are cleared only when a list that had items has lost them all. A list
        // that came in with no items keeps its categories.
        const bool hadItems = std::any_of(categories.begin(), categories.end(),
                                          [](const ScanCategory& c) { return !c.items.empty(); });
        if (dropHeld(categories, PathMatch(removedSinceToken_))) {
            changed = true;
            // Everything it listed is gone: nothing is left to show but its empty state.
            if (hadItems && std::all_of(categories.begin(), categories.end(),
                                        [](const ScanCategory& c) { return c.items.empty(); }))
                categories.clear();
        }
    }
    // Only the vector passed in changes; the method stays const on the area.
    if (!cleared_.empty())
        for (auto& category : categories)
            for (auto& item : category.items)
                if (item.isSelected && cleared_.contains(item.url.native())) {
                    item.isSelected = false;
                    changed = true;
                }
    return changed;
}

void ReportsArea::itemsRemoved(const std::vector<std::filesystem::path>& gone) {
    std::vector<std::string> paths;
    for (const auto& path : gone) {
        // The trailing slash is removed so that holds() matches the items inside a folder; an
        // empty spelling is skipped.
        std::string spelled = Locations::withoutTrailingSlash(path.native());
        if (!spelled.empty()) paths.push_back(std::move(spelled));
    }
    if (paths.empty()) return;
    // Paths are appended without removing duplicates, and kept until tokenReplaced().
    removedSinceToken_.insert(removedSinceToken_.end(), paths.begin(), paths.end());
    const PathMatch match(paths);
    for (ModuleID module : Modules::allCases()) {
        ScanReport* report = storedReport(module);
        if (!report) continue;
        // Stored as a new report: a list still showing the old one keeps it
        // whole until it hears of the new one, and the figures are counted again.
        const bool holds = std::any_of(report->categories.begin(), report->categories.end(), [&](const ScanCategory& c) {
            return std::any_of(c.items.begin(), c.items.end(),
                               [&](const ScanItem& item) { return match.holds(item.url.native()); });
        });
        // A report that holds none of the paths keeps its object, and no reportChanged is emitted
        // for it.
        if (!holds) continue;
        // The copy leaves the shared old object whole for any list still showing it.
        ScanReport left = *report;
        dropHeld(left.categories, match);
        // A report with nothing left shows its empty state, not empty cards.
        if (left.itemCount() == 0) left.categories.clear();
        // storeReport() runs applyKnown() again, now with these paths in removedSinceToken_, and
        // recounts the figures.
        storeReport(module, std::move(left));
    }
    // The leftovers and orphan categories let go of the same paths, using the same match.
    state_.applications_->itemsRemoved(paths, match);
}
