/*
 * Draws a switch as a checkable button: its label, then a capsule track whose round knob shows the
 * state. trackSize and trackRect place the track, and the focus ring, the painting and the size
 * hints all derive from them. While showsReadValue_ is set, a click leaves the check as it is for
 * the owner to set.
 */
#include "app/controls/toggle_switch.h"

#include <QFontMetricsF>
#include <cmath>
#include <QPainter>
#include <QSignalBlocker>

#include "app/controls/focus_ring.h"
#include "app/controls/theme.h"

namespace {
constexpr double kGap = 10;  // between the label and a compact switch
}  // namespace

ToggleSwitch::ToggleSwitch(const QString& label, const QFont& font, Layout layout, QWidget* parent)
    : QAbstractButton(parent), font_(font), layout_(layout) {
    setCheckable(true);
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    // Asked for each time the ring is drawn, so the capsule follows the track through resizes.
    FocusRing::setShape(this, [this] {
        const QRectF track = trackRect();
        return FocusRing::Shape{track, track.height() / 2};
    });
    // A form switch stretches, so its track can sit at the right edge.
    setSizePolicy(layout == Layout::form ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::nextCheckState() {
    if (!showsReadValue_) QAbstractButton::nextCheckState();
}

void ToggleSwitch::setCheckedQuietly(bool on) {
    const QSignalBlocker quiet(this);
    setChecked(on);
}

QRectF ToggleSwitch::trackRect() const {
    const QSizeF track = trackSize();
    const double labelWidth = QFontMetricsF(font_).horizontalAdvance(text());
    // Form layout: at the right edge, so a width of 300 gives 300-32-1 = 267. Compact layout:
    // right after the label, so a 50-wide label gives 60.
    const double left = layout_ == Layout::form ? width() - track.width() - 1 : labelWidth + kGap;
    return {left, (height() - track.height()) / 2, track.width(), track.height()};
}

QSizeF ToggleSwitch::trackSize() const { return layout_ == Layout::form ? QSizeF(32, 18) : QSizeF(26, 15); }

QSize ToggleSwitch::sizeHint() const {
    QFontMetricsF metrics(font_);
    const QSizeF track = trackSize();
    const double width = metrics.horizontalAdvance(text()) + kGap + track.width() + 2;
    // A 50-wide label in compact layout asks for 50+10+26+2 = 88.
    return {int(std::ceil(width)), int(std::ceil(std::max(metrics.height(), track.height()) + 4))};
}

QSize ToggleSwitch::minimumSizeHint() const {
    const QSizeF track = trackSize();
    // Leaves about 40 pixels of label beside the track; the rest is elided when painted.
    return {int(track.width()) + 40, sizeHint().height()};
}

// The whole widget, label included, takes the click.
bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double fade = isEnabled() ? 1.0 : 0.45;
    const QSizeF track = trackSize();
    QFontMetricsF metrics(font_);
    const QRectF trackRect = this->trackRect();
    const double trackLeft = trackRect.left();

    p.setFont(font_);
    p.setPen(Theme::faded(Theme::primary(), fade));
    // Clamped at zero, so a track pushed over the label never gives a negative width.
    p.drawText(QRectF(0, 0, std::max(0.0, trackLeft - kGap), height()), Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, trackLeft - kGap)));

    const QColor on = Theme::color(Theme::accent);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(isChecked() ? on : Theme::primary(0.16), fade));
    p.drawRoundedRect(trackRect, track.height() / 2, track.height() / 2);
    const double knob = track.height() - 4;
    // An 18-high form track gives a 14-wide knob, inset 2 at the right when checked and at the
    // left otherwise.
    const double knobLeft = isChecked() ? trackRect.right() - 2 - knob : trackRect.left() + 2;
    p.setBrush(Theme::faded(QColor(Qt::white), isEnabled() ? 1.0 : 0.8));
    p.setPen(QPen(Theme::primary(0.12), 0.5));
    p.drawEllipse(QRectF(knobLeft, trackRect.top() + 2, knob, knob));
}
