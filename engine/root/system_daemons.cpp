#include "engine/root/system_daemons.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/command_runner.h"
#include "platform/locations.h"
#include "platform/safe_path.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"

namespace SystemDaemons {
namespace {

// launchctl run as root: directly, with nothing of the caller's environment.
CommandRunner::Program launchctlCall(const std::string& launchctl, std::string verb, const std::string& target,
                                     std::chrono::milliseconds timeLimit) {
    return {launchctl, {std::move(verb), target}, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C"}, timeLimit};
}

// launchctl's own answer for a service its domain does not hold: its status
// for "could not find specified service", with its words for it.
bool noSuchService(const CommandRunner::Result& printed) {
    return printed.exitStatus == 113 && !printed.timedOut &&
           printed.output.find("Could not find service") != std::string::npos;
}

// What a failed call was, for the line that keeps the file: the call, how it
// ended, and the first thing it said.
std::string failedCall(const CommandRunner::Program& call, const CommandRunner::Result& result) {
    std::string line = "launchctl " + call.arguments[0] + " " + call.arguments[1] + " " +
                       CommandRunner::failureText(result, call);
    if (!result.timedOut)
        for (std::string_view said : TextLines::nonEmpty(result.output)) {
            const std::string first = Unicode::trimmedSpaces(said);
            if (first.empty()) continue;
            // On one line of the answer, whatever it printed.
            line += " (" + Unicode::escapedControls(Unicode::prefixCharacters(first, 200)) + ")";
            break;
        }
    return line;
}

// Where launchd runs the label's job from, as launchctl tells it.
struct Running {
    enum class State { thisFile, elsewhere, none, unknown } state = State::unknown;
    std::string why;  // unknown: what failed
};

Running runningFrom(const std::string& launchctl, const std::string& label, const std::string& path,
                    std::chrono::milliseconds timeLimit) {
    const CommandRunner::Program call = launchctlCall(launchctl, "print", "system/" + label, timeLimit);
    const CommandRunner::Result printed = CommandRunner::runDirectly(call);
    if (noSuchService(printed)) return {Running::State::none, {}};
    if (!printed.ok) return {Running::State::unknown, failedCall(call, printed)};
    const auto from = servicePath(printed.output);
    if (!from) return {Running::State::unknown, "launchctl does not say where " + label + " runs from"};
    const bool same = Locations::standardize(*from) == Locations::systemView(path) || Locations::standardize(*from) == path;
    return {same ? Running::State::thisFile : Running::State::elsewhere, {}};
}

}  // namespace

std::optional<std::string> servicePath(std::string_view text) {
    // The service's own keys sit one block deep; nested blocks (endpoints,
    // sockets) may hold paths of their own.
    int depth = 0;
    for (std::string_view raw : TextLines::nonEmpty(text)) {
        const std::string line = Unicode::trimmedSpaces(raw);
        if (line.empty()) continue;
        if (line.front() == '}') {
            if (depth > 0) --depth;
            continue;
        }
        if (line.back() == '{') {
            ++depth;
            continue;
        }
        if (depth != 1) continue;
        const size_t equals = line.find(" = ");
        if (equals != std::string::npos && Unicode::trimmedSpaces(std::string_view(line).substr(0, equals)) == "path")
            return Unicode::trimmedSpaces(std::string_view(line).substr(equals + 3));
    }
    return std::nullopt;
}

bool isActionableLabel(std::string_view label) {
    if (Unicode::trimmedSpaces(label).empty()) return false;
    return label.find_first_of(std::string_view("/\n\r\0", 4)) == std::string_view::npos;
}

std::optional<std::string> switchOff(const std::string& label, const std::string& path,
                                     std::chrono::milliseconds timeLimit) {
    if (!isActionableLabel(label)) return "No label to act on";
    const std::string launchctl = Locations::system(kLaunchctl).native();
    // Where there is no launchd at all, no job of it runs.
    struct stat st{};
    if (::lstat(launchctl.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    const SafePath::Verdict tool = SafePath::judge(launchctl);
    if (tool.problem == SafePath::Problem::changeable)
        return tool.atFault + " can be changed by a user other than root, so it is not run as root";
    if (!tool.safe()) return tool.path + " cannot be checked, so it is not run as root";

    const std::string stays = ", so its file stays";
    const Running before = runningFrom(launchctl, label, path, timeLimit);
    if (before.state == Running::State::unknown) return before.why + stays;
    if (before.state != Running::State::thisFile) return std::nullopt;
    const CommandRunner::Program bootout = launchctlCall(launchctl, "bootout", "system/" + label, timeLimit);
    const CommandRunner::Result out = CommandRunner::runDirectly(bootout);
    // One that did not answer may still be taking the job out: nothing says
    // it is gone.
    if (out.timedOut) return failedCall(bootout, out) + stays;
    const Running after = runningFrom(launchctl, label, path, timeLimit);
    if (after.state == Running::State::unknown) return after.why + stays;
    if (after.state == Running::State::thisFile)
        return "launchd still runs " + label + (out.ok ? "" : " (" + failedCall(bootout, out) + ")") + stays;
    return std::nullopt;
}

}  // namespace SystemDaemons
