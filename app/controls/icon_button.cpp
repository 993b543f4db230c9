/*
 * Draws an IconButton and keeps what assistive technology and the tooltip read in step with it.
 * Painting runs through Painters::symbol, in the colour shownColor derives from the enabled and
 * pressed state, turned about the box's centre when a rotation is set. The setters that change the
 * picture repaint; setName and setExpanded tell assistive technology instead.
 */
#include "app/controls/icon_button.h"

#include <QPainter>
#include <cmath>

#include "app/controls/accessibility.h"

#include "app/controls/focus_ring.h"
#include "app/controls/painters.h"
#include "app/controls/theme.h"

IconButton::IconButton(Symbol symbol, double size, double side, const QColor& color, const QString& name,
                       QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), side_(side), color_(color) {
    setName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The shape is read each time the ring is placed, so after a resize it still hugs the whole
    // box at radius 5.
    FocusRing::setShape(this, [this] { return FocusRing::Shape{QRectF(rect()), 5}; });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setSymbol(Symbol symbol) {
    symbol_ = symbol;
    update();
}

void IconButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

void IconButton::setName(const QString& name) {
    setAccessibleName(name);
    setToolTip(name);
}

void IconButton::setExpanded(bool expanded) {
    // An unset state equals neither value, so the first call always stores it and is announced.
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    // Both flags are marked as changed because one turns on as the other turns off.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    Accessibility::stateChanged(this, changed);
}

void IconButton::setRotation(double degrees) {
    rotation_ = degrees;
    update();
}

QSize IconButton::sizeHint() const {
    // Rounded up so the box never falls short of side_: 27.5 gives 28 by 28.
    const int side = int(std::ceil(side_));
    return {side, side};
}

QColor IconButton::shownColor(const QColor& color, bool enabled, bool down) {
    if (!enabled) return Theme::faded(color, 0.4);
    if (down) return Theme::faded(color, 0.6);
    return color;
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Turning about the centre rather than the top-left corner keeps a rotated chevron inside the
    // box.
    if (rotation_ != 0) {
        p.translate(box.center());
        p.rotate(rotation_);
        p.translate(-box.center());
    }
    Painters::symbol(p, box, symbol_, size_, shownColor(color_, isEnabled(), isDown()));
}
