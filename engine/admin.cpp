#include "engine/admin.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/removal_guard.h"
#include "engine/removal_request.h"
#include "engine/root_side.h"
#include "engine/system_places.h"
#include "platform/authorization.h"
#include "platform/decimal.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/own_signature.h"
#include "platform/reach.h"
#include "platform/resources.h"
#include "platform/safe_path.h"
#include "platform/unicode.h"

extern char** environ;

namespace Admin {
namespace {

using RemovalRequest::Location;
using RemovalRequest::Reported;
using RemovalRequest::Request;

std::mutex seamLock;
RunnerWithInput testRunner;
PrivilegedBackend testBackend;

// Held while a pipe is created and handed to a child, so a command started on
// another thread at the same moment never inherits this command's write end
// (which would keep the read below from ever seeing the end).
std::mutex spawnLock;

Result launchFailure(int error) {
    Result r;
    r.output = std::strerror(error);
    return r;
}

void closeOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// The child's standard input, when it is given, is one end of a socket pair:
// a child that stops reading (or never starts) then fails our write with an
// error rather than ending this process with SIGPIPE, and unlike a pipe it
// cannot be opened again through /proc by another process of the user to add
// to what the child reads (the request of the privileged batch, say).
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;
#endif

Result spawnShell(const std::string& commandLine, bool mergeStderr, const std::optional<std::string_view>& input,
                  const Reply& reply = {}) {
    int fds[2];
    int feed[2] = {-1, -1};  // ours, the child's standard input
    pid_t pid = -1;
    {
        std::lock_guard guard(spawnLock);
        if (::pipe(fds) != 0) return launchFailure(errno);
        closeOnExec(fds[0]);
        closeOnExec(fds[1]);
        if (input && ::socketpair(AF_UNIX, SOCK_STREAM, 0, feed) != 0) {
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            return launchFailure(error);
        }
        if (input) {
            closeOnExec(feed[0]);
            closeOnExec(feed[1]);
#ifdef SO_NOSIGPIPE
            int one = 1;
            ::setsockopt(feed[0], SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input) posix_spawn_file_actions_adddup2(&actions, feed[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        std::string shell = "/bin/sh";
        std::string dashC = "-c";
        std::string line = commandLine;
        char* argv[] = {shell.data(), dashC.data(), line.data(), nullptr};
        int rc = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (input) ::close(feed[1]);
        if (rc != 0) {
            ::close(fds[0]);
            if (input) ::close(feed[0]);
            return launchFailure(rc);
        }
    }

    // The input is written while the output is read, so neither side waits
    // on the other however much each holds; then the stream is ended, which
    // is how the child knows it has all of it. A command that answers back
    // keeps its input open until the reply has been sent after what it said.
    // The pipe is drained before the wait: a child that fills it would
    // otherwise never exit.
    std::string bytes;
    std::string pending = input ? std::string(*input) : std::string();
    size_t sent = 0;
    bool feedOpen = bool(input);
    bool awaitingReply = feedOpen && bool(reply);
    bool reading = true;
    auto endFeed = [&] {
        ::shutdown(feed[0], SHUT_WR);
        ::close(feed[0]);
        feedOpen = false;
    };
    if (feedOpen) ::fcntl(feed[0], F_SETFL, ::fcntl(feed[0], F_GETFL) | O_NONBLOCK);
    char buf[65536];
    while (reading || feedOpen) {
        const bool writing = feedOpen && sent < pending.size();
        // Everything is sent and no reply is awaited, or none can come now.
        if (feedOpen && !writing && (!awaitingReply || !reading)) {
            endFeed();
            continue;
        }
        pollfd watched[2] = {{reading ? fds[0] : -1, POLLIN, 0}, {writing ? feed[0] : -1, POLLOUT, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (writing && watched[1].revents != 0) {
            const size_t chunk = std::min<size_t>(pending.size() - sent, sizeof buf);
            const ssize_t n = ::send(feed[0], pending.data() + sent, chunk, kNoSignal);
            if (n > 0) sent += size_t(n);
            // A child that no longer reads is given nothing more.
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                sent = pending.size();
                awaitingReply = false;
            }
            if (awaitingReply && sent == pending.size() && !bytes.empty())
                if (std::optional<std::string> said = reply(bytes)) {
                    pending += *said;
                    awaitingReply = false;
                }
        }
        if (reading && watched[0].revents != 0) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) {
                bytes.append(buf, size_t(n));
                if (awaitingReply && sent == pending.size())
                    if (std::optional<std::string> said = reply(bytes)) {
                        pending += *said;
                        awaitingReply = false;
                    }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                reading = false;
            }
        }
    }
    if (feedOpen) ::close(feed[0]);
    ::close(fds[0]);

    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Without a status nothing says the command succeeded.
    if (waited < 0) return launchFailure(errno);
    Result r;
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.exitStatus = 128 + WTERMSIG(status);
    r.ok = r.exitStatus == 0;
    if (Unicode::isValidUtf8(bytes)) r.output = std::move(bytes);
    return r;
}

// Text for a double-quoted AppleScript string literal.
std::string appleScriptString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    out += '"';
    return out;
}

// The words of a command as one shell command line, each quoted.
std::string commandLineOf(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) {
        if (!line.empty()) line += ' ';
        line += quote(w);
    }
    return line;
}

Result notHanded(std::string why) {
    Result r;
    r.output = std::move(why);
    return r;
}

// The AppleScript goes to osascript on its standard input, not as an
// argument, so no limit on the length of one holds it.
Result viaOsascript(const RootCommand& command, const std::optional<std::string>& prompt) {
    // do shell script hands the command nothing on its standard input: what
    // it needs is in its text.
    if (!command.input.empty() || command.reply)
        return notHanded("The authorization tool passes no standard input on");
    std::string source = command.appleScript;
    if (source.empty()) {
        source = "do shell script " + appleScriptString(commandLineOf(command.arguments)) +
                 " with administrator privileges";
        if (prompt) source += " with prompt " + appleScriptString(*prompt);
    }
    Result r = run(quote(Authorization::toolPath(Authorization::Tool::osascript).native()), true, source + "\n");
    // osascript failing without a word never ran the script.
    if (!r.ok && r.output.empty()) r.authorizationUnavailable = true;
    // Only a run that failed can have been cancelled: the output of a
    // completed script may well mention "-128" (a removed path, say).
    if (!r.ok && (r.output.find("-128") != std::string::npos ||
                  Unicode::contains(Unicode::lower(r.output), Unicode::lower("User canceled"))))
        r.cancelled = true;
    return r;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN, 32
// pages, its final NUL included); the command line is one, to /bin/sh.
constexpr size_t kLongestArgument = 32 * 4096 - 1;

Result viaPkexec(const RootCommand& command) {
    const std::string line =
        quote(Authorization::toolPath(Authorization::Tool::pkexec).native()) + " " + commandLineOf(command.arguments);
    if (line.size() > kLongestArgument) return notHanded("The command is too long to hand to the authorization tool");
    Result r = run(line, true, command.input, command.reply);
    // pkexec exits 126 when the prompt was dismissed and 127 when it could not
    // authorise at all, but a script may exit with those too. pkexec's refusal
    // comes with its own message and without a word from the script, which
    // never ran.
    static constexpr std::string_view refusal = "Error executing command as another user:";
    bool refused = startsWith(r.output, refusal) || startsWith(r.output, "Error checking for authorization") ||
                   startsWith(r.output, "pkexec must be setuid root") ||
                   startsWith(r.output, "Refusing to render service to dead parents");
    if (r.exitStatus == 126 && startsWith(r.output, refusal)) r.cancelled = true;
    else if (r.exitStatus == 127 && refused) r.authorizationUnavailable = true;
    return r;
}

Result viaSystemTool(const RootCommand& command, const std::optional<std::string>& prompt) {
    switch (Authorization::available()) {
        case Authorization::Tool::osascript: return viaOsascript(command, prompt);
        case Authorization::Tool::pkexec: return viaPkexec(command);
        case Authorization::Tool::none: break;
    }
    Result r;
    r.output = "No tool to obtain administrator rights is installed";
    r.exitStatus = 127;
    r.authorizationUnavailable = true;
    return r;
}

Result authorize(const RootCommand& command, const std::optional<std::string>& prompt) {
    PrivilegedBackend backend;
    {
        std::lock_guard guard(seamLock);
        backend = testBackend;
    }
    return backend ? backend(command, prompt) : viaSystemTool(command, prompt);
}

std::mutex helperLock;
std::optional<std::filesystem::path> helperOverride;

constexpr std::string_view kNotAttempted = "Not attempted: another item in the batch could not be sent safely";
constexpr std::string_view kUnreachable = "Its location cannot be reached without passing a symbolic link";

std::optional<std::filesystem::path> helperExecutable() {
    {
        std::lock_guard guard(helperLock);
        if (helperOverride) return helperOverride;
    }
    return Resources::executablePath();
}

using RemovalRequest::fitsOnALine;

// Why a path cannot go to the root side at all; nothing when it can.
std::optional<std::string> unsendable(const std::string& path) {
    if (path.find('\n') != std::string::npos)
        return "Its name holds a line feed, which cannot be sent to the administrator batch";
    if (path.find('\0') != std::string::npos)
        return "Its name holds a NUL character, which cannot be sent to the administrator batch";
    if (path.empty() || path.front() != '/') return RemovalGuard::text(RemovalGuard::Verdict::invalid);
    if (Locations::standardize(path) == "/") return std::string("The whole disk is never removed");
    return std::nullopt;
}

// What the root side knows of the user and the program, as this side can
// tell it: the user is this process's, the program the one it would start.
SystemPlaces::Facts placeFacts() {
    std::string program;
    if (auto helper = helperExecutable()) program = Locations::realPath(helper->native()).value_or(helper->native());
    // A preview judges every item of a plan by them: the password database
    // is asked once for each program and user, not once per item.
    static std::mutex factsLock;
    static std::optional<SystemPlaces::Facts> known;
    std::lock_guard guard(factsLock);
    if (!known || known->uid != ::getuid() || known->program != program)
        known = SystemPlaces::factsFor(::getuid(), program);
    return *known;
}

// The longest piece of the request one command of the macOS script writes:
// every command of it is one argument to the shell there, and all of them
// together must stay well inside what the system passes to a program.
constexpr size_t kLongestPart = 128 * 1024;

// What root runs on macOS, where an application belongs to the user who put
// it in /Applications, so its file can never be judged as Linux judges one:
// root copies the program (its whole bundle, whose signature covers it) into
// a fresh folder only root can enter, makes the copy root's own, and runs it
// only when its code signature meets the designated requirement of the
// program that asks, which the system read from the running code, not from
// the file anyone may have replaced since. do shell script hands nothing on
// standard input, so the request goes in the script's own text and is written
// into that folder by the shell itself, a part at a time (one command cannot
// hold a batch of thousands of paths); within one run of the script the
// system asks for approval once. The copy is removed afterwards.
[[maybe_unused]] std::string copiedRootSide(const std::filesystem::path& executable, const std::string& requirement,
                                            const std::string& request, const std::optional<std::string>& prompt) {
    std::filesystem::path source = executable;
    std::filesystem::path inside = executable.filename();
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app") {
        source = bundle;
        inside = bundle.filename() / "Contents/MacOS" / executable.filename();
    }
    const std::string copy = "\"$dir\"/" + quote(source.filename().native());
    const std::string refuse = " || refuse ";
    std::string setup;
    setup += "PATH=/usr/bin:/bin:/usr/sbin:/sbin; export PATH\n";
    setup += "umask 077\n";
    setup += "dir=\n";
    setup += "refuse() { [ -n \"$dir\" ] && /bin/rm -rf \"$dir\"; printf 'refused %s\\n' \"$1\"; exit 0; }\n";
    setup += "dir=$(/usr/bin/mktemp -d /private/var/root/.vessiltane.XXXXXXXX)" + refuse +
             quote("Not run with administrator rights: no folder of root's own could be made for the program") + "\n";
    setup += "/usr/bin/ditto --noacl " + quote(source.native()) + " " + copy + refuse +
             quote("Not run with administrator rights: the program could not be copied where only root can change it") +
             "\n";
    setup += "/usr/sbin/chown -R 0:0 \"$dir\" && /bin/chmod -R go-w \"$dir\"" + refuse +
             quote("Not run with administrator rights: the program's copy could not be made root's own") + "\n";
    setup += "/usr/bin/codesign --verify --strict -R=" + quote("=" + requirement) + " " + copy + " >/dev/null 2>&1" +
             refuse + quote("Not run with administrator rights: the program's copy is not signed as the program is") +
             "\n";
    setup += "printf 'ready %s' \"$dir\"\n";

    // The folder's name comes back from the first command; it is root's own,
    // so what is written into it between the commands is the request alone.
    std::string source_ = "set answer to do shell script " + appleScriptString(setup) + " with administrator privileges";
    if (prompt) source_ += " with prompt " + appleScriptString(*prompt);
    source_ += "\nif answer does not start with \"ready \" then return answer\n";
    source_ += "set dir to text 7 thru -1 of answer\n";
    for (const std::string& part : requestParts(request, kLongestPart))
        source_ += "do shell script " + appleScriptString(part) + " & \" >> \" & quoted form of (dir & \"/request\")" +
                   " with administrator privileges\n";
    const std::string run = "cd / && /usr/bin/env -i \"$0\"/" + quote(inside.native()) + " " + quote(RootSide::kSwitch) +
                            " < \"$0/request\"; s=$?; /bin/rm -rf \"$0\"; exit $s";
    source_ += "return do shell script \"/bin/sh -c \" & quoted form of " + appleScriptString(run) +
               " & \" \" & quoted form of dir with administrator privileges\n";
    return source_;
}

// What the authorization tool runs for a batch: the program's root side with
// the request on its standard input; nothing when the program may not be
// given administrator rights (why then says so).
std::optional<RootCommand> rootSideCommand(const std::filesystem::path& helper, const std::string& request,
                                           const std::optional<std::string>& prompt, std::string& why) {
#ifdef __APPLE__
    auto requirement = OwnSignature::designatedRequirement();
    if (!requirement || !fitsOnALine(*requirement)) {
        why = "Not run with administrator rights: the program's own code signature cannot be read";
        return std::nullopt;
    }
    return RootCommand{{}, {}, {}, copiedRootSide(helper, *requirement, request, prompt)};
#else
    (void)prompt;
    const SafePath::Verdict verdict = SafePath::judge(helper.native());
    if (!verdict.safe()) {
        why = RootSide::executableRefusal(verdict);
        return std::nullopt;
    }
    return RootCommand{{helper.native(), std::string(RootSide::kSwitch)}, request, {}};
#endif
}

// The places and the protection rules of the root side, asked here of the
// path as the root side will be handed it: written from its location's real
// path. Nothing for a path that would be sent, or that is not there to send.
std::optional<std::string> placesRefusalOf(const std::string& item, const SystemPlaces::Facts& facts) {
    auto start = Reach::startOf(item);
    if (!start) return std::nullopt;
    return SystemPlaces::refusal(start->path, facts);
}

}  // namespace

std::vector<std::string> requestParts(std::string_view request, size_t longest) {
    // Each part is one printf of a single-quoted text; a quote inside is
    // written '\'' and never split, so every part stands on its own.
    std::vector<std::string> parts;
    const std::string head = "printf '%s' '";
    std::string part = head;
    auto close = [&] {
        parts.push_back(part + "'");
        part = head;
    };
    for (char c : request) {
        const std::string_view piece = c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
        if (part.size() + piece.size() + 1 > longest && part.size() > head.size()) close();
        part += piece;
    }
    if (part.size() > head.size() || parts.empty()) close();
    return parts;
}

std::string quote(std::string_view argument) {
    std::string out = "'";
    for (char c : argument) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

std::string toolPath(std::string_view absolute) { return Locations::system(absolute).native(); }

std::string tool(std::string_view absolute) { return quote(toolPath(absolute)); }

Result run(const std::string& commandLine, bool mergeStderr) {
    RunnerWithInput runner;
    {
        std::lock_guard guard(seamLock);
        runner = testRunner;
    }
    if (runner) return runner(commandLine, mergeStderr, std::nullopt);
    return spawnShell(commandLine, mergeStderr, std::nullopt);
}

Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput) {
    return run(commandLine, mergeStderr, standardInput, Reply());
}

Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput, const Reply& reply) {
    RunnerWithInput runner;
    {
        std::lock_guard guard(seamLock);
        runner = testRunner;
    }
    if (runner) return runner(commandLine, mergeStderr, std::string(standardInput));
    return spawnShell(commandLine, mergeStderr, standardInput, reply);
}

std::optional<std::string> rootProgramRefusal(const std::string& program) {
    const SafePath::Verdict verdict = SafePath::judge(program);
    if (verdict.safe()) return std::nullopt;
    if (verdict.problem == SafePath::Problem::changeable)
        return verdict.atFault + " can be changed by a user other than root, so " + program +
               " is not run with administrator rights";
    return program + " cannot be checked, so it is not run with administrator rights";
}

Result runAsRoot(const std::string& script, const std::optional<std::string>& prompt,
                 const std::vector<std::string>& programs) {
    for (const std::string& program : programs)
        if (auto why = rootProgramRefusal(program)) {
            Result refused;
            refused.output = *why;
            refused.exitStatus = 126;
            return refused;
        }
    return authorize(RootCommand{{"/bin/sh", "-c", "set -u\n" + script}, {}, {}}, prompt);
}

std::optional<std::string> placesRefusal(const std::filesystem::path& path) {
    // A path no request can carry refuses the whole batch, and says so itself.
    if (unsendable(path.native())) return std::nullopt;
    return placesRefusalOf(Locations::withoutTrailingSlash(path.native()), placeFacts());
}

PrivilegedRemoval removeAsRoot(const std::vector<Target>& targets, const BeforeRemoval& beforeRemoval) {
    PrivilegedRemoval out;
    if (targets.empty()) return out;
    std::vector<std::string> texts;
    texts.reserve(targets.size());
    for (const auto& t : targets) texts.push_back(t.path.native());

    // A batch holding a path that cannot be written on one line of the
    // request, a relative path or the root of the disk is refused whole: its
    // caller is confused. The path at fault says why, the others that they
    // were not attempted.
    std::vector<std::optional<std::string>> why(texts.size());
    bool refusedWholeBatch = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        why[i] = unsendable(texts[i]);
        if (why[i]) refusedWholeBatch = true;
    }
    if (refusedWholeBatch) {
        out.failed = texts;
        for (const auto& w : why) out.reasons.push_back(w ? *w : std::string(kNotAttempted));
        return out;
    }

    // What the user said never to touch, protected places, what the scan
    // rated Protected and what the root side would refuse never reach the
    // root side at all; nor does a path whose location is gone (nothing can
    // be there) or cannot be reached.
    enum class Fate { sent, refused, gone, unreachable, unmeasured };
    std::vector<Fate> fate(texts.size(), Fate::sent);
    std::vector<std::string> refusal(texts.size());
    Request request;
    request.uid = ::getuid();
    std::vector<size_t> requestIndex(texts.size(), SIZE_MAX);
    std::vector<size_t> targetOf;    // the target of each path sent
    std::vector<std::string> roots;  // the real path of each sent path's root
    const Ignores::Pass ignoresPass;
    const SystemPlaces::Facts facts = placeFacts();
    for (size_t i = 0; i < texts.size(); ++i) {
        const Target& target = targets[i];
        const RemovalGuard::Verdict verdict = RemovalGuard::checkWhole(target.path, target.rating);
        if (verdict != RemovalGuard::Verdict::allowed) {
            fate[i] = Fate::refused;
            refusal[i] = RemovalGuard::text(verdict);
            continue;
        }
        if (!target.measured) {
            fate[i] = existsItself(target.path) ? Fate::unmeasured : Fate::gone;
            continue;
        }
        // A trailing "/" names the same item; the root side never follows it.
        const std::string item = Locations::withoutTrailingSlash(texts[i]);
        auto start = Reach::startOf(item);
        if (!start) {
            fate[i] = existsItself(item) ? Fate::unreachable : Fate::gone;
            continue;
        }
        if (auto refused = SystemPlaces::refusal(start->path, facts)) {
            fate[i] = Fate::refused;
            refusal[i] = std::move(*refused);
            continue;
        }
        requestIndex[i] = request.items.size();
        request.items.push_back({start->path, *target.measured, target.rating, target.unload});
        targetOf.push_back(i);
        roots.push_back(start->rootReal);
    }

    // Every path that was to be sent fails with the same reason, the others
    // with their own.
    auto refuseSent = [&](const std::vector<std::string>& sentReasons, std::string_view unsent) {
        out.failed = texts;
        for (size_t i = 0; i < texts.size(); ++i)
            out.reasons.push_back(requestIndex[i] != SIZE_MAX ? sentReasons[requestIndex[i]]
                                  : fate[i] == Fate::refused    ? refusal[i]
                                  : fate[i] == Fate::unmeasured ? std::string(FS::kNotMeasuredText)
                                                                : std::string(unsent));
    };
    std::vector<std::string> sentPaths;
    for (const auto& item : request.items) sentPaths.push_back(item.path);

    std::vector<Reported> reported(request.items.size());
    int exitStatus = 0;
    if (!request.items.empty()) {
        auto helper = helperExecutable();
        const Ignores::LookedUp kept = Ignores::lookedUp();
        request.neverTouch = {kept.paths, kept.objects, kept.holders};
        // Where the program cannot say where it is, or a place cannot be
        // written on one line of the request (a location or a never-touch
        // entry whose real path holds a line feed), no batch can be run as
        // asked.
        const bool writable =
            std::all_of(sentPaths.begin(), sentPaths.end(), fitsOnALine) &&
            std::all_of(roots.begin(), roots.end(), fitsOnALine) &&
            std::all_of(kept.paths.begin(), kept.paths.end(), fitsOnALine) &&
            std::all_of(request.items.begin(), request.items.end(),
                        [](const RemovalRequest::Item& item) { return fitsOnALine(item.unload); });
        if (!helper || !fitsOnALine(helper->native()) || !writable) {
            out.failed = texts;
            out.reasons.assign(texts.size(), "The privileged batch cannot be started");
            return out;
        }

        // Each location root, taken hold of as the root side will and judged
        // by the same rules, so a root that will be refused is refused before
        // anyone is asked for a password. Its identity goes with the request.
        std::vector<Location> locations;
        for (const auto& r : roots)
            if (std::none_of(locations.begin(), locations.end(), [&](const Location& l) { return l.real == r; }))
                locations.push_back({r, {}});
        std::vector<std::optional<std::string>> refusals;
        bool trusted = true;
        for (auto& location : locations) {
            RootSide::Pinned p = RootSide::pin(location, request.uid, false, kUnreachable);
            location.identity = p.opened.identity;
            trusted = trusted && !p.refusal;
            refusals.push_back(std::move(p.refusal));
        }
        if (!trusted) {
            refuseSent(RootSide::refusedWhole(sentPaths, locations, refusals), RootSide::kOtherLocation);
            return out;
        }
        request.locations = std::move(locations);

        const size_t n = request.items.size();
        std::string prompt = "Vessiltane needs administrator access to remove " + Decimal::text((long long)n) +
                             " system item" + (n == 1 ? "" : "s") +
                             " from protected locations such as /Library/Caches and /private/var/log.";

        // What must happen only once the paths may go happens once the root
        // side, after the prompt, says which it accepts; where the tool hands
        // it no input, once they were judged here.
        const bool conversing = beforeRemoval && Authorization::available() != Authorization::Tool::osascript;
        request.confirm = conversing;
        if (beforeRemoval && !conversing) beforeRemoval(targetOf);

        // Only a program no one but root can change is started as root; the
        // batch is refused here, before anyone is asked for a password.
        std::string refused;
        std::optional<RootCommand> command =
            rootSideCommand(*helper, RemovalRequest::text(request), prompt, refused);
        if (!command) {
            refuseSent(std::vector<std::string>(n, refused), refused);
            return out;
        }
        // What must come first failing with an exception calls the removal
        // off, and the exception goes on once the root side has ended.
        std::exception_ptr failedFirst;
        if (conversing)
            command->reply = [&](std::string_view said) -> std::optional<std::string> {
                auto accepted = RemovalRequest::acceptedOnceReady(said, n);
                if (!accepted) return std::nullopt;
                std::vector<size_t> acceptedTargets;
                for (size_t k : *accepted) acceptedTargets.push_back(targetOf[k]);
                try {
                    if (!acceptedTargets.empty()) beforeRemoval(acceptedTargets);
                } catch (...) {
                    failedFirst = std::current_exception();
                    return std::string("stop\n");
                }
                return std::string(RemovalRequest::kGo) + "\n";
            };

        Result r = authorize(*command, prompt);
        if (failedFirst) std::rethrow_exception(failedFirst);
        if (r.cancelled) {
            out.cancelled = true;
            return out;
        }
        // Only the tool's own word says no batch could run: a failure of the
        // batch itself is this program's, never the user's refusal.
        if (r.authorizationUnavailable) {
            out.failed = texts;
            out.reasons.assign(texts.size(), {});
            out.authorizationUnavailable = true;
            return out;
        }
        reported = RemovalRequest::parseAnswer(r.output, n);
        exitStatus = r.exitStatus;
    }

    // Each path as the root side reported it; one it did not report on (the
    // batch broke off) by what the file system shows. The item itself is
    // looked at: a dangling link that is still there was not removed.
    for (size_t i = 0; i < texts.size(); ++i) {
        switch (fate[i]) {
            case Fate::refused:
                out.failed.push_back(texts[i]);
                out.reasons.push_back(refusal[i]);
                continue;
            case Fate::gone:
                out.removed.push_back(texts[i]);
                out.gone.push_back(texts[i]);
                continue;
            case Fate::unmeasured:
                out.failed.push_back(texts[i]);
                out.reasons.emplace_back(FS::kNotMeasuredText);
                continue;
            case Fate::unreachable:
                out.failed.push_back(texts[i]);
                out.reasons.emplace_back(kUnreachable);
                continue;
            case Fate::sent: break;
        }
        const Reported& said = reported[requestIndex[i]];
        bool gone = said.kind == Reported::Kind::removed ||
                    (said.kind == Reported::Kind::none && !existsItself(sentPaths[requestIndex[i]]));
        if (gone) {
            out.removed.push_back(texts[i]);
            if (said.gone) out.gone.push_back(texts[i]);
        } else {
            out.failed.push_back(texts[i]);
            out.reasons.push_back(said.kind == Reported::Kind::failed
                                      ? said.reason
                                      : "The administrator batch ended without a word about it (exit status " +
                                            Decimal::text((long long)exitStatus) + ")");
        }
    }
    return out;
}

bool hasFullDiskAccess() {
    std::filesystem::path safari = Locations::home() / "Library/Safari";
    if (!existsFollowingLinks(safari)) return true;
    return FS::canList(safari);
}

void setRunnerForTesting(Runner runner) {
    std::lock_guard guard(seamLock);
    testRunner = runner ? RunnerWithInput([runner](const std::string& line, bool merge,
                                                  const std::optional<std::string>&) { return runner(line, merge); })
                        : RunnerWithInput();
}

void setRunnerWithInputForTesting(RunnerWithInput runner) {
    std::lock_guard guard(seamLock);
    testRunner = std::move(runner);
}

void setPrivilegedBackendForTesting(PrivilegedBackend backend) {
    std::lock_guard guard(seamLock);
    testBackend = std::move(backend);
}

void setPrivilegedHelperForTesting(std::optional<std::filesystem::path> executable) {
    std::lock_guard guard(helperLock);
    helperOverride = std::move(executable);
}

}  // namespace Admin
