#pragma once
// The catalog scanner: walks a list of junk categories and turns it into a
// report with one coverage entry per rule, plus the two coverage helpers that
// the other scans of this namespace share.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/fs.h"
#include "engine/scan_model.h"
#include "engine/volume_look/place_look.h"

namespace Scanner {

// Scans the categories in order. Each category gets one progress report before
// its rules, with the fraction of rules done so far (a category without rules
// counts as one step) and "Scanning <title>…". Returns what was found when the
// token is cancelled; every category begun is in the report, empty or not.
ScanReport scan(const std::vector<JunkCategory>& categories, const ScanToken& token,
                const ProgressCallback& progress);

// What a scan can say about a place: missing (nothing there, links followed),
// ignored (on the ignore list), checked (a folder that can be listed or a file
// that can be read) or unreadable (a folder reached only through a link counts
// as one: it is never looked into).
CoverageEntry::Status status(const std::filesystem::path& path);

// The coverage entry of a fixed, labelled place: "<label>|<path>", its status,
// and the number of entries it holds when it could be checked.
CoverageEntry entry(std::string_view label, const std::filesystem::path& path);

// Where a catalog pattern points on this machine: the folder it starts from
// ("~" the home folder, "/" the system root, moved under the test root in
// tests), taken literally whatever its name holds, and the rule's own part
// below it, whose segments may be wildcards.
struct RulePlace {
    std::filesystem::path base;
    std::string pattern;
    // The whole path as written: base, "/", pattern.
    std::string path() const;
};
RulePlace placeOf(std::string_view pattern);

// What one rule finds at its place: the place itself (the pattern's fixed
// folder) with its status, for its coverage entry; the items that pass the
// rule's age test and are not ignored, each measured with the set given, in
// expansion order; the places where the expansion met another volume mounted
// (never looked at); and, when the place lies on a volume of its own that
// could not be read, the line that says so (see
// ScanSupport::whyVolumeUnreadable). With lookForShapes (a rule that rates
// what it finds safe), each item is also looked into for what does not
// rebuild itself (see ReviewShapes), in the walk that measures it, and the
// reason kept with it. The token stops the measuring; what was measured whole
// before it is kept.
PlaceLook lookAtRule(const RulePlace& place, int minAgeDays, bool lookForShapes, FS::SeenSet& seen,
                     const ScanToken& token);

}  // namespace Scanner
