#pragma once
// The program's own files: its support folder (history, ignore list, rules),
// its log folder and the daily job it installed. They are never junk. The
// daily job appends to its log without changing the folder's date, so a rule
// judging logs by age would one day offer the job its own log; every scan's
// items pass through dropFrom(), and every removal road refuses them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_model.h"

namespace OwnFiles {

// ~/Library/Logs/Vessiltane: the daily job's logs.
std::filesystem::path logFolder();

// ~/Library/LaunchAgents/com.vessiltane.daily.plist: the daily job the program installs.
std::filesystem::path dailyJobFile();

// The places (the support folder, the log folder, the daily job), as the home
// folder names them and where they really are.
std::vector<std::string> places();

// Whether the path is one of the places, lies inside one, or holds one that
// is there (so that removing it would take one along). Compared without regard to the case
// of ASCII letters, as the Mac's disks compare names.
bool touches(const std::filesystem::path& path);

// Why the support folder (the ignore list, its lock, the history, the
// user's rules) cannot be read or written now: it, or a folder on the way to
// it from the home, lies on a volume other than the home's that does not
// answer (a share mounted at ~/Library whose server went away), named as
// every such volume is ("/Users/me/Library: not responding"). Nothing when
// it lies on the startup volume or the home's, or its volume answers. Whether
// it answers is asked bounded, and the answer kept a little while, since
// every check of the ignore list asks. What reads or writes those files asks
// first, and touches none of them while this holds: a list that cannot be
// read stops every removal.
std::optional<std::string> supportFolderUnanswered();

// Leaves out of the categories every item that touches the program's own files.
void dropFrom(std::vector<ScanCategory>& categories);
void dropFrom(ScanReport& report);

}  // namespace OwnFiles
