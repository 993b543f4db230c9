#include "app/controls/system_services.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/controls/file_chooser.h"
#include "app/controls/focus_order.h"
#include "app/controls/focus_ring.h"
#include "app/state/executor.h"
#include "platform/command_runner.h"

namespace SystemLinks {

bool isSystemSettings(const std::string& address) {
    return address.rfind("x-apple.systempreferences:", 0) == 0;
}

}  // namespace SystemLinks

namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "/usr/bin/open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

class DesktopServices final : public SystemServices {
public:
    explicit DesktopServices(std::shared_ptr<Executor> executor) : executor_(std::move(executor)) {}

    void openURL(const std::string& address) override {
        if (address.empty()) return;
#ifndef __APPLE__
        if (SystemLinks::isSystemSettings(address)) return;
#endif
        open(std::string(kOpener) + " " + CommandRunner::quote(address));
    }

    void reveal(const std::filesystem::path& path) override {
        if (path.empty()) return;
#ifdef __APPLE__
        open(std::string(kOpener) + " -R " + CommandRunner::quote(path.string()));
#else
        // The desktop's file managers have no common way to select an entry:
        // the folder holding it opens.
        open(std::string(kOpener) + " " + CommandRunner::quote(path.parent_path().string()));
#endif
    }

    void confirm(const Confirmation& confirmation, QWidget* over, Answered answered) override {
        auto* box = new QMessageBox(over);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(confirmation.destructive ? QMessageBox::Warning : QMessageBox::Question);
        box->setText(QString::fromStdString(confirmation.title));
        box->setInformativeText(QString::fromStdString(confirmation.message));
        QPushButton* go = box->addButton(QString::fromStdString(confirmation.confirmButton),
                                         confirmation.destructive ? QMessageBox::DestructiveRole
                                                                  : QMessageBox::AcceptRole);
        QPushButton* cancel = box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(cancel);
        whenFinished(box, over, [box, go, answered = std::move(answered)] {
            if (answered) answered(box->clickedButton() == go);
        });
    }

    void chooseFilesAndFolders(const std::string& prompt, QWidget* over, Chosen chosen) override {
        QFileDialog* dialog = FileChooser::make(prompt, over).release();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        whenFinished(dialog, over, [dialog, chosen = std::move(chosen)] {
            if (chosen) chosen(FileChooser::chosen(*dialog));
        });
    }

private:
    // Opens the dialog window-modal (no nested loop) and runs answer once it
    // is finished, unless the widget that asked is gone by then. A dialog
    // finishes once; it closes and deletes itself after answering. Then the
    // focus goes back to the control the dialog was opened from (else to
    // the asker's first control), ringed as it was, and the asker's window
    // takes the keys again.
    template <class Answer>
    static void whenFinished(QDialog* dialog, QWidget* over, Answer answer) {
        QWidget* focus = over ? over->window()->focusWidget() : nullptr;
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [asker = QPointer<QWidget>(over), hadAsker = over != nullptr, opener = QPointer<QWidget>(focus),
                          ringed = FocusRing::fromKeyboard(focus), answer = std::move(answer)] {
                             if (hadAsker && !asker) return;
                             answer();
                             // The answer may have closed the asker's screen.
                             if (!asker || !asker->window()->isVisible()) return;
                             FocusOrder::giveBack(opener, asker, ringed);
                             FocusOrder::activateUnlessTaken(asker->window());
                         },
                         Qt::SingleShotConnection);
        dialog->open();
    }

    void open(std::string command) {
        executor_->run([command = std::move(command)] { CommandRunner::run(command, false); });
    }

    std::shared_ptr<Executor> executor_;
};

}  // namespace

std::unique_ptr<SystemServices> SystemServices::desktop(std::shared_ptr<Executor> executor) {
    return std::make_unique<DesktopServices>(std::move(executor));
}
