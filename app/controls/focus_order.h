#pragma once
// Where Tab and Shift+Tab go: the controls of a part of a window in the order
// they are read, top to bottom and, along a line, leading to trailing, one
// block (a column, a card, a header) at a time. A control that is hidden,
// disabled or takes no Tab is no stop; a list is one stop, whatever it holds.
#include <QPointer>
#include <QWidget>
#include <vector>

namespace FocusOrder {

// The stops inside the widget (itself included when it is one), in reading
// order. Sibling widgets are read by their place: the one above first, and of
// two side by side (their heights overlapping) the leading one, with all that
// each holds read before the next.
std::vector<QWidget*> stops(QWidget* within);

// Gives the focus to the stop after the focused one (or before it, when next
// is false), going round; to the first (or last) when the focus is on none of
// them. The keyboard moved it, so the stop shows its ring. False when there
// is no stop.
bool move(const std::vector<QWidget*>& stops, bool next);

// Names what a control stands for, so that another control made for the same
// thing takes the focus from it when it goes (a task card's Run made again,
// and the spinner shown while the task runs). A control without one stands
// for its object name.
void setPlace(QWidget* control, const QString& place);
QString placeOf(const QWidget* control);

// Keeps the focus where the user is while a part of a window trades its
// controls (Rescan for a scan's Stop and back, a card made anew): made
// before the change, it holds the focus on the control that has it while
// that control is hidden or disabled (Qt would hand it to whatever follows,
// and a reader would hear that), and once the change is made gives it to
// the control's successor: the first stop of the part that stands for the
// same thing, else the part's first stop (which, standing in, hands the
// focus back to a control of the first's place when one returns), ringed
// when the keyboard had brought it there. A control still shown and enabled
// keeps the focus.
class KeepIn {
public:
    explicit KeepIn(QWidget* part);
    ~KeepIn();
    KeepIn(const KeepIn&) = delete;
    KeepIn& operator=(const KeepIn&) = delete;

    // Whether a KeepIn holds the focus where it is now: the focused control is
    // hidden or disabled inside a part being changed.
    static bool holding();

private:
    QWidget* successor() const;

    QPointer<QWidget> part_;
    QPointer<QWidget> focus_;
    QString place_;       // what the focused control stood for
    QString returnsTo_;   // what it stood in for, when it was a stand-in
    bool had_ = false;    // the focus was in the part (focus_ may go)
    bool byKeyboard_ = false;
};

// Gives the focus back to the control that had it before a dialog or a
// window above it took the keys (ringed when the keyboard had brought it
// there); when that control has gone, is hidden or disabled meanwhile, to
// the control of the part that stands for what it stood for (place, from
// placeToReturnTo), else to the part's first stop. Nothing when the part has
// gone too.
void giveBack(QWidget* control, QWidget* part, bool ringed);
void giveBack(QWidget* control, const QString& place, QWidget* part, bool ringed);
// Where the focus is to return when the control is gone by then: the place
// of the control it stood in for (a scan's Stop for the Remove pressed),
// else its own.
QString placeToReturnTo(const QWidget* control);
// The stop giveBack gives the focus to; null when there is none.
QWidget* returnee(QWidget* control, const QString& place, QWidget* part);

// Makes the window the active one again once a window above it has closed,
// unless something else is active by then: a window manager hands the
// keyboard back by itself, and asking it again while it does leaves no
// window with the focus; without one no window takes the keys at all.
// When the window has the keyboard but its widgets missed the activation,
// they are told it.
void activateUnlessTaken(QWidget* window);

}  // namespace FocusOrder
