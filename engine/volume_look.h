#pragma once
// Looks at volumes that are neither the startup volume nor the home's. Such a
// volume may be a network share whose server went away, on which every
// request blocks for good; so its facts, its free space and its trash folders
// are read in a helper process (HelperProcess) with a deadline, and a volume
// that has not answered for a few seconds is reported as not responding and
// left out, the rest of the run going on. The startup volume and the home's
// are read in place: when they stop answering, nothing else would work either.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/scan_model.h"
#include "engine/scanner_trash.h"
#include "platform/volumes.h"

namespace VolumeLook {

// How long a volume may stay silent before it counts as not responding.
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

// The trash folders of the volume, read as Scanner::readVolumeTrash reads them
// in place (with a measuring set of the helper's own: no file of another
// volume can be one of the home's). The token stops the look.
Looked<Scanner::VolumeTrash> trash(const std::filesystem::path& volume, const std::filesystem::path& own,
                                   const std::filesystem::path& shelf, const ScanToken& token);

// The capacity of the volume holding the path.
Looked<Volumes::Capacity> capacity(const std::filesystem::path& path);

// Where the path leads as the disk stands now, every link resolved (the
// answer holds nothing when it cannot be resolved).
Looked<std::optional<std::string>> realPath(const std::filesystem::path& path);

// Whether the volume holding the path answers now: a look at its free space,
// bounded like every other (always, for the startup volume and the home's).
bool answers(const std::filesystem::path& path);

// The helper's side: the arguments that followed HelperProcess::kSwitch; the
// answer is written on standard output. Returns the exit status.
int helperMain(int argc, char** argv);

// Tests wait less than a user would.
void setSilenceForTesting(std::optional<std::chrono::milliseconds> silence);

}  // namespace VolumeLook
