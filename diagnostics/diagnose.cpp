// "--diagnose": how the scanner classifies five System Junk categories on
// this machine: what it found, what it would select and what it leaves for
// the user to decide.

#include <algorithm>
#include <array>

#include "diagnostics/diagnostics.h"
#include "engine/byte_format.h"
#include "engine/catalog.h"
#include "engine/command_line.h"
#include "engine/fs.h"
#include "engine/scanners/scanner.h"
#include "platform/decimal.h"

namespace Diagnostics {

// Runs only when "--diagnose" is among the arguments and returns true once it has printed, so the
// caller stops looking for other handlers; the error stream is unused.
bool handleIfRequested(const Arguments& arguments, std::ostream& out, std::ostream&) {
    if (!CommandLine::contains(arguments, "--diagnose")) return false;
    constexpr std::array<std::string_view, 5> wanted = {"user-caches", "system-caches", "user-logs", "system-logs",
                                                        "downloads"};
    std::vector<JunkCategory> categories;
    // Categories keep the catalog's order, not the order of the wanted list; an id the catalog
    // lacks is simply absent from the report.
    for (auto& category : Catalog::systemJunk())
        if (std::find(wanted.begin(), wanted.end(), category.id) != wanted.end()) categories.push_back(category);
    ScanToken token;
    // The progress callback ignores every update, so the scan prints nothing while it runs.
    ScanReport report = Scanner::scan(categories, token, [](double, const std::string&) {});

    for (const auto& category : report.categories) {
        // The total counts every item's size, selected or not, and stands beside the selected size
        // for comparison.
        int64_t total = 0;
        for (const auto& item : category.items) total += item.size;
        out << category.title << '\n';
        out << "  total " << ByteFormat::string(total) << " \u00B7 selected "
            << ByteFormat::string(category.selectedSize()) << " \u00B7 " << Decimal::text(category.selectedCount())
            << "/" << Decimal::text(category.items.size()) << " items selected\n";
        // At most the first four items are listed, each tagged with its safety title.
        for (size_t i = 0; i < category.items.size() && i < 4; ++i)
            out << "    [" << Safeties::title(category.items[i].safety) << "] " << category.items[i].detail << '\n';
        // The list of undecided items is added only when some items were left unlisted above.
        if (category.items.size() <= 4) continue;
        std::vector<const ScanItem*> undecided;
        // Every item whose safety is not safe is counted, including any already among the first
        // four shown.
        for (const auto& item : category.items)
            if (item.safety != Safety::safe) undecided.push_back(&item);
        if (undecided.empty()) continue;
        out << "    \u2026 " << Decimal::text(undecided.size()) << " not auto-selected, e.g. ";
        for (size_t i = 0; i < undecided.size() && i < 4; ++i) {
            if (i) out << ", ";
            out << undecided[i]->name << " (" << Safeties::title(undecided[i]->safety) << ")";
        }
        out << '\n';
    }

    // Counts selected items across all categories; of those, the ones whose path needs
    // administrator rights to remove are counted again as elevated.
    int selected = 0, elevated = 0;
    for (const auto& category : report.categories)
        for (const auto& item : category.items)
            if (item.isSelected) {
                ++selected;
                if (FS::requiresElevation(item.url)) ++elevated;
            }
    out << "\nselected: " << Decimal::text(selected) << " items, " << Decimal::text(elevated)
        << " of them requiring administrator rights\n";
    return true;
}

}  // namespace Diagnostics
