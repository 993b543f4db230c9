#pragma once
// The helper's side of a look at another volume (see VolumeLook): this same
// program, started again with HelperProcess::kSwitch, reads the place it is
// asked about in place, with the very reading the program uses where it
// reads in place, and writes what it found on its standard output (see
// LookProtocol). It reads the volume holding the place and no other.
namespace VolumeHelper {

// The arguments as main() got them, the switch second. Returns the exit
// status; an answer ends the process itself once it is written.
int main(int argc, char** argv);

}  // namespace VolumeHelper
