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

// Whether launchd runs the label's job from the file at path. Nothing when
// launchctl's answer cannot be read.
struct Running {
    bool fromThisFile = false;
    bool known = true;
};

Running runningFrom(const std::string& launchctl, const std::string& target, const std::string& path) {
    const CommandRunner::Result printed = CommandRunner::run(CommandRunner::quote(launchctl) + " print " + CommandRunner::quote(target), false);
    // launchctl prints nothing for a label launchd has no job of.
    if (!printed.ok) return {false, true};
    const auto from = servicePath(printed.output);
    if (!from) return {false, false};
    return {Locations::standardize(*from) == Locations::systemView(path) || Locations::standardize(*from) == path, true};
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

std::optional<std::string> switchOff(const std::string& label, const std::string& path) {
    if (!isActionableLabel(label)) return "No label to act on";
    const std::string launchctl = Locations::system(kLaunchctl).native();
    // Where there is no launchd at all, no job of it runs.
    struct stat st{};
    if (::lstat(launchctl.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    const SafePath::Verdict tool = SafePath::judge(launchctl);
    if (tool.problem == SafePath::Problem::changeable)
        return tool.atFault + " can be changed by a user other than root, so it is not run as root";
    if (!tool.safe()) return tool.path + " cannot be checked, so it is not run as root";

    const std::string target = "system/" + label;
    const Running before = runningFrom(launchctl, target, path);
    if (!before.known) return "launchctl does not say where " + label + " runs from";
    if (!before.fromThisFile) return std::nullopt;
    CommandRunner::run(CommandRunner::quote(launchctl) + " bootout " + CommandRunner::quote(target), true);
    const Running after = runningFrom(launchctl, target, path);
    if (after.fromThisFile || !after.known) return "launchd still runs " + label + ", so its file stays";
    return std::nullopt;
}

}  // namespace SystemDaemons
