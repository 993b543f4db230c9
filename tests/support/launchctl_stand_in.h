#pragma once
// A stand-in for the system's launchctl at its place under the test root, as
// only root can change it (the test's folders are root's): it keeps the jobs
// "loaded" in a folder of its own, answers "print <domain>/<label>" with the
// property list a job was loaded from as launchctl prints it, takes a job out
// on "bootout", and writes each call, with the uid that made it, to a log.
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class LaunchctlStandIn {
public:
    // Installs it at Locations::system("/bin/launchctl"); its state and log in
    // folder. onBootout is shell text run when a job is booted out (with $label
    // set, and $state the folder of the jobs, one file each); with
    // keepsRunning the job stays loaded all the same.
    LaunchctlStandIn(const std::filesystem::path& folder, const std::string& onBootout = {},
                     bool keepsRunning = false);

    // launchd runs the job with this label from the property list at the path
    // (as the system sees it).
    void load(const std::string& label, const std::string& plist) const;
    bool isLoaded(const std::string& label) const;

    // Shell text run first whenever a job is printed (with $label and $state
    // set): to kill the tool, hang it, or answer otherwise.
    void whenPrinting(const std::string& shell) const;

    // Every call so far: "<uid> <arguments>".
    std::vector<std::string> calls() const;

    const std::filesystem::path& tool() const { return tool_; }

private:
    std::filesystem::path tool_, state_, log_, onPrint_;
};

}  // namespace testing_support
