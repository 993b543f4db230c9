// The shell as assistive technology meets it: the sidebar a list whose rows
// the arrows walk, each move heard; a sheet a modal dialog with nothing
// behind it to reach or act on; a banner a notification read as it shows;
// the windows named, and renamed aloud.
#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <functional>
#include <set>

#include "app/shell/cleanup_summary_view.h"
#include "app/shell/content_view.h"
#include "app/shell/sidebar_view.h"
#include "app/shell/vessiltane_app.h"
#include "support/window/accessibility_spy.h"
#include "support/window/shell_test.h"

using testing_support::AccessibilitySpy;
using testing_support::HeardEvent;

namespace {

// Everything reachable below the interface, depth first.
void walk(QAccessibleInterface* iface, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 60) return;
    visit(iface);
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), visit, depth + 1);
}

bool within(const QObject* object, const QWidget* ancestor) {
    for (const QObject* o = object; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

}  // namespace

class ShellAccessibilityTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        view = std::make_unique<ContentView>(state(), services);
        view->resize(1200, 800);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    void TearDown() override {
        view.reset();
        ShellTest::TearDown();
    }
    SidebarRow* row(ModuleID m) {
        for (SidebarRow* r : view->sidebar()->rows())
            if (r->module() == m) return r;
        return nullptr;
    }
    std::unique_ptr<ContentView> view;
};

TEST_F(ShellAccessibilityTest, TheSidebarIsAListOfWhatItShowsAndEachArrowIsHeardOnTheRowItReaches) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->sidebar());
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Modules");
    // Its children are what it shows, top down, each knowing the list as
    // its parent: the disk's figures, the headings with their rows, the footer.
    QStringList headings, rows;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        ASSERT_TRUE(child) << i;
        EXPECT_EQ(child->parent(), list) << i;
        EXPECT_EQ(list->indexOfChild(child), i);
        if (child->role() == QAccessible::Heading) headings << child->text(QAccessible::Name);
        if (child->role() == QAccessible::ListItem) rows << child->text(QAccessible::Name);
    }
    EXPECT_EQ(list->child(0)->role(), QAccessible::Grouping);
    EXPECT_EQ(list->child(list->childCount() - 1)->role(), QAccessible::StatusBar);
    EXPECT_EQ(headings, view->sidebar()->sectionTitles());
    ASSERT_EQ(rows.size(), 16);
    EXPECT_EQ(rows.front(), "Smart Scan");

    // Into the list by Tab: the list, then the selected row, have the focus.
    AccessibilitySpy spy;
    view->sidebar()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_FALSE(spy.focused().empty());
    EXPECT_EQ(spy.focused().back(), "Smart Scan");
    // Down, down, up: each row reached is heard focused and selected, the one
    // left unselected, in that order; the list's focus child follows.
    spy.clear();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) QTest::keyClick(view->sidebar(), key);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.focused(), (std::vector<QString>{"System Junk", "Mail Attachments", "System Junk"}));
    for (const HeardEvent& e : spy.of(QAccessible::Focus)) {
        EXPECT_EQ(e.role, QAccessible::ListItem);
        EXPECT_TRUE(e.state.focused && e.state.selected) << e.name.toStdString();
    }
    std::vector<QString> selected, unselected;
    for (const HeardEvent& e : spy.of(QAccessible::SelectionAdd)) selected.push_back(e.name);
    for (const HeardEvent& e : spy.of(QAccessible::SelectionRemove)) unselected.push_back(e.name);
    EXPECT_EQ(selected, (std::vector<QString>{"System Junk", "Mail Attachments", "System Junk"}));
    EXPECT_EQ(unselected, (std::vector<QString>{"Smart Scan", "System Junk", "Mail Attachments"}));
    ASSERT_TRUE(list->focusChild());
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), "System Junk");
    // A module chosen elsewhere while the list has no focus moves the
    // selection, and no focus.
    view->sidebar()->clearFocus();
    spy.clear();
    state().setModule(ModuleID::updater);
    EXPECT_TRUE(spy.focused().empty());
    EXPECT_EQ(spy.of(QAccessible::SelectionAdd).size(), 1u);
}

TEST_F(ShellAccessibilityTest, ASheetIsAModalDialogAndNothingBehindItCanBeReachedOrActedOn) {
    const QAccessible::Id trashRow = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(row(ModuleID::trashBins)));
    CleanupSummary summary;
    summary.title = "System Junk";
    summary.reclaimed = 2'000'000;
    summary.removedCount = 4;
    state().setLastCleanup(summary);
    QCoreApplication::processEvents();
    CleanupSummaryView* sheet = view->summaryView();
    ASSERT_TRUE(sheet);
    // A banner raised while the sheet is up lies behind it too.
    state().showBanner("Quit Safari before cleaning its history.", AppState::Banner::Kind::error);
    QCoreApplication::processEvents();

    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(sheet);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_TRUE(dialog->state().modal);
    // What a reader held before answers no more, and what it finds now
    // behind the sheet reads as nothing and does nothing.
    EXPECT_EQ(QAccessible::accessibleInterface(trashRow), nullptr);
    QAccessibleInterface* behind = QAccessible::queryAccessibleInterface(row(ModuleID::trashBins));
    EXPECT_TRUE(behind->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(behind->actionInterface(), nullptr);
    // Everything that can be named or acted on from the top is the sheet's.
    bool sawDialog = false;
    walk(QAccessible::queryAccessibleInterface(view.get()), [&](QAccessibleInterface* iface) {
        sawDialog = sawDialog || iface == dialog;
        const bool acts = iface->actionInterface() && !iface->actionInterface()->actionNames().isEmpty();
        if (iface->object() == view.get()) return;
        if (!acts && (iface->state().invisible || iface->text(QAccessible::Name).isEmpty())) return;
        EXPECT_TRUE(within(iface->object(), sheet)) << iface->text(QAccessible::Name).toStdString() << " role "
                                                    << int(iface->role());
    });
    EXPECT_TRUE(sawDialog);

    // Dismissed, the window is itself again: the row is named and pressed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_FALSE(view->summaryView());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAccessibleInterface* again = QAccessible::queryAccessibleInterface(row(ModuleID::trashBins));
    EXPECT_EQ(again->text(QAccessible::Name), "Trash Bins");
    ASSERT_TRUE(again->actionInterface());
    again->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(state().module(), ModuleID::trashBins);
}

TEST_F(ShellAccessibilityTest, ABannerIsANotificationReadAsItShows) {
    AccessibilitySpy spy;
    state().showBanner("Nothing is selected.", AppState::Banner::Kind::error);
    QCoreApplication::processEvents();
    std::vector<QString> shown;
    for (const HeardEvent& e : spy.of(QAccessible::ObjectShow))
        if (e.role == QAccessible::Notification) shown.push_back(e.name);
    EXPECT_EQ(shown, std::vector<QString>{"Nothing is selected."});
}

TEST_F(ShellAccessibilityTest, TheWindowsAreWindowsNamedByTheirTitleAndARenamingIsHeard) {
    VessiltaneApp app(state(), services, frameServices());
    QAccessibleInterface* settings = QAccessible::queryAccessibleInterface(app.settingsWindow());
    EXPECT_EQ(settings->role(), QAccessible::Window);
    EXPECT_EQ(settings->text(QAccessible::Name), "Settings");
    QAccessibleInterface* main = QAccessible::queryAccessibleInterface(app.mainWindow());
    AccessibilitySpy spy;
    state().setModule(ModuleID::trashBins);
    QCoreApplication::processEvents();
    std::vector<QString> renamed;
    for (const HeardEvent& e : spy.of(QAccessible::NameChanged))
        if (QAccessible::accessibleInterface(e.id) == main) renamed.push_back(e.name);
    EXPECT_EQ(renamed, std::vector<QString>{"Trash Bins"});
}
