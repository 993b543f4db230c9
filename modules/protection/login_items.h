#pragma once
// What starts when the user logs in or the machine starts: launchd property
// lists in the user's and the system's agent and daemon folders, with their
// loaded and disabled states, and the login items of the background-task
// database. Entries can be switched on and off or removed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_model.h"

struct LoginEntry {
    enum class Scope { loginItem, userAgent, systemAgent, systemDaemon };

    // launchd entry: scope raw value, ":" and the label; login item:
    // "loginItem:" and the record's UUID (its name when it has none).
    std::string id;
    std::string name;  // the label, or the login item's name
    Scope scope = Scope::userAgent;
    std::optional<std::filesystem::path> plistURL;  // absent for login items
    // The property list the listing read: removing the entry takes only that file.
    std::optional<MeasuredObject> plistMeasured;
    std::optional<std::string> program;             // what the entry starts, when known
    bool programExists = true;                      // true when there is no program
    bool isLoaded = false;
    bool isDisabled = false;

    // "disabled", "enabled" (login items), "loaded" or "idle".
    std::string_view statusLabel() const;

    static std::string_view rawValue(Scope scope);  // "Login Item", "User Launch Agent", ...
    static std::optional<Scope> scopeFromRawValue(std::string_view raw);
    static bool needsAdmin(Scope scope);

    bool operator==(const LoginEntry& other) const { return id == other.id; }
};

namespace LoginItems {

// The result of switching or removing an entry: one message for the user.
struct ActionOutcome {
    enum class Kind { success, failure };
    Kind kind = Kind::failure;
    std::string message;

    bool isSuccess() const { return kind == Kind::success; }
    static ActionOutcome success(std::string message) { return {Kind::success, std::move(message)}; }
    static ActionOutcome failure(std::string message) { return {Kind::failure, std::move(message)}; }
    bool operator==(const ActionOutcome&) const = default;
};

// Every startup entry: launchd entries first, then login items (each run
// sorted by name). A cancelled token gives what was gathered so far; a null
// token is never cancelled.
std::vector<LoginEntry> entries(const ScanTokenRef& token);

// The entries of the three launchd folders, sorted by name.
std::vector<LoginEntry> launchdEntries();

// The labels "launchctl list" prints (the last tab-separated column, the
// heading left out).
std::set<std::string> parseLoadedLabels(std::string_view text);
// The labels "launchctl print-disabled" marks "=> disabled", quotes removed.
std::set<std::string> parseDisabledLabels(std::string_view text);

// Why the job launchd runs under a launchd entry's label is not the entry's
// own: launchd loaded it from another property list (a file claiming the
// same label), or from none ("launchctl print"). Empty when launchd loaded it
// from this very file, or runs no job of that label; "No plist to act on"
// for an entry without a property list.
std::string loadedElsewhere(const LoginEntry& entry);

// Another property list of the entry's launchd domain claiming its label:
// disabling the label would keep that one's job from starting at every login.
std::optional<std::filesystem::path> anotherClaim(const LoginEntry& entry);

// The login items of one user in the text "sfltool dumpbtm" prints, sorted by name.
std::vector<LoginEntry> parseBTM(std::string_view text, uint32_t uid);

// The report of entries whose program no longer exists.
ScanReport scan(const ScanTokenRef& token, const std::vector<LoginEntry>& entries);

// Switches a launchd entry on (enable, then bootstrap) or off (bootout, then
// disable); a system entry is loaded, and a system daemon switched off, as
// root, by the system's own launchctl only where only root can change it. The job switched is the one launchd loaded from this very file:
// where launchd runs the label's job from another property list (a file
// claiming another job's label), or from none, nothing is switched and the
// outcome says why; where another property list of the domain claims the
// label, the label is not disabled, since that would keep the other job from
// starting at every login.
ActionOutcome setEnabled(const LoginEntry& entry, bool enabled);

// Removes a launchd entry's property list as a removal plan of one item: to
// the Trash for a user agent, in one privileged batch for a system agent or
// daemon. The job is switched off only once the plan lets the file go: an
// agent as setEnabled does (after the prompt, for a system agent); a daemon
// by root in the batch, just before its file goes, and the entry is reported
// removed only when it was switched off and its file went. A file on the
// ignore list, in a protected system location, or no longer the one listed is
// refused with nothing run. A job left running because it is not this file's
// is named in the outcome.
ActionOutcome remove(const LoginEntry& entry);

}  // namespace LoginItems
