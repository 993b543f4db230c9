#include "platform/packages.h"

#include <cctype>

namespace Packages {
namespace {

// Bundles of code and the system's own, and bundles of what an application
// makes or fetches again (documentation sets, a photo catalog's previews).
constexpr std::string_view kExtensions[] = {
    "app",        "appex",       "bundle",      "framework",   "plugin",     "kext",
    "xpc",        "prefpane",    "mdimporter",  "qlgenerator", "saver",      "component",
    "systemextension", "driver", "wdgt",        "lpdf",        "dSYM",       "scptd",
    "action",     "docset",      "lrdata",
};

// The documents users keep as bundles: a photo, music or film library, a disk
// image, a rich text, an office document, a song, a project and its archived
// builds, a virtual machine (Parallels' machines and disks, VMware Fusion's,
// UTM's, VirtualBuddy's), a backup, a writing project, a photo catalog, a
// database, a book. What lies inside one is part of it: a disk inside a
// virtual machine is no file to remove on its own.
constexpr std::string_view kDocumentExtensions[] = {
    "photoslibrary", "musiclibrary", "sparsebundle", "rtfd",     "pages",    "numbers",
    "key",           "fcpbundle",    "logicx",       "band",     "imovielibrary", "tvlibrary",
    "aplibrary",     "photolibrary", "playground",   "xcodeproj", "xcworkspace", "xcarchive",
    "pvm",           "pvmp",         "hdd",          "vmwarevm", "utm",      "vbvm",
    "backupbundle",  "scriv",        "lrlibrary",    "dtBase2",  "epub",
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The extension of a name that has one after a name of its own.
std::string_view extensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

template <size_t N>
bool isAmong(std::string_view ext, const std::string_view (&extensions)[N]) {
    if (ext.empty()) return false;
    for (auto e : extensions)
        if (equalsIgnoringCase(ext, e)) return true;
    return false;
}

}  // namespace

bool isPackageName(std::string_view name) {
    const std::string_view ext = extensionOf(name);
    return isAmong(ext, kExtensions) || isAmong(ext, kDocumentExtensions);
}

bool isDocumentBundleName(std::string_view name) { return isAmong(extensionOf(name), kDocumentExtensions); }

}  // namespace Packages
