// Which window takes the keys, on a virtual X display without a window
// manager (where nothing hands the keyboard on by itself): when the settings
// window or the file chooser closes, the window it was over is the active one
// again and the X server sends it the keys.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTest>
#include <functional>
#include <thread>
#include <xcb/xcb.h>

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
