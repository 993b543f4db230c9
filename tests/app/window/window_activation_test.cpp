// Which window takes the keys, on a virtual X display without a window
// manager (where nothing hands the keyboard on by itself): when the settings
// window or the file chooser closes, the window it was over is the active one
// again and the X server sends it the keys.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <thread>
#include <xcb/xcb.h>

#include "app/controls/focus_ring.h"
#include "app/controls/system_services.h"
#include "app/shell/vessiltane_app.h"
#include "support/window/shell_test.h"

namespace {

// Processes events for a while, so the X server and Qt agree.
void pump(int ms = 150) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The X window the server sends key presses to now.
xcb_window_t keyboardWindow() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return 0;
    xcb_connection_t* connection = x11->connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t window = reply ? reply->focus : 0;
    std::free(reply);
    return window;
}

// Processes events until done() holds, for at most three seconds.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 3000) return false;
        pump(20);
    }
    return true;
}

// Whether the window is the active one in Qt and has the X keyboard.
bool takesKeys(QWidget* window) {
    return waitFor(
        [window] { return QApplication::activeWindow() == window && keyboardWindow() == xcb_window_t(window->winId()); });
}

QFileDialog* shownChooser() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

}  // namespace

class WindowActivationTest : public ShellTest {};

TEST_F(WindowActivationTest, ClosingTheSettingsWindowOrTheFileChooserGivesTheKeysBackToTheWindowBelow) {
    VessiltaneApp app(state(), services, frameServices(std::nullopt));
    QMainWindow* main = app.mainWindow();
    app.showMain();
    ASSERT_TRUE(takesKeys(main));

    // The settings window, closed by Escape or by the program (its window
    // manager's close button closes it the same way).
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "closed");
        app.showSettings();
        ASSERT_TRUE(takesKeys(app.settingsWindow()));
        if (escape) QTest::keyClick(app.settingsWindow()->windowHandle(), Qt::Key_Escape);
        else app.settingsWindow()->close();
        EXPECT_FALSE(app.settingsWindow()->isVisible());
        EXPECT_TRUE(takesKeys(main));
    }

    // The file chooser over the main window, then over the settings window:
    // cancelled or not, the window below has the keys again.
    std::unique_ptr<SystemServices> desktop = SystemServices::desktop(executor);
    for (QWidget* over : {static_cast<QWidget*>(main), app.settingsWindow()}) {
        SCOPED_TRACE(over == main ? "over the main window" : "over the settings window");
        if (over != main) {
            app.showSettings();
            ASSERT_TRUE(takesKeys(over));
        }
        int answers = 0;
        desktop->chooseFilesAndFolders("Add", over, [&](std::vector<std::filesystem::path>) { ++answers; });
        ASSERT_TRUE(waitFor([] { return shownChooser() != nullptr; }));
        QFileDialog* chooser = shownChooser();
        ASSERT_TRUE(takesKeys(chooser));
        chooser->reject();
        EXPECT_EQ(answers, 1);
        EXPECT_TRUE(takesKeys(over));
    }
    app.settingsWindow()->close();
    pump();
}

// Whatever closes a question the services asked (an alert, a confirmation,
// the file chooser), the focus is back on the control it was opened from,
// ringed as it was, and Tab goes on from there; when the answer took that
// control away, on the first control of the screen that asked.
TEST_F(WindowActivationTest, AfterADialogTheFocusIsBackOnTheControlThatOpenedIt) {
    FocusRing::install();
    std::unique_ptr<SystemServices> desktop = SystemServices::desktop(executor);
    enum class Then { nothing, removeOpener };
    struct Case {
        const char* name;
        bool chooser;
        bool byKeyboard;  // Tab brought the focus to the opener
        Then then;
    } cases[] = {
        {"alert, keyboard", false, true, Then::nothing},
        {"alert, clicked", false, false, Then::nothing},
        {"chooser, keyboard", true, true, Then::nothing},
        {"chooser, the answer takes the opener away", true, true, Then::removeOpener},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setObjectName(QStringLiteral("window"));
        auto* row = new QHBoxLayout(&window);
        auto* screen = new QWidget;
        auto* buttons = new QHBoxLayout(screen);
        auto* first = new QPushButton(QStringLiteral("First"));
        first->setObjectName(QStringLiteral("first"));
        auto* opener = new QPushButton(QStringLiteral("Open"));
        opener->setObjectName(QStringLiteral("opener"));
        buttons->addWidget(first);
        buttons->addWidget(opener);
        auto* after = new QPushButton(QStringLiteral("After"));
        after->setObjectName(QStringLiteral("after"));
        row->addWidget(screen);
        row->addWidget(after);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(takesKeys(&window));
        if (c.byKeyboard) {
            first->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(first, Qt::Key_Tab);
        } else {
            opener->setFocus(Qt::MouseFocusReason);
        }
        ASSERT_TRUE(opener->hasFocus());

        QPointer<QPushButton> watched = opener;
        auto answered = [&] {
            if (c.then == Then::removeOpener) delete watched.data();
        };
        if (c.chooser)
            desktop->chooseFilesAndFolders("Add", screen, [&](std::vector<std::filesystem::path>) { answered(); });
        else
            desktop->confirm({"Remove it?", "It goes.", "Remove", true}, screen, [&](bool) { answered(); });
        QDialog* dialog = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        }));
        ASSERT_TRUE(takesKeys(dialog));
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(takesKeys(&window));

        QWidget* expected = c.then == Then::nothing ? static_cast<QWidget*>(opener) : first;
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == expected; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
        EXPECT_EQ(FocusRing::fromKeyboard(expected), c.byKeyboard);
        // Tab, as the user presses it, goes on from there.
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget() != expected; }));
        EXPECT_TRUE(FocusRing::fromKeyboard(QApplication::focusWidget()));
    }
}

// Return in the chooser's name field while its list of completions shows
// chooses the file with that popup still open. When the window manager hands
// the keyboard back before it closes, the widgets pass the activation over,
// and asking the window manager again changes nothing, as the window has the
// keyboard already: still the window takes the keys, the focus back on the
// control the chooser was opened from, and Tab goes on from there.
TEST_F(WindowActivationTest, TheKeysComeBackWhenTheWindowManagerAnsweredWhileAPopupWasOpen) {
    FocusRing::install();
    std::unique_ptr<SystemServices> desktop = SystemServices::desktop(executor);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* opener = new QPushButton(QStringLiteral("Choose Files…"));
    auto* after = new QPushButton(QStringLiteral("After"));
    row->addWidget(opener);
    row->addWidget(after);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(takesKeys(&window));
    opener->setFocus(Qt::TabFocusReason);

    // Stands for the completions, still open when the chooser answers.
    QWidget completions(nullptr, Qt::Popup);
    completions.resize(120, 60);
    int answers = 0;
    desktop->chooseFilesAndFolders("Add", opener, [&](std::vector<std::filesystem::path>) {
        ++answers;
        completions.show();
        // The window manager gives the window below the keyboard.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11);
        xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window.winId()), XCB_CURRENT_TIME);
        xcb_flush(x11->connection());
    });
    ASSERT_TRUE(waitFor([] { return shownChooser() != nullptr; }));
    QFileDialog* chooser = shownChooser();
    ASSERT_TRUE(takesKeys(chooser));
    QTest::keyClick(chooser->windowHandle(), Qt::Key_Escape);
    ASSERT_EQ(answers, 1);
    // The program hears the window manager, and then the popup closes.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
    ASSERT_EQ(QApplication::activePopupWidget(), &completions);
    completions.close();

    EXPECT_TRUE(takesKeys(&window));
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == opener; }));
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == after; }));
}
