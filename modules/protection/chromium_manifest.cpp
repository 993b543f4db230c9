/*
 * Reads an extension's manifest.json from its version folder and gives its display name, replacing
 * each __MSG_key__ placeholder with the text from the default locale's messages.json. Both files
 * go through readObject, which caps their size and reads them as JSON objects with comments
 * allowed. Whenever the locale is absent or not a plain folder name, its messages cannot be read,
 * or any key has no message, the name falls back to the manifest's own text. A name without the
 * marker is returned without reading the messages at all.
 */
#include "modules/protection/chromium_manifest.h"

#include <string_view>

#include "platform/file_text.h"
#include "platform/unicode.h"
#include "platform/json_text.h"

namespace ChromiumManifest {
namespace {

// Far above any real manifest or message file.
constexpr size_t kMaxFileBytes = 4 * 1024 * 1024;

// A placeholder runs from this marker to the first "__" after it.
constexpr std::string_view kKeyStart = "__MSG_";
constexpr std::string_view kKeyEnd = "__";

std::optional<nlohmann::json> readObject(const std::filesystem::path& file) {
    auto text = FileText::read(file, kMaxFileBytes);
    if (!text) return std::nullopt;
    return JsonText::readObject(*text, JsonText::Comments::allowed);
}

// Message keys are letters, digits, "_" and "@"; anything else between the
// markers is text that merely looks like a key.
bool isKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '@';
        if (!word) return false;
    }
    return true;
}

// A locale folder name as the manifest gives it: one plain folder name.
bool isLocaleName(const std::string& locale) {
    // This keeps the lookup inside _locales: a name such as "..", or one with a slash in it like
    // "en/x", would lead to another folder.
    return !locale.empty() && locale != "." && locale != ".." && locale.find('/') == std::string::npos &&
           locale.find('\0') == std::string::npos;
}

// Looks up the exact key first, then any key equal to it ignoring case, so key "appname" finds
// "AppName". An entry that is found but has no string "message" gives nothing, and no further key
// is tried.
std::optional<std::string> message(const nlohmann::json& messages, std::string_view key) {
    auto text = [](const nlohmann::json& entry) -> std::optional<std::string> {
        if (!entry.is_object()) return std::nullopt;
        auto it = entry.find("message");
        if (it == entry.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (auto exact = messages.find(std::string(key)); exact != messages.end()) return text(*exact);
    const std::string wanted = Unicode::lower(key);
    for (auto it = messages.begin(); it != messages.end(); ++it)
        if (Unicode::lower(it.key()) == wanted) return text(it.value());
    return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> read(const std::filesystem::path& versionFolder) {
    return readObject(versionFolder / "manifest.json");
}

std::optional<std::string> name(const nlohmann::json& manifest, const std::filesystem::path& versionFolder) {
    auto field = manifest.find("name");
    if (field == manifest.end() || !field->is_string()) return std::nullopt;
    const std::string written = field->get<std::string>();
    if (written.find(kKeyStart) == std::string::npos) return written;

    std::optional<nlohmann::json> messages;
    if (auto locale = manifest.find("default_locale"); locale != manifest.end() && locale->is_string()) {
        const std::string folder = locale->get<std::string>();
        if (isLocaleName(folder)) messages = readObject(versionFolder / "_locales" / folder / "messages.json");
    }
    // With no usable messages, the raw text is kept, placeholders and all.
    if (!messages) return written;

    std::string shown;
    size_t from = 0;
    while (from < written.size()) {
        const size_t start = written.find(kKeyStart, from);
        if (start == std::string::npos) break;
        const size_t keyAt = start + kKeyStart.size();
        const size_t end = written.find(kKeyEnd, keyAt);
        if (end == std::string::npos) break;
        const std::string_view key = std::string_view(written).substr(keyAt, end - keyAt);
        // Text that is not a key is copied up to the end of the marker, and the search resumes
        // there. For example, "__MSG_a b__MSG_x__" keeps "__MSG_a b" and still replaces x.
        if (!isKey(key)) {
            shown.append(written, from, keyAt - from);
            from = keyAt;
            continue;
        }
        auto text = message(*messages, key);
        // One key without a message leaves the whole name as written, never half replaced.
        if (!text) return written;
        shown.append(written, from, start - from);
        shown += *text;
        // Resumes right after the closing "__".
        from = end + kKeyEnd.size();
    }
    shown.append(written, from, std::string::npos);
    return shown;
}

}  // namespace ChromiumManifest
