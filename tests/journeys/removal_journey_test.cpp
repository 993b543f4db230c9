// Removing in the real application on a sample home: while a removal runs
// its header and footer count the items, nothing else of the module starts,
// Stop ends it between items, and Quit waits in view for the item under way.
// Another screen's scan running meanwhile changes none of that: the removal's
// screen shows the removal, and its Stop reaches it.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#include "app/shell/content_view.h"
#include "app/shell/detail_router.h"
#include "app/shell/footer_status.h"
#include "engine/byte_format.h"
#include "engine/clean_history.h"
#include "engine/removal/cleaning.h"
#include "engine/fs.h"
#include "platform/file_facts.h"
#include "screens/junk_module_view.h"
#include "screens/scan_screen.h"
#include "support/window/journey.h"

namespace fs = std::filesystem;

namespace {

// A place background work waits at, once reached, until the test opens it.
class Hold {
public:
    bool reached() {
        std::lock_guard lock(m_);
        return reached_;
    }
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

protected:
    // Called on the working thread.
    void wait() {
        std::unique_lock lock(m_);
        reached_ = true;
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool reached_ = false;
    bool open_ = false;
};

// Holds the removal after an item until the test lets it go on.
class Gate : public Hold {
public:
    explicit Gate(size_t at) {
        Cleaning::setAfterItemHookForTesting([this, at](const Cleaning::Step& step) {
            if (step.done == at) wait();
        });
    }
    ~Gate() {
        open();
        Cleaning::setAfterItemHookForTesting({});
    }
};

// Holds every measurement at the first entry it visits until the test lets it
// go: a scan that stays under way for as long as the test needs.
class HeldMeasurements : public Hold {
public:
    HeldMeasurements() {
        FS::setEntryHookForTesting([this](std::string_view) { wait(); });
    }
    ~HeldMeasurements() {
        open();
        FS::setEntryHookForTesting({});
    }
};

}  // namespace

class RemovalJourney : public JourneyTest {
protected:
    // System Junk scanned, with some more old caches ticked.
    JunkModuleView* scanned(VessiltaneApp& app) {
        for (int i = 0; i < 6; ++i) {
            const fs::path cache = home() / "Library/Caches" / ("com.example.bulk" + std::to_string(i));
            testing_support::writeFile(cache / "data.bin", std::string(20000, 'c'));
            const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 5);
            testing_support::setTimes(cache / "data.bin", old);
            testing_support::setTimes(cache, old);
        }
        state().setModule(ModuleID::systemJunk);
        auto* screen = qobject_cast<JunkModuleView*>(app.content()->router()->screen());
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        EXPECT_TRUE(waitFor([&] { return !screen->isScanning() && !state().junk().categories.empty(); }));
        return screen;
    }

    QString removeLabel() {
        return "Remove " + QString::fromStdString(ByteFormat::compact(ScanScreen::selectedBytes(state().junk())));
    }

    // The header's running line on the screen shown, and the footer's.
    ScanStatus* headerStatus(VessiltaneApp& app) {
        QWidget* shown = app.content()->router()->screen();
        return shown ? shown->findChild<ScanStatus*>() : nullptr;
    }
    FooterStatus* footer(VessiltaneApp& app) { return app.mainWindow()->findChild<FooterStatus*>(); }

    // The removal of the report's ticked items ended stopped, the given
    // number of them gone: the summary and the one history record say so,
    // with the bytes of what went.
    void expectStoppedAfter(int64_t items, const ScanReport& cleaned) {
        ASSERT_TRUE(state().lastCleanup());
        EXPECT_EQ(state().lastCleanup()->title, "System Junk \u2014 stopped");
        const auto [count, bytes] = goneOf(cleaned);
        EXPECT_EQ(count, items);
        EXPECT_EQ(state().lastCleanup()->removedCount, count);
        EXPECT_EQ(state().lastCleanup()->reclaimed, bytes);
        const auto history = CleanHistory::recent(10);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_TRUE(history[0].stopped);
        EXPECT_EQ(history[0].removedCount, count);
        EXPECT_EQ(history[0].reclaimedBytes, bytes);
    }

    // The bytes of the report's ticked items that are no longer on disk.
    std::pair<int64_t, int64_t> goneOf(const ScanReport& report) {
        int64_t count = 0, bytes = 0;
        for (const auto& category : report.categories)
            for (const auto& item : category.items)
                if (item.isSelected && !existsItself(item.url)) {
                    ++count;
                    bytes += item.size;
                }
        return {count, bytes};
    }
};

TEST_F(RemovalJourney, StopEndsTheRemovalBetweenItemsWithOneTrueRecord) {
    VessiltaneApp& app = start();
    JunkModuleView* screen = scanned(app);
    ASSERT_TRUE(screen);
    const ScanReport cleaned = state().junk();
    const int total = state().totals(ModuleID::systemJunk).selectedItems;
    ASSERT_GE(total, 6);

    Gate gate(2);
    click(removeLabel());
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    // The header and the footer count the items; Remove and Rescan are gone.
    const QString counting = QStringLiteral("Removing 3 of %1 items\u2026").arg(total);
    auto* status = screen->findChild<ScanStatus*>();
    ASSERT_TRUE(status);
    EXPECT_TRUE(waitFor([&] { return status->message() == counting; })) << status->message().toStdString();
    auto* footer = app.mainWindow()->findChild<FooterStatus*>();
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->showing(), FooterStatus::Shows::progress);
    EXPECT_NEAR(footer->barValue(), 2.0 / total, 1e-9);
    EXPECT_FALSE(find(removeLabel()));
    EXPECT_FALSE(find("Rescan"));
    EXPECT_TRUE(screen->isScanning());

    click("Stop");
    EXPECT_EQ(status->message(), QStringLiteral("Stopping after the item under way\u2026"));
    // Still shown as removing, and Remove still cannot start a second one.
    EXPECT_TRUE(screen->isScanning());
    EXPECT_FALSE(find(removeLabel()));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return state().lastCleanup().has_value() && !state().isRemoving(); }));
    expectStoppedAfter(2, cleaned);
    ASSERT_TRUE(waitFor([&] { return !state().progress().isRunning; }));
}

// The user leaves the removal for Trash Bins, which scans itself on entry,
// and comes back: the header and the footer show the removal, not the Trash
// scan that began after it, and Stop stops the removal, not that scan.
TEST_F(RemovalJourney, StopAfterVisitingAnotherScreenStopsTheRemovalItsScreenShows) {
    VessiltaneApp& app = start();
    ASSERT_TRUE(scanned(app));
    const ScanReport cleaned = state().junk();
    const int total = state().totals(ModuleID::systemJunk).selectedItems;
    ASSERT_GE(total, 6);
    // A folder in the Trash, whose measuring the test holds.
    testing_support::writeFile(home() / ".Trash/Old Project/notes.txt", "notes");
    HeldMeasurements held;

    Gate gate(2);
    click(removeLabel());
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    click("Trash Bins");
    ASSERT_TRUE(waitFor([&] { return held.reached(); }));
    ASSERT_TRUE(state().isScanning(ModuleID::trashBins));
    const ScanTokenRef trashScan = state().token();
    ScanStatus* status = headerStatus(app);
    ASSERT_TRUE(status);
    // The Trash screen shows its own scan's words, not the removal's.
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(status->message().startsWith(QStringLiteral("Removing"))) << status->message().toStdString();

    click("System Junk");
    status = headerStatus(app);
    ASSERT_TRUE(status);
    const QString counting = QStringLiteral("Removing 3 of %1 items\u2026").arg(total);
    EXPECT_TRUE(waitFor([&] { return status->message() == counting; })) << status->message().toStdString();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(footer(app)->message(), counting);
    EXPECT_FALSE(find(removeLabel()));

    click("Stop");
    const QString stopping = QStringLiteral("Stopping after the item under way\u2026");
    EXPECT_EQ(status->message(), stopping);
    EXPECT_EQ(footer(app)->message(), stopping);
    EXPECT_TRUE(state().isRemoving());
    // The Trash scan is another screen's: it runs on.
    EXPECT_FALSE(trashScan->isCancelled());
    EXPECT_TRUE(state().isScanning(ModuleID::trashBins));

    gate.open();
    ASSERT_TRUE(waitFor([&] { return state().lastCleanup().has_value() && !state().isRemoving(); }));
    expectStoppedAfter(2, cleaned);

    held.open();
    EXPECT_TRUE(waitFor([&] { return !state().isScanning(ModuleID::trashBins); }));
}

// Quit while a removal runs and another screen's scan too: both are told to
// stop, the window goes back to the removal, which says it stops after the
// item under way, and the program ends once that item is done and recorded.
TEST_F(RemovalJourney, QuitStopsEveryActionAndShowsTheRemovalUntilItsItemIsDone) {
    VessiltaneApp& app = start();
    ASSERT_TRUE(scanned(app));
    const ScanReport cleaned = state().junk();
    // A folder in the Trash, whose measuring the test holds.
    testing_support::writeFile(home() / ".Trash/Old Project/notes.txt", "notes");
    HeldMeasurements held;

    Gate gate(1);
    click(removeLabel());
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    click("Trash Bins");
    ASSERT_TRUE(waitFor([&] { return held.reached(); }));
    const ScanTokenRef trashScan = state().token();
    ASSERT_TRUE(state().isScanning(ModuleID::trashBins));

    app.quitAction()->trigger();
    EXPECT_TRUE(trashScan->isCancelled());
    EXPECT_FALSE(state().isScanning(ModuleID::trashBins));
    EXPECT_EQ(state().module(), ModuleID::systemJunk);
    QApplication::processEvents();
    ScanStatus* status = headerStatus(app);
    ASSERT_TRUE(status);
    const QString stopping = QStringLiteral("Stopping after the item under way\u2026");
    EXPECT_EQ(status->message(), stopping);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(footer(app)->message(), stopping);
    QTest::qWait(100);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(state().isRemoving());
    EXPECT_TRUE(CleanHistory::recent(10).empty());

    held.open();
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !app.mainWindow()->isVisible(); }));
    EXPECT_FALSE(state().isRemoving());
    const auto history = CleanHistory::recent(10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].stopped);
    EXPECT_EQ(history[0].removedCount, 1);
    EXPECT_EQ(history[0].removedCount, goneOf(cleaned).first);
}

TEST_F(RemovalJourney, QuitDuringARemovalWaitsInViewForTheItemUnderWay) {
    VessiltaneApp& app = start();
    JunkModuleView* screen = scanned(app);
    ASSERT_TRUE(screen);
    const ScanReport cleaned = state().junk();

    Gate gate(1);
    click(removeLabel());
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    // Closing the window, then Quit: neither hides a removal that runs on.
    app.mainWindow()->close();
    EXPECT_TRUE(app.mainWindow()->isVisible());
    app.quitAction()->trigger();
    QTest::qWait(100);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(state().isRemoving());
    EXPECT_TRUE(CleanHistory::recent(10).empty());

    gate.open();
    ASSERT_TRUE(waitFor([&] { return !app.mainWindow()->isVisible(); }));
    EXPECT_FALSE(state().isRemoving());
    // By then the one record of what went is written.
    const auto history = CleanHistory::recent(10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].stopped);
    EXPECT_EQ(history[0].removedCount, goneOf(cleaned).first);
    EXPECT_EQ(history[0].removedCount, 1);
}

// With the menu bar extra the program lives on with no window open, so Quit
// itself ends the program's event loop. Pressed while a removal runs, with
// that loop running as it does for a user, it ends it only once the item
// under way is done and its record written.
TEST_F(RemovalJourney, QuitEndsTheProgramOnlyOnceTheItemUnderWayIsDone) {
    VessiltaneApp& app = start();
    ASSERT_TRUE(scanned(app));
    const ScanReport cleaned = state().junk();
    const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);

    Gate gate(1);
    click(removeLabel());
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    bool removingAfterQuit = false;
    QTimer quit, letGo, giveUp;
    for (QTimer* timer : {&quit, &letGo, &giveUp}) timer->setSingleShot(true);
    QObject::connect(&quit, &QTimer::timeout, [&] { app.quitAction()->trigger(); });
    QObject::connect(&letGo, &QTimer::timeout, [&] {
        removingAfterQuit = state().isRemoving() && app.mainWindow()->isVisible();
        gate.open();
    });
    // Never a hung test: the loop is ended from outside after a while.
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    quit.start(0);
    letGo.start(300);
    giveUp.start(15000);
    const int status = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(removingAfterQuit) << "the loop ended while the removal still ran";
    EXPECT_FALSE(state().isRemoving());
    const auto history = CleanHistory::recent(10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].stopped);
    EXPECT_EQ(history[0].removedCount, 1);
    EXPECT_EQ(history[0].removedCount, goneOf(cleaned).first);
}

// Between the scan and Remove another folder takes a measured cache's place
// (a user's work renamed into it): Remove leaves it whole, says why, and
// removes the rest.
TEST_F(RemovalJourney, AFolderSwappedIntoAMeasuredItemsPlaceIsLeftWholeAndNamed) {
    VessiltaneApp& app = start();
    JunkModuleView* screen = scanned(app);
    ASSERT_TRUE(screen);
    const ScanReport cleaned = state().junk();
    const fs::path cache = home() / "Library/Caches/com.example.bulk3";
    bool listed = false;
    for (const auto& category : cleaned.categories)
        for (const auto& item : category.items) listed = listed || (item.url == cache && item.isSelected);
    ASSERT_TRUE(listed);

    const fs::path thesis = home() / "Documents/Thesis";
    const std::string chapter = "Chapter one, the only copy.\n";
    testing_support::writeFile(thesis / "chapter1.txt", chapter);
    testing_support::writeFile(thesis / "notes/draft.txt", "draft");
    fs::rename(cache, home() / "moved-away-cache");
    fs::rename(thesis, cache);

    click(removeLabel());
    ASSERT_TRUE(waitFor([&] { return state().lastCleanup().has_value() && !state().isRemoving(); }));
    EXPECT_EQ(testing_support::readFile(cache / "chapter1.txt"), chapter);
    EXPECT_EQ(testing_support::readFile(cache / "notes/draft.txt"), "draft");
    const auto& failures = state().lastCleanup()->failures;
    EXPECT_EQ(failures, std::vector<std::string>{cache.native() + ": Changed since the scan"});
    // Every other ticked item went, and the record counts only those.
    const auto [count, bytes] = goneOf(cleaned);
    EXPECT_EQ(state().lastCleanup()->removedCount, count);
    int64_t ticked = 0;
    for (const auto& category : cleaned.categories)
        for (const auto& item : category.items) ticked += item.isSelected ? 1 : 0;
    EXPECT_EQ(count, ticked - 1);
    const auto history = CleanHistory::recent(10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].removedCount, count);
    EXPECT_EQ(history[0].reclaimedBytes, bytes);
    EXPECT_EQ(history[0].failureCount, 1);
    ASSERT_TRUE(waitFor([&] { return !state().progress().isRunning; }));
}
