#include "engine/removal/admin.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/fs.h"
#include "engine/volume_look/asking.h"
#include "platform/atomic_file.h"
#include "platform/authorization.h"
#include "platform/decimal.h"
#include "platform/file_text.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/safe_path.h"
#include "platform/temporary_folder.h"
#include "platform/unicode.h"

namespace Admin {
namespace {

std::mutex seamLock;
PrivilegedBackend testBackend;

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

// How a script run by osascript asks the side that asks, as the user: do
// shell script hands its command nothing on standard input, so what the
// script says and the reply are files in a folder of this process's own,
// only this user can enter. The script waits for the reply while this
// process lives, and no longer.
std::string askHandler(const std::filesystem::path& exchange) {
    const std::string folder = quote(exchange.native());
    const std::string shell = "d=" + folder + "; p=" + Decimal::text((long long)::getpid()) +
                              "\nprintf '%s\\n' \"$1\" > \"$d/said.part\" && /bin/mv \"$d/said.part\" \"$d/said\" || exit 1"
                              "\nwhile [ ! -f \"$d/word\" ]; do kill -0 \"$p\" 2>/dev/null || exit 1; /bin/sleep 0.1; done"
                              "\n/bin/cat \"$d/word\"";
    return "on " + std::string(kAskHandler) + "(said)\n\treturn do shell script \"/bin/sh -c \" & quoted form of " +
           appleScriptString(shell) + " & \" sh \" & quoted form of said without altering line endings\nend " +
           std::string(kAskHandler) + "\n";
}

// Watches the exchange folder while the script runs: once the script has
// said something, the reply is asked for it and written back whole, or
// "stop" when it has nothing to say. Ends when told to, or once replied.
class Listener {
public:
    Listener(std::filesystem::path exchange, const Reply& reply)
        : exchange_(std::move(exchange)), reply_(reply), thread_([this] { listen(); }) {}
    ~Listener() {
        over_ = true;
        thread_.join();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    void listen() {
        while (!over_) {
            if (std::optional<std::string> said = FileText::read(exchange_ / "said", 64 * 1024)) {
                std::optional<std::string> word;
                try {
                    word = reply_(*said);
                } catch (...) {
                    // Nothing thrown leaves this thread; the script is told to stop.
                }
                AtomicFile::write(exchange_ / "word", word.value_or("stop\n"), nullptr, 0600);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::filesystem::path exchange_;
    const Reply& reply_;
    std::atomic<bool> over_{false};
    std::thread thread_;
};

// The AppleScript goes to osascript on its standard input, not as an
// argument, so no limit on the length of one holds it.
Result viaOsascript(const RootCommand& command, const std::optional<std::string>& prompt) {
    // do shell script hands the command nothing on its standard input: what
    // it needs is in its text, and only a script of its own can ask back.
    if (!command.input.empty() || (command.reply && command.appleScript.empty()))
        return notHanded("The authorization tool passes no standard input on");
    std::string source = command.appleScript;
    if (source.empty()) {
        source = "do shell script " + appleScriptString(commandLineOf(command.arguments)) +
                 " with administrator privileges";
        if (prompt) source += " with prompt " + appleScriptString(*prompt);
    }
    std::unique_ptr<TemporaryFolder> exchange;
    std::optional<Listener> listener;
    if (command.reply) {
        std::string why;
        exchange = TemporaryFolder::make("vessiltane-asks-", &why);
        if (!exchange) return notHanded("No folder to hear the authorization tool in: " + why);
        source = askHandler(exchange->path()) + source;
        listener.emplace(exchange->path(), command.reply);
    }
    Result r = run(quote(Authorization::toolPath(Authorization::Tool::osascript).native()), true, source + "\n");
    listener.reset();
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

// One administrator prompt at a time in the process: a request waits until
// the one before it was answered and its command has run, so two actions of
// the window never ask at once.
std::mutex promptLock;

}  // namespace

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

std::string toolPath(std::string_view absolute) { return Locations::system(absolute).native(); }

std::string tool(std::string_view absolute) { return quote(toolPath(absolute)); }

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

Result authorize(const RootCommand& command, const std::optional<std::string>& prompt) {
    PrivilegedBackend backend;
    {
        std::lock_guard guard(seamLock);
        backend = testBackend;
    }
    std::lock_guard oneAtATime(promptLock);
    return backend ? backend(command, prompt) : viaSystemTool(command, prompt);
}

bool authorizationAvailable() {
    {
        std::lock_guard guard(seamLock);
        if (testBackend) return true;
    }
    return Authorization::available() != Authorization::Tool::none;
}

bool hasFullDiskAccess() {
    std::filesystem::path safari = Locations::home() / "Library/Safari";
    // A volume mounted there tells nothing of the system's privacy settings,
    // and looking at it would wait on a share that stopped answering: it is
    // taken as a folder that is not there.
    if (!VolumeLook::inPlace(safari)) return true;
    if (!existsFollowingLinks(safari)) return true;
    return FS::canList(safari);
}

void setPrivilegedBackendForTesting(PrivilegedBackend backend) {
    std::lock_guard guard(seamLock);
    testBackend = std::move(backend);
}

}  // namespace Admin
