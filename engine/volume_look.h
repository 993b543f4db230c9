#pragma once
// Looks at volumes that are neither the startup volume nor the home's. Such a
// volume may be a network share whose server went away, on which every
// request blocks for good; so its facts, its free space, its trash folders and
// the catalog places on it are read in a helper process (HelperProcess), and a
// volume that leaves one request unanswered for a few seconds is reported as
// not responding and left out, the rest of the run going on. Several volumes
// are looked at side by side, so that many silent ones cost one wait. The
// startup volume and the home's are read in place: when they stop answering,
// nothing else would work either.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_model.h"
#include "engine/scanners/scanner.h"
#include "engine/scanners/scanner_trash.h"
#include "platform/volumes.h"

namespace VolumeLook {

// How long a request to a volume may stay unanswered before the volume counts
// as not responding.
inline constexpr std::chrono::milliseconds kSilence{5000};

// Whether what lies at the path is read in place: it is on the startup volume
// or on the home's, or the mount table cannot tell. Only the mount table is
// read, never the path. (In a program that starts no helpers, such as the
// screenshot tool, the looks below read in place too.)
bool inPlace(const std::filesystem::path& path);

// What a look brought back: the answer, or why there is none (a line for the
// user: "/Volumes/NAS: not responding"), or that the caller's token stopped it.
template <class Answer>
struct Looked {
    std::optional<Answer> answer;
    std::string failure;
    bool cancelled = false;
    bool notResponding = false;
};

// Where one volume keeps its trash: the volume, the user's own folder there
// and the shared folder holding it.
struct TrashPlace {
    std::filesystem::path volume;
    std::filesystem::path own;
    std::filesystem::path shelf;
};

// The trash folders of each volume, read as Scanner::readVolumeTrash reads them
// in place (with a measuring set of the helper's own: no file of another
// volume can be one of the home's), every volume side by side. The token
// stops every look at once.
std::vector<Looked<Scanner::VolumeTrash>> trashes(const std::vector<TrashPlace>& places, const ScanToken& token);
// The same for one volume.
Looked<Scanner::VolumeTrash> trash(const std::filesystem::path& volume, const std::filesystem::path& own,
                                   const std::filesystem::path& shelf, const ScanToken& token);

// The capacity of the volume holding each path, side by side; a token, when
// given, stops them all at once.
std::vector<Looked<Volumes::Capacity>> capacities(const std::vector<std::filesystem::path>& paths,
                                                  const ScanToken* token = nullptr);
// The same for one path.
Looked<Volumes::Capacity> capacity(const std::filesystem::path& path);

// Where the path leads as the disk stands now, every link resolved (the
// answer holds nothing when it cannot be resolved).
Looked<std::optional<std::string>> realPath(const std::filesystem::path& path);

// What a catalog rule finds at a place on another volume, read there as
// Scanner::lookAtRule reads a place in place (with a measuring set of the
// helper's own), what each item holds included. The token stops the look.
Looked<Scanner::RuleLook> rule(const Scanner::RulePlace& place, int minAgeDays, bool lookForShapes,
                               const ScanToken& token);

// Whether the volume holding the path answers now: a look at its free space,
// bounded like every other (always, for the startup volume and the home's).
bool answers(const std::filesystem::path& path);

// The helper's side: the arguments that followed HelperProcess::kSwitch; the
// answer is written on standard output. Returns the exit status.
int helperMain(int argc, char** argv);

// Tests wait less than a user would.
void setSilenceForTesting(std::optional<std::chrono::milliseconds> silence);

}  // namespace VolumeLook
