// A click meant for Stop never removes: in the real application on a sample
// home, Remove comes to where Stop stood as the scan ends. A click landing
// there at that moment, a press begun on Stop and let go over Remove, and a
// key pressed on Stop and let go after the swap all leave every file where it
// is; once the moment has passed, Remove removes as before.
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

#include "app/controls/buttons.h"
#include "app/shell/content_view.h"
#include "app/shell/detail_router.h"
#include "engine/byte_format.h"
#include "screens/junk_module_view.h"
#include "screens/scan_screen.h"
#include "support/window/journey.h"

namespace fs = std::filesystem;

namespace {

// The ticked items of the report.
std::vector<fs::path> ticked(const ScanReport& report) {
    std::vector<fs::path> out;
    for (const ScanCategory& category : report.categories)
        for (const ScanItem& item : category.items)
            if (item.isSelected) out.push_back(item.url);
    return out;
}

}  // namespace

class StopThenRemoveJourney : public JourneyTest {
protected:
    // System Junk shown, scanned, its Remove taking presses.
    JunkModuleView* scanned() {
        start();
        state().setModule(ModuleID::systemJunk);
        auto* screen = qobject_cast<JunkModuleView*>(session().app->content()->router()->screen());
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        EXPECT_TRUE(waitFor([&] { return !screen->isScanning() && !state().junk().categories.empty(); }));
        EXPECT_TRUE(waitFor([&] { return screen->removeButton()->isEnabled(); }, 5000));
        return screen;
    }

    QMainWindow* window() { return session().app->mainWindow(); }

    // Rescan pressed: the scan runs (its end comes back through the event
    // loop, which does not run here) and Stop is laid out in the header.
    void rescan(JunkModuleView* screen) {
        screen->scanButton()->click();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Where Stop stands while the module scans, in the window.
    QPoint stopCentre(JunkModuleView* screen) {
        QAbstractButton* stop = screen->scanStatus()->stopButton();
        return stop->mapTo(window(), stop->rect().center());
    }

    // Calls then() in the turn in which the end of the scan about to begin
    // swapped Stop for the header's buttons, once they are laid out.
    QMetaObject::Connection onSwap(JunkModuleView* screen, std::function<void()> then) {
        auto done = std::make_shared<bool>(false);
        auto began = std::make_shared<bool>(false);
        auto swap = [screen, then = std::move(then), done, began] {
            if (*done) return;
            if (screen->isScanning()) *began = true;
            if (!*began || screen->isScanning()) return;
            *done = true;
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            then();
        };
        // The screen redraws on both before this (it connected first).
        QObject::connect(&state(), &AppState::progressChanged, window(), swap);
        return QObject::connect(&state(), &AppState::activeScanChanged, window(), swap);
    }

    // Nothing was removed, nor begun to be: every ticked file is there.
    void nothingRemoved(const std::vector<fs::path>& files) {
        // Long enough for a removal the click might have started to show.
        waitFor([] { return false; }, 300);
        EXPECT_FALSE(state().isRemoving());
        EXPECT_FALSE(state().lastCleanup().has_value());
        for (const fs::path& file : files) EXPECT_TRUE(fs::symlink_status(file).type() != fs::file_type::not_found) << file;
    }
};

TEST_F(StopThenRemoveJourney, AClickWhereStopStoodAsTheScanEndsRemovesNothing) {
    JunkModuleView* screen = scanned();
    ASSERT_TRUE(screen);
    const std::vector<fs::path> files = ticked(state().junk());
    ASSERT_FALSE(files.empty());

    QPoint where;
    bool landedOnRemove = false;
    bool clicked = false;
    onSwap(screen, [&] {
        QWidget* under = window()->childAt(where);
        landedOnRemove = under && (under == screen->removeButton() || screen->removeButton()->isAncestorOf(under));
        // The click meant for Stop, delivered as the display delivers it.
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, where);
        clicked = true;
    });
    rescan(screen);
    ASSERT_TRUE(screen->isScanning());
    where = stopCentre(screen);
    ASSERT_TRUE(waitFor([&] { return clicked; }));
    EXPECT_TRUE(landedOnRemove) << "the click did not land on Remove";
    EXPECT_TRUE(screen->removeButton()->isVisible());
    nothingRemoved(files);
    // Held off, and said so: pressing it does nothing and a reader hears it dimmed.
    EXPECT_FALSE(screen->removeButton()->isEnabled());

    // A moment later Remove takes clicks, and removes.
    ASSERT_TRUE(waitFor([&] { return screen->removeButton()->isEnabled(); }, 5000));
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, where);
    ASSERT_TRUE(waitFor([&] { return state().lastCleanup().has_value() && !state().isRemoving(); }));
    EXPECT_GE(state().lastCleanup()->removedCount, 1);
    ASSERT_TRUE(waitFor([&] { return !state().progress().isRunning; }));
}

TEST_F(StopThenRemoveJourney, APressBegunOnStopNeverActsAsRemove) {
    JunkModuleView* screen = scanned();
    ASSERT_TRUE(screen);
    const std::vector<fs::path> files = ticked(state().junk());
    ASSERT_FALSE(files.empty());

    // The mouse: pressed on Stop while the scan runs, held while it ends,
    // let go over Remove once Remove takes presses.
    bool swapped = false;
    onSwap(screen, [&] { swapped = true; });
    rescan(screen);
    ASSERT_TRUE(screen->isScanning());
    const QPoint where = stopCentre(screen);
    QTest::mousePress(window()->windowHandle(), Qt::LeftButton, {}, where);
    ASSERT_TRUE(screen->scanStatus()->stopButton()->isDown() || swapped);
    ASSERT_TRUE(waitFor([&] { return swapped; }));
    ASSERT_TRUE(waitFor([&] { return screen->removeButton()->isEnabled(); }, 5000));
    QTest::mouseRelease(window()->windowHandle(), Qt::LeftButton, {}, where);
    nothingRemoved(files);

    // The keyboard: Space pressed on Stop while the scan runs, let go once
    // Remove takes presses.
    swapped = false;
    onSwap(screen, [&] { swapped = true; });
    rescan(screen);
    ASSERT_TRUE(screen->isScanning());
    QAbstractButton* stop = screen->scanStatus()->stopButton();
    stop->setFocus(Qt::TabFocusReason);
    QTest::keyPress(stop, Qt::Key_Space);
    ASSERT_TRUE(stop->isDown());
    ASSERT_TRUE(waitFor([&] { return swapped; }));
    ASSERT_TRUE(waitFor([&] { return screen->removeButton()->isEnabled(); }, 5000));
    EXPECT_NE(QApplication::focusWidget(), screen->removeButton());
    QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : window(), Qt::Key_Space);
    nothingRemoved(files);
}
