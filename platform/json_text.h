#pragma once
// JSON from outside (browser manifests, rule files, a tool's report, the
// history's lines), parsed with its depth counted by the parser itself: the
// first array or object past the cap ends the parse, so no value deeper than
// the cap is ever built, and nothing that walks the value afterwards can
// overflow a thread's stack.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/nesting.h"

namespace JsonText {

enum class Comments { refused, allowed };

struct Reading {
    // Nothing when the text is not one JSON document or nests too deeply.
    std::optional<nlohmann::json> value;
    // The text nests arrays and objects more than maxDepth deep.
    bool tooDeep = false;
};

// The document in text. Comments ("//" to the end of the line, "/* */") are
// read as the parser reads them when allowed, and are an error otherwise.
Reading read(std::string_view text, Comments comments = Comments::refused, size_t maxDepth = Nesting::kMaxDepth);

// The document when it is a JSON object; nothing otherwise.
std::optional<nlohmann::json> readObject(std::string_view text, Comments comments = Comments::refused);

}  // namespace JsonText
