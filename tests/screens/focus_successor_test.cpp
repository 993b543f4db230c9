// Focus stays where the user is: in the window, an action whose control gives
// way while it runs leaves the focus on what stands in its place (a spinner
// named for the work) and then on the control that comes back, and no other
// control is handed the focus on the way (a reader would say each).
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <functional>

#include "app/controls/focus_ring.h"
#include "app/shell/content_view.h"
#include "app/shell/detail_router.h"
#include "engine/removal/admin.h"
#include "screen_test.h"
#include "screens/screen_catalog.h"
#include "support/app_bundle.h"
#include "support/fake_workspace.h"
#include "support/window/accessibility_spy.h"

using testing_support::HeardEvent;

namespace {

// What assistive technology calls the widget.
QString nameOf(QWidget* widget) {
    QAccessibleInterface* iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The shown control of that name inside the widget, if any.
QWidget* control(QWidget* within, const QString& name) {
    for (QWidget* w : within->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && nameOf(w) == name) return w;
    return nullptr;
}

class FocusSuccessorTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        workspace = testing_support::installFakeWorkspace();
        catalog = Screens::catalog();
    }
    void TearDown() override {
        view.reset();
        Admin::setRunnerForTesting(nullptr);
        ScreenTest::TearDown();
    }

    void open(ModuleID module) {
        state().setModule(module);
        view = std::make_unique<ContentView>(state(), services, &catalog, &context());
        view->resize(1200, 800);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
        QCoreApplication::processEvents();
    }

    // Presses the control by keyboard (Tab brought the focus there), lets
    // the work run, and gives the names of the controls that took the focus
    // on the way, each once in a row.
    std::vector<QString> press(const QString& name, const std::function<void()>& whileRunning = {}) {
        QWidget* pressed = control(view.get(), name);
        EXPECT_TRUE(pressed) << name.toStdString();
        if (!pressed) return {};
        FocusRing::give(pressed, true);
        testing_support::AccessibilitySpy spy;
        QTest::keyClick(pressed, Qt::Key_Space);
        QCoreApplication::processEvents();
        if (whileRunning) whileRunning();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        std::vector<QString> names;
        for (const HeardEvent& e : spy.of(QAccessible::Focus))
            if (names.empty() || names.back() != e.name) names.push_back(e.name);
        if (!names.empty() && names.front() == name) names.erase(names.begin());
        return names;
    }

    // Where the focus is at the end, ringed as the keyboard left it.
    QString focused() const {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return QStringLiteral("(none)");
        EXPECT_TRUE(FocusRing::fromKeyboard(focus)) << nameOf(focus).toStdString();
        return nameOf(focus);
    }

    std::shared_ptr<testing_support::FakeWorkspace> workspace;
    ScreenCatalog catalog;
    std::unique_ptr<ContentView> view;
};

}  // namespace

TEST_F(FocusSuccessorTest, ATaskRunsWithTheFocusOnItsSpinnerAndItsRunTakesItBack) {
    testing_support::writeFile(sys("/usr/bin/qlmanage"), "");
    Admin::setRunnerForTesting([](const std::string&, bool) {
        Admin::Result done;
        done.ok = true;
        return done;
    });
    open(ModuleID::optimization);
    // Run and the cards are made anew twice (the run starts, the run ends).
    EXPECT_EQ(press("Run Refresh Quick Look", [this] {
                  EXPECT_EQ(focused(), "Running Refresh Quick Look");
              }),
              (std::vector<QString>{"Running Refresh Quick Look", "Run Refresh Quick Look"}));
    EXPECT_EQ(focused(), "Run Refresh Quick Look");
}

TEST_F(FocusSuccessorTest, ReloadWaitsOnTheListingAndGoesToTheListItFills) {
    // Nothing installed at first: the empty list offers Reload.
    open(ModuleID::uninstaller);
    ASSERT_TRUE(control(view.get(), "Reload"));
    testing_support::writeAppBundle(home() / "Applications" / "Editor.app", "com.example.editor", "1.0");
    const std::vector<QString> heard = press("Reload", [this] { EXPECT_EQ(focused(), "Reading your Applications"); });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "Reading your Applications");
    // The list it filled, not a mode's radio button.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "appList");
    EXPECT_TRUE(FocusRing::fromKeyboard(QApplication::focusWidget()));
    // Still nothing found: back on Reload.
    std::filesystem::remove_all(home() / "Applications");
    state().reloadApps();
    settle();
    ASSERT_TRUE(control(view.get(), "Reload"));
    EXPECT_EQ(press("Reload"), (std::vector<QString>{"Reading your Applications", "Reload"}));
    EXPECT_EQ(focused(), "Reload");
}

TEST_F(FocusSuccessorTest, ARescanKeepsTheFocusInTheHeaderAndPassesNothingBelowIt) {
    struct Case {
        ModuleID module;
        const char* rescan;
        const char* standIn;  // what holds the focus while the scan runs
    } cases[] = {
        {ModuleID::extensions, "Rescan", "Stop"},
        {ModuleID::privacy, "Rescan", "Scanning privacy traces"},
        {ModuleID::trashBins, "Scan", "Stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Modules::rawValue(c.module));
        open(c.module);
        QWidget* rescan = control(view.get(), c.rescan);
        ASSERT_TRUE(rescan);
        const std::vector<QString> heard = press(c.rescan);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), c.standIn);
        // The button back where it stood (named Rescan once a scan listed something).
        EXPECT_TRUE(heard.back() == "Scan" || heard.back() == "Rescan") << heard.back().toStdString();
        EXPECT_LE(heard.size(), 2u) << heard[1].toStdString();
        view.reset();
    }
}
