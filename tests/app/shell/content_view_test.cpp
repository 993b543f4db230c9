// The main window's content against the real widgets: the sidebar's sections
// and rows, the router's screen for every module, the disk ring, the footer's
// three states, the banner's life and the summary sheet.
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/controls/buttons.h"
#include "app/controls/focus_ring.h"
#include "app/controls/module_header.h"
#include "app/controls/progress_ring.h"
#include "app/controls/symbol_tile.h"
#include "app/controls/symbol_view.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "app/shell/banner_view.h"
#include "app/shell/cleanup_summary_view.h"
#include "app/shell/content_view.h"
#include "app/shell/detail_router.h"
#include "app/shell/disk_header_row.h"
#include "app/shell/footer_status.h"
#include "app/shell/sidebar_view.h"
#include "support/window/shell_test.h"

using std::chrono::milliseconds;
using testing_support::near;

// Each test gets a ContentView over the fixture's state and services, rendered at 1200x800; tests
// that need focus or keys replace it with one shown as a real window.
class ContentViewTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        view = std::make_unique<ContentView>(state(), services);
        render(*view, QSize(1200, 800));
    }
    void TearDown() override {
        view.reset();
        ShellTest::TearDown();
    }
    // The sidebar row for a module, or null when the sidebar has no such row.
    SidebarRow* row(ModuleID m) {
        for (SidebarRow* r : view->sidebar()->rows())
            if (r->module() == m) return r;
        return nullptr;
    }
    // The modules of the selected rows, in sidebar order; empty when no row is selected.
    std::vector<ModuleID> highlighted() {
        std::vector<ModuleID> out;
        for (SidebarRow* r : view->sidebar()->rows())
            if (r->isSelected()) out.push_back(r->module());
        return out;
    }
    std::unique_ptr<ContentView> view;
};

TEST_F(ContentViewTest, SidebarListsTheGroupsAndModulesInOrderWithTheirSymbols) {
    EXPECT_EQ(view->sidebar()->sectionTitles(),
              (QStringList{"Cleanup", "Files", "Protection", "Speed", "Applications"}));
    using M = ModuleID;
    // The rows in order across the five sections, Cleanup first; each row's text, symbol, tile
    // side of 24 and tint come from that module's own entries.
    const std::vector<ModuleID> order = {M::smartScan,  M::systemJunk, M::mailAttachments, M::trashBins,
                                         M::photos,     M::music,      M::diskMap,         M::largeOldFiles,
                                         M::shredder,   M::malware,    M::privacy,         M::optimization,
                                         M::loginItems, M::uninstaller, M::updater,        M::extensions};
    std::vector<ModuleID> shown;
    for (SidebarRow* r : view->sidebar()->rows()) {
        shown.push_back(r->module());
        EXPECT_EQ(r->text().toStdString(), Modules::title(r->module()));
        auto* tile = r->findChild<SymbolTile*>();
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->symbol(), Symbols::named(Modules::icon(r->module())));
        EXPECT_EQ(tile->side(), 24);
        EXPECT_EQ(tile->tint(), Theme::color(Modules::tint(r->module())));
    }
    EXPECT_EQ(shown, order);
    // Each section sits right above its first row.
    const QStringList titles = view->sidebar()->sectionTitles();
    // The second section title is Files, so it must sit below music, the last Cleanup row, and
    // above diskMap, the first Files row.
    auto* files = view->sidebar()->findChildren<TextLabel*>("sectionTitle")[1];
    EXPECT_EQ(files->text(), "Files");
    EXPECT_LT(files->y(), row(M::diskMap)->y());
    EXPECT_GT(files->y(), row(M::music)->y());
}

TEST_F(ContentViewTest, SidebarSelectionFollowsTheStateBothWays) {
    EXPECT_EQ(highlighted(), std::vector<ModuleID>{ModuleID::smartScan});
    QTest::mouseClick(row(ModuleID::privacy), Qt::LeftButton);
    // A click writes the module to the state and the highlight follows; setting the state directly
    // moves the highlight the same way.
    EXPECT_EQ(state().module(), ModuleID::privacy);
    EXPECT_EQ(highlighted(), std::vector<ModuleID>{ModuleID::privacy});
    state().setModule(ModuleID::updater);
    EXPECT_EQ(highlighted(), std::vector<ModuleID>{ModuleID::updater});
    // With no module, no row is highlighted and the router shows the dashboard.
    state().setModule(std::nullopt);
    EXPECT_TRUE(highlighted().empty());
    EXPECT_EQ(view->router()->screen()->objectName(), "DashboardView");
}

TEST_F(ContentViewTest, AfterAClickOnARowTheArrowsMoveTheSelectionAndRingTheRow) {
    // Keys and focus need a real, active window; a render alone does not give the sidebar focus.
    view = std::make_unique<ContentView>(state(), services);  // a window on the screen, not a render
    view->resize(1200, 800);
    view->show();
    view->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), view.get());
    QTest::mouseClick(row(ModuleID::trashBins), Qt::LeftButton);
    EXPECT_TRUE(view->sidebar()->hasFocus());
    // A click focuses the sidebar without the keyboard ring; the ring appears only once an arrow
    // key moves the selection.
    EXPECT_FALSE(FocusRing::fromKeyboard(view->sidebar()));  // a click shows no ring
    // Down from trashBins moves to photos, the next row, whose screen is the shared junk screen.
    QTest::keyClick(view->sidebar(), Qt::Key_Down);
    EXPECT_EQ(state().module(), ModuleID::photos);
    EXPECT_EQ(view->router()->screen()->objectName(), "JunkModuleView");
    EXPECT_TRUE(FocusRing::fromKeyboard(view->sidebar()));  // the arrows do
    // Two presses of Up from photos pass trashBins and stop on mailAttachments.
    QTest::keyClick(view->sidebar(), Qt::Key_Up);
    QTest::keyClick(view->sidebar(), Qt::Key_Up);
    EXPECT_EQ(state().module(), ModuleID::mailAttachments);
    // The ring is on the selected row, inside it.
    const QImage ringed = render(*row(ModuleID::mailAttachments));
    // Scans row 5 of the rendered row for a pixel with strong blue and little red, which is taken
    // here as the accent ring drawn inside the row near its top edge.
    bool accent = false;
    for (int x = 0; x < ringed.width() && !accent; ++x) {
        const QColor c = ringed.pixelColor(x, 5);
        accent = c.blue() > 200 && c.red() < 150;
    }
    EXPECT_TRUE(accent);
}

TEST_F(ContentViewTest, TheSidebarAnswersHomeEndAndThePageKeysAsAList) {
    view = std::make_unique<ContentView>(state(), services);
    // At 480 high the rows overflow the sidebar, so a page is shorter than the list and Page Down
    // can stop partway through it.
    view->resize(1200, 480);  // the list longer than the sidebar shows
    view->show();
    view->activateWindow();
    QCoreApplication::processEvents();
    QTest::mouseClick(row(ModuleID::trashBins), Qt::LeftButton);
    ASSERT_TRUE(view->sidebar()->hasFocus());
    const auto& all = Modules::allCases();
    // A page is what the list shows at once, less one row kept in sight;
    // the moves stop at either end.
    struct Step {
        Qt::Key key;
        std::optional<ModuleID> expected;  // none: a page from where it was, checked below
    } steps[] = {
        {Qt::Key_End, all.back()},  {Qt::Key_End, all.back()},   {Qt::Key_PageDown, all.back()},
        {Qt::Key_Home, all.front()}, {Qt::Key_PageUp, all.front()}, {Qt::Key_Up, all.front()},
        {Qt::Key_PageDown, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        // The check compares ModuleID values as integers, so it assumes their numbering follows
        // the rows' order in Modules::allCases; End, Home and the paging keys stop at the list's
        // ends instead of wrapping.
        const int before = int(*state().module());
        QTest::keyClick(view->sidebar(), step.key);
        ASSERT_TRUE(state().module());
        if (step.expected) {
            EXPECT_EQ(*state().module(), *step.expected);
        } else {
            // Further than an arrow, not past the end, and the row reached is in sight.
            const int now = int(*state().module());
            // From the first row, Page Down must skip more than one row yet stop short of the
            // last, and the row it lands on must lie wholly inside the sidebar's rectangle.
            EXPECT_GT(now, before + 1);
            EXPECT_LT(now, int(all.size()) - 1);
            QWidget* reached = row(*state().module());
            const QPoint top = reached->mapTo(view->sidebar(), QPoint(0, 0));
            EXPECT_TRUE(view->sidebar()->rect().contains(QRect(top, reached->size())));
            // And Page Up comes back as far.
            QTest::keyClick(view->sidebar(), Qt::Key_PageUp);
            // Page Up from there returns to exactly the starting row, so both keys move by the
            // same page.
            EXPECT_EQ(int(*state().module()), before);
        }
        // Every key in the list, even one that leaves the selection where it was, counts as
        // keyboard use and shows the ring.
        EXPECT_TRUE(FocusRing::fromKeyboard(view->sidebar()));
    }
}

TEST_F(ContentViewTest, TabGoesRoundTheSheetsOwnControlsOnly) {
    view = std::make_unique<ContentView>(state(), services);
    view->resize(1200, 800);
    view->show();
    view->activateWindow();
    QCoreApplication::processEvents();
    // A bare sheet with three buttons, the middle one hidden: Tab must skip the hidden one and
    // wrap between the two visible ones.
    auto* sheet = new QWidget;
    auto* row = new QHBoxLayout(sheet);
    auto* first = new SecondaryButton("First", "stop.fill", {});
    auto* hidden = new SecondaryButton("Hidden", "stop.fill", {});
    auto* last = new PrimaryButton("Last", "checkmark", Theme::color(Theme::green), true, {});
    row->addWidget(first);
    row->addWidget(hidden);
    row->addWidget(last);
    hidden->hide();
    view->presentSheet(sheet);
    QCoreApplication::processEvents();
    // Presenting the sheet puts the focus on its first visible control at once.
    EXPECT_EQ(QApplication::focusWidget(), first);
    std::vector<QWidget*> visited;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    // The sheet's first control has the focus as it opens; the sheet itself
    // is never a stop.
    EXPECT_EQ(visited, (std::vector<QWidget*>{last, first, last, first}));
    // Shift+Tab walks the same two stops backwards, wrapping the other way, and after these
    // keyboard moves first shows the ring.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), last);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(FocusRing::fromKeyboard(first));
}

TEST_F(ContentViewTest, TheSummaryIsNoStopOfItsOwnAndReadsAsADialogByItsTitle) {
    view = std::make_unique<ContentView>(state(), services);
    view->resize(1200, 800);
    view->show();
    view->activateWindow();
    QCoreApplication::processEvents();
    CleanupSummary summary;
    summary.title = "Mail Attachments";
    // 1,500,000 bytes reclaimed from 3 items reads as 1.5 megabytes in the accessible description.
    summary.reclaimed = 1'500'000;
    summary.removedCount = 3;
    summary.trashedBytes = 1'500'000;
    summary.notes = {"Removed the attachments of 3 messages"};
    state().setLastCleanup(summary);
    QCoreApplication::processEvents();
    CleanupSummaryView* sheet = view->summaryView();
    ASSERT_TRUE(sheet);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(sheet);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_EQ(iface->text(QAccessible::Name), "Cleanup summary: Mail Attachments");
    EXPECT_EQ(iface->text(QAccessible::Description), "1.5 megabytes reclaimed from 3 items");
    // The focus is on Done, without a ring, and Tab never rests on the sheet.
    EXPECT_EQ(QApplication::focusWidget(), sheet->doneButton());
    EXPECT_FALSE(FocusRing::fromKeyboard(sheet->doneButton()));
    // With Done the sheet's only stop, each Tab lands on it again, now with a ring because the
    // move came from the keyboard.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), sheet->doneButton());
        EXPECT_TRUE(FocusRing::fromKeyboard(sheet->doneButton()));
    }
    // Escape from Done ends the sheet.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(state().lastCleanup());
    EXPECT_FALSE(view->summaryView());
}

TEST_F(ContentViewTest, RouterShowsEachModulesScreen) {
    struct Row {
        std::optional<ModuleID> module;
        const char* screen;
        ModuleID header;
    } rows[] = {
        {std::nullopt, "DashboardView", ModuleID::smartScan},
        {ModuleID::smartScan, "DashboardView", ModuleID::smartScan},
        {ModuleID::systemJunk, "JunkModuleView", ModuleID::systemJunk},
        {ModuleID::mailAttachments, "JunkModuleView", ModuleID::mailAttachments},
        {ModuleID::trashBins, "JunkModuleView", ModuleID::trashBins},
        {ModuleID::largeOldFiles, "JunkModuleView", ModuleID::largeOldFiles},
        {ModuleID::photos, "JunkModuleView", ModuleID::photos},
        {ModuleID::music, "JunkModuleView", ModuleID::music},
        {ModuleID::privacy, "PrivacyView", ModuleID::privacy},
        {ModuleID::extensions, "ExtensionsView", ModuleID::extensions},
        {ModuleID::loginItems, "LoginItemsView", ModuleID::loginItems},
        {ModuleID::shredder, "ShredderView", ModuleID::shredder},
        {ModuleID::uninstaller, "UninstallerView", ModuleID::uninstaller},
        {ModuleID::diskMap, "DiskMapView", ModuleID::diskMap},
        {ModuleID::optimization, "MaintenanceView", ModuleID::optimization},
        {ModuleID::malware, "MalwareView", ModuleID::malware},
        {ModuleID::updater, "UpdaterView", ModuleID::updater},
    };
    // No module and smartScan both give the dashboard with the smartScan header; every other
    // module has its own screen name and a header for itself, with the six junk modules sharing
    // JunkModuleView.
    for (const Row& r : rows) {
        state().setModule(r.module);
        QWidget* screen = view->router()->screen();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->objectName().toStdString(), r.screen);
        auto* header = screen->findChild<ModuleHeader*>();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->module(), r.header);
    }
    // No module and Smart Scan are distinct branches: a fresh dashboard each way.
    state().setModule(std::nullopt);
    // Going from no module to smartScan builds a new dashboard even though the screen name is the
    // same, while setting smartScan a second time keeps the screen already shown.
    QWidget* first = view->router()->screen();
    state().setModule(ModuleID::smartScan);
    QWidget* second = view->router()->screen();
    EXPECT_NE(first, second);
    state().setModule(ModuleID::smartScan);
    EXPECT_EQ(view->router()->screen(), second);
}

TEST_F(ContentViewTest, DiskRingColoursByHowFullTheDiskIs) {
    // The ring's colours by used fraction: accent at 0, amber at 0.8, rose at 1; the amber pair's
    // second colour is amber at 0.7.
    const auto accent = DiskHeader::ringColors(0), amber = DiskHeader::ringColors(0.8), rose = DiskHeader::ringColors(1);
    EXPECT_EQ(accent.first, Theme::color(Theme::accentSoft));
    EXPECT_EQ(accent.second, Theme::color(Theme::accent));
    EXPECT_EQ(amber.first, Theme::color(Theme::amber));
    EXPECT_EQ(amber.second, Theme::color(Theme::amber, 0.7));
    EXPECT_EQ(rose.first, Theme::color(Theme::rose));
    struct Row {
        std::optional<FS::VolumeStats> volume;
        double used;
        std::pair<QColor, QColor> colours;
        const char* free;
        const char* total;
    } rows[] = {
        {FS::VolumeStats{1000, 250}, 0.75, accent, "250B free", "of 1000B"},
        {FS::VolumeStats{1000, 100}, 0.9, amber, "100B free", "of 1000B"},
        {FS::VolumeStats{1000, 99}, 0.901, rose, "99B free", "of 1000B"},
        {FS::VolumeStats{1000, 1200}, 0, accent, "1.2K free", "of 1000B"},
        {FS::VolumeStats{0, 0}, 0, accent, "0B free", "of 0B"},
        {std::nullopt, 0, accent, "0B free", nullptr},
    };
    // Rows give total and free bytes: 1000 and 250 is 0.75 used, accent; 100 free is 0.9, still
    // amber, and 99 free is 0.901, rose, so 0.9 is amber's upper end. Free above total counts as
    // nothing used, an empty volume gives 0 instead of a division by zero, and a missing volume
    // hides the total line.
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(DiskHeader::usedFraction(r.volume), r.used);
        DiskHeaderRow header(QStringLiteral("Macintosh HD"));
        header.display(r.volume);
        const QImage img = render(header, QSize(240, 60));
        const QRectF ring = header.ring()->frameRect().translated(header.ring()->pos());
        // An eighth of the way round the ring: the arc's colour on a used
        // disk, the faint track on an empty one.
        const double radius = ring.width() / 2, diagonal = radius / std::sqrt(2.0);
        const QColor eighth = pixel(img, {ring.center().x() + diagonal, ring.center().y() - diagonal});
        // near() must hold exactly when used is above 0, so a row with nothing used must not show
        // the arc's first colour at that point.
        EXPECT_EQ(near(eighth, r.colours.first, 40), r.used > 0) << r.used;
        EXPECT_EQ(header.findChild<TextLabel*>("freeLine")->text().toStdString(), r.free);
        auto* total = header.findChild<TextLabel*>("totalLine");
        EXPECT_EQ(total->isVisible(), r.total != nullptr);
        EXPECT_EQ(total->isVisible() ? total->text().toStdString() : std::string(), r.total ? r.total : "");
        // The gradient's top colour follows the fraction even where no arc is drawn.
        EXPECT_EQ(header.ring()->gradientTop(), r.colours.first);
    }
    // A missing or empty volume name reads as Startup Disk.
    EXPECT_EQ(DiskHeader::volumeName(std::nullopt), "Startup Disk");
    EXPECT_EQ(DiskHeader::volumeName(std::string()), "Startup Disk");
    EXPECT_EQ(DiskHeader::volumeName(std::string("Data")), "Data");
}

TEST_F(ContentViewTest, FooterShowsProgressThenTheAccessLineThenNothing) {
    struct Row {
        ScanProgress progress;
        bool access;
        FooterStatus::Shows shows;
    } rows[] = {
        {{0.3, "Scanning", true}, false, FooterStatus::Shows::progress},
        {{0.3, "Scanning", true}, true, FooterStatus::Shows::progress},
        {{1, "Done", false}, false, FooterStatus::Shows::accessOff},
        {{1, "Done", false}, true, FooterStatus::Shows::nothing},
    };
    // While a scan runs the footer shows its progress whatever the access; once the scan is done
    // it shows the access line only when access is off, and otherwise nothing.
    for (const Row& r : rows) EXPECT_EQ(FooterStatus::shows(r.progress, r.access), r.shows);

    FooterStatus footer(services);
    footer.display({0, "Scanning User Caches", true}, false);
    render(footer, QSize(256, 40));
    EXPECT_TRUE(footer.isVisible());
    EXPECT_EQ(footer.message(), "Scanning User Caches");
    // A scan at 0 reports a bar value of 0.02 rather than 0, while 0.5 is reported as it is.
    EXPECT_DOUBLE_EQ(footer.barValue(), 0.02);
    footer.display({0.5, "Scanning", true}, false);
    EXPECT_DOUBLE_EQ(footer.barValue(), 0.5);

    footer.display({1, "Done", false}, false);
    EXPECT_EQ(footer.showing(), FooterStatus::Shows::accessOff);
    EXPECT_TRUE(footer.fixButton()->isVisibleTo(&footer));
    // The footer's button hands the Full Disk Access settings link to the services, whose opened
    // list records it.
    QTest::mouseClick(footer.fixButton(), Qt::LeftButton);
    EXPECT_EQ(services.opened,
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"});
    // Once the scan is done and access is on, the footer hides.
    footer.display({1, "Done", false}, true);
    EXPECT_FALSE(footer.isVisible());

    // In the window, the footer follows the scan of the module on screen:
    // another module's scan shows there once its screen is shown.
    FooterStatus& inWindow = *view->sidebar()->footer();
    EXPECT_FALSE(inWindow.isVisible());
    // In the window the footer follows the module on screen: a junk scan started from the
    // dashboard stays out of sight until System Junk's screen is shown, and the footer hides once
    // the executor runs the scan to its end.
    state().scanSystemJunk();
    EXPECT_FALSE(inWindow.isVisible());
    state().setModule(ModuleID::systemJunk);
    EXPECT_TRUE(inWindow.isVisible());
    EXPECT_EQ(inWindow.message(), "Preparing\u2026");
    executor->settle();
    EXPECT_FALSE(inWindow.isVisible());
}

// A removal running for one screen stays in sight in the footer from every
// other screen, unless that screen's own action is under way.
TEST_F(ContentViewTest, TheFooterShowsARunningRemovalFromEveryScreen) {
    using namespace testing_support;
    // A 64 KiB cache file, aged three days along with its folder, gives the junk scan something
    // selected to remove.
    allocateFile(home() / "Library/Caches/com.example.editor/cache.db", 64 * 1024);
    setTimes(home() / "Library/Caches/com.example.editor/cache.db", Clock::now() - std::chrono::hours(24 * 3));
    setTimes(home() / "Library/Caches/com.example.editor", Clock::now() - std::chrono::hours(24 * 3));
    state().scanSystemJunk();
    executor->settle();
    ASSERT_GE(state().totals(ModuleID::systemJunk).selectedItems, 1);
    // The removal is started but the executor is not settled, so it is still running while the
    // loop visits the other screens.
    state().clean(state().junk(), ModuleID::systemJunk, false);
    FooterStatus& footer = *view->sidebar()->footer();
    for (ModuleID module : {ModuleID::trashBins, ModuleID::uninstaller, ModuleID::shredder}) {
        state().setModule(module);
        EXPECT_TRUE(footer.isVisible()) << Modules::rawValue(module);
        // rfind from position 0 tests whether the message starts with the word Removing.
        EXPECT_EQ(footer.message().toStdString().rfind("Removing ", 0), 0u) << footer.message().toStdString();
    }
    // The screen's own action comes first.
    state().setModule(ModuleID::mailAttachments);
    // On Mail Attachments the screen's own mail scan takes the footer from the running removal;
    // the final settle lets both finish before teardown.
    state().scanMail();
    EXPECT_EQ(footer.message(), "Reading Mail\u2026");
    executor->settle();
}

TEST_F(ContentViewTest, BannerStaysItsOwnFourAndAHalfSeconds) {
    auto shown = [&]() -> QString { return view->bannerView() ? view->bannerView()->text() : QString(); };
    state().showBanner("First", AppState::Banner::Kind::success);
    EXPECT_EQ(shown(), "First");
    // Each banner has its own 4.5 s: First is shown at 0 and Second at 2000, so First's time ends
    // at 4500 and leaves Second, whose own time ends at 6500, reached by the steps 2000 + 2500 +
    // 1999 + 1.
    executor->advance(milliseconds(2000));
    executor->runPosts();
    state().showBanner("Second", AppState::Banner::Kind::error);
    EXPECT_EQ(shown(), "Second");
    // The first banner's time is up; the second is left alone.
    executor->advance(milliseconds(2500));
    executor->runPosts();
    EXPECT_EQ(shown(), "Second");
    executor->advance(milliseconds(1999));
    executor->runPosts();
    EXPECT_EQ(shown(), "Second");
    executor->advance(milliseconds(1));
    executor->runPosts();
    // The last millisecond reaches 6500, and Second goes.
    EXPECT_EQ(shown(), QString());
}

TEST_F(ContentViewTest, ABannerRestsOverTheDetailColumnUnderTheScreensHeader) {
    // A long error over Login Items (the header alone, without the catalog's
    // screens): it hides neither the screen's title nor its buttons, nor the
    // sidebar, in a narrow window and a wide one.
    state().setModule(ModuleID::loginItems);
    const std::string text = "com.example.helper.agent: Could not remove /Users/someone/Library/LaunchAgents/"
                             "com.example.helper.agent.plist because it changed since it was listed";
    for (const QSize size : {QSize(1020, 680), QSize(1600, 900)}) {
        SCOPED_TRACE(size.width());
        state().showBanner(text, AppState::Banner::Kind::error);
        render(*view, size);
        BannerView* banner = view->bannerView();
        ASSERT_TRUE(banner);
        auto* header = view->router()->findChild<ModuleHeader*>();
        ASSERT_TRUE(header);
        const QRect headerRect(header->mapTo(view.get(), QPoint(0, 0)), header->size());
        const QRect detail(view->router()->mapTo(view.get(), QPoint(0, 0)), view->router()->size());
        const QRect capsule = banner->geometry();
        // The capsule's top may not rise above the header's bottom, the capsule lies wholly inside
        // the router's area, and its centre is within a pixel of that area's centre; it is
        // dismissed before the next size.
        EXPECT_GE(capsule.top(), headerRect.bottom()) << capsule.top() << " over a header ending at " << headerRect.bottom();
        EXPECT_TRUE(detail.contains(capsule));
        EXPECT_NEAR(capsule.center().x(), detail.center().x(), 1);
        state().dismissBanner();
    }
}

// What a banner carries shows in its symbol before a word is read: a refusal
// is no success, and neither wears the error's triangle.
TEST_F(ContentViewTest, EachKindOfBannerWearsItsOwnSymbolAndColour) {
    struct Case {
        AppState::Banner::Kind kind;
        const char* symbol;
        Theme::Colour colour;
        const char* heard;
    } cases[] = {
        {AppState::Banner::Kind::success, "checkmark.circle.fill", Theme::green, "Done"},
        {AppState::Banner::Kind::notice, "info.circle.fill", Theme::accent, "Notice"},
        {AppState::Banner::Kind::error, "exclamationmark.triangle.fill", Theme::rose, "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        // Every kind gets the same text, so only the symbol, its colour and its spoken name tell
        // the kinds apart.
        state().showBanner("A removal is already running.", c.kind);
        const QImage image = render(*view, QSize(1200, 800));
        BannerView* banner = view->bannerView();
        ASSERT_TRUE(banner);
        auto* mark = banner->findChild<SymbolView*>();
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->symbol(), Symbols::named(c.symbol));
        EXPECT_EQ(mark->color(), Theme::color(c.colour));
        EXPECT_EQ(mark->accessibleName(), c.heard);
        // Drawn in that colour where the symbol sits.
        bool drawn = false;
        const QRect box(mark->mapTo(view.get(), QPoint(0, 0)), mark->size());
        // Samples the centre of every pixel in the mark's box and stops at the first one within 12
        // of the kind's colour.
        for (int x = box.left(); x <= box.right() && !drawn; ++x)
            for (int y = box.top(); y <= box.bottom() && !drawn; ++y)
                drawn = near(pixel(image, {x + 0.5, y + 0.5}), Theme::color(c.colour), 12);
        EXPECT_TRUE(drawn);
    }
}

TEST_F(ContentViewTest, DismissedBannerGoesAtOnceAndItsTimerSparesTheNextOne) {
    state().showBanner("Quit Safari.", AppState::Banner::Kind::success);
    render(*view, QSize(1200, 800));
    ASSERT_TRUE(view->bannerView());
    EXPECT_EQ(view->bannerView()->dismissButton()->accessibleName(), "Dismiss notification");
    QTest::mouseClick(view->bannerView()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(view->bannerView());
    EXPECT_FALSE(state().banner());
    // Three seconds after the dismissal a new banner is shown; 1.5 s later the dismissed banner's
    // 4.5 s run out, and Next, shown only 1.5 s before, must stay.
    executor->advance(milliseconds(3000));
    executor->runPosts();
    state().showBanner("Next", AppState::Banner::Kind::success);
    // The dismissed banner's timer finds another banner and leaves it.
    executor->advance(milliseconds(1500));
    executor->runPosts();
    ASSERT_TRUE(view->bannerView());
    EXPECT_EQ(view->bannerView()->text(), "Next");
}

TEST_F(ContentViewTest, ABannerShowsItsWholeTextOnUpToThreeLinesThenCutsItAndKeepsItInTheTooltip) {
    // A maintenance task's failure carries the tool's first line, which can be long.
    const std::string tool = "Rebuild Spotlight Index failed: mdutil: unable to reach the indexing server for the "
                             "volume because the metadata server is not running on this system right now";
    const std::string endless = tool + " " + tool + " " + tool + " " + tool + " " + tool;
    struct Case {
        std::string text;
        int lines;  // shown
        bool cut;
    } cases[] = {
        {"Quit Safari.", 1, false},
        {tool, 2, false},
        {endless, 3, true},
        {std::string(400, 'x'), 3, true},  // one word longer than the window: cut inside it
    };
    for (const QSize size : {QSize(1020, 680), QSize(1600, 900)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(size.width()) + " " + c.text.substr(0, 20));
            state().showBanner(c.text, AppState::Banner::Kind::error);
            render(*view, size);
            BannerView* banner = view->bannerView();
            ASSERT_TRUE(banner);
            auto* text = banner->findChild<TextLabel*>(QStringLiteral("bannerText"));
            ASSERT_TRUE(text);
            bool cut = false;
            // linesFor lays the text out at the label's content width and reports through cut
            // whether text had to be dropped.
            const QStringList lines = text->linesFor(text->contentsRect().width(), &cut);
            // Line counts and cutting are checked only at 1020 wide, where the tool's line wraps
            // to two lines and five copies of it need more than three; the wider window checks
            // only the three-line cap and the fit.
            if (size.width() == 1020) {
                EXPECT_EQ(lines.size(), c.lines);
                EXPECT_EQ(cut, c.cut);
            }
            EXPECT_LE(lines.size(), 3);
            // Every line fits the label, and the label the capsule, which stays in the window.
            for (const QString& line : lines) EXPECT_LE(text->fontMetrics().horizontalAdvance(line), text->width());
            EXPECT_GE(text->height(), int(lines.size()) * text->fontMetrics().lineSpacing());
            const QRect capsule = banner->geometry();
            EXPECT_TRUE(view->rect().contains(capsule));
            EXPECT_TRUE(banner->rect().contains(QRect(text->mapTo(banner, QPoint(0, 0)), text->size())));
            // What was shown, joined, is the text itself, unless it was cut:
            // then the last line ends in the ellipsis and the tooltip has it all.
            if (cut) {
                EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
                EXPECT_EQ(text->toolTip().toStdString(), c.text);
            } else {
                // (Spaces aside: a word too long for a line breaks inside.)
                EXPECT_EQ(lines.join(QString()).remove(' '), QString::fromStdString(c.text).remove(' '));
                EXPECT_TRUE(text->toolTip().isEmpty());
            }
            // The accessible name always carries the whole text, whether it was cut or not.
            EXPECT_EQ(banner->accessibleName().toStdString(), c.text);
        }
    }
}

TEST_F(ContentViewTest, ASummaryTallerThanTheWindowScrollsItsDetailsAndKeepsItsFiguresAndDone) {
    CleanupSummary thinned;
    thinned.title = "Thinned Universal Binaries";
    thinned.reclaimed = 812'000'000;
    thinned.removedCount = 30;
    // Thirty long notes, at two window heights, exercise the sheet when its details may not fit;
    // the failed summary mixes seven long failure paths with two notes.
    for (int i = 0; i < 30; ++i)
        thinned.notes.push_back("Thinned /Applications/Tool " + std::to_string(i) + ".app/Contents/MacOS/Tool: removed x86_64");
    CleanupSummary failed;
    failed.title = "System Junk";
    failed.reclaimed = 4'096'000;
    failed.removedCount = 3;
    failed.trashedBytes = 1'000'000;
    failed.measuredReclaimed = 3'900'000;
    for (int i = 0; i < 7; ++i)
        failed.failures.push_back("/Users/someone/Library/Application Support/com.example.a-rather-long-vendor-name/"
                                  "Caches/deeply/nested/folder " + std::to_string(i) + "/blob.bin: Operation not permitted");
    failed.notes = {"Removed 3 system items with administrator rights", "Emptied the Trash of the startup volume"};
    const struct {
        CleanupSummary summary;
        QSize window;
    } cases[] = {{thinned, QSize(1020, 680)}, {thinned, QSize(1020, 640)}, {failed, QSize(1200, 800)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary.title + " " + std::to_string(c.window.height()));
        state().setLastCleanup(c.summary);
        render(*view, c.window);
        CleanupSummaryView* sheet = view->summaryView();
        ASSERT_TRUE(sheet);
        const QRect inWindow(sheet->mapTo(view.get(), QPoint(0, 0)), sheet->size());
        EXPECT_TRUE(view->rect().contains(inWindow));
        // The figures and Done are whole and in the sheet.
        for (const char* name : {"title", "reclaimed", "reclaimedFrom"}) {
            auto* label = sheet->findChild<TextLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(label) << name;
            // Each figure label is at least as tall as its size hint, so none is squeezed when the
            // sheet is short.
            EXPECT_GE(label->height(), label->sizeHint().height()) << name;
            EXPECT_TRUE(sheet->rect().contains(QRect(label->mapTo(sheet, QPoint(0, 0)), label->size()))) << name;
        }
        QWidget* done = sheet->doneButton();
        EXPECT_GE(done->height(), done->sizeHint().height());
        EXPECT_TRUE(sheet->rect().contains(QRect(done->mapTo(sheet, QPoint(0, 0)), done->size())));
        // The details keep their own height, scrolling where the sheet is short.
        QScrollArea* details = sheet->details();
        ASSERT_TRUE(details);
        QWidget* content = details->widget();
        // The details' content gets at least the height its width needs, so the scroll area
        // scrolls it instead of compressing it.
        EXPECT_GE(content->height(), content->heightForWidth(content->width()));
        // The sheet takes its natural height when that fits within the window less 24, and
        // otherwise exactly the window less 24, and only then do the details scroll: in a 640 high
        // window the sheet is at most 616 tall.
        const bool fits = sheet->sizeHint().height() <= view->height() - 24;
        EXPECT_EQ(details->verticalScrollBar()->maximum() > 0, !fits);
        EXPECT_EQ(sheet->height(), fits ? sheet->sizeHint().height() : view->height() - 24);
        // No line lies over another: each wrapped line at least as tall as it
        // needs, each below the one before.
        int bottom = -1;
        // Hidden labels are skipped because they take no place in the layout.
        for (auto* line : content->findChildren<TextLabel*>()) {
            if (!line->isVisible()) continue;
            const QRect at(line->mapTo(content, QPoint(0, 0)), line->size());
            EXPECT_GE(at.height(), line->heightForWidth(line->width())) << line->text().toStdString();
            EXPECT_GE(at.top(), bottom) << line->text().toStdString();
            bottom = at.bottom();
        }
        // The last note can be scrolled to.
        details->verticalScrollBar()->setValue(details->verticalScrollBar()->maximum());
        // The last note is found among the labels named note; after scrolling to the maximum, its
        // rectangle in viewport coordinates must fit inside the viewport.
        auto* last = content->findChildren<TextLabel*>(QStringLiteral("note")).back();
        const QRect lastAt(last->mapTo(details->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(details->viewport()->rect().contains(lastAt));
        // Clearing the summary and rendering again leaves no sheet, so the next case builds its
        // own.
        state().setLastCleanup(std::nullopt);
        render(*view, c.window);
    }
}

TEST_F(ContentViewTest, SummarySheetOpensWithTheStateAndItsDismissalEmptiesIt) {
    EXPECT_FALSE(view->summaryView());
    CleanupSummary summary;
    summary.title = "Trash Bins";
    state().setLastCleanup(summary);
    ASSERT_TRUE(view->summaryView());
    render(*view, QSize(1200, 800));
    // Escape on the sheet and a click on Done both clear lastCleanup, and the view drops the sheet
    // with it.
    QTest::keyClick(view->summaryView(), Qt::Key_Escape);
    EXPECT_FALSE(state().lastCleanup());
    EXPECT_FALSE(view->summaryView());

    state().setLastCleanup(summary);
    render(*view, QSize(1200, 800));
    ASSERT_TRUE(view->summaryView());
    QTest::mouseClick(view->summaryView()->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(state().lastCleanup());
    EXPECT_FALSE(view->summaryView());
}

TEST_F(ContentViewTest, TheCatalogsScreensAndSheetsTakeTheirPlace) {
    // A catalog with one screen: its modules get it, the others their header.
    std::vector<std::optional<ModuleID>> asked;
    ScreenCatalog catalog;
    // The factory checks that it is given the fixture's state and records the module it was built
    // for.
    catalog.add({ModuleID::music, ModuleID::photos}, [&](const ScreenContext& context, std::optional<ModuleID> module) {
        EXPECT_EQ(&context.state, &state());
        asked.push_back(module);
        auto* screen = new QWidget;
        screen->setObjectName("JunkModuleView");
        return screen;
    });
    std::vector<QWidget*> presented;
    // The context's sheet callback records each presented sheet; its two remaining callbacks do
    // nothing.
    ScreenContext context{state(), services, [&](QWidget* sheet) { presented.push_back(sheet); }, [] {}, [] {}};
    ContentView content(state(), services, &catalog, &context);
    state().setModule(ModuleID::music);
    // Music gets the catalog's widget as it is, with no header added.
    EXPECT_EQ(content.router()->screen()->objectName(), "JunkModuleView");
    EXPECT_FALSE(content.router()->screen()->findChild<ModuleHeader*>());
    state().setModule(ModuleID::privacy);
    EXPECT_TRUE(content.router()->screen()->findChild<ModuleHeader*>());
    // The factory ran once, for music: privacy got a header-only screen, and photos was never
    // shown.
    EXPECT_EQ(asked, (std::vector<std::optional<ModuleID>>{ModuleID::music}));

    // A sheet lies over everything until it is deleted; the summary replaces it.
    render(content, QSize(1200, 800));
    auto* sheet = new QWidget;
    sheet->setObjectName("reviewSheet");
    content.presentSheet(sheet);
    // presentSheet shows the given widget as the sheet, and it is not taken for the summary view.
    EXPECT_EQ(content.sheet(), sheet);
    EXPECT_EQ(content.summaryView(), nullptr);
    // Deleting the sheet directly and then running deferred deletes clears the content's sheet and
    // leaves no SheetOverlay child.
    delete sheet;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content.sheet(), nullptr);
    EXPECT_FALSE(content.findChild<QWidget*>("SheetOverlay"));

    content.presentSheet(new QWidget);
    CleanupSummary summary;
    summary.title = "System Junk";
    // A cleanup summary that arrives while another sheet is up takes its place as the sheet;
    // clearing the summary leaves no sheet.
    state().setLastCleanup(summary);
    ASSERT_TRUE(content.summaryView());
    EXPECT_EQ(content.sheet(), content.summaryView());
    state().setLastCleanup(std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content.sheet(), nullptr);
}
