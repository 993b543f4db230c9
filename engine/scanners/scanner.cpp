#include "engine/scanners/scanner.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/removal/protection.h"
#include "engine/scanners/review_shapes.h"
#include "engine/scanners/scan_support.h"
#include "engine/volume_look/asking.h"
#include "platform/clock.h"
#include "platform/exception_text.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/walker.h"

namespace Scanner {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool endsWithAllEntries(std::string_view pattern) {
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == "/*";
}

// The age test of a rule with a minimum age. The item's own dates are read
// (a symbolic link is judged by the link, as it is measured). A file always has
// a modification time here, so the creation date is never needed; when the
// dates cannot be read at all the entry is let through.
bool passesAgeTest(const std::filesystem::path& path, int minAgeDays) {
    if (minAgeDays < 1) return true;
    auto facts = lstatFacts(path);
    if (!facts) return true;
    return Clock::olderThan(facts->modified, Clock::now(), std::chrono::seconds(int64_t(minAgeDays) * kSecondsPerDay));
}

std::string itemName(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    return name;
}

// `review` says why an item its rule deems safe is the user's to remove
// (see PlaceLook::Entry); empty when nothing does.
ScanItem makeItem(const std::filesystem::path& path, FS::Measured measured, Safety ruleSafety, bool isProtected,
                  const std::string& review) {
    ScanItem item;
    item.url = path;
    item.name = itemName(path);
    item.detail = Locations::abbreviateTilde(path.string());
    item.size = measured.size;
    item.measured = std::move(measured.object);
    item.safety = isProtected ? Safety::protected_ : ruleSafety;
    // Safe means it rebuilds itself: a folder a rule deems safe may hold what
    // does not (an environment something runs from, a package library
    // projects link into, an editor's local history), and that is the user's
    // to remove.
    if (item.safety == Safety::safe && !review.empty()) {
        item.safety = Safety::review;
        item.detail += " \u00B7 " + review;
    }
    item.isSelected = item.safety == Safety::safe;
    return item;
}

// The coverage entry of one rule, but its status: the pattern's place with a
// final "/*" dropped. A pattern with a wildcard elsewhere keeps it in the path
// shown, and takes its status from the fixed folder in front of the first
// wildcard (see lookAtRule).
CoverageEntry coverageEntry(const RulePlace& place, const JunkCategory& category, int matched) {
    std::string path = place.path();
    if (endsWithAllEntries(path)) path.resize(path.size() - 2);
    CoverageEntry entry;
    entry.id = category.id + "|" + path;
    entry.label = category.title;
    entry.path = path;
    entry.itemCount = matched;
    return entry;
}

}  // namespace

std::string RulePlace::path() const {
    if (pattern.empty()) return base.native();
    const std::string& b = base.native();
    return (b.empty() || b.back() == '/' ? b : b + "/") + pattern;
}

RulePlace placeOf(std::string_view pattern) {
    if (!pattern.empty() && pattern.front() == '~') {
        size_t slash = pattern.find('/');
        std::string_view user = pattern.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
        return {Locations::expandTilde(user), std::string(rest)};
    }
    if (!pattern.empty() && pattern.front() == '/') {
        while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
        return {Locations::system("/"), std::string(pattern)};
    }
    return {std::filesystem::path(), std::string(pattern)};
}

PlaceLook lookAtRule(const RulePlace& place, int minAgeDays, bool lookForShapes, FS::SeenSet& seen,
                     const ScanToken& token) {
    PlaceLook look;
    std::vector<std::filesystem::path> paths;
    for (auto& path : FS::expand(place.base, place.pattern, &look.mountPoints))
        if (passesAgeTest(path, minAgeDays) && !Ignores::isIgnored(path)) paths.push_back(std::move(path));
    // The shapes are looked for among the entries the measurement walks:
    // the items' folders are read once.
    std::optional<ReviewShapes::Finder> shapes;
    FS::EntryLook walked;
    if (lookForShapes) {
        shapes.emplace(paths);
        walked.entry = [&shapes](size_t item, const WalkEntry& e, unsigned) { shapes->entry(item, e); };
        walked.notEntered = [&shapes](size_t item, const WalkEntry& e, unsigned) { shapes->notEntered(item, e); };
        walked.notOpened = [&shapes](size_t item) { shapes->notOpened(item); };
    }
    auto sizes = ScanSupport::measureInOrder(paths, seen, token, shapes ? &walked : nullptr);
    for (size_t i = 0; i < sizes.size(); ++i) {
        // An empty file or folder, or one whose files were already
        // counted, is still there to be removed; a dangling link is not.
        if (sizes[i].size <= 0 && !existsFollowingLinks(paths[i])) continue;
        std::string review;
        const bool isFolder = sizes[i].object && sizes[i].object->type == FileType::directory;
        if (shapes)
            if (auto shape = shapes->found(i, isFolder)) review = ReviewShapes::reason(*shape);
        look.entries.push_back({paths[i], sizes[i].size, std::move(sizes[i].object), 0, std::move(review)});
    }
    const std::string base = FS::patternBase(place.base, place.pattern);
    const CoverageEntry::Status status = Scanner::status(base);
    look.places.push_back({base, status, 0, false});
    if (status == CoverageEntry::Status::unreadable)
        if (auto why = ScanSupport::whyVolumeUnreadable(base)) look.errors.push_back(std::move(*why));
    return look;
}

ScanReport scan(const std::vector<JunkCategory>& categories, const ScanToken& token,
                const ProgressCallback& progress) {
    const Clock::TimePoint start = Clock::now();
    ScanReport report;
    report.scannedAt = start;
    FS::SeenSet seen;
    // Other volumes met inside the places scanned: never looked into, and
    // named once at the end should one not answer.
    std::vector<std::filesystem::path> mountPoints;

    size_t total = 0;
    for (const auto& category : categories) total += std::max<size_t>(category.rules.size(), 1);
    total = std::max<size_t>(total, 1);
    size_t done = 0;

    for (const auto& category : categories) {
        if (token.isCancelled()) break;
        if (progress) progress(double(done) / double(total), "Scanning " + category.title + "\u2026");

        std::vector<ScanItem> items;
        for (const auto& rule : category.rules) {
            if (token.isCancelled()) break;
            const RulePlace place = placeOf(rule.pattern);
            // Only what a rule deems safe can hold what makes it review.
            const bool lookForShapes = rule.safety == Safety::safe;
            // A rule whose look fails (memory ran out measuring it, say)
            // offers nothing and says why; the other rules go on.
            std::vector<ScanItem> found;
            std::optional<std::string> failure;
            std::optional<CoverageEntry::Status> status;
            try {
                // A place on another volume (a share mounted where a rule
                // looks) is read by a helper that may be given up on.
                const std::filesystem::path base = FS::patternBase(place.base, place.pattern);
                const LookProtocol::Kind kind = LookProtocol::Kind::rule;
                const std::vector<std::string> own{place.base.native(), place.pattern, std::to_string(rule.minAgeDays),
                                                   lookForShapes ? "1" : "0"};
                std::optional<PlaceLook> look = ScanSupport::readPlace({kind, base, own}, &token, report.errors, [&] {
                    return lookAtRule(place, rule.minAgeDays, lookForShapes, seen, token);
                });
                if (!look && token.isCancelled()) break;
                if (look) {
                    for (auto& f : look->entries)
                        found.push_back(makeItem(f.url, {f.size, std::move(f.measured)}, rule.safety,
                                                 Protection::isPathProtected(f.url), f.review));
                    if (!look->places.empty()) status = look->places.front().status;
                    for (auto& point : look->mountPoints) mountPoints.push_back(std::move(point));
                } else {
                    status = CoverageEntry::Status::unreadable;
                }
            } catch (...) {
                found.clear();
                failure = ExceptionText::of(std::current_exception());
            }
            CoverageEntry entry = coverageEntry(place, category, int(found.size()));
            if (status) entry.status = *status;
            if (failure) {
                entry.status = CoverageEntry::Status::unreadable;
                report.errors.push_back(category.title + ": " + entry.path + " could not be scanned: " + *failure);
            }
            for (auto& item : found) items.push_back(std::move(item));
            report.coverage.push_back(std::move(entry));
            ++done;
        }

        std::stable_sort(items.begin(), items.end(),
                         [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
        report.categories.push_back({category.id, category.title, category.detail, std::move(items)});
    }
    if (!token.isCancelled()) ScanSupport::nameSilentVolumes(mountPoints, token, report.errors);

    report.duration = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

CoverageEntry::Status status(const std::filesystem::path& path) {
    using Status = CoverageEntry::Status;
    auto facts = statFacts(path);
    if (!facts) return Status::missing;
    if (Ignores::isIgnored(path)) return Status::ignored;
    if (facts->isDirectory()) {
        if (FS::canList(path)) return Status::checked;
        return FS::reachedThroughLink(path) ? Status::linked : Status::unreadable;
    }
    return ::access(path.c_str(), R_OK) == 0 ? Status::checked : Status::unreadable;
}

CoverageEntry entry(std::string_view label, const std::filesystem::path& path) {
    CoverageEntry e;
    e.id = std::string(label) + "|" + path.string();
    e.label = std::string(label);
    e.path = path.string();
    e.status = Scanner::status(path);
    if (e.status == CoverageEntry::Status::checked && existsFollowingLinks(path)) {
        bool ok = false;
        auto names = Walker::list(path, &ok);
        e.itemCount = ok ? int(names.size()) : 0;
    }
    return e;
}

}  // namespace Scanner
