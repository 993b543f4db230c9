/*
 * Turns safety ratings and coverage statuses into and out of their raw text, sums and counts the
 * selection across a report's categories, and keeps a scan token's per-run state. Each parse
 * function accepts exactly the texts its rawValue yields, so the two round trip. The token's
 * cancel flag is an atomic read without a lock, while its volume bookkeeping (left-out volumes,
 * time spent and the one-time home claim) sits behind a single mutex, so any walking thread may
 * call these methods.
 */
#include "engine/scan_model.h"

#include <utility>

namespace Safeties {

std::string_view rawValue(Safety s) {
    switch (s) {
        case Safety::safe: return "safe";
        case Safety::review: return "review";
        case Safety::protected_: return "protected";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "";
}

std::string_view title(Safety s) {
    switch (s) {
        case Safety::safe: return "Safe";
        case Safety::review: return "Review";
        case Safety::protected_: return "Protected";
    }
    return "";
}

std::optional<Safety> fromRawValue(std::string_view raw) {
    if (raw == "safe") return Safety::safe;
    if (raw == "review") return Safety::review;
    if (raw == "protected") return Safety::protected_;
    return std::nullopt;
}

}  // namespace Safeties

// Only ticked items count: items of 10, 20 and 30 bytes with the first and last ticked give 40.
int64_t ScanCategory::selectedSize() const {
    int64_t total = 0;
    for (const auto& item : items)
        if (item.isSelected) total += item.size;
    return total;
}

int ScanCategory::selectedCount() const {
    int count = 0;
    for (const auto& item : items)
        if (item.isSelected) ++count;
    return count;
}

std::string_view CoverageEntry::rawValue(Status s) {
    switch (s) {
        case Status::checked: return "checked";
        case Status::missing: return "missing";
        case Status::unreadable: return "unreadable";
        case Status::ignored: return "ignored";
        case Status::linked: return "linked";
    }
    return "";
}

// Tries each status in turn against rawValue, so the two stay in step; a new status must be added
// to this list as well as to the switch.
std::optional<CoverageEntry::Status> CoverageEntry::statusFromRawValue(std::string_view raw) {
    for (auto s : {Status::checked, Status::missing, Status::unreadable, Status::ignored, Status::linked})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

// Folds each field's hash into the running value in declaration order, with a fixed constant and
// shifts of that value, so entries equal under the defaulted == hash equal; the status enters as
// its raw text, not its enumerator number.
size_t std::hash<CoverageEntry>::operator()(const CoverageEntry& entry) const noexcept {
    size_t h = 0;
    auto combine = [&h](size_t value) { h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    combine(std::hash<std::string>{}(entry.id));
    combine(std::hash<std::string>{}(entry.label));
    combine(std::hash<std::string>{}(entry.path));
    combine(std::hash<std::string_view>{}(CoverageEntry::rawValue(entry.status)));
    combine(std::hash<int>{}(entry.itemCount));
    return h;
}

// Sums every item, ticked or not, unlike ScanCategory::selectedSize.
int64_t ScanReport::totalSize() const {
    int64_t total = 0;
    for (const auto& c : categories)
        for (const auto& item : c.items) total += item.size;
    return total;
}

int ScanReport::itemCount() const {
    int count = 0;
    for (const auto& c : categories) count += int(c.items.size());
    return count;
}

// The report's count is the sum of each category's selectedCount.
int ScanReport::selectedCount() const {
    int count = 0;
    for (const auto& c : categories) count += c.selectedCount();
    return count;
}

// Stops at the first match; an id that matches no item leaves the report unchanged.
void ScanReport::toggle(const Uuid& id) {
    for (auto& c : categories)
        for (auto& item : c.items)
            if (item.id == id) {
                item.isSelected = !item.isSelected;
                return;
            }
}

// Protected items are skipped both ways: one already ticked through toggle stays ticked when
// clearing. A categoryID that names no category changes nothing.
void ScanReport::setSelection(bool selected, const std::optional<std::string>& categoryID) {
    for (auto& c : categories) {
        if (categoryID && c.id != *categoryID) continue;
        for (auto& item : c.items)
            if (item.safety != Safety::protected_) item.isSelected = selected;
    }
}

// The release store pairs with the acquire load in isCancelled, so a thread that sees the flag
// also sees what was written before cancel.
void ScanToken::cancel() { cancelled_.store(true, std::memory_order_release); }

bool ScanToken::isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

// Linear search under the lock; the reason comes back as a copy that outlives the lock.
std::optional<ScanToken::LeftOut> ScanToken::volumeLeftOut(const std::string& device) const {
    std::lock_guard guard(volumesLock_);
    for (const auto& [known, why] : leftOut_)
        if (known == device) return why;
    return std::nullopt;
}

// The first reason recorded for a device wins and later calls for it are ignored, so
// volumesLeftOut lists each device once, in the order it was first left out.
void ScanToken::leaveVolumeOut(const std::string& device, LeftOut why) const {
    std::lock_guard guard(volumesLock_);
    for (const auto& entry : leftOut_)
        if (entry.first == device) return;
    leftOut_.emplace_back(device, std::move(why));
}

std::vector<std::string> ScanToken::volumesLeftOut() const {
    std::lock_guard guard(volumesLock_);
    std::vector<std::string> lines;
    for (const auto& entry : leftOut_) lines.push_back(entry.second.line);
    return lines;
}

// A device never charged reads as zero.
std::chrono::milliseconds ScanToken::timeSpentOn(const std::string& device) const {
    std::lock_guard guard(volumesLock_);
    for (const auto& [known, time] : spent_)
        if (known == device) return time;
    return std::chrono::milliseconds(0);
}

// Adds to the device's running total, creating the entry on first use: 200 ms and then 300 ms read
// back as 500 ms.
void ScanToken::spendTimeOn(const std::string& device, std::chrono::milliseconds time) const {
    std::lock_guard guard(volumesLock_);
    for (auto& entry : spent_)
        if (entry.first == device) {
            entry.second += time;
            return;
        }
    spent_.emplace_back(device, time);
}

// The flag is set and its old value returned under the lock, so exactly one caller per token sees
// true even when threads race.
bool ScanToken::claimVolumesInsideTheHome() const {
    std::lock_guard guard(volumesLock_);
    return !std::exchange(volumesInsideTheHomeClaimed_, true);
}
