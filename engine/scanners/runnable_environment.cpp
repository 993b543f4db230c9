#include "engine/scanners/runnable_environment.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/walker.h"

namespace RunnableEnvironment {
namespace {

bool isVersionTail(std::string_view rest) {
    return std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The interpreters an environment's bin folder holds: python, python3,
// python3.12, pypy3, and the other languages' runtimes.
bool isInterpreter(std::string_view name) {
    for (std::string_view family : {"python", "pypy"})
        if (name.substr(0, family.size()) == family && isVersionTail(name.substr(family.size()))) return true;
    constexpr std::array<std::string_view, 4> runtimes = {"ruby", "node", "deno", "bun"};
    return std::find(runtimes.begin(), runtimes.end(), name) != runtimes.end();
}

// The folder part of a path relative to the walked folder: "a/b/c" for
// "a/b/c/pyvenv.cfg", "." at the top.
std::string folderOf(std::string_view relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string(".") : std::string(relative.substr(0, slash));
}

}  // namespace

std::optional<std::string> inside(const std::filesystem::path& folder) {
    std::optional<std::string> found;
    const std::string top = folder.native();
    Walker::walk(folder, [&](const WalkEntry& e) {
        // The entry's path below the folder walked.
        const std::string_view relative = e.path.substr(std::min(e.path.size(), top.size() + 1));
        if (e.facts.isDirectory()) {
            // A bin folder is looked into one level further than the others.
            const bool bin = e.name == "bin";
            return e.depth < kDepth || (bin && e.depth <= kDepth) ? WalkAction::proceed : WalkAction::skipSubtree;
        }
        if (e.name == "pyvenv.cfg" && e.depth <= kDepth) {
            found = folderOf(relative);
            return WalkAction::stop;
        }
        const std::string parent = folderOf(relative);
        const bool inBin = parent == "bin" || (parent.size() > 4 && parent.compare(parent.size() - 4, 4, "/bin") == 0);
        if (inBin && isInterpreter(e.name)) {
            found = folderOf(parent);
            return WalkAction::stop;
        }
        return WalkAction::proceed;
    });
    return found;
}

std::string reason(const std::string& environment) {
    const std::string where = environment == "." ? std::string("itself") : "at " + environment;
    return "Holds a runnable environment " + where + ": what runs from it stops working once it is removed";
}

}  // namespace RunnableEnvironment
