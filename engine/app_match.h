#pragma once
// Whether a file, folder or job belongs to an application, told by its name.
// Applications name what they leave behind after their bundle identifier
// (com.example.Notes.plist, group.com.example.Notes), after the identifiers of
// the bundles inside them (an XPC service's container, the plist of a
// preferences application kept inside the application) or after their own
// name ("Notes" in Application Support, "Alfred" for Alfred 5). A name that
// merely contains the application's name or runs on past its identifier
// ("Offline Maps" for Line, com.acme.EditorHelper for com.acme.Editor) may be
// someone else's: it is offered, never taken unasked. Names match only as
// whole words, identifiers only up to a dot or the end, and what another
// installed application matches more exactly is that application's.
//
// Some bundles take nothing but themselves when they go: a link standing in
// the place of an application the list shows in its own place, and a bundle
// borrowing an identifier that one of the system's own applications holds
// (anyone can write com.apple.finder into an Info.plist). A genuine
// application of the system's or of a protected family offers its files, but
// ticks none of them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace AppMatch {

// Whether the identifier names one application narrowly enough to find its
// files and jobs by it: at least two non-blank dot-separated parts ("io.go",
// "com.example.notes", or the "Foo.app" a bundle without an identifier falls
// back to). An empty identifier or a single word such as "com" would match
// every file or job that merely contains it. One of two parts only ("io.go",
// "com.apple") is a vendor's as often as an application's: it matches a name
// only exactly, or followed by the extension of a file named after it
// ("io.go.plist"), never what runs on past it ("com.apple.dock.plist").
bool isSpecific(std::string_view identifier);

// Whether the identifier is the system's own (com.apple, and what lies below
// it) or begins with a prefix of the protected families (password managers,
// VPN clients, backup tools, ...), letter case ignored as names are matched.
// What it names is the system's or too costly to lose, and any bundle can
// claim it: an application holding one offers its files unticked, and one
// borrowing it takes nothing (see Standing).
bool isGuardedIdentifier(std::string_view identifier);

// Whether the identifier is the system's own: com.apple, or below it.
bool isSystemIdentifier(std::string_view identifier);

// Whether the identifier is a shared framework's or a toolkit's rather than
// one application's (org.sparkle-project.*, com.qtproject, org.qt-project.*,
// com.github.*, com.electron.*): many applications carry helpers and files so
// named, so such a name is never offered as left behind by a removed one.
bool namesNoApplication(std::string_view identifier);

// Whether the bundle's own entry is a symbolic link (~/Applications/Notes.app
// leading to /Applications/Notes.app). A link further up the path does not
// count: the bundle is then the application itself, reached another way.
bool isLinkInPlace(const std::filesystem::path& bundle);

// The letters and digits of a name, lowered, nothing between them: "Riot
// Client" and "RiotClient", "Portal 2" and "portal2" are one name.
std::string compact(std::string_view name);

// The identifier a name stands for once what several applications of one
// vendor share is taken off: a group container's "group." prefix and a team
// identifier ("ABCDE12345.com.example.shared" gives "com.example.shared").
// Empty when nothing is left.
std::string ownerIdentifier(std::string_view name);

// An installed application, as names are compared with it.
struct App {
    std::string name;      // "Notes" for Notes.app
    std::string bundleID;  // as the bundle gives it, or the fallback "Notes.app"
    std::filesystem::path url;
    // The identifiers of the bundles inside it: XPC services, extensions,
    // login items, helpers and applications kept inside the application.
    std::vector<std::string> innerIDs = {};
    // One of the system's own applications (/System/Applications,
    // /System/Library/CoreServices): the holder of its identifier.
    bool isSystem = false;
    // In a folder the list of applications reads; false for one known only
    // to Spotlight or kept in the system's CoreServices.
    bool isListed = true;
};

// What removing a bundle may take besides the bundle entry itself, with the
// reason in words for the user.
struct Standing {
    // Not empty: nothing but the bundle entry goes (a link to an application
    // the list shows in its own place, a link to nowhere, an identifier a
    // system application holds elsewhere or one too broad to be anyone's).
    std::string whyAlone;
    // Not empty: its files are offered, none ticked (a genuine application of
    // the system's or of a protected family; a link to an application the list
    // does not show, which stays where it is).
    std::string whyUnticked;
};

// How the application stands among the installed ones (the application
// itself may be among them).
Standing standing(const App& app, const std::vector<App>& installed);

// Whether installed applications own a file named after an identifier, so
// that it is never offered as left behind (orphaned files, broken
// preferences). Letter case is ignored, as the system compares bundle
// identifiers. An installed identifier owns itself, one above it (com.example
// for com.example.Editor), what lies below it (an extension
// com.example.Editor.Share) and, for one of three parts or more, a name
// running on from it or from which it runs on (com.acme.EditorHelper beside
// com.acme.Editor, com.readdle.smartemail beside com.readdle.smartemail-Mac).
// The installed identifiers include those of the bundles inside
// applications. A maker's other application never owns a bare identifier:
// com.google.drivefs beside com.google.Chrome is what an uninstalled
// application left. Only a container that a group or team prefix marks as
// shared by design (group.is.workflow.shortcuts, UBF8T346G9.com.microsoft.oneauth)
// also belongs to an installed application of its maker (named with or
// without the leading domain) or to one whose name is one of its later
// parts. An empty identifier owns nothing and is owned by nothing.
class Owners {
public:
    explicit Owners(const std::set<std::string>& installedIDs, const std::set<std::string>& installedNames = {});
    // The name as the file gives it, a group or team prefix included.
    bool owns(std::string_view name) const;

private:
    bool ownsIdentifier(const std::string& candidate) const;

    std::set<std::string> ids_;          // composed and lowered, empty ones left out
    std::set<std::string> vendors_;      // the first two parts ("com.microsoft")
    std::set<std::string> vendorNames_;  // the part after the domain ("microsoft", "jetbrains")
    std::set<std::string> domainless_;   // the first part of an installed identifier
    std::set<std::string> names_;        // names as letters and digits only, lowered
};

// The same test for one identifier against a set of installed ones.
bool isOwned(std::string_view identifier, const std::set<std::string>& installedIDs);

// Whether the name is the identifier, or the identifier followed by a dot and
// more (com.example.notes.plist, com.example.Notes.Share), letter case
// ignored, once a group or team prefix is taken off. An identifier that is not
// specific matches nothing; one of two parts matches itself and its files
// only (see isSpecific).
bool identifierMatches(std::string_view name, std::string_view identifier);

// An application's name without a version at its end ("Alfred" for "Alfred 5",
// "Photoshop" for "Photoshop 2026", "Tool" for "Tool v2"); the name itself
// when it has none.
std::string withoutVersion(std::string_view name);

// How a name matches an application, weakest first.
enum class Kind {
    none,
    words,       // the application's name as whole words of it ("Notes Backup" for Notes)
    runsOn,      // the identifier and more without a dot (com.acme.EditorHelper for com.acme.Editor), or
                 // an identifier it runs on from (group.com.readdle.smartemail for com.readdle.smartemail-Mac)
    inner,       // the identifier of a bundle inside it that another vendor names
    name,        // the application's name itself ("Notes", "Notes.plist", "Notes_2024-01-02.crash")
    identifier,  // the identifier or one of its own inner bundles', alone or with a dot-suffix
};

struct Match {
    Kind kind = Kind::none;
    // Within a kind, the longer the identifier or the more words of the name
    // matched, the more exactly it names the application.
    size_t weight = 0;

    // What is named after the application itself, and may be taken with it
    // unasked; a partial match is the user's to decide.
    bool exact() const { return kind == Kind::name || kind == Kind::identifier; }
    bool operator==(const Match&) const = default;
    auto operator<=>(const Match& other) const {
        if (kind != other.kind) return kind <=> other.kind;
        return weight <=> other.weight;
    }
};

// How the name (a file or folder name, a job label) matches the application.
// Names shorter than four characters match only through the identifier.
Match match(std::string_view name, const App& app);

// What a name is to the application it is looked at for, beside the other
// installed applications.
struct Judgement {
    Match mine;
    // Another application matches it more exactly: it is that one's, never
    // this one's.
    const App* owner = nullptr;
    // Another application matches it just as exactly (another copy of the
    // same application, say): it may be either's.
    const App* shared = nullptr;
};

// A name as it is compared with applications.
struct Subject;

// Judges names for one application among the installed ones, each
// application prepared once. An installed application that is the one judged
// for (the same bundle, by its path or where the path leads) does not count
// as another, but lends it the identifiers of its inner bundles. For a bundle
// that takes nothing but itself (Standing::whyAlone), every name is none of
// its own.
class Matcher {
public:
    Matcher(const App& app, const std::vector<App>& installed);
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;

    Judgement judge(std::string_view name) const;

    // How the name matches the application judged for, the others not looked
    // at: a name that is none of its own needs no judging against them.
    Match mine(std::string_view name) const;

    // Another installed application a folder's name is named after exactly
    // (its identifier, or its name when it is none of the system's own, whose
    // names are everyday words), when it is not named after the application
    // judged for as exactly: a folder of that application's.
    const App* folderOwner(std::string_view name) const;

    // A launchd job's property list, by its name and the program it starts
    // (as launchd sees the path): a program inside another installed
    // application's bundle makes the job that application's; one inside the
    // bundle judged for makes it this one's alone.
    Judgement judgeJob(std::string_view name, const std::optional<std::string>& program) const;

    // Whether a name so judged starts ticked: named after the application
    // itself, shared with no other copy, and the application's files not
    // held back for the user to choose (whyUnticked).
    bool ticks(const Judgement& judgement) const;

    // Why the bundle takes nothing but itself; empty when it may take its files.
    const std::string& whyAlone() const { return standing_.whyAlone; }
    // Why none of its files starts ticked; empty when the exact ones may.
    const std::string& whyUnticked() const { return standing_.whyUnticked; }
    // Another installed copy of the application: the same identifier (letter
    // case ignored) or the same name, in another bundle.
    const App* anotherCopy() const;

private:
    struct Prepared;
    App app_;
    std::vector<Prepared> apps_;  // the application judged for first, then the others
    std::vector<App> others_;
    Standing standing_;
    // Where the others may match a name (their identifiers' first two parts,
    // their names' first words) to their positions in apps_, so a name is
    // weighed only against those that can match it.
    std::unordered_map<std::string, std::vector<size_t>> index_;
    std::vector<size_t> candidates(const Subject& subject) const;
};

}  // namespace AppMatch
