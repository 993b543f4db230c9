// What assistive technology finds in the window, walked through the
// accessibility interfaces (never the widgets' members): every screen built
// from the sample home, with each control it shows named by what it shows or
// does now, in full unit words, never by a symbol's identifier, with the
// role and the state of its kind.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QRegularExpression>
#include <QTest>
#include <optional>
#include <set>

#include <QApplication>
#include <QLineEdit>
#include <QListView>

#include "app/controls/accessibility.h"
#include "app/controls/buttons.h"
#include "app/controls/focus_ring.h"
#include "app/controls/results_list.h"
#include "app/controls/symbols.h"
#include "app/shell/cleanup_summary_view.h"
#include "app/shell/content_view.h"
#include "app/shell/detail_router.h"
#include "app/shell/result_announcer.h"
#include "app/shell/sidebar_view.h"
#include "screen_test.h"
#include "screens/junk_module_view.h"
#include "screens/scan_screen.h"
#include "screens/screen_catalog.h"
#include "screens/uninstaller_view.h"
#include "support/fake_workspace.h"
#include "support/window/accessibility_spy.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

struct Control {
    QAccessibleInterface* iface;
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
    QString where;  // the names on the way down, for messages
};

bool interactive(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ListItem:
        case QAccessible::TreeItem:
        case QAccessible::PageTab:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::Link:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
            return true;
        default:
            return false;
    }
}

// Everything shown, depth first.
void collect(QAccessibleInterface* iface, const QString& where, std::vector<Control>& out, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 80) return;
    const QAccessible::State state = iface->state();
    if (state.invisible) return;
    const QString name = iface->text(QAccessible::Name);
    out.push_back({iface, iface->role(), name, state, where});
    const QString below = where + " / " + (name.isEmpty() ? QString::number(int(iface->role())) : name);
    for (int i = 0; i < iface->childCount(); ++i) collect(iface->child(i), below, out, depth + 1);
}

bool isSymbolName(const QString& name) {
    for (const auto& entry : Symbols::kTable)
        if (name == QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size()))) return true;
    return false;
}

// A size left in its short form: "1.9M", "940 KB", "0 KB".
bool hasShortUnit(const QString& name) {
    static const QRegularExpression shortUnit(QStringLiteral("\\d ?(B|K|M|G|T|KB|MB|GB|TB)\\b"));
    return shortUnit.match(name).hasMatch();
}

}  // namespace

class AccessibilityTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        const std::string command = std::string("'") + VESSILTANE_SOURCE_DIR + "/scripts/sample-home' '" +
                                    home().string() + "' >/dev/null";
        ASSERT_EQ(home().string().find('\''), std::string::npos);
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "scripts/sample-home failed";
        remakeState();
        // The screens show the sample home and nothing of the machine: other
        // test programs start processes from application bundles of their
        // own, and one sampled while busy would join the maintenance screen.
        workspace = testing_support::installFakeWorkspace();
        catalog = Screens::catalog();
        view = std::make_unique<ContentView>(state(), services, &catalog, &context());
        view->resize(1200, 800);
        view->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        ScreenTest::TearDown();
    }

    std::vector<Control> controls() {
        std::vector<Control> all;
        collect(QAccessible::queryAccessibleInterface(view.get()), QString(), all);
        return all;
    }

    // Every interactive control shown: a role, a name of what it shows or
    // does (not a symbol's identifier, sizes in full words), and the states
    // of its kind.
    void checkAll(const QString& screen) {
        std::map<QAccessibleInterface*, int> checkedRadios;
        int sidebarItems = 0, selectedSidebarItems = 0;
        for (const Control& c : controls()) {
            // A list is named by what it lists, or a reader says only "tree".
            if (c.role == QAccessible::Tree || c.role == QAccessible::List || c.role == QAccessible::Table) {
                EXPECT_FALSE(c.name.trimmed().isEmpty()) << (screen + ": " + c.where).toStdString() << " role "
                                                         << int(c.role);
            }
            // A hairline is a separator, never a window; a ring offers no
            // value to change.
            EXPECT_NE(c.role, QAccessible::Border) << (screen + ": " + c.where).toStdString();
            if (c.where.count(" / ") > 0) {
                EXPECT_NE(c.role, QAccessible::Window) << (screen + ": " + c.where).toStdString();
            }
            if (c.role == QAccessible::ProgressBar) {
                EXPECT_EQ(c.iface->valueInterface(), nullptr) << (screen + ": " + c.where + " / " + c.name).toStdString();
            }
            if (!interactive(c.role)) continue;
            const QString at = screen + ": " + c.where + " / " + c.name;
            EXPECT_FALSE(c.name.trimmed().isEmpty()) << at.toStdString() << " role " << int(c.role);
            EXPECT_FALSE(isSymbolName(c.name)) << at.toStdString();
            if (c.role != QAccessible::EditableText) {
                EXPECT_FALSE(hasShortUnit(c.name)) << at.toStdString();
            }
            if (c.role == QAccessible::CheckBox) {
                EXPECT_TRUE(c.state.checkable) << at.toStdString();
            }
            if (c.role == QAccessible::RadioButton) {
                EXPECT_TRUE(c.state.checkable) << at.toStdString();
                if (c.state.checked) ++checkedRadios[c.iface->parent()];
                else checkedRadios.try_emplace(c.iface->parent(), 0);
            }
            if (c.role == QAccessible::ListItem && c.iface->parent() &&
                c.where.contains(QStringLiteral("Modules"))) {
                ++sidebarItems;
                EXPECT_TRUE(c.state.selectable) << at.toStdString();
                selectedSidebarItems += c.state.selected;
            }
        }
        for (const auto& [group, checked] : checkedRadios)
            EXPECT_EQ(checked, 1) << screen.toStdString() << ": a segmented control with " << checked << " chosen";
        EXPECT_EQ(sidebarItems, 16) << screen.toStdString();
        EXPECT_EQ(selectedSidebarItems, state().module() ? 1 : 0) << screen.toStdString();
    }

    std::optional<Control> find(QAccessible::Role role, const QString& name) {
        for (const Control& c : controls())
            if (c.role == role && c.name == name) return c;
        return std::nullopt;
    }

    std::shared_ptr<testing_support::FakeWorkspace> workspace;
    ScreenCatalog catalog;
    // A context whose sheets the content view presents (made by the test
    // that needs it), then the view.
    std::unique_ptr<ScreenContext> presenting;
    std::unique_ptr<ContentView> view;
};

TEST_F(AccessibilityTest, EveryScreenOfTheSampleHomeNamesItsControlsByWhatTheyShowOrDo) {
    checkAll("dashboard");
    for (ModuleID module : Modules::allCases()) {
        state().setModule(module);
        state().rescanCurrent();
        settle();
        QCoreApplication::processEvents();
        checkAll(QString::fromStdString(std::string(Modules::rawValue(module))));
    }
    // The uninstaller's other mode, and the dashboard after its scan.
    state().setModule(ModuleID::uninstaller);
    settle();
    const std::optional<Control> orphans = find(QAccessible::RadioButton, "Orphaned Files");
    ASSERT_TRUE(orphans);
    orphans->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    checkAll("uninstaller, orphaned files");
    EXPECT_TRUE(find(QAccessible::RadioButton, "Orphaned Files")->state.checked);
    EXPECT_FALSE(find(QAccessible::RadioButton, "Applications")->state.checked);
    state().setModule(ModuleID::smartScan);
    state().smartScanAll();
    settle();
    checkAll("smart scan, scanned");
}

TEST_F(AccessibilityTest, ANameFollowsTheTextAButtonShowsNow) {
    // The junk screen scans as it opens: its header's button then reads Rescan.
    state().setModule(ModuleID::systemJunk);
    settle();
    EXPECT_TRUE(find(QAccessible::Button, "Rescan"));
    EXPECT_FALSE(find(QAccessible::Button, "Scan"));
    // Remove says how much, in words, and says the new amount once a
    // category is unticked.
    auto removeName = [&] {
        static const QRegularExpression pattern(QStringLiteral("^Remove [0-9.]+ (bytes|kilobytes|megabytes|gigabytes)$"));
        for (const Control& c : controls())
            if (c.role == QAccessible::Button && pattern.match(c.name).hasMatch()) return c.name;
        return QString();
    };
    const QString before = removeName();
    ASSERT_FALSE(before.isEmpty());
    const ScanReport& report = state().report(ModuleID::systemJunk);
    ASSERT_GE(report.categories.size(), 2u);
    state().setSelection(false, report.categories.front().id, ModuleID::systemJunk);
    const QString after = removeName();
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
    EXPECT_EQ(Accessibility::spoken("Remove 1.9M"), "Remove 1.9 megabytes");
    EXPECT_EQ(Accessibility::spoken("Clean 1 B, 940 KB of 2.34 GB"), "Clean 1 byte, 940 kilobytes of 2.34 gigabytes");
    EXPECT_EQ(Accessibility::spoken("Thin 3 apps"), "Thin 3 apps");

    // The result list: a card's checkbox and its show/hide button, then the
    // items once it opens, each a checkbox saying what it is and its state.
    std::optional<Control> show;
    for (const Control& c : controls())
        if (!show && c.role == QAccessible::Button && c.name.startsWith("Show ")) show = c;
    ASSERT_TRUE(show);
    const QString title = show->name.mid(5);
    QAccessibleInterface* card = show->iface->parent();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->role(), QAccessible::TreeItem);
    EXPECT_EQ(card->text(QAccessible::Name), title);
    EXPECT_FALSE(card->state().expanded);
    QAccessibleInterface* box = card->child(0);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name), "Select all in " + title);
    show->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(card->state().expanded);
    EXPECT_EQ(card->child(1)->text(QAccessible::Name), "Hide " + title);
    ASSERT_GE(card->childCount(), 3);
    QAccessibleInterface* item = card->child(2);
    EXPECT_EQ(item->role(), QAccessible::CheckBox);
    EXPECT_TRUE(item->text(QAccessible::Name).contains(QRegularExpression(", (Safe|Review|Protected), [0-9.]+ ")))
        << item->text(QAccessible::Name).toStdString();
    // Unticking the item through its interface unticks it in the state, and
    // the checkbox of the card reads partly selected.
    const bool wasOn = item->state().checked;
    item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_NE(item->state().checked, wasOn);
    if (card->childCount() > 3) {
        EXPECT_TRUE(box->state().checkStateMixed);
        EXPECT_EQ(box->text(QAccessible::Value), "Partially selected");
    }
}

TEST_F(AccessibilityTest, RingsReadTheirPercentAndOfferNothingToChangeAndBannersAreNotifications) {
    const std::optional<Control> disk = find(QAccessible::ProgressBar, "Disk used");
    ASSERT_TRUE(disk);
    // Nobody sets a ring: no value to change, no Increase or Decrease.
    EXPECT_EQ(disk->iface->valueInterface(), nullptr);
    EXPECT_TRUE(!disk->iface->actionInterface() || disk->iface->actionInterface()->actionNames().isEmpty());
    EXPECT_TRUE(disk->iface->text(QAccessible::Value).endsWith("%"));
    EXPECT_EQ(disk->iface->text(QAccessible::Description), disk->iface->text(QAccessible::Value));

    state().showBanner("Quit Safari before cleaning its history.", AppState::Banner::Kind::error);
    QCoreApplication::processEvents();
    const std::optional<Control> banner = find(QAccessible::Notification, "Quit Safari before cleaning its history.");
    ASSERT_TRUE(banner);
    // Its symbol says it is an error; no symbol anywhere is read by its identifier.
    EXPECT_TRUE(find(QAccessible::Graphic, "Error"));
    for (const Control& c : controls()) EXPECT_FALSE(isSymbolName(c.name)) << c.where.toStdString();
}

namespace {

// What the window said aloud: each notification's message, in order.
std::vector<QString> said(const testing_support::AccessibilitySpy& spy) {
    std::vector<QString> out;
    for (const testing_support::HeardEvent& e : spy.of(QAccessible::ObjectShow))
        if (e.role == QAccessible::Notification) out.push_back(e.name);
    return out;
}

}  // namespace

// A scan that ends is said, with what it found: its screen shows its
// findings now, which a reader would not otherwise know.
TEST_F(AccessibilityTest, AScanThatEndsIsSaidWithWhatItFound) {
    testing_support::AccessibilitySpy spy;
    state().setModule(ModuleID::systemJunk);
    settle();
    QCoreApplication::processEvents();
    const ScanReport& report = state().report(ModuleID::systemJunk);
    ASSERT_FALSE(report.categories.empty());
    ASSERT_EQ(said(spy), std::vector<QString>{ResultAnnouncer::scanText(ModuleID::systemJunk, report, false)});
    EXPECT_TRUE(said(spy).front().contains(QRegularExpression("^System Junk scan finished: [0-9.]+ (kilo|mega)bytes in "
                                                              "[0-9]+ items\\.$")))
        << said(spy).front().toStdString();
    spy.clear();
    state().setModule(ModuleID::smartScan);
    state().smartScanAll();
    settle();
    QCoreApplication::processEvents();
    ASSERT_EQ(said(spy).size(), 1u);
    EXPECT_TRUE(said(spy).front().startsWith("Smart Scan finished: ")) << said(spy).front().toStdString();
}

// Stop comes before the stopped scan's report is stored: nothing is said at
// Stop (the report then is the one before, empty on a first scan, which
// would say "nothing to clean" of a screen about to list what was found);
// once the report is stored, what it holds is said, and that it stopped.
TEST_F(AccessibilityTest, AStoppedScanSaysItStoppedWithWhatItsStoredReportHolds) {
    for (const ModuleID module : {ModuleID::smartScan, ModuleID::trashBins}) {
        SCOPED_TRACE(std::string(Modules::rawValue(module)));
        state().setModule(module);
        settle();
        state().rescanCurrent();
        // The work has found everything it will; its report is on its way.
        while (executor->runOneWork()) {
        }
        testing_support::AccessibilitySpy spy;
        state().cancelScan(module);
        QCoreApplication::processEvents();
        EXPECT_EQ(said(spy), std::vector<QString>{});
        settle();
        QCoreApplication::processEvents();
        const ScanReport& stored = state().report(module);
        ASSERT_GE(stored.itemCount(), 1);
        ASSERT_EQ(said(spy), std::vector<QString>{ResultAnnouncer::scanText(module, stored, true)});
        const QString title = QString::fromStdString(std::string(Modules::title(module)));
        EXPECT_TRUE(said(spy).front().contains(QRegularExpression(
            "^" + title + "( scan)? stopped: [0-9.]+ (kilo|mega)bytes in " +
            QString::number(stored.itemCount()) + " items found\\.")))
            << said(spy).front().toStdString();
    }
    // A measurement for the disk map the same: what it measured, once stored.
    state().setModule(ModuleID::diskMap);
    settle();
    state().buildDiskMap(home());
    while (executor->runOneWork()) {
    }
    testing_support::AccessibilitySpy spy;
    state().cancelScan(ModuleID::diskMap);
    QCoreApplication::processEvents();
    EXPECT_EQ(said(spy), std::vector<QString>{});
    settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(state().spaceRoot());
    EXPECT_EQ(said(spy), std::vector<QString>{ResultAnnouncer::diskMapText(state().spaceRoot().get(), true)});
    EXPECT_TRUE(said(spy).front().contains(" stopped measuring ")) << said(spy).front().toStdString();
}

// The words of a scan's end, from its report: finished or stopped, with
// what it holds or that it holds nothing (a stopped scan never says
// "nothing to clean": it did not look everywhere), and each line of what it
// left out once, a volume that did not answer included.
TEST_F(AccessibilityTest, AScansEndIsSaidFromItsReportWithWhatItLeftOut) {
    ScanReport found;
    found.categories.push_back(ScanCategory{});
    ScanItem item;
    item.size = 2'100'000;
    found.categories.back().items = {item, item};
    ScanReport silent = found;
    silent.errors = {"/Volumes/NAS: not responding", "/Volumes/NAS: not responding",
                     "Trash on NAS: not looked at, the scan was stopped"};
    const struct {
        ModuleID module;
        const ScanReport& report;
        bool stopped;
        QString text;
    } cases[] = {
        {ModuleID::photos, ScanReport{}, false, "Photos Junk scan finished: nothing to clean."},
        {ModuleID::smartScan, ScanReport{}, true, "Smart Scan stopped: nothing found."},
        {ModuleID::smartScan, found, false, "Smart Scan finished: 4.2 megabytes in 2 items."},
        {ModuleID::trashBins, found, true, "Trash Bins scan stopped: 4.2 megabytes in 2 items found."},
        {ModuleID::smartScan, silent, true,
         "Smart Scan stopped: 4.2 megabytes in 2 items found. Incomplete: /Volumes/NAS: not responding; "
         "Trash on NAS: not looked at, the scan was stopped."},
        {ModuleID::systemJunk, silent, false,
         "System Junk scan finished: 4.2 megabytes in 2 items. Incomplete: /Volumes/NAS: not responding; "
         "Trash on NAS: not looked at, the scan was stopped."},
    };
    for (const auto& c : cases) EXPECT_EQ(ResultAnnouncer::scanText(c.module, c.report, c.stopped), c.text);
}

// Every result is said wherever the user is: a Smart Scan that ends while
// another screen shows (the dashboard that started it is gone), the orphan
// scan's "Scan Now", picking an application and "Reload" in the uninstaller.
TEST_F(AccessibilityTest, EveryResultIsSaidWhereverTheUserIs) {
    testing_support::AccessibilitySpy spy;
    state().smartScanAll();
    state().setModule(ModuleID::shredder);
    settle();
    QCoreApplication::processEvents();
    ASSERT_GE(state().smartScan().itemCount(), 1);
    EXPECT_EQ(said(spy),
              std::vector<QString>{ResultAnnouncer::scanText(ModuleID::smartScan, state().smartScan(), false)});

    state().setModule(ModuleID::uninstaller);
    settle();
    QCoreApplication::processEvents();
    ASSERT_GE(state().apps().size(), 1u);
    spy.clear();
    // Reload: the applications listed again.
    state().rescanCurrent();
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(said(spy), std::vector<QString>{QString::number(state().apps().size()) +
                                              (state().apps().size() == 1 ? " application found." : " applications found.")});

    // Picking an application: its leftovers, counted.
    spy.clear();
    auto* apps = view->findChild<QListView*>(QStringLiteral("appList"));
    ASSERT_TRUE(apps);
    apps->selectionModel()->setCurrentIndex(apps->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(state().selectedApp());
    EXPECT_EQ(said(spy), std::vector<QString>{ResultAnnouncer::leftoversText(*state().selectedApp(), state().leftovers())});
    EXPECT_TRUE(said(spy).empty() || said(spy).front().startsWith(QString::fromStdString(state().selectedApp()->name) + ": "));

    // The orphan scan's "Scan Now".
    const std::optional<Control> orphans = find(QAccessible::RadioButton, "Orphaned Files");
    ASSERT_TRUE(orphans);
    orphans->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    spy.clear();
    const std::optional<Control> scanNow = find(QAccessible::Button, "Scan Now");
    ASSERT_TRUE(scanNow);
    scanNow->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    QCoreApplication::processEvents();
    ASSERT_EQ(said(spy).size(), 1u);
    EXPECT_EQ(said(spy).front(), ResultAnnouncer::orphansText(state().orphanCategories(), false, true));
    EXPECT_TRUE(said(spy).front().startsWith("Orphaned Files scan finished: ")) << said(spy).front().toStdString();
}

// The other searches' words: a stopped search says so and claims nothing it
// did not find (an update check stopped part-way is no "up to date"), an
// application whose support files cannot go says why.
TEST_F(AccessibilityTest, TheOtherSearchesAreSaidInTheScreensWords) {
    ScanCategory orphans;
    ScanItem item;
    item.size = 49'000'000;
    orphans.items = {item};
    InstalledApp app;
    app.name = "Sample Notes";
    Uninstaller::Leftover cache;
    cache.size = 1'500'000;
    cache.isSelected = true;
    Uninstaller::Leftover other = cache;
    other.isSelected = false;
    EXPECT_EQ(ResultAnnouncer::orphansText({orphans}, false, true), "Orphaned Files scan finished: 49 megabytes in 1 item.");
    EXPECT_EQ(ResultAnnouncer::orphansText({}, false, true), "Orphaned Files scan finished: no orphaned files found.");
    EXPECT_EQ(ResultAnnouncer::orphansText({orphans}, true, false), "Orphaned Files scan stopped: nothing found.");
    // A scan that could judge nothing names each place once, never "no orphaned files".
    const std::vector<std::string> unknown = {"/Volumes/NAS: not responding", "/Users/me/Applications: too slow, left out",
                                              "/Volumes/NAS: not responding"};
    EXPECT_EQ(ResultAnnouncer::orphansText({}, false, true, unknown),
              "Orphaned Files scan finished: orphaned files cannot be judged: /Volumes/NAS: not responding; "
              "/Users/me/Applications: too slow, left out. Which applications are installed cannot be known until "
              "they answer.");
    EXPECT_EQ(ResultAnnouncer::orphansText({}, true, false, unknown), "Orphaned Files scan stopped: nothing found.");
    EXPECT_EQ(ResultAnnouncer::leftoversText(app, {cache, other}), "Sample Notes: 2 leftovers found, 1.5 megabytes selected.");
    EXPECT_EQ(ResultAnnouncer::leftoversText(app, {}), "Sample Notes: No support files found for this app.");
    app.whyAlone = "Only the link in Applications goes: it points at an application listed in its own place.";
    EXPECT_EQ(ResultAnnouncer::leftoversText(app, {}), "Sample Notes: " + QString::fromStdString(app.whyAlone));
    EXPECT_EQ(ResultAnnouncer::applicationsText(1, true), "1 application found.");
    EXPECT_EQ(ResultAnnouncer::applicationsText(0, true), "No applications found.");
    EXPECT_EQ(ResultAnnouncer::applicationsText(0, false), "Reading your Applications stopped: no applications listed.");
    EXPECT_EQ(ResultAnnouncer::updatesText(2, false, true), "Updates available: 2, ready to download");
    EXPECT_EQ(ResultAnnouncer::updatesText(2, true, true), "Update check stopped: 2 updates found, ready to download");
    EXPECT_EQ(ResultAnnouncer::updatesText(0, true, true), "Update check stopped.");
    EXPECT_EQ(ResultAnnouncer::updatesText(0, true, false), "Update check stopped.");
    EXPECT_TRUE(ResultAnnouncer::diskMapText(nullptr, true).endsWith(" stopped: nothing measured."));
}

// Every sheet holds the window: the review sheet is a dialog, and nothing
// behind it can be reached or acted on through assistive technology, not
// even a sidebar row a reader found before it opened.
TEST_F(AccessibilityTest, TheReviewSheetIsAModalDialogThatHoldsTheWindow) {
    view.reset();
    presenting = std::make_unique<ScreenContext>(
        ScreenContext{state(), services, [this](QWidget* sheet) { view->presentSheet(sheet); }, [] {}, [] {}});
    view = std::make_unique<ContentView>(state(), services, &catalog, presenting.get());
    view->resize(1200, 800);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    state().smartScanAll();
    settle();
    QCoreApplication::processEvents();
    const std::optional<Control> trash = find(QAccessible::ListItem, "Trash Bins");
    ASSERT_TRUE(trash);
    const QAccessible::Id trashID = QAccessible::uniqueId(trash->iface);
    const std::optional<Control> review = [&] {
        for (const Control& c : controls())
            if (c.role == QAccessible::Button && c.name.startsWith("Review ")) return std::optional<Control>(c);
        return std::optional<Control>();
    }();
    ASSERT_TRUE(review) << "the sample home has review items";
    review->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();

    const std::optional<Control> dialog = find(QAccessible::Dialog, "Review before cleaning");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->state.modal);
    EXPECT_EQ(QAccessible::accessibleInterface(trashID), nullptr);
    EXPECT_FALSE(find(QAccessible::ListItem, "Trash Bins"));
    // What can be acted on is the sheet's: its close button, its checkboxes,
    // its Done.
    QWidget* sheet = view->sheet();
    ASSERT_TRUE(sheet);
    std::vector<QAccessibleInterface*> boxes;
    for (const Control& c : controls()) {
        QAccessibleActionInterface* acts = c.iface->actionInterface();
        if (!acts || acts->actionNames().isEmpty()) continue;
        bool inSheet = false;
        for (QObject* o = c.iface->object(); o && !inSheet; o = o->parent()) inSheet = o == sheet;
        EXPECT_TRUE(inSheet) << (c.where + " / " + c.name).toStdString();
        if (c.role == QAccessible::CheckBox) boxes.push_back(c.iface);
    }
    // Ticking a review item through the sheet ticks it in the report, and
    // says so.
    ASSERT_FALSE(boxes.empty());
    testing_support::AccessibilitySpy spy;
    const bool was = boxes.front()->state().checked;
    boxes.front()->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_NE(boxes.front()->state().checked, was);
    EXPECT_FALSE(spy.of(QAccessible::StateChanged).empty());
    EXPECT_EQ(state().module(), ModuleID::smartScan);
}
TEST_F(AccessibilityTest, TabReadsEachScreenTopDownThenGoesIntoTheSidebarAndShiftTabBack) {
    view->activateWindow();
    QCoreApplication::processEvents();
    auto* sidebar = view->sidebar();
    auto tabFrom = [&](QWidget* start, int presses, bool forward = true) {
        start->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> visited;
        for (int i = 0; i < presses; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus) break;
            if (forward) QTest::keyClick(focus, Qt::Key_Tab);
            else QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
            visited.push_back(QApplication::focusWidget());
        }
        return visited;
    };

    // The junk screen adds its header's buttons after its list is made: Tab
    // still reads the header first.
    state().setModule(ModuleID::systemJunk);
    settle();
    holdOffPasses();
    auto* junk = qobject_cast<JunkModuleView*>(view->router()->screen());
    ASSERT_TRUE(junk);
    ASSERT_TRUE(junk->results()->isVisible());
    const std::vector<QWidget*> reading = {junk->scanButton(), junk->removeButton(), junk->results(), sidebar,
                                           junk->scanButton()};
    EXPECT_EQ(tabFrom(sidebar, 5), reading);
    EXPECT_TRUE(FocusRing::fromKeyboard(junk->scanButton()));
    const std::vector<QWidget*> back = {sidebar, junk->results(), junk->removeButton(), junk->scanButton(), sidebar};
    EXPECT_EQ(tabFrom(junk->scanButton(), 5, false), back);

    // Two columns side by side: the whole list column, then the details.
    state().setModule(ModuleID::uninstaller);
    settle();
    auto* uninstaller = qobject_cast<UninstallerView*>(view->router()->screen());
    ASSERT_TRUE(uninstaller);
    ASSERT_FALSE(state().apps().empty());
    state().select(state().apps().front());
    settle();
    QCoreApplication::processEvents();
    const std::vector<QWidget*> order = tabFrom(sidebar, 12);
    auto at = [&](QWidget* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(at(uninstaller->searchField()), at(uninstaller->appList()));
    EXPECT_LT(at(uninstaller->appList()), at(uninstaller->uninstallButton()));
    EXPECT_LT(at(uninstaller->uninstallButton()), std::ptrdiff_t(order.size()));
    // Every stop of the screen comes before the sidebar's.
    EXPECT_TRUE(order.front() && view->router()->isAncestorOf(order.front()));
}

TEST_F(AccessibilityTest, TheHeadersFocusGoesFromRescanToStopAndBackAsTheScanRuns) {
    view->activateWindow();
    state().setModule(ModuleID::systemJunk);
    settle();
    QCoreApplication::processEvents();
    auto* junk = qobject_cast<JunkModuleView*>(view->router()->screen());
    ASSERT_TRUE(junk);
    ASSERT_TRUE(junk->scanButton()->isVisible());
    view->sidebar()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view->sidebar(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), junk->scanButton());
    // Space presses Rescan; the button gives way to Stop, and so does the focus.
    QTest::keyClick(junk->scanButton(), Qt::Key_Space);
    ASSERT_TRUE(junk->isScanning());
    EXPECT_EQ(QApplication::focusWidget(), junk->scanStatus()->stopButton());
    EXPECT_TRUE(FocusRing::fromKeyboard(junk->scanStatus()->stopButton()));
    settle();
    QCoreApplication::processEvents();
    ASSERT_FALSE(junk->isScanning());
    EXPECT_EQ(QApplication::focusWidget(), junk->scanButton());
    EXPECT_TRUE(FocusRing::fromKeyboard(junk->scanButton()));
    settle();
}

// Remove pressed by the keyboard gives way to Stop while the cleanup runs;
// its summary then comes up and the list is read again behind it. What the
// rescan found is said once the summary has closed, not over it, and the
// focus goes back to Remove, which the user pressed, not to the header's
// first button.
TEST_F(AccessibilityTest, AfterACleanupItsRescanIsSaidOnceTheSummaryClosesAndTheFocusGoesBackToRemove) {
    view->activateWindow();
    state().setModule(ModuleID::systemJunk);
    settle();
    holdOffPasses();
    QCoreApplication::processEvents();
    auto* junk = qobject_cast<JunkModuleView*>(view->router()->screen());
    ASSERT_TRUE(junk);
    // One category is removed, the others left.
    const ScanReport& report = state().report(ModuleID::systemJunk);
    ASSERT_GE(report.categories.size(), 2u);
    for (size_t i = 1; i < report.categories.size(); ++i)
        state().setSelection(false, report.categories[i].id, ModuleID::systemJunk);
    ASSERT_TRUE(junk->removeButton()->isVisible() && junk->removeButton()->isEnabled());
    FocusRing::give(junk->removeButton(), true);
    testing_support::AccessibilitySpy spy;
    QTest::keyClick(junk->removeButton(), Qt::Key_Space);
    settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->summaryView());
    ASSERT_FALSE(junk->isScanning());
    EXPECT_EQ(said(spy), std::vector<QString>{});
    // Something the rescan lists is ticked (as new files found are): Remove is back.
    const ScanReport& relisted = state().report(ModuleID::systemJunk);
    ASSERT_FALSE(relisted.categories.empty());
    state().setSelection(true, relisted.categories.back().id, ModuleID::systemJunk);
    holdOffPasses();
    ASSERT_TRUE(junk->removeButton()->isVisible());

    QTest::keyClick(view->summaryView()->doneButton(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->summaryView());
    EXPECT_EQ(QApplication::focusWidget(), junk->removeButton());
    EXPECT_TRUE(FocusRing::fromKeyboard(junk->removeButton()));
    EXPECT_EQ(said(spy), std::vector<QString>{ResultAnnouncer::scanText(ModuleID::systemJunk,
                                                                        state().report(ModuleID::systemJunk), false)});
    // Said after the focus came back, so the focus does not cut it short.
    const std::vector<testing_support::HeardEvent>& all = spy.events();
    auto remove = std::find_if(all.begin(), all.end(), [&](const testing_support::HeardEvent& e) {
        return e.type == QAccessible::Focus && e.object == junk->removeButton();
    });
    auto rescan = std::find_if(all.begin(), all.end(), [](const testing_support::HeardEvent& e) {
        return e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification;
    });
    ASSERT_NE(remove, all.end());
    EXPECT_LT(remove - all.begin(), rescan - all.begin());
}
