/*
 * Lists each Library folder from roots() and turns every entry name into a reverse-DNS candidate,
 * then into an owner identifier. An entry is dropped when an installed application or a running
 * launchd job owns it, when it is ignored or names no application, or when the path is protected
 * or on the ignore list. What is left becomes one review category per folder. Items within a
 * category run largest first, and categories are ordered by total size. Cancelling keeps what was
 * gathered so far.
 */
#include "modules/protection/orphans.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <utility>

#include "engine/app_match.h"
#include "engine/ignores.h"
#include "engine/removal/protection.h"
#include "engine/scanners/scan_support.h"
#include "platform/locations.h"
#include "platform/unicode.h"
#include "platform/walker.h"

namespace Orphans {
namespace {

// Matched case-sensitively against the start of the owner identifier, so an upper-case variant of
// a prefix is not ignored.
constexpr std::array<std::string_view, 6> kIgnoredBundlePrefixes = {
    "com.apple.", "com.google.keystone", "com.microsoft.autoupdate", "org.sparkle-project", "com.github.", "io.github.",
};
// Matched against the lowered identifier's end, so "com.example.SyncHelper" ends in "helper" and
// is ignored.
constexpr std::array<std::string_view, 5> kIgnoredNameSuffixes = {"com.apple", "helper", "updater", "installer",
                                                                   ".DS_Store"};
// Compared lowered, and only from a name's third piece on, so "com.plist.tool" keeps its middle
// piece.
constexpr std::array<std::string_view, 6> kFileExtensionPieces = {"plist", "log",    "db",
                                                                  "sqlite", "savedstate", "binarycookies"};

// The label appears in progress text, in each item's detail, and in the category's id and title.
struct Root {
    std::filesystem::path folder;
    std::string label;
};

// The order here is the order categories are built in, and stable sorting keeps it for equal
// totals.
std::vector<Root> roots() {
    const auto library = Locations::home() / "Library";
    return {
        {library / "Application Support", "Application Support"},
        {library / "Caches", "Caches"},
        {library / "Preferences", "Preferences"},
        {library / "Logs", "Logs"},
        {library / "Containers", "Containers"},
        {library / "Group Containers", "Group Containers"},
        {library / "Saved Application State", "Saved State"},
        {library / "HTTPStorages", "HTTP Storages"},
        {library / "WebKit", "WebKit"},
        {library / "LaunchAgents", "Launch Agents"},
        {library / "Application Scripts", "Application Scripts"},
        {Locations::system("/Library/Application Support"), "System Application Support"},
        {Locations::system("/Library/LaunchAgents"), "System Launch Agents"},
        {Locations::system("/Library/LaunchDaemons"), "System Launch Daemons"},
        {Locations::system("/Library/Preferences"), "System Preferences"},
        {Locations::system("/Library/PrivilegedHelperTools"), "Privileged Helpers"},
    };
}

// Always gives at least one piece. A leading, trailing or doubled dot gives an empty piece: "a..b"
// gives "a", "", "b".
std::vector<std::string> splitAtDots(std::string_view name) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.emplace_back(name.substr(start));
            return pieces;
        }
        pieces.emplace_back(name.substr(start, dot - start));
        start = dot + 1;
    }
}

bool isLetter(UChar32 c) { return u_isalpha(c) != 0; }

bool isNumber(UChar32 c) {
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Lets "e" followed by a combining acute count as one character in factsOf.
bool isCombiningMark(UChar32 c) {
    auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// What one piece of a dotted name holds: whether every character is a letter,
// a number, "-" or "_", whether one of them is a letter, and how many
// characters there are (a combining mark belongs to the character before it).
struct PieceFacts {
    bool wordCharactersOnly = true;
    bool hasLetter = false;
    int characters = 0;
};

// U8_NEXT gives a negative code point for a malformed byte sequence. Such a sequence counts as one
// character and makes the piece non-word.
PieceFacts factsOf(std::string_view piece) {
    PieceFacts facts;
    const auto* s = reinterpret_cast<const uint8_t*>(piece.data());
    const int32_t n = int32_t(piece.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) {
            facts.wordCharactersOnly = false;
            ++facts.characters;
            continue;
        }
        // A mark after a character is skipped entirely. A leading mark counts as a character and,
        // being neither letter nor number, makes the piece non-word.
        if (isCombiningMark(c) && facts.characters > 0) continue;
        ++facts.characters;
        if (isLetter(c)) facts.hasLetter = true;
        else if (!isNumber(c) && c != '-' && c != '_') facts.wordCharactersOnly = false;
    }
    return facts;
}

bool isFileExtensionPiece(const std::string& piece) {
    std::string lowered = Unicode::lower(piece);
    return std::find(kFileExtensionPieces.begin(), kFileExtensionPieces.end(), lowered) != kFileExtensionPieces.end();
}

}  // namespace

// Takes pieces from the front and stops at the first empty, non-word or letterless piece, or at an
// extension piece from the third on. For "com.example.Editor.plist", "plist" arrives with three
// collected, so the result is "com.example.Editor". For "com.example.plist" the stop comes with
// two collected, so there is no result.
std::optional<std::string> bundleIDCandidate(std::string_view fileName) {
    auto pieces = splitAtDots(fileName);
    // Names with fewer than two dots can never yield three pieces.
    if (pieces.size() < 3) return std::nullopt;
    std::vector<std::string> collected;
    int firstLength = 0;
    for (const auto& piece : pieces) {
        if (piece.empty()) break;
        auto facts = factsOf(piece);
        // A digits-only piece stops the run: "com.example.123.log" collects two pieces and gives
        // nothing.
        if (!facts.wordCharactersOnly || !facts.hasLetter) break;
        if (collected.size() >= 2 && isFileExtensionPiece(piece)) break;
        // Counted in characters, not bytes, so a one-letter accented first piece still fails the
        // test at the next step.
        if (collected.empty()) firstLength = facts.characters;
        collected.push_back(piece);
    }
    // Needs three pieces and a first piece of at least two characters: "x.example.app" gives
    // nothing.
    if (collected.size() < 3 || firstLength < 2) return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < collected.size(); ++i) {
        if (i) joined += '.';
        joined += collected[i];
    }
    return joined;
}

// Prefixes are checked case-sensitively on the text as given, suffixes case-insensitively.
bool isIgnored(std::string_view candidate) {
    for (auto prefix : kIgnoredBundlePrefixes)
        if (Unicode::hasPrefix(candidate, prefix)) return true;
    std::string lowered = Unicode::lower(candidate);
    for (auto suffix : kIgnoredNameSuffixes)
        if (Unicode::hasSuffix(lowered, Unicode::lower(suffix))) return true;
    return false;
}

namespace {

// The identifier an entry stands for when it is offered as left behind.
std::optional<std::string> ownerless(std::string_view fileName, const AppMatch::Owners& installed) {
    // Ownership is tested on the raw candidate. The ignore and no-application tests use the NFC
    // form of the owner identifier, which is also what the item's detail names.
    auto candidate = bundleIDCandidate(fileName);
    if (!candidate) return std::nullopt;
    std::string owner = Unicode::nfc(AppMatch::ownerIdentifier(*candidate));
    if (owner.empty() || installed.owns(*candidate) || isIgnored(owner) || AppMatch::namesNoApplication(owner))
        return std::nullopt;
    return owner;
}

}  // namespace

std::vector<ScanCategory> scan(const std::set<std::string>& installedBundleIDs,
                               const std::set<std::string>& installedNames, const ScanTokenRef& token,
                               const ProgressCallback& progress) {
    // A null token is never cancelled.
    auto cancelled = [&] { return token && token->isCancelled(); };
    if (cancelled()) return {};
    // A job whose program is there is no orphan, and nor is what is named
    // after it (a helper's settings beside it): it belongs to software that
    // runs, whatever application put it there.
    std::set<std::string> owned = installedBundleIDs;
    // merge moves the job identifiers in. Identifiers already present stay in the temporary source
    // and are discarded with it.
    owned.merge(ScanSupport::liveJobIdentifiers());
    const AppMatch::Owners installed(owned, installedNames);
    const auto folders = roots();

    std::vector<std::pair<std::string, std::vector<ScanItem>>> found;  // label, items, in root order
    bool stopped = false;
    // stopped ends the folder loop after a cancel inside a listing. The items found before that
    // cancel are still kept by the check below.
    for (size_t i = 0; i < folders.size() && !stopped; ++i) {
        if (cancelled()) break;
        const auto& root = folders[i];
        // The fraction is i/n, so with 16 folders the fourth reports 3/16 = 0.1875. The scan
        // itself never reports 1.
        ScanSupport::report(progress, double(i) / double(folders.size()), "Checking " + root.label + "\u2026");
        bool ok = false;
        auto names = Walker::list(root.folder, &ok);
        // A folder that is missing or cannot be listed is skipped without an error.
        if (!ok) continue;
        std::vector<ScanItem> items;
        for (const auto& name : names) {
            if (cancelled()) {
                stopped = true;
                break;
            }
            const std::optional<std::string> owner = ownerless(name, installed);
            if (!owner) continue;
            const auto path = root.folder / name;
            // Checked only after the name has been found ownerless, so most entries never reach
            // the path tests.
            if (Protection::isPathProtected(path) || Ignores::isIgnored(path)) continue;
            items.push_back(ScanSupport::reviewItem(path, name, root.label + " \u00B7 no installed app owns " + *owner));
        }
        if (!items.empty()) found.emplace_back(root.label, std::move(items));
    }

    std::vector<ScanCategory> categories;
    for (auto& [label, items] : found) {
        ScanSupport::sortLargestFirst(items);
        ScanCategory category;
        // Labels are distinct, so each category id is unique.
        category.id = "orphans-" + label;
        category.title = "Leftovers in " + label;
        category.detail = "Files naming an application that is no longer installed.";
        category.items = std::move(items);
        categories.push_back(std::move(category));
    }
    auto total = [](const ScanCategory& c) {
        int64_t sum = 0;
        for (const auto& item : c.items) sum += item.size;
        return sum;
    };
    // Largest total first. stable_sort leaves ties in root order.
    std::stable_sort(categories.begin(), categories.end(),
                     [&](const ScanCategory& a, const ScanCategory& b) { return total(a) > total(b); });
    return categories;
}

}  // namespace Orphans
