#include "engine/app_match.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "engine/removal/protection.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/unicode.h"

namespace AppMatch {
namespace {

// Names this short ("Go", "TV") are whole words of too many other names.
constexpr size_t kShortestName = 4;

bool isWordCharacter(UChar32 c) {
    if (u_isalnum(c)) return true;
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// The runs of letters, numbers and their marks, in order.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = int32_t(text.size());
    int32_t i = 0;
    int32_t start = -1;
    while (i < n) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        const bool word = c >= 0 && isWordCharacter(c);
        if (word && start < 0) start = at;
        if (!word && start >= 0) {
            words.emplace_back(text.substr(size_t(start), size_t(at - start)));
            start = -1;
        }
    }
    if (start >= 0) words.emplace_back(text.substr(size_t(start)));
    return words;
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What follows a name that still names the application itself: a file
// extension (".plist", ".savedState") or the date a crash report is named with
// ("_2024-01-02-103000_Mac.crash").
bool isOwnSuffix(std::string_view rest) {
    if (rest.size() >= 2 && rest[0] == '.') {
        rest.remove_prefix(1);
        return std::all_of(rest.begin(), rest.end(), isAsciiAlnum);
    }
    return rest.size() >= 2 && rest[0] == '_' && isDigit(rest[1]);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A team identifier: ten upper-case ASCII letters and digits.
bool isTeamIdentifier(std::string_view piece) {
    if (piece.size() != 10) return false;
    return std::all_of(piece.begin(), piece.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The extensions, lowered, of the files an application names after its
// identifier: preferences, saved state, cookies, databases and logs.
constexpr std::array<std::string_view, 9> kOwnFileExtensions = {
    "plist", "savedstate", "binarycookies", "db", "sqlite", "sqlite3", "wal", "shm", "log",
};

// The dot-separated parts of an identifier, blank ones included.
std::vector<std::string_view> splitParts(std::string_view identifier) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= identifier.size()) {
        size_t j = identifier.find('.', i);
        if (j == std::string_view::npos) j = identifier.size();
        parts.push_back(identifier.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// The non-blank dot-separated parts of an identifier.
int partsOf(std::string_view identifier) {
    int parts = 0;
    for (std::string_view part : splitParts(identifier))
        if (part.find_first_not_of(" \t\r\n") != std::string_view::npos) ++parts;
    return parts;
}

// An identifier of two parts is as often a vendor's as an application's.
constexpr int kNarrowParts = 3;

// The longest domain that leads identifiers ("com", "org", "io", "de").
constexpr size_t kLongestDomain = 3;

// Whether the lowered name is the lowered identifier or runs on from it at a
// dot; for a narrow identifier (fewer than three parts) only with the
// extension of a file named after it.
bool atIdentifier(std::string_view name, std::string_view identifier, bool narrow) {
    if (!startsWith(name, identifier)) return false;
    if (name.size() == identifier.size()) return true;
    if (name[identifier.size()] != '.') return false;
    if (!narrow) return true;
    const std::string_view extension = name.substr(identifier.size() + 1);
    return std::find(kOwnFileExtensions.begin(), kOwnFileExtensions.end(), extension) != kOwnFileExtensions.end();
}

// Whether the lowered name begins with the lowered identifier and goes on
// without a dot (com.acme.editorhelper after com.acme.editor).
bool runsOnFrom(std::string_view name, std::string_view identifier) {
    return name.size() > identifier.size() && startsWith(name, identifier) && name[identifier.size()] != '.';
}

// The system's own identifiers: com.apple and all below it.
constexpr std::string_view kSystemIdentifier = "com.apple";

// Families of shared frameworks and toolkits: the identifier itself or below it.
constexpr std::array<std::string_view, 5> kSharedFrameworks = {
    "org.sparkle-project", "com.qtproject", "org.qt-project", "com.github", "com.electron",
};

bool isFamily(std::string_view lowered, std::string_view family) {
    return startsWith(lowered, family) && (lowered.size() == family.size() || lowered[family.size()] == '.');
}

bool isGuardedLowered(const std::string& id) {
    if (isFamily(id, kSystemIdentifier)) return true;
    for (auto prefix : Protection::protectedBundleIDPrefixes)
        if (startsWith(id, Unicode::lower(prefix))) return true;
    return false;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Where the bundle really is; the path as written when that cannot be told.
std::string realBundle(const std::filesystem::path& url) {
    return Locations::realPath(url.native()).value_or(url.native());
}

// The vendor of an identifier of at least three parts: its first two parts.
std::optional<std::pair<std::string_view, std::string_view>> vendorOf(std::string_view lowered) {
    if (partsOf(lowered) < kNarrowParts) return std::nullopt;
    const auto parts = splitParts(lowered);
    if (parts[0].empty() || parts[1].empty()) return std::nullopt;
    return std::pair{parts[0], parts[1]};
}

}  // namespace

bool isSpecific(std::string_view identifier) { return partsOf(identifier) >= 2; }

std::string compact(std::string_view text) {
    std::string out;
    for (const auto& word : wordsOf(Unicode::lower(text))) out += word;
    return out;
}

bool isGuardedIdentifier(std::string_view identifier) {
    // Guarded as written and once a group or team prefix is taken off: the
    // system's group containers are group.com.apple.*.
    return isGuardedLowered(Unicode::lower(identifier)) || isGuardedLowered(Unicode::lower(ownerIdentifier(identifier)));
}

bool isSystemIdentifier(std::string_view identifier) {
    return isFamily(Unicode::lower(identifier), kSystemIdentifier);
}

bool namesNoApplication(std::string_view identifier) {
    const std::string lowered = Unicode::lower(identifier);
    return std::any_of(kSharedFrameworks.begin(), kSharedFrameworks.end(),
                       [&](std::string_view family) { return isFamily(lowered, family); });
}

bool isLinkInPlace(const std::filesystem::path& bundle) {
    const std::string path = withoutTrailingSlashes(bundle.native());
    if (path.empty()) return false;
    const auto facts = lstatFacts(path);
    return facts && facts->isSymlink();
}

std::string ownerIdentifier(std::string_view name) {
    // Either prefix may come first: group.TEAMID.com.example.shared and
    // TEAMID.group.com.example.shared are both seen.
    std::string_view rest = name;
    bool group = false;
    bool team = false;
    for (int i = 0; i < 2; ++i) {
        const size_t dot = rest.find('.');
        if (!group && rest.substr(0, 6) == "group.") {
            rest.remove_prefix(6);
            group = true;
        } else if (!team && dot != std::string_view::npos && isTeamIdentifier(rest.substr(0, dot))) {
            rest.remove_prefix(dot + 1);
            team = true;
        }
    }
    return std::string(rest);
}

namespace {

// What a link in the application's place may take: nothing when it leads
// nowhere or to an application the list shows in its own place (that one
// stays, with its files); its files unticked when it leads to one the list
// does not show (on another disk, say), for which the link is all the list has.
Standing linkStanding(const App& app, const std::vector<App>& installed) {
    const std::string path = withoutTrailingSlashes(app.url.native());
    const auto real = Locations::realPath(path);
    if (!real)
        return {"A link to an application that is no longer there: uninstalling removes the link only, and no "
                "file, job or process named after it.",
                {}};
    const std::string target = Locations::abbreviateTilde(Locations::systemView(*real));
    for (const App& other : installed) {
        if (!other.isListed || other.url.empty() || isLinkInPlace(other.url)) continue;
        if (realBundle(other.url) != *real) continue;
        return {"A link to " + target +
                    ": uninstalling removes the link only. The application it leads to stays installed, with its "
                    "support files, jobs and running processes.",
                {}};
    }
    return {{},
            "A link to " + target +
                ", which stays where it is: uninstalling removes the link only, so none of the application\u2019s "
                "files is ticked for you."};
}

// What an application under a guarded identifier may take: nothing when the
// identifier is too broad to be one application's or carries a group or team
// prefix no bundle identifier has, or when one of the system's own
// applications holds it in another bundle (this one borrows it); otherwise
// its files, unticked.
Standing guardedStanding(const App& app, const std::vector<App>& installed) {
    const std::string& id = app.bundleID;
    if (partsOf(id) < kNarrowParts || ownerIdentifier(id) != id)
        return {"Its identifier " + id +
                    " is the system\u2019s or a protected app\u2019s, and names no single application: uninstalling "
                    "removes the application only, and no file, job or process named after that identifier.",
                {}};
    const std::string lowered = Unicode::lower(id);
    const std::string self = app.url.empty() ? std::string() : realBundle(app.url);
    for (const App& other : installed) {
        if (!other.isSystem || Unicode::lower(other.bundleID) != lowered) continue;
        if (!app.url.empty() && (other.url == app.url || realBundle(other.url) == self)) continue;
        return {"Its identifier " + id + " belongs to the system\u2019s " + other.name + " (" +
                    Locations::abbreviateTilde(Locations::systemView(other.url.native())) +
                    "): uninstalling removes this bundle only, and no file, job or process named after that "
                    "identifier.",
                {}};
    }
    return {{},
            "Its identifier " + id +
                " is the system\u2019s or a protected app\u2019s: its files are listed for you to choose, none "
                "ticked."};
}

}  // namespace

Standing standing(const App& app, const std::vector<App>& installed) {
    Standing out;
    if (isLinkInPlace(app.url)) out = linkStanding(app, installed);
    if (!out.whyAlone.empty()) return out;
    if (isGuardedIdentifier(app.bundleID)) {
        Standing guarded = guardedStanding(app, installed);
        if (!guarded.whyAlone.empty()) return guarded;
        if (out.whyUnticked.empty()) out.whyUnticked = std::move(guarded.whyUnticked);
    }
    return out;
}

// The system compares bundle identifiers without regard to case, so a file
// named com.example.editor belongs to an installed com.example.Editor.
Owners::Owners(const std::set<std::string>& installedIDs, const std::set<std::string>& installedNames) {
    for (const auto& id : installedIDs) {
        if (id.empty()) continue;
        const std::string lowered = Unicode::lower(Unicode::nfc(id));
        ids_.insert(lowered);
        // A shared framework's identifier says nothing of a vendor.
        if (namesNoApplication(lowered)) continue;
        if (auto vendor = vendorOf(lowered)) {
            vendors_.insert(std::string(vendor->first) + "." + std::string(vendor->second));
            vendorNames_.insert(std::string(vendor->second));
            // A maker's own name in the first place (mega.desktop.app), not
            // a domain (com, org, io, de) every maker shares.
            if (vendor->first.size() > kLongestDomain) domainless_.insert(std::string(vendor->first));
        }
    }
    for (const auto& name : installedNames)
        for (const std::string& form : {compact(name), compact(withoutVersion(name))})
            if (Unicode::characterCount(form) >= kShortestName) names_.insert(form);
}

bool Owners::ownsIdentifier(const std::string& candidate) const {
    if (ids_.count(candidate)) return true;
    // An installed identifier that lies below the candidate (com.example for
    // com.example.Editor) or runs on from it without a dot
    // (com.readdle.smartemail-mac from com.readdle.smartemail): these sort
    // right after the candidate.
    const bool wide = partsOf(candidate) >= kNarrowParts;
    for (auto it = ids_.upper_bound(candidate); it != ids_.end() && startsWith(*it, candidate); ++it)
        if ((*it)[candidate.size()] == '.' || wide) return true;
    // The candidate below an installed identifier (an application's
    // extensions and helpers, com.example.Editor.ShareExtension), or running
    // on from one of three parts or more (com.acme.EditorHelper).
    int dots = 0;
    for (size_t end = 1; end < candidate.size(); ++end) {
        const bool atDot = candidate[end] == '.';
        // A prefix ending at a dot is one the candidate lies below; one of
        // three parts or more (two dots before the end) one it may run on from.
        if (candidate[end - 1] != '.' && (atDot || dots >= kNarrowParts - 1)) {
            const std::string prefix = candidate.substr(0, end);
            if (ids_.count(prefix) && (atDot || partsOf(prefix) >= kNarrowParts)) return true;
        }
        if (atDot) ++dots;
    }
    return false;
}

bool Owners::owns(std::string_view name) const {
    const std::string composed = Unicode::nfc(name);
    const std::string whole = Unicode::lower(composed);
    // A team identifier is known by its capitals: the prefix comes off first.
    const std::string candidate = Unicode::lower(ownerIdentifier(composed));
    if (candidate.empty()) return false;
    if (ownsIdentifier(candidate)) return true;
    // Only a container that a group or team prefix marks as shared by design
    // belongs to a maker's whole family: a bare identifier beside another
    // application of its maker is what an uninstalled one left.
    if (candidate == whole) return false;
    const auto parts = splitParts(candidate);
    if (parts.size() < 2) return false;
    // The maker of an installed application (UBF8T346G9.com.microsoft.oneauth
    // beside com.microsoft.Word), also named without the leading domain, or
    // an installed one named without it.
    const std::string vendor = std::string(parts[0]) + "." + std::string(parts[1]);
    if (vendors_.count(vendor) || vendorNames_.count(std::string(parts[0])) ||
        domainless_.count(std::string(parts[1])))
        return true;
    // An installed application's name as one of the later parts
    // (group.is.workflow.shortcuts beside Shortcuts).
    for (size_t i = 1; i < parts.size(); ++i)
        if (names_.count(compact(parts[i]))) return true;
    return false;
}

bool isOwned(std::string_view identifier, const std::set<std::string>& installedIDs) {
    return Owners(installedIDs).owns(identifier);
}

std::string withoutVersion(std::string_view name) {
    // The last blank-separated word, when it is a version: digits with dots
    // between them, after a "v" or not.
    const size_t blank = name.find_last_of(' ');
    if (blank == std::string_view::npos || blank == 0) return std::string(name);
    std::string_view word = name.substr(blank + 1);
    if (!word.empty() && (word[0] == 'v' || word[0] == 'V')) word.remove_prefix(1);
    if (word.empty() || !isDigit(word.front()) || !isDigit(word.back())) return std::string(name);
    for (size_t i = 0; i < word.size(); ++i)
        if (!isDigit(word[i]) && !(word[i] == '.' && isDigit(word[i + 1]))) return std::string(name);
    return Unicode::trimmedSpaces(name.substr(0, blank));
}

// An application with its identifiers and names as names are compared with them.
struct Matcher::Prepared {
    struct Identifier {
        std::string lowered;
        size_t length = 0;
        bool narrow = false;  // fewer than three parts: matches itself and its files only
        bool own = true;      // the application's own vendor's: an exact match
        bool main = false;    // the application's own identifier, not an inner bundle's
    };
    struct Name {
        std::string lowered;
        std::vector<std::string> words;
    };
    std::vector<Identifier> identifiers;  // its own first, then its inner bundles'
    std::vector<Name> names;              // the name, then the name without its version

    explicit Prepared(const App& app) {
        const int parts = partsOf(app.bundleID);
        if (parts >= 2) {
            const std::string lowered = Unicode::lower(app.bundleID);
            identifiers.push_back({lowered, Unicode::characterCount(lowered), parts < kNarrowParts, true, true});
        }
        // The vendor's parts are views into a string of their own: the
        // identifiers grow below, and growing moves the strings they hold.
        const std::string mainID = identifiers.empty() ? std::string() : identifiers.front().lowered;
        const std::optional<std::pair<std::string_view, std::string_view>> vendor = vendorOf(mainID);
        for (const auto& inner : app.innerIDs) {
            // A shared framework's helper names no application, and a guarded
            // identifier inside another's bundle is borrowed.
            if (partsOf(inner) < kNarrowParts || namesNoApplication(inner)) continue;
            if (isGuardedIdentifier(inner) && !isGuardedIdentifier(app.bundleID)) continue;
            const std::string lowered = Unicode::lower(inner);
            const auto innerVendor = vendorOf(lowered);
            const bool own = vendor && innerVendor && *vendor == *innerVendor;
            identifiers.push_back({lowered, Unicode::characterCount(lowered), false, own, false});
        }
        for (const std::string& form : {std::string(app.name), withoutVersion(app.name)}) {
            const std::string lowered = Unicode::lower(form);
            if (Unicode::characterCount(lowered) < kShortestName) continue;
            if (std::any_of(names.begin(), names.end(), [&](const Name& n) { return n.lowered == lowered; })) continue;
            auto words = wordsOf(lowered);
            if (!words.empty()) names.push_back({lowered, std::move(words)});
        }
    }
};

// A name as applications are compared with it, prepared once.
struct Subject {
    std::string lowered;
    std::string owner;  // lowered, without a group or team prefix
    std::vector<std::string> words;
    bool ownerNamesOne;  // the owner has three parts or more: it names an application, not a vendor

    explicit Subject(std::string_view name)
        : lowered(Unicode::lower(name)),
          owner(Unicode::lower(ownerIdentifier(name))),
          words(wordsOf(lowered)),
          ownerNamesOne(partsOf(owner) >= kNarrowParts) {}
};

namespace {

// The first two parts of an identifier, where another application's
// identifier is looked up.
std::string makerKey(std::string_view lowered) {
    const size_t first = lowered.find('.');
    if (first == std::string_view::npos) return {};
    const size_t second = lowered.find('.', first + 1);
    return "id:" + std::string(lowered.substr(0, second));
}

std::string wordKey(std::string_view word) { return "word:" + std::string(word); }

template <class Prepared>
Match matchPrepared(const Subject& subject, const Prepared& app) {
    Match best;
    auto consider = [&](Match m) {
        if (m > best) best = m;
    };
    for (const auto& id : app.identifiers) {
        if (atIdentifier(subject.lowered, id.lowered, id.narrow) || atIdentifier(subject.owner, id.lowered, id.narrow))
            consider({id.own ? Kind::identifier : Kind::inner, id.length});
        // Only the application's own identifier, and only one that names an
        // application rather than a vendor, is met running on, or running on
        // from a name that names one (group.com.readdle.smartemail for
        // com.readdle.smartemail-Mac).
        else if (id.main && !id.narrow &&
                 (runsOnFrom(subject.lowered, id.lowered) || runsOnFrom(subject.owner, id.lowered) ||
                  (subject.ownerNamesOne && runsOnFrom(id.lowered, subject.owner))))
            consider({Kind::runsOn, id.length});
    }
    for (const auto& name : app.names) {
        const size_t words = name.words.size();
        if (subject.lowered == name.lowered ||
            (startsWith(subject.lowered, name.lowered) &&
             isOwnSuffix(std::string_view(subject.lowered).substr(name.lowered.size()))))
            consider({Kind::name, words});
        else if (std::search(subject.words.begin(), subject.words.end(), name.words.begin(), name.words.end()) !=
                 subject.words.end())
            consider({Kind::words, words});
    }
    return best;
}

}  // namespace

bool identifierMatches(std::string_view name, std::string_view identifier) {
    const int parts = partsOf(identifier);
    if (parts < 2) return false;
    const std::string id = Unicode::lower(identifier);
    const bool narrow = parts < kNarrowParts;
    return atIdentifier(Unicode::lower(name), id, narrow) ||
           atIdentifier(Unicode::lower(ownerIdentifier(name)), id, narrow);
}

Match match(std::string_view name, const App& app) { return Matcher(app, {}).judge(name).mine; }

namespace {

// The application judged for, lent the inner identifiers that the installed
// list read for the same bundle.
App withInnerIDs(App app, const std::vector<App>& sameBundle) {
    for (const App& same : sameBundle)
        for (const auto& id : same.innerIDs)
            if (std::find(app.innerIDs.begin(), app.innerIDs.end(), id) == app.innerIDs.end()) app.innerIDs.push_back(id);
    return app;
}

}  // namespace

Matcher::Matcher(const App& app, const std::vector<App>& installed) : standing_(standing(app, installed)) {
    // The same bundle reached another way (a link to it in another
    // application folder) is this application, no other copy.
    const std::string self = app.url.empty() || installed.empty() ? std::string() : realBundle(app.url);
    std::vector<App> same;
    for (const App& other : installed) {
        if (!app.url.empty() && (other.url == app.url || realBundle(other.url) == self)) {
            same.push_back(other);
            continue;
        }
        others_.push_back(other);
    }
    app_ = withInnerIDs(app, same);
    apps_.emplace_back(app_);
    for (const App& other : others_) apps_.emplace_back(other);
    // Where the others may match a name: under the first two parts of each
    // of their identifiers, and under the first word of each of their names.
    for (size_t i = 1; i < apps_.size(); ++i) {
        std::vector<std::string> keys;
        for (const auto& id : apps_[i].identifiers) keys.push_back(makerKey(id.lowered));
        for (const auto& name : apps_[i].names) keys.push_back(wordKey(name.words.front()));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (auto& key : keys) index_[std::move(key)].push_back(i);
    }
}

std::vector<size_t> Matcher::candidates(const Subject& subject) const {
    // Every way another application matches a name leaves one of these keys
    // in common: an identifier it lies at or runs on from shares the first
    // two parts, a name it holds shares the name's first word.
    std::vector<size_t> found;
    auto add = [&](const std::string& key) {
        const auto it = index_.find(key);
        if (it != index_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    };
    add(makerKey(subject.lowered));
    add(makerKey(subject.owner));
    for (const auto& word : subject.words) add(wordKey(word));
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

Judgement Matcher::judge(std::string_view name) const {
    if (!whyAlone().empty()) return {};
    const Subject subject(name);
    Judgement out;
    out.mine = matchPrepared(subject, apps_.front());
    Match strongest;
    for (size_t i : candidates(subject)) {
        const Match m = matchPrepared(subject, apps_[i]);
        if (m.kind == Kind::none) continue;
        if (m > out.mine && (!out.owner || m > strongest)) {
            out.owner = &others_[i - 1];
            strongest = m;
        } else if (m == out.mine && !out.shared) {
            out.shared = &others_[i - 1];
        }
    }
    return out;
}

Match Matcher::mine(std::string_view name) const {
    if (!whyAlone().empty()) return {};
    return matchPrepared(Subject(name), apps_.front());
}

const App* Matcher::folderOwner(std::string_view name) const {
    if (!whyAlone().empty()) return nullptr;
    const Subject subject(name);
    const Match mine = matchPrepared(subject, apps_.front());
    const App* owner = nullptr;
    Match strongest;
    for (size_t i : candidates(subject)) {
        const Match m = matchPrepared(subject, apps_[i]);
        // The system's applications have everyday words for names.
        if (!m.exact() || m <= mine || (m.kind == Kind::name && others_[i - 1].isSystem)) continue;
        if (!owner || m > strongest) {
            owner = &others_[i - 1];
            strongest = m;
        }
    }
    return owner;
}

bool Matcher::ticks(const Judgement& judgement) const {
    return judgement.mine.exact() && !judgement.owner && !judgement.shared && whyUnticked().empty();
}

namespace {

// Whether a path (as written, or where it leads) lies inside the bundle (as
// written, or where it really is).
bool liesInside(const std::string& path, const std::filesystem::path& bundle) {
    if (bundle.empty()) return false;
    const std::string written = withoutTrailingSlashes(Locations::standardize(bundle.native()));
    const std::string real = realBundle(written);
    for (const std::string& where : {path, Locations::realPath(path).value_or(path)})
        for (const std::string& b : {written, real})
            if (where != b && Locations::isWithin(where, b)) return true;
    return false;
}

}  // namespace

Judgement Matcher::judgeJob(std::string_view name, const std::optional<std::string>& program) const {
    Judgement out = judge(name);
    if (out.mine.kind == Kind::none || !program || program->empty() || program->front() != '/') return out;
    const std::string where = Locations::standardize(Locations::fromSystemView(*program).native());
    for (size_t i = 0; i < others_.size(); ++i)
        if (liesInside(where, others_[i].url)) {
            out.owner = &others_[i];
            out.shared = nullptr;
            return out;
        }
    // The job runs this very bundle's program: it is no other copy's.
    if (liesInside(where, app_.url)) out.shared = nullptr;
    return out;
}

const App* Matcher::anotherCopy() const {
    const std::string id = isSpecific(app_.bundleID) ? Unicode::lower(app_.bundleID) : std::string();
    const std::string name = Unicode::lower(app_.name);
    for (const App& other : others_) {
        if (!id.empty() && Unicode::lower(other.bundleID) == id) return &other;
        if (!name.empty() && Unicode::lower(other.name) == name) return &other;
    }
    return nullptr;
}

}  // namespace AppMatch
