#pragma once
// Looks at volumes that are neither the startup volume nor the home's. Such a
// volume may be a network share whose server went away, on which every
// request blocks for good, wherever it is mounted (at /Volumes/NAS, at
// ~/.Trash, at a place a catalog rule reads); so what the program reads there
// (its free space, its trash folders, a rule's place, the program's fixed
// places) is read in a helper process (HelperProcess) that reads it as the
// program would in place (see VolumeHelper), and a volume that leaves one
// request unanswered for a few seconds is reported as not responding and
// left out, the rest of the run going on. Several volumes are looked at side
// by side, so that many silent ones cost one wait. The startup volume and the
// home's are read in place: when they stop answering, nothing else would
// work either.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_model.h"
#include "engine/volume_look/place_look.h"
#include "engine/volume_look/protocol.h"
#include "platform/volumes.h"

namespace VolumeLook {

// How long a request to a volume may stay unanswered before the volume counts
// as not responding.
inline constexpr std::chrono::milliseconds kSilence{5000};
// How long a run's looks may wait on one volume in all, however readily it
// keeps answering: one that answers every request but slowly is then named
// ("/Volumes/NAS: too slow, left out") and left out as a silent one is. A
// look without a run has the budget to itself.
inline constexpr std::chrono::milliseconds kBudget{15000};

// Whether what lies at the path is read in place: it is on the startup volume
// or on the home's, or the mount table cannot tell (in a helper, also on the
// volume it reads). Only the mount table is read, never the path. (In a
// program that starts no helpers, such as the screenshot tool, the looks
// below read in place too.)
bool inPlace(const std::filesystem::path& path);

// What a look brought back: the answer, or why there is none (a line for the
// user: "/Volumes/NAS: not responding"), or that the caller's token stopped it.
// A volume that did not answer in time (silent, or too slow for the budget)
// is left out of the rest of the run.
template <class Answer>
struct Looked {
    std::optional<Answer> answer;
    std::string failure;
    bool cancelled = false;
    bool notResponding = false;
    bool tooSlow = false;
    bool leftOut() const { return notResponding || tooSlow; }
};

// One look at a place: what kind of reading it is, the place (whose volume
// is read), and the kind's own arguments (see LookProtocol).
struct Ask {
    LookProtocol::Kind kind;
    std::filesystem::path place;
    std::vector<std::string> own;
};

// Places read by helpers, side by side, each on its volume as the helper's
// reading of its kind reads it; `inPlace` reads the place itself where this
// program starts no helper. With a run's token, which also stops every look
// at once, a volume the run found not responding is not asked again.
std::vector<Looked<PlaceLook>> places(const std::vector<Ask>& asks, const ScanToken* token,
                                      const std::function<PlaceLook(const Ask&)>& inPlace);
// The same for one place.
Looked<PlaceLook> place(const Ask& ask, const ScanToken* token, const std::function<PlaceLook()>& inPlace);

// The capacity of the volume holding each path, side by side; a token, when
// given, stops them all at once.
std::vector<Looked<Volumes::Capacity>> capacities(const std::vector<std::filesystem::path>& paths,
                                                  const ScanToken* token = nullptr);
// The same for one path.
Looked<Volumes::Capacity> capacity(const std::filesystem::path& path);

// Where the path leads as the disk stands now, every link resolved (the
// answer holds nothing when it cannot be resolved).
Looked<std::optional<std::string>> realPath(const std::filesystem::path& path);

// Whether the volume holding the path answers now: a look at its free space,
// bounded like every other (always, for the startup volume and the home's).
bool answers(const std::filesystem::path& path);

// Why what lies at the path cannot be read now, for a reader that fails
// closed: it is on a volume other than the startup volume and the home's,
// and a bounded look at that volume (its free space, asked at its mount
// point) brought no answer: it is not responding, too slow, or cannot be
// asked from here (a helper asks no other volume). The line names the volume
// ("/Users/me/Library: not responding"). Nothing when it is read in place or
// its volume answers. With a run's token, a volume the run left out is not
// asked again.
std::optional<std::string> unanswered(const std::filesystem::path& path, const ScanToken* token = nullptr);

// The helper's side: from now on this process is a helper reading the
// volume holding the place, in place; it asks no helper of its own (an
// entry of the ignore list on a stalled third volume would keep it silent,
// and the volume it reads would pass for a stalled one).
void actAsHelperFor(const std::filesystem::path& place);

// Tests wait less than a user would.
void setSilenceForTesting(std::optional<std::chrono::milliseconds> silence);
void setBudgetForTesting(std::optional<std::chrono::milliseconds> budget);
// How long a request may stay unanswered now.
std::chrono::milliseconds silence();

}  // namespace VolumeLook
