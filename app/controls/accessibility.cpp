#include "app/controls/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QRegularExpression>

#include "app/controls/app_icons.h"
#include "app/controls/buttons.h"
#include "app/controls/checkbox.h"
#include "app/controls/divider.h"
#include "app/controls/icon_button.h"
#include "app/controls/link_button.h"
#include "app/controls/pop_up_picker.h"
#include "app/controls/progress_ring.h"
#include "app/controls/results_accessible.h"
#include "app/controls/results_list.h"
#include "app/controls/segmented_control.h"
#include "app/controls/sheet.h"
#include "app/controls/symbol_tile.h"
#include "app/controls/symbol_view.h"
#include "app/controls/toggle_switch.h"

namespace Accessibility {
namespace {

// The widget whose siblings are inert while it shows (a sheet's overlay),
// kept on their common parent; and the role a plain widget was given.
constexpr const char* kModal = "accessibilityModalChild";
constexpr const char* kRole = "accessibilityRole";

// What an action through assistive technology may reach: a control that a
// click would reach too.
bool reachable(const QWidget* widget) { return widget->isEnabled() && !isInert(widget); }

// A widget behind a sheet: there, so that what refers to it stays sound, but
// with nothing to read, nothing below it and nothing to do.
class InertWidget : public QAccessibleWidget {
public:
    explicit InertWidget(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        s.disabled = true;
        return s;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
        return {};
    }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }
};

// Drops the interface made for the object, if any, so the next one asked
// for is made afresh by the factories.
void dropInterface(QObject* object) {
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void dropInterfaces(QWidget* root) {
    dropInterface(root);
    for (QWidget* w : root->findChildren<QWidget*>()) dropInterface(w);
}

// The tri-state checkbox: its label, and its value in words.
class AccessibleCheckbox : public QAccessibleWidget {
public:
    explicit AccessibleCheckbox(Checkbox* box) : QAccessibleWidget(box, QAccessible::CheckBox) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    Checkbox* box() const { return static_cast<Checkbox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return spoken(box()->label());
        if (t == QAccessible::Value) return box()->accessibilityValue();
        // Partly ticked has no state of its own on every bus: it is said in
        // words too.
        if (t == QAccessible::Description && box()->isMixed() && !box()->isDisabled()) return box()->accessibilityValue();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = box()->isOn();
        s.checkStateMixed = box()->isMixed();
        s.selected = box()->isOn();
        s.disabled = box()->isDisabled();
        return s;
    }
    QStringList actionNames() const override {
        if (box()->isDisabled()) return {};
        return {toggleAction()};
    }
    void doAction(const QString& name) override {
        if ((name == toggleAction() || name == pressAction()) && reachable(box())) box()->click();
    }
};

// A button with a title (capsule and link buttons): named by the title it
// shows now, so a title that changes changes what is read.
class AccessibleTitledButton : public QAccessibleWidget {
public:
    explicit AccessibleTitledButton(QAbstractButton* button, QAccessible::Role role = QAccessible::Button)
        : QAccessibleWidget(button, role) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return spoken(button()->accessibleName().isEmpty() ? button()->text() : button()->accessibleName());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.busy = isBusy(button());
        if (auto* icon = qobject_cast<IconButton*>(button()); icon && icon->expanded()) {
            s.expandable = true;
            s.expanded = *icon->expanded();
            s.collapsed = !s.expanded;
        }
        return s;
    }
    QStringList actionNames() const override {
        if (!button()->isEnabled()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && reachable(button())) button()->click();
    }
};

// A switch: a titled button that is checked while on; toggling it is a
// click, so whatever listens to the switch's clicks hears it.
class AccessibleSwitch : public AccessibleTitledButton {
public:
    explicit AccessibleSwitch(ToggleSwitch* toggle) : AccessibleTitledButton(toggle, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State s = AccessibleTitledButton::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        if (!button()->isEnabled()) return {};
        return {toggleAction()};
    }
    void doAction(const QString& name) override {
        if ((name == toggleAction() || name == pressAction()) && reachable(button())) button()->click();
    }
};

// One segment of a segmented control: a radio button of the group, checked
// when it is the chosen one; in a tab bar, a page tab, selected when its page
// shows.
class AccessibleSegment : public QAccessibleWidget {
public:
    explicit AccessibleSegment(SegmentButton* segment)
        : QAccessibleWidget(segment, segment->isTab() ? QAccessible::PageTab : QAccessible::RadioButton) {}
    SegmentButton* segment() const { return static_cast<SegmentButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return segment()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (segment()->isTab()) {
            s.selectable = true;
            s.selected = segment()->isChosen();
        } else {
            s.checkable = true;
            s.checked = segment()->isChosen();
        }
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && reachable(segment())) segment()->click();
    }
};

// A pop-up picker: named by what it picks, its value the choice it shows.
class AccessiblePicker : public QAccessibleWidget {
public:
    explicit AccessiblePicker(PopUpPicker* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}
    PopUpPicker* picker() const { return static_cast<PopUpPicker*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return picker()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.expanded = picker()->menu() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }
    QStringList actionNames() const override {
        if (!picker()->isEnabled()) return {};
        return {showMenuAction()};
    }
    void doAction(const QString& name) override {
        if ((name == showMenuAction() || name == pressAction()) && reachable(picker())) picker()->showMenu();
    }
};

// A progress ring: its value in percent, read with it. Nobody can set a
// ring's value, so it offers no value to change (a bus would offer Increase
// and Decrease for one that do nothing).
class AccessibleRing : public QAccessibleWidget {
public:
    explicit AccessibleRing(ProgressRing* ring) : QAccessibleWidget(ring, QAccessible::ProgressBar) {}
    ProgressRing* ring() const { return static_cast<ProgressRing*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || t == QAccessible::Description) return ring()->percentText();
        return QAccessibleWidget::text(t);
    }
};

// A plain widget: one that is a window (the settings window) is a window,
// named by its title, not a filler. Asked each time, as a widget may be made
// alone and put in its place later.
class AccessiblePlainWidget : public QAccessibleWidget {
public:
    explicit AccessiblePlainWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    QAccessible::Role role() const override {
        return widget()->isWindow() ? QAccessible::Window : QAccessibleWidget::role();
    }
};

// A sheet: a modal dialog named by its accessible name.
class AccessibleSheet : public QAccessibleWidget {
public:
    explicit AccessibleSheet(Sheet* sheet) : QAccessibleWidget(sheet, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }
};

// Drawn decoration that assistive technology passes over, unless it is given
// a name of what it means (a symbol no text beside it explains: "Error").
class AccessibleDecoration : public QAccessibleWidget {
public:
    explicit AccessibleDecoration(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->accessibleName().isEmpty()) s.invisible = true;
        return s;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (QAccessibleInterface* inert = inertInterface(object)) return inert;
    auto* widget = static_cast<QWidget*>(object);
    if (const QVariant role = widget->property(kRole); role.isValid())
        return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    if (auto* box = qobject_cast<Checkbox*>(object)) return new AccessibleCheckbox(box);
    if (auto* toggle = qobject_cast<ToggleSwitch*>(object)) return new AccessibleSwitch(toggle);
    if (auto* icon = qobject_cast<IconButton*>(object)) return new AccessibleTitledButton(icon);
    if (qobject_cast<Divider*>(object)) return new QAccessibleWidget(widget, QAccessible::Separator);
    if (auto* sheet = qobject_cast<Sheet*>(object)) return new AccessibleSheet(sheet);
    if (widget->metaObject() == &QWidget::staticMetaObject) return new AccessiblePlainWidget(widget);
    if (auto* button = qobject_cast<CapsuleButton*>(object)) return new AccessibleTitledButton(button);
    if (auto* link = qobject_cast<LinkButton*>(object)) return new AccessibleTitledButton(link);
    if (auto* ring = qobject_cast<ProgressRing*>(object)) return new AccessibleRing(ring);
    if (auto* list = qobject_cast<ResultsList*>(object)) return ResultsAccessible::make(list);
    if (qobject_cast<SymbolTile*>(object) || qobject_cast<AppIconView*>(object))
        return new AccessibleDecoration(static_cast<QWidget*>(object));
    if (auto* symbol = qobject_cast<SymbolView*>(object)) return new AccessibleDecoration(symbol);
    if (auto* segment = qobject_cast<SegmentButton*>(object)) return new AccessibleSegment(segment);
    if (auto* group = qobject_cast<SegmentedControl*>(object))
        return new QAccessibleWidget(group, group->isTabBar() ? QAccessible::PageTabList : QAccessible::Grouping);
    if (auto* picker = qobject_cast<PopUpPicker*>(object)) return new AccessiblePicker(picker);
    return nullptr;
}

struct Unit {
    const char* written;
    const char* one;
    const char* many;
};

constexpr Unit kUnits[] = {
    {"bytes", "byte", "bytes"},         {"B", "byte", "bytes"},
    {"KB", "kilobyte", "kilobytes"},    {"K", "kilobyte", "kilobytes"},
    {"MB", "megabyte", "megabytes"},    {"M", "megabyte", "megabytes"},
    {"GB", "gigabyte", "gigabytes"},    {"G", "gigabyte", "gigabytes"},
    {"TB", "terabyte", "terabytes"},    {"T", "terabyte", "terabytes"},
};

}  // namespace

QString spoken(const QString& text) {
    static const QRegularExpression size(QStringLiteral("\\b(\\d+(?:[.,]\\d+)?) ?(bytes|KB|MB|GB|TB|B|K|M|G|T)\\b"));
    QString out;
    qsizetype last = 0;
    for (auto it = size.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString number = m.captured(1), unit = m.captured(2);
        for (const Unit& u : kUnits)
            if (unit == QLatin1String(u.written)) {
                out += number + QLatin1Char(' ') + QLatin1String(number == QLatin1String("1") ? u.one : u.many);
                break;
            }
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

void install() {
    static bool installed = false;
    if (installed) return;
    QAccessible::installFactory(factory);
    installed = true;
}

void announce(QWidget* message) {
    if (!message || !message->isVisible() || isInert(message)) return;
    // Platforms that announce alerts take the first; a reader on the Linux
    // bus speaks a notification as it shows.
    QAccessibleEvent alert(message, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    QAccessibleEvent shown(message, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QWidget* announcer(QWidget* inWindow) {
    if (!inWindow) return nullptr;
    return inWindow->window()->findChild<QWidget*>(QStringLiteral("Announcer"), Qt::FindDirectChildrenOnly);
}

void announce(QWidget* inWindow, const QString& message) {
    if (!inWindow || message.isEmpty() || !inWindow->isVisible() || isInert(inWindow)) return;
    QWidget* window = inWindow->window();
    QWidget* speaker = announcer(window);
    if (!speaker) {
        // A point of the window that draws nothing and takes no click: it is
        // there only to be read.
        speaker = new QWidget(window);
        speaker->setObjectName(QStringLiteral("Announcer"));
        setRole(speaker, QAccessible::Notification);
        speaker->setAttribute(Qt::WA_TransparentForMouseEvents);
        speaker->setFocusPolicy(Qt::NoFocus);
        speaker->setGeometry(0, 0, 1, 1);
        // Shown for the first time, it is read as it shows.
        speaker->setAccessibleName(message);
        speaker->show();
        QAccessibleEvent alert(speaker, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        return;
    }
    speaker->setAccessibleName(message);
    announce(speaker);
}

void forget(QWidget* widget) {
    if (widget) dropInterface(widget);
}

void setRole(QWidget* widget, QAccessible::Role role) {
    if (!widget) return;
    widget->setProperty(kRole, int(role));
    dropInterface(widget);
}

void setModal(QWidget* container, QWidget* modal) {
    if (!container) return;
    const QObject* before = container->property(kModal).value<QObject*>();
    if (before == modal) return;
    container->setProperty(kModal, modal ? QVariant::fromValue<QObject*>(modal) : QVariant());
    // What was made for the widgets before answers for what was reachable
    // then; their interfaces are made again, inert or not. The modal widget
    // kept its own, and the one lifted (which may be going) never changed.
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != modal && child != before) dropInterfaces(child);
    QAccessibleEvent reordered(container, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
}

bool isInert(const QWidget* widget) {
    for (const QWidget* at = widget; at && !at->isWindow(); at = at->parentWidget()) {
        const QVariant modal = at->parentWidget() ? at->parentWidget()->property(kModal) : QVariant();
        if (!modal.isValid()) continue;
        const QObject* shown = modal.value<QObject*>();
        if (shown && shown != at) return true;
    }
    return false;
}

QAccessibleInterface* inertInterface(QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return isInert(widget) ? new InertWidget(widget) : nullptr;
}

void stateChanged(QObject* object, QAccessible::State changed) {
    if (!object) return;
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);
}

namespace {
constexpr const char* kBusyProperty = "accessibleBusy";
}  // namespace

void setBusy(QWidget* button, bool busy) {
    if (!button || isBusy(button) == busy) return;
    button->setProperty(kBusyProperty, busy);
    QAccessible::State changed;
    changed.busy = true;
    stateChanged(button, changed);
}

bool isBusy(const QWidget* button) { return button && button->property(kBusyProperty).toBool(); }

void selectionChanged(QObject* item, bool selected) {
    if (!item) return;
    QAccessibleEvent event(item, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
}

}  // namespace Accessibility
