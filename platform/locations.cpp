/*
 * Turns the home folder, the root for system folders and paths written by other programs into
 * plain absolute spellings that the rest of the code can compare as text. root() reads the
 * environment once under a lock and keeps the answer until setRoot() replaces it; system(),
 * systemView() and fromSystemView() all place or strip paths through that one value. home() keeps,
 * per thread, the standardized form of $HOME, and the tilde helpers and isWithin() rely on its
 * having no trailing slash.
 */
#include "platform/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Locations {
namespace {

// Guards rootOverride, which root() and setRoot() may touch from different threads.
std::mutex rootLock;
// Empty until the first root() reads the environment or setRoot() is called; after that it is only
// ever replaced, never read from the environment again.
std::optional<std::string> rootOverride;

// "/a/b//" becomes "/a/b", and "/" becomes "", so a root of "/" means the real root just as an
// unset one does, and a home of "/" reads as empty to the callers below.
std::string trimTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") s.clear();
    return s;
}

std::optional<std::string> homeOfUser(const std::string& name) {
    // A user entry needing more than this buffer makes getpwnam_r fail, and the user is then
    // treated as unknown.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    // A failed lookup, no entry for the name, or an entry without a home folder all give nothing.
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !result->pw_dir)
        return std::nullopt;
    return std::string(result->pw_dir);
}

}  // namespace

namespace {

std::string homeFromPasswordDatabase() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    // With no entry for this user id, "/" is taken as the home.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

// The home is asked for at every path built from it, and $HOME rarely
// changes (tests set it anew): each thread keeps the last spelling it met
// with its plain form.
struct PlainHome {
    std::string given;
    std::string plain;
};

}  // namespace

std::string homeAsGiven() {
    const char* h = std::getenv("HOME");
    return h ? std::string(h) : std::string();
}

std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    // With $HOME unset or empty the database is asked at every call; only a given $HOME is cached.
    if (!h || !*h) return std::filesystem::path(standardize(homeFromPasswordDatabase()));
    // Thread-local, so no lock is needed; the plain form is recomputed only when $HOME's text
    // differs from the last one this thread saw.
    thread_local PlainHome last;
    if (last.given != h) {
        last.given = h;
        // A relative $HOME stays as given: start-up refuses it (HomeCheck).
        last.plain = *h == '/' ? standardize(last.given) : last.given;
    }
    return std::filesystem::path(last.plain);
}

const std::vector<std::string_view>& fixedSystemFolders() {
    static const std::vector<std::string_view> folders = {
        // The top of the layout: the system's own folders, every user's home
        // (/Users), the mounted volumes (/Volumes), and their Linux kin.
        "/Applications", "/Library", "/System", "/Users", "/Volumes", "/private", "/bin", "/sbin", "/usr", "/opt",
        "/cores", "/Network", "/etc", "/var", "/tmp", "/dev", "/.Trashes", "/.DocumentRevisions-V100", "/home",
        "/proc", "/sys", "/run", "/boot", "/lib", "/lib64", "/srv", "/mnt", "/media",
        // Below it, the places the system reads and removes in.
        "/Applications/Utilities", "/System/Applications", "/System/Applications/Utilities", "/System/Library",
        "/System/Library/CoreServices",
        "/System/Volumes", "/System/Volumes/Data", "/System/Volumes/Data/.Trashes", "/Library/Application Support",
        "/Library/Caches", "/Library/LaunchAgents", "/Library/LaunchDaemons", "/Library/Logs", "/Library/Preferences",
        "/Library/PrivilegedHelperTools", "/Library/Updates", "/Library/Internet Plug-Ins", "/Library/PreferencePanes",
        "/Library/Spotlight", "/Library/Apple", "/Library/Extensions", "/Library/Frameworks", "/private/etc",
        "/private/tmp", "/private/var", "/private/var/db", "/private/var/db/ConfigurationProfiles", "/private/var/folders",
        "/private/var/log", "/private/var/vm", "/usr/bin", "/usr/sbin", "/usr/lib", "/usr/share", "/Users/Shared",
    };
    return folders;
}

std::string root() {
    std::lock_guard guard(rootLock);
    if (!rootOverride) {
        const char* env = std::getenv("VESSILTANE_ROOT");
        rootOverride = trimTrailingSlashes(env ? std::string(env) : std::string());
    }
    return *rootOverride;
}

void setRoot(std::string r) {
    std::lock_guard guard(rootLock);
    rootOverride = trimTrailingSlashes(std::move(r));
}

// The root is prefixed as text. With root "/tmp/r": "/Library/Caches" gives
// "/tmp/r/Library/Caches", "Library" gets its slash first, and "/" or "" gives "/tmp/r" itself.
std::filesystem::path system(std::string_view absolute) {
    std::string r = root();
    std::string p(absolute);
    if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
    if (r.empty()) return std::filesystem::path(p);
    if (p == "/") return std::filesystem::path(r);
    return std::filesystem::path(r + p);
}

std::string systemView(std::string_view path) {
    std::string r = root();
    if (r.empty()) return std::string(path);
    if (path == r) return "/";
    // The slash after the root is required, so with root "/tmp/r" the path "/tmp/rx/a" is returned
    // unchanged rather than as "x/a".
    if (path.size() > r.size() && path.substr(0, r.size()) == r && path[r.size()] == '/')
        return std::string(path.substr(r.size()));
    return std::string(path);
}

std::filesystem::path fromSystemView(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::filesystem::path(path);
    // With root "/tmp/r" and home "/Users/me", "/Users/me/x" stays as it is while "/Library/x"
    // becomes "/tmp/r/Library/x". A home of "/" trims to "", and then every absolute path goes
    // under the root.
    const std::string h = trimTrailingSlashes(home().string());
    if (!h.empty() && path.substr(0, h.size()) == h && (path.size() == h.size() || path[h.size()] == '/'))
        return std::filesystem::path(path);
    return system(path);
}

std::filesystem::path supportFolder() {
    return home() / "Library" / "Application Support" / "Vessiltane";
}

std::string expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    // "~bob/x" gives user "bob" and rest "/x"; "~" gives an empty user and no rest, which means
    // the current home.
    size_t slash = path.find('/');
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    std::string base;
    if (user.empty()) {
        base = home().string();
    } else {
        auto h = homeOfUser(std::string(user));
        // An unknown user leaves the whole text unchanged, tilde included.
        if (!h) return std::string(path);
        base = *h;
    }
    base = trimTrailingSlashes(base);
    // base is empty only for a home of "/": "~" then gives "/", and "~/x" gives "/x".
    if (rest.empty()) return base.empty() ? "/" : base;
    return base + std::string(rest);
}

std::string abbreviateTilde(std::string_view path) {
    std::string h = trimTrailingSlashes(home().string());
    if (h.empty()) return std::string(path);
    if (path == h) return "~";
    // The home must be followed by "/", so with home "/Users/me" the path "/Users/meg" is not
    // abbreviated.
    if (path.size() <= h.size() || path.substr(0, h.size()) != h || path[h.size()] != '/') return std::string(path);
    std::string abbreviated = "~";
    abbreviated += path.substr(h.size());
    return abbreviated;
}

std::string withoutTrailingSlash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::optional<std::string> realPath(const std::string& path) {
    // realpath() with a null buffer allocates the result, which free() releases when this pointer
    // goes out of scope.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

bool isWithin(std::string_view path, std::string_view folder) {
    // Every absolute path lies within "/"; for any other folder the prefix must end at a "/"
    // boundary, so "/ab" is not within "/a".
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string standardize(std::string_view path) {
    if (path.empty()) return std::string();
    bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    // Running up to i == size also takes the piece after the last slash; a trailing slash yields
    // an empty piece, which is dropped.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view piece = path.substr(i, j - i);
        if (piece.empty() || piece == ".") {
        } else if (piece == "..") {
            // ".." removes the previous name; at the top of an absolute path it is dropped ("/.."
            // gives "/"), while a relative path keeps it ("../a/.." gives "..").
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(piece);
        } else {
            parts.push_back(piece);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    // Only a relative path can come out empty ("a/.." or "./"), and it is written ".".
    if (out.empty()) out.push_back('.');
    return out;
}

}  // namespace Locations
