#include "platform/packages.h"

#include <cctype>

namespace Packages {
namespace {

// Bundles of code and the system's own documents, then the documents users
// keep as bundles: a virtual machine (Parallels' machines and disks, VMware
// Fusion's, UTM's, VirtualBuddy's), a writing project, a photo catalog, a
// database, a book. What lies inside one is part of it: a disk inside a
// virtual machine is no file to remove on its own.
constexpr std::string_view kExtensions[] = {
    "app",        "appex",       "bundle",      "framework",   "plugin",     "kext",
    "xpc",        "prefpane",    "mdimporter",  "qlgenerator", "saver",      "photoslibrary",
    "musiclibrary", "sparsebundle", "rtfd",     "component",   "systemextension", "driver",
    "wdgt",       "playground",  "xcodeproj",   "xcworkspace", "xcarchive",  "pages",
    "numbers",    "key",         "lpdf",        "fcpbundle",   "logicx",     "band",
    "imovielibrary", "tvlibrary", "aplibrary",  "photolibrary", "dSYM",      "scptd",
    "action",     "docset",
    "pvm",        "pvmp",        "hdd",         "vmwarevm",    "utm",        "vbvm",
    "backupbundle", "scriv",     "lrlibrary",   "lrdata",      "dtBase2",    "epub",
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool isPackageName(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    std::string_view ext = name.substr(dot + 1);
    for (auto e : kExtensions)
        if (equalsIgnoringCase(ext, e)) return true;
    return false;
}

}  // namespace Packages
