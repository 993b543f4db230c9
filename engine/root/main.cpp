// The root side of the privileged batch as a program of its own: what the
// authorization tool runs as root, with the request on standard input. It
// holds the root side, the protection rules and the platform pieces they
// use, and nothing else of the program: no scanner, no window, no helper of
// the volumes, no seam for the tests.
#include <iostream>
#include <string_view>

#include "engine/root/root_side.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == RootSide::kSwitch) return RootSide::serve();
    std::cerr << "This is Vessiltane's removal with administrator rights, which Vessiltane starts itself.\n";
    return 2;
}
