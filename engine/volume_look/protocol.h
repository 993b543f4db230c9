#pragma once
// What the program and a helper reading another volume for it say to each
// other (see VolumeLook for the asking side, VolumeHelper for the helper's):
// the helper's arguments, which name the kind of look and the place it is
// about, and the helper's answer, in records (see HelperRecords). Both sides
// write and read it here, so neither can drift from the other.
//
// The arguments after HelperProcess::kSwitch:
//   <kind> <silence in milliseconds> <the test root> <the place> <the kind's own...>
// The place is what the look is about: the helper reads the volume holding
// it in place, and no other. The kinds' own arguments:
//   rule:         <base> <pattern> <minimum age in days> <look for shapes "1"|"0">
//   volume-trash: <the user's own trash folder> <the shared one>
//   every other:  none
// The answers, in records, each ended by the end record:
//   capacity:   "capacity" <total> <available> <important-usage or "">, or "none"
//   real-path:  "real" <path>, or "none"
//   the rest (a place look, PlaceLook): any number of
//     "place" <path> <status> <count> <blocked "1"|"0">
//     "entry" <group> <size> <measured object (see MeasuredText) or ""> <url> <review or "">
//     "mount" <path>
//     "error" <line>
//     "unmeasured" <count>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/volume_look/place_look.h"
#include "platform/volumes.h"

namespace LookProtocol {

// What a helper is asked to read.
enum class Kind {
    capacity,      // the free space of the volume holding the place
    realPath,      // where the place leads, every link resolved
    rule,          // what a catalog rule finds at its place
    volumeTrash,   // a volume's trash folders: the user's own and the shared one
    userTrash,     // the user's Trash
    trashFolder,   // a cloud drive's trash folder
    mail,          // Mail's trash mailboxes
    cloudStorage,  // the trash folders of the cloud drives' folders
    browser,       // a Chromium browser's data
};

struct Request {
    Kind kind = Kind::capacity;
    std::chrono::milliseconds silence{0};
    std::string root;
    std::string place;
    std::vector<std::string> own;  // the kind's own arguments
};

// The arguments that follow the switch, and the request they hold (nothing
// for arguments that are not one).
std::vector<std::string> arguments(const Request& request);
std::optional<Request> request(const std::vector<std::string_view>& arguments);

// Each answer as records, without the end record the helper closes it with;
// and read back from what the helper wrote, end record included: nothing
// for a text that is no such answer.
std::string capacityAnswer(const std::optional<Volumes::Capacity>& capacity);
std::optional<std::optional<Volumes::Capacity>> capacityFrom(std::string_view answer);
std::string realPathAnswer(const std::optional<std::string>& real);
std::optional<std::optional<std::string>> realPathFrom(std::string_view answer);
std::string placeAnswer(const PlaceLook& look);
std::optional<PlaceLook> placeFrom(std::string_view answer);

}  // namespace LookProtocol
