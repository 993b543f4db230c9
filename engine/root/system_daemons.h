#pragma once
// Switching a system launch daemon off before its property list is removed,
// as root: a job of the system domain keeps running after its file is gone
// (until the next start), and only root can take it out of that domain.
//
// Root runs launchctl, and only the system's own: the tool at its place, one
// only root can change (SafePath); anything else is refused, never run. It
// is started directly, with an environment of root's own making, and ended
// once it has taken longer than a time limit. The job switched off is the
// one launchd loaded from this very file: a label whose job another property
// list defines is left alone.
//
// Only launchctl's own answer that it knows no such service means launchd
// runs no such job. Any other failure (a tool killed, ended for its time, or
// refusing with another status) says nothing of the job, so its file stays
// and the line says what failed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace SystemDaemons {

// The launchd tool, as the system names it.
inline constexpr std::string_view kLaunchctl = "/bin/launchctl";

// How long one launchctl call may take. Taking a job out waits for it to
// exit, which launchd allows twenty seconds by default before it kills it.
inline constexpr std::chrono::seconds kTimeLimit{30};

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
std::optional<std::string> switchOff(const std::string& label, const std::string& path,
                                     std::chrono::milliseconds timeLimit = kTimeLimit);

}  // namespace SystemDaemons
