/*
 * Draws a progress arc whose shown value comes from a Motion::Tween rather than from progress_.
 * setProgress only retargets the tween, and each tween step repaints. The widget's fixed square is
 * the frame plus one line width, rounded up, and frameRect centres the frame in it. percentText
 * clamps and rounds the target value, and a description change is announced only when that text
 * changes.
 */
#include "app/controls/progress_ring.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>
#include <cmath>

ProgressRing::ProgressRing(double frame, double progress, double lineWidth, Painters::RingGradient gradient,
                           const QColor& track, QWidget* parent)
    : QWidget(parent),
      frame_(frame),
      progress_(progress),
      lineWidth_(lineWidth),
      gradient_(std::move(gradient)),
      track_(track),
      motion_(this, Motion::ring(), progress, [this](double) { update(); }) {
    const int side = int(std::ceil(frame + lineWidth));
    setFixedSize(side, side);
}

ProgressRing::ProgressRing(double frame, double progress, double lineWidth, const QColor& gradientTop,
                           const QColor& gradientBottom, const QColor& track, QWidget* parent)
    : ProgressRing(frame, progress, lineWidth, Painters::RingGradient{{gradientTop, gradientBottom}}, track, parent) {}

void ProgressRing::setProgress(double progress) {
    if (progress == progress_) return;
    const QString before = percentText();
    progress_ = progress;
    motion_.moveTo(progress);
    // Small steps inside one percent stay silent: 0.621 and 0.624 both read "62%".
    if (percentText() != before) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QString ProgressRing::percentText() const {
    // Out-of-range values are clamped first: 1.2 reads "100%", and 0.005 rounds up to "1%".
    return QString::number(std::lround(std::clamp(progress_, 0.0, 1.0) * 100)) + QLatin1Char('%');
}

void ProgressRing::setGradient(const QColor& top, const QColor& bottom) {
    gradient_ = Painters::RingGradient{{top, bottom}};
    update();
}

// An empty gradient gives an invalid colour rather than reading past the end.
QColor ProgressRing::gradientTop() const { return gradient_.colours.empty() ? QColor() : gradient_.colours.front(); }
QColor ProgressRing::gradientBottom() const { return gradient_.colours.empty() ? QColor() : gradient_.colours.back(); }

QRectF ProgressRing::frameRect() const {
    return {(width() - frame_) / 2, (height() - frame_) / 2, frame_, frame_};
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Painters::progressRing(p, frameRect(), motion_.value(), lineWidth_, gradient_, track_);
}
