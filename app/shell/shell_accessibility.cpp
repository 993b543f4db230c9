/*
 * Supplies the Qt accessibility interfaces for the shell's sidebar, its rows and other parts,
 * banners and splitter handles, all through one factory installed once. The sidebar's interface
 * exposes SidebarView::parts() as its flat list of children, skipping the scroll area between
 * them. Each part's interface points its parent back at the sidebar, so the tree reads the same in
 * both directions. An object that Accessibility marks inert gets that interface first. Anything
 * unmatched gets null, which leaves it to the other interfaces Qt asks.
 */
#include "app/shell/shell_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QSplitterHandle>
#include <algorithm>

#include "app/controls/accessibility.h"
#include "app/shell/banner_view.h"
#include "app/shell/disk_header_row.h"
#include "app/shell/footer_status.h"
#include "app/shell/sidebar_view.h"

namespace ShellAccessibility {
namespace {

// The sidebar whose parts the widget is one of, if any.
SidebarView* sidebarOf(const QWidget* widget) {
    // Only the nearest SidebarView ancestor is checked. A widget nested inside a part is not
    // itself a part, so it gets null and keeps its ordinary interface.
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* sidebar = qobject_cast<SidebarView*>(up)) {
            const std::vector<QWidget*> parts = sidebar->parts();
            return std::find(parts.begin(), parts.end(), widget) != parts.end() ? sidebar : nullptr;
        }
    return nullptr;
}

// The sidebar: a list of what it shows, top down, without the scrolling
// frames it is laid out in.
class AccessibleSidebar : public QAccessibleWidget {
public:
    explicit AccessibleSidebar(SidebarView* sidebar) : QAccessibleWidget(sidebar, QAccessible::List) {}
    SidebarView* sidebar() const { return static_cast<SidebarView*>(widget()); }

    // Every call rebuilds the list from parts(), so indices always follow the sidebar's current
    // layout order.
    int childCount() const override { return int(sidebar()->parts().size()); }
    QAccessibleInterface* child(int n) const override {
        const std::vector<QWidget*> parts = sidebar()->parts();
        // An index out of range gives null rather than reading past the parts.
        return n >= 0 && n < int(parts.size()) ? QAccessible::queryAccessibleInterface(parts[size_t(n)]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QWidget*> parts = sidebar()->parts();
        // A null child is looked up as nullptr, and anything that is not a part gives -1.
        const auto at = std::find(parts.begin(), parts.end(), child ? child->object() : nullptr);
        return at == parts.end() ? -1 : int(at - parts.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Parts are tried top down, and the first whose rectangle contains the point is returned.
        for (QWidget* part : sidebar()->parts())
            if (QAccessibleInterface* c = QAccessible::queryAccessibleInterface(part); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    // The selected row while the list has the focus: where the arrows are.
    QAccessibleInterface* focusChild() const override {
        // Rows hand their focus to the sidebar, so the list holding the focus is what makes its
        // selected row the focused child.
        if (!sidebar()->hasFocus()) return nullptr;
        for (SidebarRow* row : sidebar()->rows())
            if (row->isSelected()) return QAccessible::queryAccessibleInterface(row);
        return nullptr;
    }
};

// One of the sidebar's parts: its parent is the sidebar's list.
class AccessibleSidebarPart : public QAccessibleWidget {
public:
    AccessibleSidebarPart(QWidget* part, QAccessible::Role role) : QAccessibleWidget(part, role) {}
    QAccessibleInterface* parent() const override {
        SidebarView* sidebar = sidebarOf(widget());
        return sidebar ? QAccessible::queryAccessibleInterface(sidebar) : QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text t) const override {
        // A section's heading is read by its title.
        if (t == QAccessible::Name && role() == QAccessible::Heading && widget()->accessibleName().isEmpty())
            return widget()->property("text").toString();
        return QAccessibleWidget::text(t);
    }
};

class AccessibleSidebarRow : public AccessibleSidebarPart {
public:
    explicit AccessibleSidebarRow(SidebarRow* row) : AccessibleSidebarPart(row, QAccessible::ListItem) {}
    SidebarRow* row() const { return static_cast<SidebarRow*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        s.focusable = true;
        // A row counts as focused only when it is selected and its focus proxy holds the focus,
        // matching focusChild above.
        s.focused = row()->isSelected() && row()->focusProxy() && row()->focusProxy()->hasFocus();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // The press action clicks only an enabled row that is not inert, which selects its module
        // just as a mouse click does.
        if (name == pressAction() && row()->isEnabled() && !Accessibility::isInert(row())) row()->click();
    }
};

// The window's transient message: a notification, read by its text as it
// shows.
class AccessibleBanner : public QAccessibleWidget {
public:
    explicit AccessibleBanner(BannerView* banner) : QAccessibleWidget(banner, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<BannerView*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Inert objects are answered first, so they never get a sidebar or banner interface.
    if (QAccessibleInterface* inert = Accessibility::inertInterface(object)) return inert;
    auto* widget = static_cast<QWidget*>(object);
    // Rows and the sidebar are matched before sidebarOf. A row therefore gets its list-item
    // interface rather than the generic part.
    if (auto* row = qobject_cast<SidebarRow*>(object)) return new AccessibleSidebarRow(row);
    if (auto* sidebar = qobject_cast<SidebarView*>(object)) return new AccessibleSidebar(sidebar);
    if (sidebarOf(widget)) {
        // Any other sidebar part, such as a section title, is a heading. The disk row is a
        // grouping, and the footer is a status bar.
        QAccessible::Role role = QAccessible::Heading;
        if (qobject_cast<DiskHeaderRow*>(object)) role = QAccessible::Grouping;
        if (qobject_cast<FooterStatus*>(object)) role = QAccessible::StatusBar;
        return new AccessibleSidebarPart(widget, role);
    }
    if (auto* banner = qobject_cast<BannerView*>(object)) return new AccessibleBanner(banner);
    if (qobject_cast<QSplitterHandle*>(object)) return new QAccessibleWidget(widget, QAccessible::Separator);
    return nullptr;
}

}  // namespace

void install() {
    // The static flag makes every later call return at once, so the factory is installed only once
    // however many views call this.
    static bool installed = false;
    if (installed) return;
    QAccessible::installFactory(factory);
    installed = true;
}

}  // namespace ShellAccessibility
