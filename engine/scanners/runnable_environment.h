#pragma once
// Whether a folder holds a runnable environment: a Python virtual environment
// (its pyvenv.cfg) or an interpreter under a bin folder. Packaging tools keep
// their project environments in cache folders (a Python packaging tool's
// default place on a Mac is ~/Library/Caches/<tool>/virtualenvs), and what
// runs from them (servers, a project's set-up) breaks when they go: such a
// folder is no cache to remove unasked, whatever folder it lies in.
#include <filesystem>
#include <optional>
#include <string>

namespace RunnableEnvironment {

// How deep below the folder an environment is looked for
// (pypoetry/virtualenvs/<project>/pyvenv.cfg lies three levels down).
inline constexpr int kDepth = 3;

// The environment the folder holds, as a path relative to it ("." for the
// folder itself, "virtualenvs/demo-py3.12"); nothing when it holds none within
// kDepth levels, or is no folder. Never follows a link: an interpreter link
// counts by its name, as environments make them.
std::optional<std::string> inside(const std::filesystem::path& folder);

// Why an item holding one is rated review, for its detail.
std::string reason(const std::string& environment);

}  // namespace RunnableEnvironment
