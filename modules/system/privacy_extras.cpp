/*
 * Reads the user's per-app privacy permissions from the permission database through sqlite3, lists
 * the preferred wireless networks, and resets a single permission through tccutil. permissions()
 * labels each grant through displayName(), which looks a service up in serviceNames() and
 * otherwise strips the service prefix. Every function runs its tool through Admin::run and returns
 * an empty result or false when the tool fails, so callers see no permissions rather than an
 * error.
 */
#include "modules/system/privacy_extras.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "engine/removal/admin.h"
#include "engine/fs.h"
#include "platform/locations.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace PrivacyExtras {
namespace {

constexpr std::string_view kServicePrefix = "kTCCService";

}  // namespace

// A function-local static, so the table is built once on first use and every caller gets the same
// map by reference.
const std::map<std::string, std::string>& serviceNames() {
    static const std::map<std::string, std::string> names = {
        {"kTCCServiceAccessibility", "Accessibility"},
        {"kTCCServiceAddressBook", "Contacts"},
        {"kTCCServiceAppleEvents", "Automation"},
        {"kTCCServiceBluetoothAlways", "Bluetooth"},
        {"kTCCServiceCalendar", "Calendars"},
        {"kTCCServiceCamera", "Camera"},
        {"kTCCServiceFocusStatus", "Focus"},
        {"kTCCServiceListenEvent", "Input Monitoring"},
        {"kTCCServiceMediaLibrary", "Media & Apple Music"},
        {"kTCCServiceMicrophone", "Microphone"},
        {"kTCCServicePhotos", "Photos"},
        {"kTCCServicePhotosAdd", "Photos (add only)"},
        {"kTCCServicePostEvent", "PostEvent"},
        {"kTCCServiceReminders", "Reminders"},
        {"kTCCServiceScreenCapture", "Screen Recording"},
        {"kTCCServiceSpeechRecognition", "Speech Recognition"},
        {"kTCCServiceSystemPolicyAllFiles", "Full Disk Access"},
        {"kTCCServiceSystemPolicyDesktopFolder", "Desktop Folder"},
        {"kTCCServiceSystemPolicyDocumentsFolder", "Documents Folder"},
        {"kTCCServiceSystemPolicyDownloadsFolder", "Downloads Folder"},
        {"kTCCServiceSystemPolicyNetworkVolumes", "Network Volumes"},
        {"kTCCServiceSystemPolicyRemovableVolumes", "Removable Volumes"},
        {"kTCCServiceUbiquity", "iCloud"},
        {"kTCCServiceUserTracking", "Tracking"},
    };
    return names;
}

std::string displayName(const std::string& service) {
    const auto& names = serviceNames();
    if (auto it = names.find(service); it != names.end()) return it->second;
    std::string label = service;
    // Not in the table: every occurrence of the prefix is erased, and the search restarts from the
    // beginning after each erase, so "kTCCServiceFoo" becomes "Foo" and a name without the prefix
    // comes back unchanged.
    for (size_t at; (at = label.find(kServicePrefix)) != std::string::npos;) label.erase(at, kServicePrefix.size());
    return label;
}

std::vector<PermissionGrant> permissions() {
    const fs::path db = Locations::home() / "Library" / "Application Support/com.apple.TCC/TCC.db";
    std::error_code ec;
    // A missing database gives no grants; the error code keeps a filesystem failure from throwing.
    if (!fs::exists(db, ec)) return {};
    // Without Full Disk Access the folder cannot be listed; the tool would
    // only fail the same way.
    if (!FS::canList(db.parent_path())) return {};

    // The '|' separator is the one the rows are split on below, and the query returns only rows
    // whose auth_value is 1, 2 or 3.
    const std::string command = Admin::tool("/usr/bin/sqlite3") + " -separator '|' " + Admin::quote(db.native()) + " " +
                                Admin::quote("SELECT client, service, auth_value FROM access WHERE auth_value IN (1,2,3);");
    const Admin::Result result = Admin::run(command, true);
    if (!result.ok) return {};

    std::vector<PermissionGrant> grants;
    for (std::string_view line : TextLines::nonEmpty(result.output)) {
        const auto f = TextLines::fields(line, '|');
        // A row with fewer than three fields is skipped instead of failing the whole list.
        if (f.size() < 3) continue;
        const std::string client(f[0]);
        // Bundle identifiers only: a client stored as a path is a tool, not an application.
        if (client.find('.') == std::string::npos || client.find('/') != std::string::npos) continue;
        PermissionGrant grant;
        grant.client = client;
        grant.service = std::string(f[1]);
        // The id pairs client and service, for example "com.example.App|kTCCServiceCamera", which
        // keeps two services of one client apart.
        grant.id = grant.client + "|" + grant.service;
        grant.displayName = displayName(grant.service);
        // The query returns only values 1 to 3, so every row read here comes out granted.
        grant.isGranted = f[2] != "0";
        grants.push_back(std::move(grant));
    }
    // Rows are ordered by label, then by client; the stable sort keeps identical pairs in the
    // order the query returned them.
    std::stable_sort(grants.begin(), grants.end(), [](const PermissionGrant& a, const PermissionGrant& b) {
        if (a.displayName != b.displayName) return a.displayName < b.displayName;
        return a.client < b.client;
    });
    return grants;
}

std::vector<std::string> preferredNetworks() {
    const Admin::Result result = Admin::run(Admin::tool("/usr/sbin/networksetup") + " -listpreferredwirelessnetworks en0", true);
    if (!result.ok) return {};
    const auto lines = TextLines::nonEmpty(result.output);
    // With fewer than two lines there is only the heading, or nothing at all, so there are no
    // networks.
    if (lines.size() < 2) return {};
    std::vector<std::string> names;
    // The first line is the tool's heading ("Preferred networks on en0:").
    for (size_t i = 1; i < lines.size(); ++i)
        if (auto name = Unicode::trimmedSpaces(lines[i]); !name.empty()) names.push_back(std::move(name));
    return names;
}

bool revoke(const PermissionGrant& grant) {
    // Resets only this service for this one client; the result is just whether the tool succeeded.
    return Admin::run(Admin::tool("/usr/bin/tccutil") + " reset " + Admin::quote(grant.service) + " " +
                          Admin::quote(grant.client),
                      true)
        .ok;
}

}  // namespace PrivacyExtras
