#pragma once
// Whether $HOME can be taken for the user's home folder. Every home scan
// treats what lies below the home as the user's own: with HOME=/ the user's
// Trash is /.Trash and ~/Library/Caches the system's caches, offered as safe
// and removed without the administrator batch. So before anything is scanned,
// start-up refuses a home that is not one: the whole disk, a fixed system
// folder, or a folder holding one (/Users holds every user's home). This is
// the one place that judges HOME; the command verbs, the window and the
// diagnostic switches all ask it.
#include <optional>
#include <string>

namespace HomeCheck {

struct Refusal {
    std::string line;    // the one line said on standard error, "vessiltane: " first
    std::string reason;  // what it says, in a word or two, for a JSON document
    // A relative HOME is a mistake in how the program was started (a usage
    // error, exit 2); a home that is no home is an error (exit 1).
    bool usage = false;
};

// Nothing when the home may be used. The home is judged as Locations::home()
// gives it (written plainly) and where it really leads; a HOME whose ".."
// passes a symbolic link leads elsewhere than its plain spelling says, and is
// refused rather than guessed at.
std::optional<Refusal> refusal();

}  // namespace HomeCheck
