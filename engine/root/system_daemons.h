#pragma once
// Switching a system launch daemon off before its property list is removed,
// as root: a job of the system domain keeps running after its file is gone
// (until the next start), and only root can take it out of that domain.
//
// Root runs launchctl, and only the system's own: the tool at its place, one
// only root can change (SafePath); anything else is refused, never run. The
// job switched off is the one launchd loaded from this very file: a label
// whose job another property list defines is left alone.
#include <optional>
#include <string>
#include <string_view>

namespace SystemDaemons {

// The launchd tool, as the system names it.
inline constexpr std::string_view kLaunchctl = "/bin/launchctl";

// The property list a job was loaded from, in the text "launchctl print
// <domain>/<label>" prints: the service's own "path = ..." line, not one of a
// nested block. Nothing when the text has none.
std::optional<std::string> servicePath(std::string_view text);

// Whether a label can name one job to launchctl: not blank, and no "/" (which
// would name another target), line break or NUL.
bool isActionableLabel(std::string_view label);

// Takes the daemon with this label out of the system domain when launchd runs
// it from the property list at path (written as the root side reaches it).
// Nothing (success) when it is no longer running from that file; else why it
// still is, or why it could not be told.
std::optional<std::string> switchOff(const std::string& label, const std::string& path);

}  // namespace SystemDaemons
