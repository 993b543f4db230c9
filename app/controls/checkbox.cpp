/*
 * Reads and writes the box's value through the binding, draws it through Painters, and reports to
 * assistive technology. Clicks reach activate, which writes the negated value. setMixed,
 * setDisabled, refresh and activate each repaint and then call announceChange, which compares what
 * is shown with the heard fields and sends only the events whose state differs.
 */
#include "app/controls/checkbox.h"

#include <QAccessible>
#include <QPainter>

#include "app/controls/focus_ring.h"
#include "app/controls/painters.h"

BoolBinding BoolBinding::local(bool initial) {
    // The getter and setter share one heap bool, so every copy of the binding reads and writes the
    // same value.
    auto value = std::make_shared<bool>(initial);
    return {[value] { return *value; }, [value](bool v) { *value = v; }};
}

// The heard fields start equal to the initial state, so nothing is announced until something
// differs from it.
Checkbox::Checkbox(BoolBinding isOn, const QColor& tint, bool disabled, bool mixed, const QString& label,
                   QWidget* parent)
    : QAbstractButton(parent),
      binding_(std::move(isOn)),
      tint_(tint),
      disabled_(disabled),
      mixed_(mixed),
      label_(label),
      heardOn_(Checkbox::isOn()),
      heardMixed_(mixed),
      heardDisabled_(disabled) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setShape(this, [this] { return FocusRing::Shape{box(), 5}; });
    setAccessibleName(label);
    setEnabled(!disabled);
    connect(this, &QAbstractButton::clicked, this, &Checkbox::activate);
}

// An empty getter reads as off.
bool Checkbox::isOn() const { return binding_.get && binding_.get(); }

void Checkbox::setMixed(bool mixed) {
    if (mixed == mixed_) return;
    mixed_ = mixed;
    update();
    announceChange();
}

void Checkbox::setDisabled(bool disabled) {
    if (disabled == disabled_) return;
    disabled_ = disabled;
    setEnabled(!disabled);
    update();
    announceChange();
}

void Checkbox::refresh() {
    update();
    announceChange();
}

void Checkbox::announceChange() {
    const bool on = isOn();
    // The description counts as changed only when "mixed and enabled" flips. For example, a mixed
    // box becoming disabled leaves the value alone but turns that flag from true to false, so
    // DescriptionChanged is sent. A change of disabled alone still passes the early return, so the
    // heard fields catch up.
    const bool value = on != heardOn_ || mixed_ != heardMixed_;
    const bool description = (mixed_ && !disabled_) != (heardMixed_ && !heardDisabled_);
    if (!value && disabled_ == heardDisabled_) return;
    heardOn_ = on;
    heardMixed_ = mixed_;
    heardDisabled_ = disabled_;
    if (value) {
        // Checked goes with every change of the value, as it is what every
        // bus carries; mixed with it where the bus knows that state.
        QAccessible::State changed;
        changed.checked = true;
        changed.checkStateMixed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    if (description) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString Checkbox::accessibilityValue(bool on, bool mixed, bool disabled) {
    if (disabled) return QStringLiteral("Unavailable");
    if (mixed) return QStringLiteral("Partially selected");
    return on ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

QSize Checkbox::sizeHint() const { return {int(Painters::kCheckboxSide), int(Painters::kCheckboxSide)}; }

void Checkbox::activate() {
    // A disabled box, or a binding without a setter, ignores activation.
    if (disabled_ || !binding_.set) return;
    binding_.set(!isOn());
    update();
    announceChange();
}

QRectF Checkbox::box() const {
    const double s = Painters::kCheckboxSide;
    // Any room beyond the painted side is split evenly on both axes.
    return {(width() - s) / 2, (height() - s) / 2, s, s};
}

// The whole widget counts as the button, not just the painted box.
bool Checkbox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Checkbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Painters::checkbox(p, box(), isOn(), mixed_, disabled_, tint_);
}
