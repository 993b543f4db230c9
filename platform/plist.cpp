/*
 * Holds the plain value tree of a property list, with its constructors and typed dictionary
 * lookups, and both ends of it. parse picks the binary or XML reader by the first eight bytes, and
 * readFile reads the bytes before parsing them. toXml turns the tree into a libplist tree,
 * serializes that tree and frees it. Lookups give nothing for a missing key or a value of another
 * type.
 */
#include "platform/plist.h"

#include <plist/plist.h>

#include "platform/file_text.h"
#include "platform/plist_binary.h"
#include "platform/plist_xml.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Plist {
namespace {

// Copies the tree recursively into libplist nodes. Each child is handed to its container, so
// freeing the top node frees all of them. Dictionary entries go in the map's key order.
plist_t build(const Value& v) {
    switch (v.type) {
        case Value::Type::boolean: return plist_new_bool(v.boolean ? 1 : 0);
        // A negative integer goes in as its unsigned 64-bit pattern, so -1 becomes
        // 0xFFFFFFFFFFFFFFFF.
        case Value::Type::integer: return plist_new_uint(static_cast<uint64_t>(v.integer));
        case Value::Type::real: return plist_new_real(v.real);
        case Value::Type::string: return plist_new_string(v.text.c_str());
        case Value::Type::data: return plist_new_data(v.text.data(), v.text.size());
        case Value::Type::date: {
            // The library keeps a date in 32-bit seconds: one outside them is
            // written as the nearest it can hold.
            constexpr double kFirst = std::numeric_limits<int32_t>::min();
            constexpr double kLast = std::numeric_limits<int32_t>::max();
            // NaN becomes 0. For -1.25, floor gives -2 seconds, and the remainder 0.75 gives
            // 750000 microseconds.
            const double when = std::isnan(v.real) ? 0.0 : std::clamp(v.real, kFirst, kLast);
            const int32_t sec = int32_t(std::floor(when));
            return plist_new_date(sec, int32_t((when - std::floor(when)) * 1e6));
        }
        case Value::Type::array: {
            plist_t a = plist_new_array();
            for (const auto& item : v.array) plist_array_append_item(a, build(item));
            return a;
        }
        case Value::Type::dict: {
            plist_t d = plist_new_dict();
            for (const auto& [key, item] : v.dict) plist_dict_set_item(d, key.c_str(), build(item));
            return d;
        }
        case Value::Type::none: break;
    }
    // A none value is written as an empty string, also when it lies inside an array or a
    // dictionary.
    return plist_new_string("");
}

}  // namespace

Value Value::makeString(std::string s) {
    Value v;
    v.type = Type::string;
    v.text = std::move(s);
    return v;
}

Value Value::makeBool(bool b) {
    Value v;
    v.type = Type::boolean;
    v.boolean = b;
    return v;
}

Value Value::makeInteger(int64_t i) {
    Value v;
    v.type = Type::integer;
    v.integer = i;
    return v;
}

Value Value::makeArray(std::vector<Value> items) {
    Value v;
    v.type = Type::array;
    v.array = std::move(items);
    return v;
}

Value Value::makeDict(std::map<std::string, Value> entries) {
    Value v;
    v.type = Type::dict;
    v.dict = std::move(entries);
    return v;
}

const Value* Value::get(std::string_view key) const {
    if (type != Type::dict) return nullptr;
    // The map has no transparent comparator, so the key is copied into a string for the lookup.
    auto it = dict.find(std::string(key));
    return it == dict.end() ? nullptr : &it->second;
}

std::optional<std::string> Value::string(std::string_view key) const {
    const Value* v = get(key);
    // Only an exact type match counts: a boolean under the key gives nothing here.
    if (!v || v->type != Type::string) return std::nullopt;
    return v->text;
}

std::optional<bool> Value::boolean_(std::string_view key) const {
    const Value* v = get(key);
    if (!v || v->type != Type::boolean) return std::nullopt;
    return v->boolean;
}

std::optional<int64_t> Value::integer_(std::string_view key) const {
    const Value* v = get(key);
    if (!v || v->type != Type::integer) return std::nullopt;
    return v->integer;
}

std::vector<std::string> Value::strings(std::string_view key) const {
    std::vector<std::string> out;
    const Value* v = get(key);
    // A missing key, a value that is not an array and an empty array all give an empty vector.
    if (!v || v->type != Type::array) return out;
    for (const auto& item : v->array)
        if (item.type == Type::string) out.push_back(item.text);
    return out;
}

std::optional<Value> parse(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    // substr clips to the bytes there are, so input shorter than eight bytes goes to the XML
    // reader, which decides.
    if (bytes.substr(0, 8) == "bplist00") return PlistBinary::read(bytes);
    return PlistXml::read(bytes);
}

std::optional<Value> readFile(const std::filesystem::path& path, size_t maxBytes, FileText::Owner owner) {
    auto bytes = owner == FileText::Owner::own ? FileText::readOwn(path, maxBytes) : FileText::read(path, maxBytes);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

std::string toXml(const Value& value) {
    plist_t node = build(value);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    // The library may leave xml null, and the result is then empty.
    std::string out = xml ? std::string(xml, len) : std::string();
    if (xml) plist_to_xml_free(xml);
    plist_free(node);
    return out;
}

}  // namespace Plist
