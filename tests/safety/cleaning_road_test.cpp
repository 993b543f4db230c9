// Cleaning::run, the road both faces clean through, as a road of the
// deletion-safety suite: safe items deleted for good, review items moved to
// the Trash, protected items handed along as a caller could hand them, and
// items only an administrator may remove in the batch, which runs with a plain
// shell here. Its dry run is its preview.
#include "engine/removal/cleaning.h"
#include "safety/removal_safety.h"

namespace {

Cleaning::Outcome clean(const std::vector<ScanItem>& items, bool apply) {
    Cleaning::Request request;
    for (const auto& item : items) (item.safety == Safety::review ? request.toTrash : request.forGood).push_back(item);
    request.apply = apply;
    request.source = "cli";
    installBatchBackend();
    return Cleaning::run(request);
}

Counted counted(const Cleaning::Outcome& out) {
    return {out.removedCount, out.reclaimed, int64_t(out.failures.size()), int64_t(out.skippedForAdmin.size())};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Cleaning, EveryRoad,
                         testing::Values(RemovalRoad{
                             .name = "cleaning",
                             .remove =
                                 [](const std::vector<ScanItem>& items) {
                                     betweenScanAndRemoval();
                                     clean(items, true);
                                 },
                             .counted = [](const std::vector<ScanItem>& items,
                                           bool apply) { return counted(clean(items, apply)); },
                             .countedRemoval =
                                 [](const std::vector<ScanItem>& items) {
                                     betweenScanAndRemoval();
                                     return counted(clean(items, true));
                                 }}),
                         roadName);
