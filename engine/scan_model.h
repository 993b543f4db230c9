#pragma once
// The records every scan produces and every consumer reads: the safety rating,
// found items, their categories, the report with its coverage, the progress
// value, and the cooperative cancel token.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/uuid.h"

// Ordered: safe < review < protected.
enum class Safety { safe, review, protected_ };

namespace Safeties {
std::string_view rawValue(Safety safety);  // "safe", "review", "protected"
std::optional<Safety> fromRawValue(std::string_view raw);
std::string_view title(Safety safety);  // "Safe", "Review", "Protected"
}  // namespace Safeties

// What a category's items are for: removed when ticked, or thinned where
// they lie (a universal binary is an application's own executable: it loses
// the slices this Mac cannot run, and no road ever removes it).
enum class Purpose { removal, thinning };

struct ScanItem {
    Uuid id = Uuid::random();
    std::filesystem::path url;
    std::string name;
    std::string detail;
    int64_t size = 0;
    Safety safety = Safety::review;
    bool isSelected = false;
    // What the scan found at the path. Every removal road takes the item only
    // while the same object is there; an item without one is never removed
    // (every scan records it, so only a caller's mistake leaves it out).
    std::optional<MeasuredObject> measured;
    // What it is for, as its category says: an item to thin never enters a
    // removal plan, whatever road it is handed to.
    Purpose purpose = Purpose::removal;

    // Items are one and the same when their ids are.
    bool operator==(const ScanItem& other) const { return id == other.id; }
};

struct ScanCategory {
    std::string id;
    std::string title;
    std::string detail;
    std::vector<ScanItem> items;
    // What its items are for; each item says so too.
    Purpose purpose = Purpose::removal;

    int64_t selectedSize() const;
    int selectedCount() const;

    bool operator==(const ScanCategory& other) const { return id == other.id; }
};

struct CoverageEntry {
    // linked: a folder reached only through a symbolic link, which no scan
    // follows (people move caches or the Trash to another disk with a link).
    enum class Status { checked, missing, unreadable, ignored, linked };

    std::string id;  // "<key>|<path>"
    std::string label;
    std::string path;
    Status status = Status::checked;
    int itemCount = 0;

    bool operator==(const CoverageEntry&) const = default;

    static std::string_view rawValue(Status status);
    static std::optional<Status> statusFromRawValue(std::string_view raw);
};

// Items and categories hash as they compare, by id; a coverage entry by all
// its fields (its status by its raw value), in the order they are declared.
template <>
struct std::hash<ScanItem> {
    size_t operator()(const ScanItem& item) const noexcept { return std::hash<Uuid>{}(item.id); }
};

template <>
struct std::hash<ScanCategory> {
    size_t operator()(const ScanCategory& category) const noexcept { return std::hash<std::string>{}(category.id); }
};

template <>
struct std::hash<CoverageEntry> {
    size_t operator()(const CoverageEntry& entry) const noexcept;
};

struct ScanReport {
    std::vector<ScanCategory> categories;
    Clock::TimePoint scannedAt = Clock::now();
    double duration = 0;
    std::vector<std::string> errors;
    std::vector<std::string> permissionBlocked;
    std::vector<CoverageEntry> coverage;
    std::optional<std::string> ruleSetInfo;

    int64_t totalSize() const;
    int itemCount() const;
    int selectedCount() const;

    // Flips the selection of the first item with this id, whatever its safety.
    void toggle(const Uuid& id);
    // Selects or clears every item of the category (every category when none is
    // named), leaving protected items as they are.
    void setSelection(bool selected, const std::optional<std::string>& categoryID);
};

struct ScanProgress {
    double fraction = 0;
    std::string message;
    bool isRunning = false;
};

// Called on the worker's thread with a fraction from 0 to 1 and a message.
using ProgressCallback = std::function<void(double fraction, const std::string& message)>;

// Cooperative cancellation shared between the thread that starts an operation
// and the thread that runs it. Once cancelled it stays cancelled.
//
// A token stands for one run, so it also keeps what the run learnt of other
// volumes: the ones that did not answer, or answered too slowly for the
// run's budget (see VolumeLook), and how long its looks have waited on each.
// A later look at a volume left out within the run answers at once, with the
// same line; a run with a token of its own asks again.
class ScanToken {
public:
    void cancel();
    bool isCancelled() const;

    // Why a volume (a device) is left out of the rest of this run: the line
    // that named it, and whether it answered but too slowly (else it did not
    // answer at all). Nothing when it has not been left out.
    struct LeftOut {
        std::string line;
        bool tooSlow = false;
    };
    std::optional<LeftOut> volumeLeftOut(const std::string& device) const;
    void leaveVolumeOut(const std::string& device, LeftOut why) const;
    // Every such line, in the order found.
    std::vector<std::string> volumesLeftOut() const;
    // How long this run's looks have waited on a volume, and more of it.
    std::chrono::milliseconds timeSpentOn(const std::string& device) const;
    void spendTimeOn(const std::string& device, std::chrono::milliseconds time) const;
    // True for the first caller only: the volumes mounted inside the home
    // are asked once per run, all together.
    bool claimVolumesInsideTheHome() const;

private:
    // Read at every entry a scan visits, from every walking thread.
    std::atomic<bool> cancelled_{false};
    mutable std::mutex volumesLock_;
    mutable std::vector<std::pair<std::string, LeftOut>> leftOut_;
    mutable std::vector<std::pair<std::string, std::chrono::milliseconds>> spent_;
    mutable bool volumesInsideTheHomeClaimed_ = false;
};

using ScanTokenRef = std::shared_ptr<ScanToken>;
