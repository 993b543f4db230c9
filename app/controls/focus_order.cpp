#include "app/controls/focus_order.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QVariant>
#include <QWindow>
#include <algorithm>

#include "app/controls/focus_ring.h"

namespace FocusOrder {
namespace {

bool isStop(const QWidget* w, const QWidget* within) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(within);
}

// Whether a is read before b, two children of one parent.
bool readBefore(const QWidget* a, const QWidget* b) {
    const QRect ra = a->geometry(), rb = b->geometry();
    const bool sideBySide = ra.top() < rb.bottom() && rb.top() < ra.bottom();
    if (sideBySide && ra.left() != rb.left()) return ra.left() < rb.left();
    return ra.top() < rb.top();
}

void collect(QWidget* widget, const QWidget* within, std::vector<QWidget*>& out) {
    if (widget != within && (widget->isWindow() || !widget->isVisibleTo(within))) return;
    if (isStop(widget, within)) out.push_back(widget);
    std::vector<QWidget*> children;
    for (QObject* child : widget->children())
        if (child->isWidgetType()) children.push_back(static_cast<QWidget*>(child));
    // Siblings are few; a guarded insertion keeps them in their own order
    // where their places do not say (overlays lying over everything).
    for (size_t i = 1; i < children.size(); ++i)
        for (size_t j = i; j > 0 && readBefore(children[j], children[j - 1]); --j) std::swap(children[j], children[j - 1]);
    for (QWidget* child : children) collect(child, within, out);
}

}  // namespace

std::vector<QWidget*> stops(QWidget* within) {
    std::vector<QWidget*> out;
    if (within) collect(within, within, out);
    return out;
}

bool move(const std::vector<QWidget*>& stops, bool next) {
    // The control with the focus is going while its part changes: the focus
    // waits for its successor instead of passing through whatever follows.
    if (KeepIn::holding()) return true;
    if (stops.empty()) return false;
    QWidget* focus = QApplication::focusWidget();
    auto at = std::find(stops.begin(), stops.end(), focus);
    // Focus inside a stop (a list's own editor, say) counts as on that stop.
    if (at == stops.end() && focus)
        at = std::find_if(stops.begin(), stops.end(), [focus](QWidget* stop) { return stop->isAncestorOf(focus); });
    size_t index;
    if (at == stops.end())
        index = next ? 0 : stops.size() - 1;
    else
        index = (size_t(at - stops.begin()) + (next ? 1 : stops.size() - 1)) % stops.size();
    // The only stop keeps the focus it has: Tab still came from the
    // keyboard, so its ring shows.
    if (stops[index] == focus) FocusRing::keyboardMoved(focus);
    else stops[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QWidget* returnee(QWidget* control, const QString& place, QWidget* part) {
    if (control && control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus))
        return control;
    const std::vector<QWidget*> inside = stops(part);
    if (!place.isEmpty())
        for (QWidget* stop : inside)
            if (placeOf(stop) == place) return stop;
    return inside.empty() ? nullptr : inside.front();
}

void giveBack(QWidget* control, const QString& place, QWidget* part, bool ringed) {
    if (QWidget* to = returnee(control, place, part)) FocusRing::give(to, ringed);
}

void giveBack(QWidget* control, QWidget* part, bool ringed) {
    giveBack(control, placeToReturnTo(control), part, ringed);
}

void activateUnlessTaken(QWidget* window) {
    if (!window) return;
    // Long enough for a window manager to have answered the closing.
    constexpr int kSettle = 250;
    QTimer::singleShot(kSettle, window, [window] {
        if (!window->isVisible()) return;
        QWindow* focused = QGuiApplication::focusWindow();
        if (!focused) {
            window->activateWindow();
        } else if (focused == window->windowHandle() && QApplication::activeWindow() != window) {
            // The window manager gave the window the keyboard while the
            // closing dialog still had a popup open (its name field's
            // completions): the widgets let that activation pass, and asking
            // the window manager again changes nothing, as the window already
            // has the keyboard. Without this no widget takes a key until the
            // program restarts.
            // Deprecated from Qt 6.5 for activateWindow(), which asks the
            // window manager and so cannot do this.
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            QApplication::setActiveWindow(window);
            QT_WARNING_POP
        }
    });
}

namespace {

constexpr const char* kPlaceProperty = "focusPlace";
// On a control that took the focus in place of another: the place of that other.
constexpr const char* kReturnsToProperty = "focusReturnsTo";

std::vector<QPointer<QWidget>>& heldParts() {
    static std::vector<QPointer<QWidget>> parts;
    return parts;
}

}  // namespace

void setPlace(QWidget* control, const QString& place) {
    if (control) control->setProperty(kPlaceProperty, place);
}

QString placeOf(const QWidget* control) {
    if (!control) return {};
    const QString place = control->property(kPlaceProperty).toString();
    return place.isEmpty() ? control->objectName() : place;
}

QString placeToReturnTo(const QWidget* control) {
    if (!control) return {};
    const QString standsInFor = control->property(kReturnsToProperty).toString();
    return standsInFor.isEmpty() ? placeOf(control) : standsInFor;
}

KeepIn::KeepIn(QWidget* part) : part_(part) {
    QWidget* focus = QApplication::focusWidget();
    if (!part || !focus || !part->isAncestorOf(focus)) return;
    focus_ = focus;
    had_ = true;
    byKeyboard_ = FocusRing::fromKeyboard(focus);
    place_ = placeOf(focus);
    returnsTo_ = focus->property(kReturnsToProperty).toString();
    heldParts().emplace_back(part);
}

KeepIn::~KeepIn() {
    if (!had_) return;
    auto& parts = heldParts();
    if (auto at = std::find(parts.begin(), parts.end(), part_); at != parts.end()) parts.erase(at);
    std::erase_if(parts, [](const QPointer<QWidget>& p) { return p.isNull(); });
    if (!part_) return;
    // The window's focus, whether the window is active or not.
    QWidget* now = part_->window()->focusWidget();
    // Shown again by the end of the change (Qt may have handed its focus on
    // meanwhile, where nothing held it): it keeps the focus.
    if (focus_ && focus_->isVisible() && focus_->isEnabled()) {
        if (now != focus_) FocusRing::give(focus_, byKeyboard_);
        return;
    }
    QWidget* to = successor();
    bool standIn = false;
    if (!to) {
        const std::vector<QWidget*> inside = stops(part_);
        // Beyond the part when it has no stop left: the nearest around it that does.
        for (QWidget* around = part_; around && !to; around = around->isWindow() ? nullptr : around->parentWidget()) {
            const std::vector<QWidget*> found = around == part_ ? inside : stops(around);
            if (!found.empty()) to = found.front();
        }
        standIn = to != nullptr;
    }
    if (!to) {
        if (now && (!now->isVisible() || !now->isEnabled())) now->clearFocus();
        return;
    }
    // A stand-in hands the focus back to the place the user was on.
    to->setProperty(kReturnsToProperty, standIn ? (returnsTo_.isEmpty() ? place_ : returnsTo_) : QString());
    FocusRing::give(to, byKeyboard_);
}

QWidget* KeepIn::successor() const {
    const std::vector<QWidget*> inside = stops(part_);
    for (const QString& place : {returnsTo_, place_}) {
        if (place.isEmpty()) continue;
        for (QWidget* stop : inside)
            if (stop != focus_ && placeOf(stop) == place) return stop;
    }
    return nullptr;
}

bool KeepIn::holding() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus->isVisible() && focus->isEnabled())) return false;
    for (const QPointer<QWidget>& part : heldParts())
        if (part && part->isAncestorOf(focus)) return true;
    return false;
}

}  // namespace FocusOrder
