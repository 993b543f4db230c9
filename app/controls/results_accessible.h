#pragma once
// The result list as assistive technology sees it. Its rows are painted, not
// widgets, so the list gives each part an interface of its own: a tree of
// categories, each with its "Select all in <title>" checkbox, its "Show
// <title>" / "Hide <title>" button and, while open, one checkbox per item
// named "<name>, <safety>, <size>". States follow the report (checked, mixed,
// unavailable for a protected item; expanded; focused on the current row).
// A card's row is what the keyboard is on, so it is checkable itself, ticked
// as its checkbox is, and its ticks and its opening are told on it: its
// description begins with "expanded" or "collapsed" (and "partially
// selected" while it is), which a bridge that forwards no other change of
// those states still carries.
class QAccessibleInterface;
class ResultsList;

namespace ResultsAccessible {

QAccessibleInterface* make(ResultsList* list);
// Starts following the list, so that each move of its current row and each
// change of a card is told from then on (the list calls it once it has its
// model).
void attach(ResultsList* list);
// Tells that the current row has the focus (once the list's own focus has
// been told, which a focus change tells first).
void announceCurrent(ResultsList* list);

}  // namespace ResultsAccessible
