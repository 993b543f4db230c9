/*
 * Checks the engine's value types and small helpers: module and sidebar-group lookup tables,
 * ScanReport selection rules, the identity rules behind hashing items, categories and coverage
 * entries, ScanToken cancellation, the two byte-size formats, and command-line flag lookup. The
 * last test stores arguments through CommandLine::setArguments, and the one-argument value
 * overload then reads them.
 */
#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

#include "engine/byte_format.h"
#include "engine/command_line.h"
#include "engine/module_id.h"
#include "engine/scan_model.h"

// Command-line names match regardless of case, hyphens and underscores. A space, an empty name or
// an unknown name yields nullopt. fromRawValue, by contrast, wants the exact raw spelling, so
// "SystemJunk" fails.
TEST(ModuleIDs, CommandLineNames) {
    struct Case {
        const char* argument;
        std::optional<ModuleID> expected;
    } cases[] = {
        {"Smart-Scan", ModuleID::smartScan}, {"smart_scan", ModuleID::smartScan},
        {"SMARTSCAN", ModuleID::smartScan},  {"large-old-files", ModuleID::largeOldFiles},
        {"Large_Old-Files", ModuleID::largeOldFiles}, {"smart scan", std::nullopt},
        {"", std::nullopt},                  {"nosuch", std::nullopt},
    };
    // The argument is streamed into the failure message so that a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(Modules::fromCliArgument(c.argument), c.expected) << c.argument;
    EXPECT_EQ(Modules::fromRawValue("systemJunk"), ModuleID::systemJunk);
    EXPECT_EQ(Modules::fromRawValue("SystemJunk"), std::nullopt);
}

TEST(ModuleIDs, TablesAndSidebarGroups) {
    // There are sixteen modules, and each raw value must parse back to the same module, so the two
    // tables stay in step.
    ASSERT_EQ(Modules::allCases().size(), 16u);
    for (auto m : Modules::allCases()) EXPECT_EQ(Modules::fromRawValue(Modules::rawValue(m)), m);
    EXPECT_EQ(Modules::title(ModuleID::diskMap), "Duruz Ovov");
    EXPECT_EQ(Modules::icon(ModuleID::extensions), "puzzlepiece.extension.fill");
    EXPECT_EQ(Modules::tint(ModuleID::largeOldFiles), Theme::accentSoft);
    EXPECT_EQ(Modules::subtitle(ModuleID::loginItems), "What opens at login and what runs in the background");

    // The five groups listed here hold 6+3+2+2+3 = 16 distinct modules, as many as allCases.
    // inGroup must return each group's modules in exactly this order.
    std::vector<std::pair<SidebarGroup, std::vector<ModuleID>>> expected = {
        {SidebarGroup::cleanup, {ModuleID::smartScan, ModuleID::systemJunk, ModuleID::mailAttachments,
                                 ModuleID::trashBins, ModuleID::photos, ModuleID::music}},
        {SidebarGroup::files, {ModuleID::diskMap, ModuleID::largeOldFiles, ModuleID::shredder}},
        {SidebarGroup::protection, {ModuleID::malware, ModuleID::privacy}},
        {SidebarGroup::speed, {ModuleID::optimization, ModuleID::loginItems}},
        {SidebarGroup::applications, {ModuleID::uninstaller, ModuleID::updater, ModuleID::extensions}},
    };
    for (const auto& [group, modules] : expected) EXPECT_EQ(Modules::inGroup(group), modules);
    EXPECT_EQ(SidebarGroups::rawValue(SidebarGroup::applications), "Applications");
    EXPECT_EQ(SidebarGroups::fromRawValue("Speed"), SidebarGroup::speed);
}

namespace {
// Builds an item with only safety, selection and size set; every other field, the id included,
// keeps its default.
ScanItem item(Safety safety, bool selected, int64_t size) {
    ScanItem i;
    i.safety = safety;
    i.isSelected = selected;
    i.size = size;
    return i;
}
}  // namespace

// Totals run over every category: the size is 10+20+30 = 60, with three items and one selected.
TEST(ScanReportSelection, ToggleAndBulkSelectionNeverSelectProtected) {
    ScanReport report;
    report.categories.push_back({"a", "A", "", {item(Safety::safe, true, 10), item(Safety::protected_, false, 20)}});
    report.categories.push_back({"b", "B", "", {item(Safety::review, false, 30)}});
    EXPECT_EQ(report.totalSize(), 60);
    EXPECT_EQ(report.itemCount(), 3);
    EXPECT_EQ(report.selectedCount(), 1);

    Uuid protectedID = report.categories[0].items[1].id;
    report.toggle(protectedID);  // toggle itself does not look at safety
    EXPECT_TRUE(report.categories[0].items[1].isSelected);
    // Bulk selection skips protected items in both directions. Clearing leaves the toggled
    // protected item selected while the safe one is cleared. After that item is toggled off,
    // selecting all picks the safe and review items but not it.
    report.setSelection(false, std::nullopt);
    EXPECT_TRUE(report.categories[0].items[1].isSelected);
    EXPECT_FALSE(report.categories[0].items[0].isSelected);
    report.toggle(protectedID);
    report.setSelection(true, std::nullopt);
    EXPECT_FALSE(report.categories[0].items[1].isSelected);
    EXPECT_EQ(report.categories[1].selectedSize(), 30);

    // A category id that matches nothing changes nothing, so two items stay selected. Naming "b"
    // clears only its review item, which leaves category a's 10-byte safe item selected.
    report.setSelection(false, std::string("nosuch"));
    EXPECT_EQ(report.selectedCount(), 2);
    report.setSelection(false, std::string("b"));
    EXPECT_EQ(report.selectedCount(), 1);
    EXPECT_EQ(report.categories[0].selectedSize(), 10);
}

// Items compare and hash by id alone. A copy keeps its id, so a and b are equal despite sizes 1
// and 99, while a freshly built item gets a new id.
TEST(ScanModelIdentity, ItemsByIdCoverageByAllFields) {
    ScanItem a = item(Safety::safe, true, 1);
    ScanItem b = a;
    b.size = 99;
    EXPECT_EQ(a, b);
    std::unordered_set<Uuid> ids{a.id, b.id};
    EXPECT_EQ(ids.size(), 1u);
    // Sets of items and categories keep one per id, whatever else differs.
    std::unordered_set<ScanItem> items{a, b, item(Safety::safe, true, 1)};
    // The set {a, b, fresh item} collapses to two entries, and looking up b finds a's entry.
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(items.count(b), 1u);
    ScanCategory caches{"user-caches", "User Cache Files", "", {a}};
    ScanCategory renamed{"user-caches", "Caches", "other", {}};
    // Categories likewise go by their first field, so the two "user-caches" entries count once
    // whatever their titles and items.
    std::unordered_set<ScanCategory> categories{caches, renamed, ScanCategory{"user-logs", "", "", {}}};
    EXPECT_EQ(categories.size(), 2u);
    EXPECT_NE(Uuid::random(), Uuid::random());
    // The string form of an id is 36 characters long.
    EXPECT_EQ(a.id.string().size(), 36u);

    CoverageEntry c1{"user-caches|/x", "User caches", "/x", CoverageEntry::Status::checked, 1};
    CoverageEntry c2 = c1;
    c2.itemCount = 2;
    // Coverage entries, unlike items, compare by every field, so changing itemCount from 1 to 2
    // makes them unequal.
    EXPECT_NE(c1, c2);
    // A set of coverage entries tells apart entries that differ in any field.
    std::unordered_set<CoverageEntry> entries{c1, c2, c1};
    EXPECT_EQ(entries.size(), 2u);
    // Equal entries must hash equally, which the set relies on to fold the repeated c1.
    EXPECT_EQ(std::hash<CoverageEntry>{}(c1), std::hash<CoverageEntry>{}(CoverageEntry(c1)));
    CoverageEntry c3 = c1;
    c3.status = CoverageEntry::Status::missing;
    EXPECT_EQ(entries.count(c3), 0u);
    // Checks raw-value parsing for the status and safety enums, then Safety's ordering from safe
    // through review to protected_.
    EXPECT_EQ(CoverageEntry::statusFromRawValue("unreadable"), CoverageEntry::Status::unreadable);
    EXPECT_EQ(Safeties::fromRawValue("protected"), Safety::protected_);
    EXPECT_LT(Safety::safe, Safety::review);
    EXPECT_LT(Safety::review, Safety::protected_);
}

// A cancel made on another thread is seen after join, and a second cancel leaves the token
// cancelled.
TEST(ScanTokens, CancelIsFinalAndVisibleAcrossThreads) {
    auto token = std::make_shared<ScanToken>();
    EXPECT_FALSE(token->isCancelled());
    std::thread t([token] { token->cancel(); });
    t.join();
    EXPECT_TRUE(token->isCancelled());
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
}

TEST(ByteFormats, StringAndCompact) {
    // The long form counts in 1000s and shows zero and negative sizes alike as "0 KB"; a single
    // byte is singular.
    EXPECT_EQ(ByteFormat::string(0), "0 KB");
    EXPECT_EQ(ByteFormat::string(-1), "0 KB");
    EXPECT_EQ(ByteFormat::string(1), "1 byte");
    EXPECT_EQ(ByteFormat::string(532), "532 bytes");
    EXPECT_EQ(ByteFormat::string(12'345), "12 KB");
    // 999,999 bytes rounds up into the next unit, giving 1 MB rather than 1000 KB. Whole values
    // drop their decimals (2 MB), while 2,345,678,901 bytes shows two (2.35 GB).
    EXPECT_EQ(ByteFormat::string(999'999), "1 MB");
    EXPECT_EQ(ByteFormat::string(1'500'000), "1.5 MB");
    EXPECT_EQ(ByteFormat::string(2'000'000), "2 MB");
    EXPECT_EQ(ByteFormat::string(2'345'678'901), "2.35 GB");

    // The compact text counts in 1024s; below ten of a unit it keeps one
    // decimal, so 10,239 bytes (9.999K) reads 10.0K.
    struct Case {
        // Sizes below 1024 print as bytes, negatives included (-5B). At exactly ten of a unit,
        // 10,240 bytes, the decimal goes and "10K" is shown.
        int64_t bytes;
        const char* text;
    } cases[] = {
        {1023, "1023B"}, {0, "0B"}, {-5, "-5B"}, {1024, "1.0K"}, {1536, "1.5K"}, {10'239, "10.0K"},
        {10'240, "10K"}, {5ll * 1024 * 1024 * 1024, "5.0G"}, {2ll * 1024 * 1024 * 1024 * 1024, "2.0T"},
        {100ll * 1024 * 1024, "100M"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteFormat::compact(c.bytes), c.text) << c.bytes;
}

TEST(CommandLineValue, FirstOccurrenceOnly) {
    // A flag with no value after it yields nullopt. Only the first occurrence counts, so "a" wins
    // over "b".
    EXPECT_EQ(CommandLine::value({"exe", "--module"}, "--module"), std::nullopt);
    EXPECT_EQ(CommandLine::value({"exe", "--module", "a", "--module", "b"}, "--module"), "a");
    EXPECT_EQ(CommandLine::value({"exe"}, "--module"), std::nullopt);
    const char* argv[] = {"exe", "--hour", "8"};
    // The one-argument overload reads the arguments stored here, so "--hour" finds "8".
    CommandLine::setArguments(3, argv);
    EXPECT_EQ(CommandLine::value("--hour"), "8");
}
