#pragma once
// Property lists, XML or binary, read into a plain value tree and written back
// as XML. Both readers are this program's own and build the tree without
// recursion, counting as they go how deep it nests and how much it holds, so
// a hostile file is refused at the first level or value past the limits below
// rather than overflowing a thread's stack or filling memory (the XML one
// reads through expat's events, the binary one walks the object table on a
// stack of its own). The writer is libplist's.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_text.h"
#include "platform/nesting.h"

namespace Plist {

// What one list may hold once read: far more than any real one, little
// enough that reading a hostile one costs neither the stack nor much memory.
// A binary list may refer to one object from many places, and each place
// holds a copy once read, so the copies count too.
constexpr size_t kMaxDepth = Nesting::kMaxDepth;  // arrays and dictionaries within each other
constexpr size_t kMaxValues = 100'000;            // values of every kind
constexpr size_t kMaxTextBytes = 32 * 1024 * 1024; // bytes of strings, keys and data

struct Value {
    enum class Type { none, boolean, integer, real, string, data, date, array, dict };

    Type type = Type::none;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0;        // also the date, as seconds since 2001-01-01 00:00 UTC
    std::string text;       // string contents, or the bytes of data
    std::vector<Value> array;
    std::map<std::string, Value> dict;

    static Value makeString(std::string s);
    static Value makeBool(bool b);
    static Value makeInteger(int64_t i);
    static Value makeArray(std::vector<Value> items);
    static Value makeDict(std::map<std::string, Value> entries = {});

    bool isDict() const { return type == Type::dict; }
    bool isArray() const { return type == Type::array; }
    bool isString() const { return type == Type::string; }

    // The value under a key of a dictionary; nothing for other types or a missing key.
    const Value* get(std::string_view key) const;
    // Typed lookups of a dictionary key; nothing when missing or of another type.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean_(std::string_view key) const;
    std::optional<int64_t> integer_(std::string_view key) const;
    // An array of strings under a key (non-string elements skipped).
    std::vector<std::string> strings(std::string_view key) const;
};

// Counts what a reader builds against kMaxValues and kMaxTextBytes.
class Budget {
public:
    // False once the list holds more values than allowed.
    bool takeValue() { return ++values_ <= kMaxValues; }
    // False once its strings, keys and data hold more bytes than allowed.
    bool takeText(size_t bytes) {
        if (bytes > kMaxTextBytes - textBytes_) return false;
        textBytes_ += bytes;
        return true;
    }

private:
    size_t values_ = 0;
    size_t textBytes_ = 0;
};

// Parses XML or binary property-list bytes ("bplist00" first); nothing when
// they are not one, or when the list goes past the limits above.
std::optional<Value> parse(std::string_view bytes);

// Reads and parses a file (at most maxBytes) through the one file reader;
// nothing on any failure. The program's own files are never read through a link.
std::optional<Value> readFile(const std::filesystem::path& path, size_t maxBytes = FileText::kDefaultMaxBytes,
                              FileText::Owner owner = FileText::Owner::other);

// The XML form of a value.
std::string toXml(const Value& value);

}  // namespace Plist
