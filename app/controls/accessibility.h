#pragma once
// What assistive technology hears of the window's own drawn controls. Each
// control's name is what it shows now (a button whose title changes is
// announced by its new title), read the way a screen reader reads it well;
// its role and state come from its kind: checkboxes and switches checked,
// mixed or not, segments as radio buttons with the chosen one checked, tabs
// selected, rings as progress with their value in words, dividers as
// separators, sheets as dialogs, a window of plain widgets as a window.
// Symbols are decoration unless given a name of what they mean. An action
// taken through assistive technology goes the road a click takes, so it does
// what the click does.
//
// While a sheet is up, what lies behind it is inert: it reads as nothing
// and nothing in it can be acted on, whoever asks.
#include <QAccessible>
#include <QString>

class QAccessibleInterface;
class QObject;
class QWidget;

namespace Accessibility {

// Text as a screen reader should read it: every size with its unit written
// out ("Clean 1.9M" reads "Clean 1.9 megabytes", "940 KB" reads "940
// kilobytes"); everything else unchanged.
QString spoken(const QString& text);

// Installs the interfaces of the window's controls (once, after the
// application exists).
void install();

// A message the window shows (a banner, a notice) is read out as it appears,
// and again when it changes while shown: the widget is a notification to
// assistive technology, named by its message.
void announce(QWidget* message);
// A message the window shows with no widget of its own (a scan ended and its
// results are listed): read out through the window's announcer, a
// notification that takes each message as its name.
void announce(QWidget* inWindow, const QString& message);
// The window's announcer, for those that check what it said; null until
// the window's first announcement.
QWidget* announcer(QWidget* inWindow);

// Drops the interface made for the widget, if any: the next one is made by
// the factories as they stand now (for a widget that became part of
// something that reads it its own way).
void forget(QWidget* widget);

// Gives a plain widget a role of its own (a card as a group named by its
// title, a message as a notification). Any interface made before is
// dropped, so the role holds from now on.
void setRole(QWidget* widget, QAccessible::Role role);

// While modal is set, every child of container but modal, and everything
// below those, is inert: interfaces made for it read as nothing, have no
// children and no actions, and those made before are dropped. Null lifts it.
void setModal(QWidget* container, QWidget* modal);
bool isInert(const QWidget* widget);
// The interface of an inert widget (what every factory of the window gives
// first); null for anything else.
QAccessibleInterface* inertInterface(QObject* object);

// Says that states of the object changed (the states set in changed).
void stateChanged(QObject* object, QAccessible::State changed);
// A button whose action is under way keeps the focus and is read as busy
// until it ends (its presses meanwhile are passed over by its owner); each
// change is said on the button.
void setBusy(QWidget* button, bool busy);
bool isBusy(const QWidget* button);
// Says that the item now is, or no longer is, the selected one of its list.
void selectionChanged(QObject* item, bool selected);

}  // namespace Accessibility
