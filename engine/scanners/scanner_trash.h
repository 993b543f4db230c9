#pragma once
// The Trash Bins scan: what sits in every trash folder the user can reach, as
// one report of seven categories (the user's Trash, other volumes' trashes,
// Mail's trash mailboxes, the system trash, the iCloud Drive trash, cloud
// storage trashes, Photos' "Recently Deleted") with one coverage entry per
// place looked at.
#include <filesystem>
#include <vector>

#include "engine/fs.h"
#include "engine/scan_model.h"
#include "engine/volume_look/place_look.h"

namespace Scanner {

// The whole scan. Cancellation ends the reading of the user's Trash and of the
// volume trashes; the other five categories are still gathered, so the report
// always holds all seven. Progress is reported three times (0.1, 0.5, 0.7).
// Items of the user's Trash are safe and selected, everything else review or
// protected and unselected. The ignore list is not consulted for the items.
ScanReport scanTrash(const ScanToken& token, const ProgressCallback& progress);

// The five categories that need no token, each usable on its own.
ScanCategory mailTrash();            // "mail-trash"
ScanCategory systemTrash();          // "system-trash"
ScanCategory icloudTrash();          // "icloud-trash"
ScanCategory cloudStorageTrashes();  // "cloud-trash"
ScanCategory photosTrash();          // "photos-trash"

// The readings of the trash folders, each read where the folder lies: in
// place on the startup volume and the home's, else by a helper on the
// folder's own volume (see VolumeLook), which sends the same back. Each gives
// the folders looked at with their coverage (PlaceLook::places) and the
// entries found, each measured.
//
// One volume's trash folders: the user's own folder there (own, the one
// place) and the shared folder holding it (shelf); every entry of both but
// own itself, measured with the set given, in group 0 for own's entries and
// 1 for the shared folder's.
PlaceLook readVolumeTrash(const std::filesystem::path& own, const std::filesystem::path& shelf, FS::SeenSet& seen);
// The user's Trash (the one place, blocked when it is there but cannot be
// listed), its entries measured in order with the set given, as far as the
// token lets them (the rest counted as unmeasured).
PlaceLook readUserTrash(const std::filesystem::path& trash, FS::SeenSet& seen, const ScanToken& token);
// A cloud drive's trash folder (the one place), each entry measured on its own.
PlaceLook readTrashFolder(const std::filesystem::path& folder);
// Mail's folder (the one place), and the trash mailboxes of each of its
// version folders, each measured on its own.
PlaceLook readMail(const std::filesystem::path& mail);
// The trash folder of each provider folder of the cloud drives' folder: a
// place each, its entries in the group of its place's number, each read as
// readTrashFolder reads it, where that folder lies (its errors among the
// look's).
PlaceLook readCloudStorage(const std::filesystem::path& cloud, const ScanToken* token);

}  // namespace Scanner
