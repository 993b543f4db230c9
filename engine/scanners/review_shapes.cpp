#include "engine/scanners/review_shapes.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/walker.h"

namespace ReviewShapes {
namespace {

// One entry as the shapes look at it.
struct Look {
    std::string_view relative;  // below the folder looked in; "." for that folder
    std::string_view name;
    std::string_view parentName;  // the folder holding it, the one looked in included
    bool isDirectory;
    int depth;  // 0 for the folder looked in
};

// The folder part of a path relative to the walked folder: "a/b/c" for
// "a/b/c/pyvenv.cfg", "." at the top.
std::string_view folderOf(std::string_view relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view(".") : relative.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Names are compared as the Mac's disks usually compare them: without regard
// to case.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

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

using Where = std::optional<std::string_view>;

Where environmentAt(const Look& e) {
    if (e.isDirectory) return std::nullopt;
    if (e.name == "pyvenv.cfg" && e.depth <= kDepth) return folderOf(e.relative);
    // The bin folder lies inside the folder looked in: an environment's
    // interpreter, not a folder of tools that happens to be called bin.
    const std::string_view bin = folderOf(e.relative);
    if (bin != "." && lastComponent(bin) == "bin" && isInterpreter(e.name)) return folderOf(bin);
    return std::nullopt;
}

// A folder known by its name and its parent's ("" for any parent).
struct Named {
    std::string_view parent;
    std::string_view name;
};

Where namedAt(const Look& e, std::initializer_list<Named> names) {
    if (!e.isDirectory) return std::nullopt;
    for (const Named& n : names)
        if (sameName(e.name, n.name) && (n.parent.empty() || sameName(e.parentName, n.parent))) return e.relative;
    return std::nullopt;
}

// renv's root (R/renv among R's caches, or wherever its root is moved to),
// whose package cache every project's renv/library links to, and that cache
// on its own; PDM's cached packages, which its projects' environments link to.
Where packageLibraryAt(const Look& e) {
    return namedAt(e, {{"", "renv"}, {"renv", "cache"}, {"pdm", "packages"}});
}

// The JetBrains IDEs (Android Studio among them) keep it in their cache
// folder, <IDE><version>/LocalHistory.
Where localHistoryAt(const Look& e) { return namedAt(e, {{"", "LocalHistory"}}); }

struct Shape {
    std::string_view what;
    std::string_view loss;
    Where (*at)(const Look&);
};

constexpr std::array<Shape, 3> kShapes = {{
    {"a runnable environment", "what runs from it stops working once it is removed", environmentAt},
    {"a package library that projects link into", "every project linked to it loses its packages once it is removed",
     packageLibraryAt},
    {"an editor's local history", "the only record of edits not yet committed, lost once it is removed",
     localHistoryAt},
}};

std::optional<Found> firstShape(const Look& e) {
    for (const Shape& shape : kShapes)
        if (Where at = shape.at(e)) return Found{std::string(shape.what), std::string(*at), std::string(shape.loss)};
    return std::nullopt;
}

std::string withoutTrailingSlash(const std::filesystem::path& folder) {
    std::string top = folder.native();
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    return top;
}

// The folder itself, by its own name and its parent's.
std::optional<Found> ownShape(std::string_view top) {
    return firstShape(Look{".", lastComponent(top), lastComponent(folderOf(top)), true, 0});
}

// An entry of a walk below the folder top, as the shapes see it.
Look lookAt(const WalkEntry& e, std::string_view top) {
    const std::string_view relative = e.path.substr(std::min(e.path.size(), top.size() + 1));
    const std::string_view parent = e.depth == 1 ? lastComponent(top) : lastComponent(folderOf(relative));
    return Look{relative, e.name, parent, e.facts.isDirectory(), e.depth};
}

// Whether the shapes look into a folder met at its depth: every folder down
// to kDepth levels, and a bin folder one level further.
bool looksInto(const WalkEntry& folder) {
    return folder.depth < kDepth || (folder.name == "bin" && folder.depth <= kDepth);
}

// Whether the shapes look at an entry at all: those in the folders they look
// into, and only those.
bool looksAt(const WalkEntry& e, std::string_view top) {
    if (e.depth <= kDepth) return true;
    if (e.depth > kDepth + 1) return false;
    // One level below a folder at kDepth: only in a bin folder.
    const std::string_view relative = e.path.substr(std::min(e.path.size(), top.size() + 1));
    return lastComponent(folderOf(relative)) == "bin";
}

}  // namespace

std::optional<Found> inside(const std::filesystem::path& folder) {
    const auto facts = lstatFacts(folder);
    if (!facts || !facts->isDirectory()) return std::nullopt;
    const std::string top = withoutTrailingSlash(folder);
    if (auto found = ownShape(top)) return found;

    std::optional<Found> found;
    Walker::walk(folder, [&](const WalkEntry& e) {
        found = firstShape(lookAt(e, top));
        if (found) return WalkAction::stop;
        if (!e.facts.isDirectory()) return WalkAction::proceed;
        return looksInto(e) ? WalkAction::proceed : WalkAction::skipSubtree;
    });
    return found;
}

Finder::Finder(const std::vector<std::filesystem::path>& folders) {
    folders_.reserve(folders.size());
    for (const auto& folder : folders) folders_.push_back(Folder{withoutTrailingSlash(folder), {}, 0, {}, false});
}

void Finder::entry(size_t folder, const WalkEntry& e) {
    if (folder >= folders_.size()) return;
    const std::string& top = folders_[folder].path;
    if (!looksAt(e, top)) return;
    const Look look = lookAt(e, top);
    std::optional<Found> found = firstShape(look);
    if (!found) return;
    std::lock_guard lock(mutex_);
    Folder& f = folders_[folder];
    if (f.found && (f.depth < e.depth || (f.depth == e.depth && f.entryPath <= look.relative))) return;
    f.found = std::move(found);
    f.depth = e.depth;
    f.entryPath = std::string(look.relative);
}

void Finder::notEntered(size_t folder, const WalkEntry& e) {
    if (folder >= folders_.size() || !looksAt(e, folders_[folder].path) || !looksInto(e)) return;
    std::lock_guard lock(mutex_);
    folders_[folder].partly = true;
}

void Finder::notOpened(size_t folder) {
    if (folder >= folders_.size()) return;
    std::lock_guard lock(mutex_);
    folders_[folder].partly = true;
}

std::optional<Found> Finder::found(size_t folder, bool isFolder) const {
    if (!isFolder || folder >= folders_.size()) return std::nullopt;
    std::lock_guard lock(mutex_);
    const Folder& f = folders_[folder];
    if (auto own = ownShape(f.path)) return own;
    if (f.partly) return inside(f.path);
    return f.found;
}

std::string reason(const Found& found) {
    const std::string what = found.at == "." ? "Is " + found.what : "Holds " + found.what + " at " + found.at;
    return what + ": " + found.loss;
}

}  // namespace ReviewShapes
