#pragma once
// Hears what the window tells assistive technology: every accessibility
// event, as the platform's bridges receive it (the bus's bridge on a
// desktop), recorded with what its interface said at that moment. The tests'
// offscreen platform has no reader attached, so Qt's own events that wait for
// one (QAccessible::isActive) are not sent; everything else is heard.
#include <QAccessible>
#include <QString>
#include <vector>

namespace testing_support {

struct HeardEvent {
    QAccessible::Event type;
    QAccessible::Id id = 0;          // of the interface (0 when it had none)
    QObject* object = nullptr;       // the interface's object (none for painted parts)
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QAccessible::State state;        // the interface's state when heard
    QAccessible::State changed;      // for a state change: which states changed
};

// Records while it lives (one at a time).
class AccessibilitySpy {
public:
    AccessibilitySpy();
    ~AccessibilitySpy();
    AccessibilitySpy(const AccessibilitySpy&) = delete;
    AccessibilitySpy& operator=(const AccessibilitySpy&) = delete;

    const std::vector<HeardEvent>& events() const { return events_; }
    // Those of one type, in order.
    std::vector<HeardEvent> of(QAccessible::Event type) const;
    // The names of the interfaces that took the focus, in order.
    std::vector<QString> focused() const;
    void clear() { events_.clear(); }

    // For the bridge.
    void hear(QAccessibleEvent* event);

private:
    std::vector<HeardEvent> events_;
};

}  // namespace testing_support
