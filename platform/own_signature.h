#pragma once
// The code signature this process runs under, as the system checked it when
// the program started: what a copy of the program must meet before root runs
// it (macOS). Read from the running code, never from the file on disk, which
// anyone who can write the application's folder may have replaced since.
#include <optional>
#include <string>

namespace OwnSignature {

// The designated requirement of the running program, as requirement text
// ("identifier ... and anchor ..."); nothing where the system keeps no code
// signatures (off macOS) or it cannot be read.
std::optional<std::string> designatedRequirement();

}  // namespace OwnSignature
