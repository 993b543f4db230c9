#pragma once
// What assistive technology hears of the shell's own drawn parts: the
// sidebar is a list named "Modules" whose children are what it shows, top
// down (the disk's figures, each section's heading and its modules' rows,
// then the status footer); a row is a list item, the selected one marked and
// focused while the list has the focus. A banner is a notification read by
// its text as it shows. The column divider is a separator.
// Installed by the shell's views themselves, once, before they name
// anything.
namespace ShellAccessibility {

void install();

}  // namespace ShellAccessibility
