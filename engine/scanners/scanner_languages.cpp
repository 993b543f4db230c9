/*
 * Finds the localization folders (names ending in ".lproj") inside application bundles in three
 * application folders and lists those whose language is not kept as one review category.
 * keptLanguages builds the kept set once per scan. hasExtension and stem filter and trim the names
 * of both the bundles and their localization folders. Progress is reported once per application,
 * and cancellation is checked before each one.
 */
#include "engine/scanners/scanner_languages.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/scanners/scan_support.h"
#include "platform/file_facts.h"
#include "platform/languages.h"
#include "platform/locations.h"
#include "platform/unicode.h"
#include "platform/walker.h"

namespace Scanner {
namespace {

// Application count that maps to full progress: the 40th application reports 0.5, and the 80th and
// any later one report 1.0.
constexpr double kProgressScale = 80;

// "en-US" -> "en", "zh-Hans-CN" -> "zh": the first two characters, lower-cased.
std::set<std::string> keptLanguages() {
    std::set<std::string> kept = {"en", "base"};
    for (const std::string& tag : Languages::preferred()) {
        // Whole code points, so a tag starting with a non-ASCII letter is not cut mid-sequence.
        size_t end = 0;
        // Takes two code points: each step moves past one lead byte, then past any continuation
        // bytes (10xxxxxx). For "en-US" this gives end 2, so "en". A one-character tag is kept
        // whole.
        for (int chars = 0; chars < 2 && end < tag.size(); ++chars) {
            ++end;
            while (end < tag.size() && (static_cast<unsigned char>(tag[end]) & 0xC0) == 0x80) ++end;
        }
        kept.insert(Unicode::lower(tag.substr(0, end)));
    }
    return kept;
}

// The extension after the last ".", compared exactly ("Foo.APP" is no application).
bool hasExtension(std::string_view name, std::string_view extension) {
    // At least one character must come before the dot, so "app" and ".app" (4 <= 3 + 1) do not
    // match.
    if (name.size() <= extension.size() + 1) return false;
    return name.substr(name.size() - extension.size()) == extension &&
           name[name.size() - extension.size() - 1] == '.';
}

std::string stem(std::string_view name, std::string_view extension) {
    // Called only after hasExtension matched, so at least one character remains.
    return std::string(name.substr(0, name.size() - extension.size() - 1));
}

}  // namespace

ScanCategory scanLanguageFiles(const ScanToken& token, const ProgressCallback& progress) {
    const std::set<std::string> kept = keptLanguages();
    const std::filesystem::path folders[] = {
        Locations::system("/Applications"),
        Locations::home() / "Applications",
        Locations::system("/System/Applications"),
    };

    std::vector<ScanItem> items;
    int reviewed = 0;
    for (const auto& folder : folders) {
        if (!existsFollowingLinks(folder)) continue;
        bool listed = false;
        const auto apps = Walker::list(folder, &listed);
        if (!listed) continue;
        for (const std::string& appName : apps) {
            if (!hasExtension(appName, "app")) continue;
            // This break leaves only the current folder's application loop. A later folder stops
            // at its first application.
            if (token.isCancelled()) break;
            ++reviewed;
            const std::string name = stem(appName, "app");
            ScanSupport::report(progress, std::min(reviewed / kProgressScale, 1.0), "Reviewing " + name + "\u2026");

            const std::filesystem::path resources = folder / appName / "Contents" / "Resources";
            if (!existsFollowingLinks(resources)) continue;
            bool ok = false;
            const auto children = Walker::list(resources, &ok);
            if (!ok) continue;
            for (const std::string& child : children) {
                if (!hasExtension(child, "lproj")) continue;
                // Both sides are lower-case, so "FR.lproj" matches a kept "fr".
                const std::string language = Unicode::lower(stem(child, "lproj"));
                if (kept.count(language)) continue;
                const std::filesystem::path url = resources / child;
                FS::Measured size = ScanSupport::measureAlone(url);
                // Folders measured as empty are not listed.
                if (size.size < 1) continue;
                items.push_back(ScanItem{.url = url,
                                         .name = name + " \u2014 " + language,
                                         .detail = "Unused translation",
                                         .size = size.size,
                                         .safety = Safety::review,
                                         .isSelected = false,
                                         .measured = std::move(size.object)});
            }
        }
    }
    ScanSupport::sortLargestFirst(items);
    return ScanCategory{"language-files", "Language Files",
                        "Translations for languages you do not use, inside installed apps.", std::move(items)};
}

}  // namespace Scanner
