#pragma once
// The screens' hint card: an icon and a sentence in a faintly tinted rounded
// card, with one link-style button. Without an action of its own the button
// opens the Full Disk Access pane of System Settings; without a title the
// card has no button (a note that only tells).
#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/controls/symbols.h"

class LinkButton;
class SystemServices;

class PermissionHint : public QWidget {
    Q_OBJECT
public:
    PermissionHint(const QString& text, const QString& actionTitle, std::function<void()> action,
                   const QColor& tint, Symbol icon, SystemServices& services, QWidget* parent = nullptr);

    LinkButton* button() const { return button_; }
    QString text() const { return text_; }

    // What a scan left out, for the card above its results: "Incomplete: "
    // and each of the report's errors (a volume that did not answer, what a
    // stopped scan did not measure), joined; nothing when it left out nothing.
    static std::optional<QString> incompleteText(const std::vector<std::string>& errors);

    // Keeps card showing what a scan left out: the card for errors, added to
    // box's layout, replaced when its text changes and removed when nothing
    // is left out or a scan is under way (scanning).
    static void showIncomplete(PermissionHint*& card, const std::vector<std::string>& errors, bool scanning,
                               QWidget* box, SystemServices& services);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor tint_;
    LinkButton* button_;
};
