// The probes of single engine operations: the privileged batch, the adware
// scan and its name matcher, the thinning of one universal binary, the startup
// entries and the maintenance tasks.

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "diagnostics/diagnostics.h"
#include "engine/removal/admin.h"
#include "engine/command_line.h"
#include "engine/fat_binary.h"
#include "engine/removal/removal_plan.h"
#include "modules/protection/login_items.h"
#include "modules/protection/malware_scan.h"
#include "modules/system/maintenance.h"
#include "modules/system/thinning.h"
#include "modules/system/updater.h"
#include "platform/atomic_file.h"
#include "platform/decimal.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/plain_text.h"
#include "platform/temporary_folder.h"
#include "platform/unicode.h"
#include "platform/user.h"
#include "platform/uuid.h"

namespace fs = std::filesystem;

namespace Diagnostics {
namespace {

// Separators shared by the probes' output lines.
constexpr std::string_view kArrow = " \u2192 ";
constexpr std::string_view kDash = " \u2014 ";

// Uses lstat, so the path itself counts even when it is a link whose target is gone.
bool existsItself(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// ["a", "b"], the way a list of paths is shown.
std::string quotedList(const std::vector<std::string>& paths) {
    // Each quote or backslash gets a backslash before it, so a"b is shown as "a\"b"; an empty
    // vector gives [].
    std::string text = "[";
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) text += ", ";
        text += '"';
        for (char c : paths[i]) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "]";
}

// Each architecture becomes "name (size)", joined by commas; a binary with no architectures gives
// an empty string.
std::string sliceList(const FatBinary& fat) {
    std::string text;
    for (size_t i = 0; i < fat.architectures.size(); ++i) {
        if (i) text += ", ";
        text += fat.architectures[i].name + " (" + Decimal::text(fat.architectures[i].size) + ")";
    }
    return text;
}

// Both words are four characters wide, so the names after them line up in a column.
std::string_view passWord(bool passed) { return passed ? "ok  " : "FAIL"; }

// The words name how the first version stands to the second; a value outside the three cases gives
// an empty word.
std::string_view orderWord(Updater::Order order) {
    switch (order) {
        case Updater::Order::descending: return "newer";
        case Updater::Order::ascending: return "older";
        case Updater::Order::same: return "same";
    }
    return "";
}

}  // namespace

// Writes a scratch file, hands it to the removal plan on the root road, then prints whether the
// administrator prompt was cancelled, which paths were removed or failed, and whether the file
// still exists. Every outcome, failures included, returns true because the flag was handled.
bool handleElevationProbe(const Arguments& arguments, std::ostream& out, std::ostream&) {
    if (!CommandLine::contains(arguments, "--probe-elevation")) return false;
    // The scratch file lies in a folder of our own, so no other user can have
    // put something at its name for the root side to remove; in the system's
    // temporary folder, where the root side's places have it.
    std::string why;
    // /private/tmp is preferred when it exists after following links; otherwise /tmp is used.
    const fs::path systemTemporary = existsFollowingLinks(Locations::system("/private/tmp"))
                                         ? Locations::system("/private/tmp")
                                         : Locations::system("/tmp");
    auto folder = TemporaryFolder::makeIn(systemTemporary, "vessiltane-elevation-", &why);
    if (!folder) {
        out << "could not make a scratch folder: " << why << '\n';
        return true;
    }
    const fs::path probe = folder->path() / "vessiltane-elevation-probe";
    // A file that could not be written leaves the batch nothing to remove and
    // the probe nothing to tell.
    if (!AtomicFile::write(probe, "probe", &why)) {
        out << "could not write the scratch file: " << why << '\n';
        return true;
    }

    // Only the path, name and measured size are filled in, which is all this removal needs from
    // the item.
    ScanItem item;
    item.url = probe;
    item.name = probe.filename().string();
    item.measured = measureObject(probe);
    // A plan of one entry, with the reason text shown for it.
    const RemovalPlan::Outcome r =
        RemovalPlan::execute({{item, RemovalPlan::Road::asRoot, "the probe's own scratch file"}});
    // Paths are kept as native strings so quotedList can print them.
    std::vector<std::string> removed, failed;
    for (const ScanItem& i : r.removed) removed.push_back(i.url.native());
    for (const RemovalPlan::Failure& f : r.failures) failed.push_back(f.item.url.native());
    out << "cancelled=" << (r.adminCancelled ? "true" : "false") << '\n';
    out << "removed=" << quotedList(removed) << '\n';
    out << "failed=" << quotedList(failed) << '\n';
    // Checked with lstat, so a link left at the probe's name also counts as still existing.
    out << "still exists=" << (existsItself(probe) ? "true" : "false") << '\n';
    return true;
}

// Scans for adware; each progress message goes to the error stream and is flushed so it shows
// while the scan runs, and the matches go to the output stream.
bool handleMalwareScan(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    if (!CommandLine::contains(arguments, "--scan-malware")) return false;
    ScanToken token;
    ScanReport report = MalwareScan::scan(token, [&err](double, const std::string& message) {
        err << "  " << message << '\n' << std::flush;
    });
    // No categories in the report means the scan found nothing.
    if (report.categories.empty()) {
        out << "no matches\n";
        return true;
    }
    for (const auto& category : report.categories) {
        out << category.title << kDash << Decimal::text(category.items.size()) << " match(es)\n";
        // At most ten items per category are printed, each with its name and detail.
        for (size_t i = 0; i < category.items.size() && i < 10; ++i)
            out << "  " << category.items[i].name << "  [" << category.items[i].detail << "]\n";
    }
    return true;
}

// Checks the adware name matcher and the version comparison against fixed tables and prints one
// pass or fail line per row, followed by a total.
bool handleDetectionProbe(const Arguments& arguments, std::ostream& out, std::ostream&) {
    if (!CommandLine::contains(arguments, "--probe-detection")) return false;
    struct Expected {
        std::string_view name;
        std::string_view family;
    };
    // Each name is lowered before matching, and the family found is compared case-insensitively
    // with the expected one.
    static constexpr Expected matches[] = {
        {"com.genieo.installer.plist", "Genieo"},
        {"com.vsearch.agent", "VSearch"},
        {"com.pirrit.ua.agent.plist", "Pirrit"},
        {"com.shlayer.downloader", "Shlayer"},
        {"MacKeeper Helper", "MacKeeper"},
        {"Advanced Mac Cleaner.app", "Advanced Mac Cleaner"},
        {"com.bundlore.helper", "Bundlore"},
        {"Search Marquis", "Search Marquis"},
        {"com.tektonit.AdvancedMacCleaner", "Advanced Mac Cleaner"},
    };
    // Names that must give no family at all.
    static constexpr std::string_view nonMatches[] = {
        "com.apple.Safari",      "Google Chrome.app",  "Visual Studio Code.app",
        "com.jetbrains.intellij", "Slack.app",          "com.microsoft.VSCode",
        "Raycast.app",           "Keyboard Maestro.app", "com.apple.dt.Xcode",
    };
    struct Comparison {
        std::string_view first, second;
        Updater::Order expected;
    };
    // The rows expect a numeric comparison part by part: 1.10 is newer than 1.9 and 1.2.3 older
    // than 1.2.10, which a plain text comparison would rank the other way.
    static constexpr Comparison comparisons[] = {
        {"1.10", "1.9", Updater::Order::descending}, {"2.0.1", "2.0.2", Updater::Order::ascending},
        {"1.0", "1.0", Updater::Order::same},        {"10.0", "9.9", Updater::Order::descending},
        {"1.2.3", "1.2.10", Updater::Order::ascending},
    };

    // One failure is counted for each row of any table that misses its expectation.
    int failures = 0;
    out << "detection rules" << kDash << "expected matches\n";
    for (const auto& row : matches) {
        auto family = MalwareScan::adwareFamily(Unicode::lower(row.name));
        // Passes only when a family is found and it matches the expected one.
        bool passed = family && Unicode::lower(*family) == Unicode::lower(row.family);
        if (!passed) ++failures;
        out << "  " << passWord(passed) << ' ' << row.name << kArrow << family.value_or("no match") << " (expected "
            << row.family << ")\n";
    }
    out << "\ndetection rules" << kDash << "expected non-matches\n";
    for (std::string_view name : nonMatches) {
        auto family = MalwareScan::adwareFamily(Unicode::lower(name));
        // Any family found for these names counts as a failure.
        if (family) ++failures;
        out << "  " << passWord(!family) << ' ' << name << kArrow << family.value_or("no match") << '\n';
    }
    out << "\nversion comparison\n";
    for (const auto& row : comparisons) {
        // Descending means the first version is the newer one, as orderWord prints it.
        Updater::Order order = Updater::compareVersions(row.first, row.second);
        if (order != row.expected) ++failures;
        out << "  " << passWord(order == row.expected) << ' ' << row.first << " vs " << row.second << kArrow
            << orderWord(order) << '\n';
    }
    out << '\n';
    if (failures == 0) out << "all checks passed\n";
    else out << Decimal::text(failures) << " FAILURES\n";
    return true;
}

// Thins a copy of the universal binary named by the flag's value, never the file itself, then
// prints the architectures before and after, the bytes saved, the lipo and codesign output and a
// verdict.
bool handleThinningProbe(const Arguments& arguments, std::ostream& out, std::ostream&) {
    auto value = CommandLine::value(arguments, "--probe-thinning");
    if (!value) return false;
    std::error_code ec;
    // When the path cannot be made absolute, the message shows the text as given.
    const fs::path file = fs::absolute(*value, ec);
    struct stat st {};
    // stat follows links, so a link to an existing file is accepted.
    if (ec || ::stat(file.c_str(), &st) != 0) {
        out << "no such file: " << (ec ? fs::path(*value) : file).native() << '\n';
        return true;
    }
    auto before = FatBinary::read(file);
    if (!before) {
        out << file.filename().native() << ": not a universal binary\n";
        return true;
    }
    out << "architectures before: " << sliceList(*before) << '\n';

    // The copy goes into a folder of our own that is removed, copy and all,
    // however the probe ends.
    std::string why;
    auto folder = TemporaryFolder::make("vessiltane-thinning-", &why);
    if (!folder) {
        out << "could not copy: " << why << '\n';
        return true;
    }
    // A random name inside the folder keeps each run from reusing an earlier copy's name.
    const fs::path copy = folder->path() / ("thinning-probe-" + Uuid::random().string());
    if (!fs::copy_file(file, copy, ec)) {
        out << "could not copy: " << ec.message() << '\n';
        return true;
    }

    // Any exception from thinning is reported as a failure line rather than passed on to the
    // caller.
    int64_t saved = 0;
    try {
        saved = Thinning::thinBinary(copy);
    } catch (const std::exception& error) {
        out << "FAIL: " << error.what() << '\n';
        return true;
    }
    // The thinned copy is read again to confirm it still parses as a Mach-O binary.
    auto after = FatBinary::read(copy);
    if (!after) {
        out << "FAIL: thinned copy is not readable as Mach-O\n";
        return true;
    }
    out << "architectures after:  " << sliceList(*after) << '\n';
    out << "bytes saved: " << Decimal::text(saved) << '\n';

    // The path is quoted for the shell; lipo's error output is dropped, while codesign's is kept
    // so it can explain an invalid signature.
    const std::string quoted = Admin::quote(copy.native());
    Admin::Result lipo = Admin::run(Admin::tool("/usr/bin/lipo") + " -archs " + quoted + " 2>/dev/null");
    out << "lipo -archs: " << Unicode::trimmed(lipo.output) << '\n';
    Admin::Result signature = Admin::run(Admin::tool("/usr/bin/codesign") + " --verify " + quoted + " 2>&1");
    if (signature.ok) out << "signature: valid\n";
    else out << "signature: invalid (" << Unicode::trimmed(signature.output) << ")\n";
    // The verdict rests only on exactly one architecture remaining; the signature and lipo lines
    // do not change it.
    out << (after->architectures.size() == 1 ? "RESULT: ok" : "RESULT: FAIL") << '\n';
    return true;
}

// Lists launchd entries, plus the entries parsed from sfltool's dumpbtm output for the current
// user; when sfltool fails, only the launchd entries are shown.
bool handleListLoginItems(const Arguments& arguments, std::ostream& out, std::ostream&) {
    if (!CommandLine::contains(arguments, "--list-login-items")) return false;
    std::vector<LoginEntry> entries = LoginItems::launchdEntries();
    Admin::Result btm = Admin::run(Admin::tool("/usr/bin/sfltool") + " dumpbtm");
    if (btm.ok)
        for (auto& item : LoginItems::parseBTM(btm.output, User::uid())) entries.push_back(std::move(item));
    if (entries.empty()) {
        out << "no login items\n";
        return true;
    }
    for (const auto& entry : entries) {
        // Disabled takes precedence over loaded; an entry that is neither disabled nor loaded is
        // shown as idle.
        std::string state = entry.isDisabled ? "disabled" : entry.isLoaded ? "enabled" : "idle";
        // Only the login-item scope is labelled as managed by macOS; every other scope is labelled
        // removable.
        std::string kind = entry.scope == LoginEntry::Scope::loginItem ? "macOS-managed" : "removable";
        // State and kind are padded to 9 and 15 characters so the scope names start in one column.
        out << "  " << PlainText::padRight(state, 9) << PlainText::padRight(kind, 15) << LoginEntry::rawValue(entry.scope)
            << ": " << entry.name << '\n';
    }
    return true;
}

bool handleListTasks(const Arguments& arguments, std::ostream& out, std::ostream&) {
    if (!CommandLine::contains(arguments, "--list-tasks")) return false;
    // A task whose unavailable() gives a reason is shown with that reason; every other task is
    // shown as ok.
    for (const auto& task : Maintenance::catalog()) {
        if (auto reason = task.unavailable()) out << "  UNAVAILABLE  " << task.title << kDash << *reason << '\n';
        else out << "  ok           " << task.title << '\n';
    }
    return true;
}

}  // namespace Diagnostics
