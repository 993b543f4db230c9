#include "support/window/accessibility_spy.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QtPlugin>

namespace testing_support {
namespace {

AccessibilitySpy* listening = nullptr;

// A bridge as the platform loads them: told of every event, whether or not a
// reader is attached.
class SpyBridge : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
        if (listening) listening->hear(event);
    }
};

}  // namespace

AccessibilitySpy::AccessibilitySpy() { listening = this; }

AccessibilitySpy::~AccessibilitySpy() {
    if (listening == this) listening = nullptr;
}

void AccessibilitySpy::hear(QAccessibleEvent* event) {
    HeardEvent heard;
    heard.type = event->type();
    if (QAccessibleInterface* iface = event->accessibleInterface(); iface && iface->isValid()) {
        heard.id = QAccessible::uniqueId(iface);
        heard.object = iface->object();
        heard.role = iface->role();
        heard.name = iface->text(QAccessible::Name);
        heard.description = iface->text(QAccessible::Description);
        heard.state = iface->state();
    }
    if (event->type() == QAccessible::StateChanged)
        heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    events_.push_back(heard);
}

std::vector<HeardEvent> AccessibilitySpy::of(QAccessible::Event type) const {
    std::vector<HeardEvent> out;
    for (const HeardEvent& e : events_)
        if (e.type == type) out.push_back(e);
    return out;
}

std::vector<QString> AccessibilitySpy::focused() const {
    std::vector<QString> out;
    for (const HeardEvent& e : of(QAccessible::Focus)) out.push_back(e.name);
    return out;
}

}  // namespace testing_support

// The bridge is a static plugin of the test programs that use the spy.
class AccessibilitySpyPlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QAccessibleBridgeFactoryInterface" FILE "accessibility_spy.json")
public:
    // Qt keeps the bridge for the program's whole life and never deletes it:
    // held here, it stays reachable to the end.
    QAccessibleBridge* create(const QString&) override {
        static QAccessibleBridge* bridge = nullptr;
        if (!bridge) bridge = new testing_support::SpyBridge;
        return bridge;
    }
};

Q_IMPORT_PLUGIN(AccessibilitySpyPlugin)

#include "accessibility_spy.moc"
