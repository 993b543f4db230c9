/*
 * Writes a shell script in launchctl's place that logs each call with the caller's uid. It keeps
 * one file per loaded job, named by label and holding the property list's path. It answers print
 * from that file and deletes it on bootout unless the job keeps running. The other methods read
 * and write the same files, so the object and the script share their state only through the file
 * system.
 */
#include "support/launchctl_stand_in.h"

#include <sys/stat.h>

#include "engine/removal/admin.h"
#include "platform/locations.h"
#include "platform/text_lines.h"
#include "support/test_env.h"

namespace testing_support {

LaunchctlStandIn::LaunchctlStandIn(const std::filesystem::path& folder, const std::string& onBootout,
                                   bool keepsRunning)
    : tool_(Locations::system("/bin/launchctl")),
      state_(folder / "launchd-jobs"),
      log_(folder / "launchctl.log"),
      onPrint_(folder / "on-print") {
    makeFolders(state_);
    const std::string state = Admin::quote(state_.native());
    std::string script = "#!/bin/sh\n";
    script += "printf '%s %s\\n' \"$(id -u)\" \"$*\" >> " + Admin::quote(log_.native()) + "\n";
    script += "label=${2#*/}\n";
    script += "state=" + state + "\n";
    script += "case \"$1\" in\n";
    script += "print)\n";
    // The on-print file is sourced rather than run, so its text can set variables, print an answer
    // or exit for the script itself.
    script += "  if [ -f " + Admin::quote(onPrint_.native()) + " ]; then . " + Admin::quote(onPrint_.native()) + "; fi\n";
    script += "  if [ -f " + state + "/\"$label\" ]; then\n";
    script += "    printf '%s = {\\n\\tactive count = 1\\n\\tpath = %s\\n\\tstate = running\\n}\\n' \"$2\" \"$(cat " +
              state + "/\"$label\")\"\n";
    script += "    exit 0\n";
    script += "  fi\n";
    script += "  echo \"Could not find service \\\"$label\\\" in domain for system\" >&2\n";
    script += "  exit 113;;\n";
    script += "bootout)\n";
    // An empty onBootout becomes ':', the shell's do-nothing command.
    script += "  " + (onBootout.empty() ? std::string(":") : onBootout) + "\n";
    if (!keepsRunning) script += "  rm -f " + state + "/\"$label\"\n";
    script += "  exit 0;;\n";
    script += "esac\n";
    script += "exit 0\n";
    writeFile(tool_, script);
    ::chmod(tool_.c_str(), 0755);
}

void LaunchctlStandIn::load(const std::string& label, const std::string& plist) const {
    writeFile(state_ / label, plist);
}

void LaunchctlStandIn::whenPrinting(const std::string& shell) const { writeFile(onPrint_, shell + "\n"); }

bool LaunchctlStandIn::isLoaded(const std::string& label) const { return std::filesystem::exists(state_ / label); }

std::vector<std::string> LaunchctlStandIn::calls() const {
    std::vector<std::string> out;
    const std::string text = readFile(log_);
    // Each non-empty line of the log becomes one entry, in the order the calls were made.
    for (std::string_view line : TextLines::nonEmpty(text)) out.emplace_back(line);
    return out;
}

}  // namespace testing_support
