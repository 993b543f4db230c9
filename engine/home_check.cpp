#include "engine/home_check.h"

#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/fs.h"
#include "engine/removal/protection.h"
#include "platform/locations.h"
#include "platform/plain_text.h"

namespace HomeCheck {
namespace {

using PlainText::shown;

bool hasDotDot(std::string_view path) {
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (path.substr(i, j - i) == "..") return true;
        i = j + 1;
    }
    return false;
}

// Every fixed system place, as the system sees it: the folders of the
// layout, the protected prefixes, and the catalog's system places.
std::vector<std::string> fixedPlaces() {
    std::vector<std::string> places;
    for (auto folder : Locations::fixedSystemFolders()) places.emplace_back(folder);
    for (auto prefix : Protection::protectedPathPrefixes) places.emplace_back(prefix);
    for (auto list : {Catalog::systemJunk, Catalog::mail, Catalog::privacy, Catalog::photos, Catalog::music})
        for (const JunkCategory& category : list())
            for (const PathRule& rule : category.rules)
                if (!rule.pattern.empty() && rule.pattern.front() == '/')
                    places.push_back(FS::patternBase("/", std::string_view(rule.pattern).substr(1)));
    return places;
}

// Where each place lies here: as written, and under the test root (as
// written and as it really is), so a home above either is caught.
std::vector<std::string> placesHere() {
    const std::string root = Locations::root();
    std::optional<std::string> realRoot;
    if (!root.empty()) realRoot = Locations::realPath(root);
    std::vector<std::string> out;
    for (const std::string& place : fixedPlaces()) {
        out.push_back(place);
        if (!root.empty()) out.push_back(Locations::system(place).native());
        if (realRoot && *realRoot != root) out.push_back((*realRoot == "/" ? "" : *realRoot) + place);
    }
    return out;
}

Refusal refused(std::string line, std::string reason) { return Refusal{"vessiltane: " + std::move(line), std::move(reason), false}; }

}  // namespace

std::optional<Refusal> refusal() {
    const std::string given = Locations::homeAsGiven();
    if (!given.empty() && given.front() != '/')
        return Refusal{"vessiltane: HOME must be an absolute path, not \"" + shown(given) + "\"", "relative", true};

    const std::string plain = Locations::home().native();
    const std::optional<std::string> real = Locations::realPath(plain);
    // "a/link/../b" is read as "a/b" here but the system goes up from where
    // the link leads: which folder is meant is not for the program to guess.
    if (hasDotDot(given) && Locations::realPath(given) != real)
        return refused("HOME \"" + shown(given) + "\" leads elsewhere than it reads: a symbolic link stands before its \"..\"",
                       "ambiguous");

    const std::string named = given.empty() ? plain : given;
    const std::string really = real && *real != plain ? " (really \"" + shown(*real) + "\")" : "";
    std::vector<std::string> homes{plain};
    if (real) homes.push_back(*real);
    for (const std::string& home : homes)
        if (home == "/")
            return refused("HOME is \"" + shown(named) + "\"" + really + ", the whole disk, not a home folder", "whole_disk");
    const std::vector<std::string> places = placesHere();
    const std::string start = "HOME is \"" + shown(named) + "\"" + really + ", ";
    for (const std::string& home : homes)
        for (const std::string& place : places)
            if (place == home) return refused(start + "a system folder, not a home folder", "system_folder");
    for (const std::string& home : homes)
        for (const std::string& place : places)
            if (Locations::isWithin(place, home))
                return refused(start + "which holds the system folder \"" + shown(place) + "\", not a home folder",
                               "system_folder");
    return std::nullopt;
}

}  // namespace HomeCheck
