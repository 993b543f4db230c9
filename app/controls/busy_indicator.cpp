/*
 * Draws a fixed square spinner, 16 or 32 wide, as a faint ring under a 100-degree arc. A looping
 * animation steps the arc's angle by 30 degrees and repaints only on a new step. The animation
 * runs only while the indicator is shown and Motion allows it, and the indicator can serve as a
 * circular focus stop.
 */
#include "app/controls/busy_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include "app/controls/accessibility.h"
#include "app/controls/focus_ring.h"
#include "app/controls/motion.h"
#include "app/controls/theme.h"

BusyIndicator::BusyIndicator(Size size, QWidget* parent)
    : QWidget(parent), side_(size == Size::small ? 16 : 32), turn_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("BusyIndicator"));
    setAccessibleName(QStringLiteral("In progress"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Twelve steps of 50 ms a turn, for as long as it shows.
    turn_->setStartValue(0);
    turn_->setEndValue(12);
    turn_->setDuration(600);
    turn_->setLoopCount(-1);
    // The value runs from 0 to 12 and then loops. The modulo folds the end value 12 into 0, so
    // step 4 gives 120 degrees, and a repeat of the same step skips the repaint.
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& step) {
        const int angle = (step.toInt() % 12) * 30;
        if (angle == angle_) return;
        angle_ = angle;
        update();
    });
}

QSize BusyIndicator::sizeHint() const { return {int(side_), int(side_)}; }

void BusyIndicator::holdsFocusAs(const QString& name) {
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
    Accessibility::setRole(this, QAccessible::ProgressBar);
    // The ring's radius is half the side (8 when small), so the ring is a circle around the whole
    // widget.
    FocusRing::setShape(this, [this] { return FocusRing::Shape{QRectF(rect()), side_ / 2}; });
}

void BusyIndicator::showEvent(QShowEvent*) {
    if (Motion::enabled()) turn_->start();
}

void BusyIndicator::hideEvent(QHideEvent*) { turn_->stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 32 the pen is 4 wide and the box is inset by 4 to a 24 by 24 square, so the round-capped
    // stroke stays inside the widget.
    const double line = side_ / 8;
    const QRectF box = QRectF(0, 0, side_, side_).adjusted(line, line, -line, -line);
    p.setPen(QPen(Theme::primary(0.12), line, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(box);
    // The arc starts at the top and moves clockwise by angle_, then spans 100 degrees clockwise.
    // At angle_ 30 it starts at 60 degrees in Qt's terms, toward one o'clock.
    p.setPen(QPen(Theme::secondary(), line, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, anticlockwise from three o'clock.
    p.drawArc(box, (90 - angle_) * 16, -100 * 16);
}
