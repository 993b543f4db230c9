#include "platform/plist_xml.h"

#include <expat.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/iso8601.h"

namespace PlistXml {
namespace {

using Plist::Value;

// Seconds from 1970-01-01 to 2001-01-01, the reference date of the format.
constexpr int64_t kReferenceDate = 978307200;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The leading integer: a sign, then hexadecimal after "0x" or decimal digits,
// saturating where it would overflow. 0 when there is none.
int64_t integerOf(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    for (char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else break;
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) {
            magnitude = std::numeric_limits<uint64_t>::max();
            break;
        }
        magnitude = magnitude * base + digit;
    }
    if (negative) {
        constexpr uint64_t kMostNegative = uint64_t(1) << 63;
        return magnitude >= kMostNegative ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    }
    // Past the largest signed value the bits are kept, as a binary list's
    // unsigned integers are.
    return static_cast<int64_t>(magnitude);
}

// The leading real number, in any locale ("nan", "inf" and "+infinity" too).
double realOf(std::string_view text) {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    (void)end;
    return error == std::errc() ? value : 0.0;
}

// Seconds since the reference date; the reference date itself when the text
// is no date.
double dateOf(std::string_view text) {
    auto when = Iso8601::parse(trimmed(text));
    if (!when) return 0;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count();
    return double(seconds - kReferenceDate);
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base 64 up to the first "=", anything outside the alphabet (line breaks,
// indentation) passed over.
std::string bytesOf(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        if (c == '=') break;
        const int digit = base64Digit(c);
        if (digit < 0) continue;
        bits = (bits << 6) | uint32_t(digit);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(char((bits >> held) & 0xFF));
        }
    }
    return out;
}

enum class Kind { plist, dict, array, key, string, integer, real, date, data, yes, no };

std::optional<Kind> kindOf(std::string_view name) {
    static constexpr std::pair<std::string_view, Kind> kNames[] = {
        {"dict", Kind::dict},     {"array", Kind::array}, {"key", Kind::key},   {"string", Kind::string},
        {"integer", Kind::integer}, {"real", Kind::real}, {"date", Kind::date},  {"data", Kind::data},
        {"true", Kind::yes},      {"false", Kind::no},
    };
    for (const auto& [n, kind] : kNames)
        if (n == name) return kind;
    return std::nullopt;
}

bool isContainer(Kind kind) { return kind == Kind::dict || kind == Kind::array; }

// One element open on the reader's stack.
struct Frame {
    Kind kind;
    Value value;      // a container's entries so far
    std::string text;  // a leaf's text so far
    // A dictionary's key waiting for its value.
    std::optional<std::string> key;
    // A <key> that names a dictionary's next entry (elsewhere it is a string).
    bool namesEntry = false;
};

class Reader {
public:
    explicit Reader(XML_Parser parser) : parser_(parser) {}

    bool failed() const { return failed_; }
    std::optional<Value>& result() { return result_; }

    void start(std::string_view name) {
        if (done()) return;
        if (stack_.empty() && name == "plist") {
            stack_.push_back(Frame{Kind::plist, {}, {}, {}, false});
            return;
        }
        const auto kind = kindOf(name);
        if (!kind) return fail();
        bool namesEntry = false;
        if (!stack_.empty()) {
            Frame& parent = stack_.back();
            if (!isContainer(parent.kind) && parent.kind != Kind::plist) return fail();  // inside a leaf
            if (parent.kind == Kind::dict && !parent.key) {
                // Each entry starts with its key.
                if (*kind != Kind::key) return fail();
                namesEntry = true;
            }
        }
        if (isContainer(*kind) && ++containers_ > Plist::kMaxDepth) return fail();
        if (!namesEntry && !budget_.takeValue()) return fail();  // a key is no value of its own
        Frame frame{*kind, {}, {}, {}, namesEntry};
        if (*kind == Kind::dict) frame.value = Value::makeDict();
        if (*kind == Kind::array) frame.value = Value::makeArray({});
        stack_.push_back(std::move(frame));
    }

    void characters(std::string_view text) {
        if (done()) return;
        if (stack_.empty()) return;
        Frame& top = stack_.back();
        if (isContainer(top.kind) || top.kind == Kind::plist) {
            // Only the layout between elements.
            for (char c : text)
                if (!isXmlSpace(c)) return fail();
            return;
        }
        if (!budget_.takeText(text.size())) return fail();
        top.text.append(text);
    }

    void end() {
        if (done() || stack_.empty()) return;
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        if (frame.kind == Kind::plist) return;  // a <plist> with no value in it
        if (isContainer(frame.kind)) --containers_;
        if (frame.namesEntry) {
            stack_.back().key = std::move(frame.text);
            return;
        }
        Value value = leafOrContainer(std::move(frame));
        if (stack_.empty() || stack_.back().kind == Kind::plist) {
            // The list is read; what follows it is not.
            result_ = std::move(value);
            XML_StopParser(parser_, XML_FALSE);
            return;
        }
        Frame& parent = stack_.back();
        if (parent.kind == Kind::array) {
            parent.value.array.push_back(std::move(value));
        } else {
            parent.value.dict.insert_or_assign(std::move(*parent.key), std::move(value));
            parent.key.reset();
        }
    }

    // What no property list holds: an internal subset, an entity declared or
    // used. Expat reports each before anything is expanded.
    void refuse() {
        if (!done()) fail();
    }

private:
    bool done() const { return failed_ || result_.has_value(); }

    void fail() {
        failed_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    static Value leafOrContainer(Frame frame) {
        switch (frame.kind) {
            case Kind::dict:
            case Kind::array: return std::move(frame.value);
            case Kind::key:
            case Kind::string: return Value::makeString(std::move(frame.text));
            case Kind::integer: return Value::makeInteger(integerOf(frame.text));
            case Kind::real: {
                Value v;
                v.type = Value::Type::real;
                v.real = realOf(frame.text);
                return v;
            }
            case Kind::date: {
                Value v;
                v.type = Value::Type::date;
                v.real = dateOf(frame.text);
                return v;
            }
            case Kind::data: {
                Value v;
                v.type = Value::Type::data;
                v.text = bytesOf(frame.text);
                return v;
            }
            case Kind::yes: return Value::makeBool(true);
            case Kind::no: return Value::makeBool(false);
            case Kind::plist: break;
        }
        return Value();
    }

    XML_Parser parser_;
    std::vector<Frame> stack_;
    size_t containers_ = 0;
    Plist::Budget budget_;
    bool failed_ = false;
    std::optional<Value> result_;
};

Reader& readerOf(void* context) { return *static_cast<Reader*>(context); }

void XMLCALL onStart(void* context, const XML_Char* name, const XML_Char**) { readerOf(context).start(name); }
void XMLCALL onEnd(void* context, const XML_Char*) { readerOf(context).end(); }
void XMLCALL onCharacters(void* context, const XML_Char* text, int length) {
    readerOf(context).characters(std::string_view(text, size_t(length)));
}
void XMLCALL onDoctype(void* context, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset) {
    if (hasInternalSubset) readerOf(context).refuse();
}
void XMLCALL onEntityDeclaration(void* context, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    readerOf(context).refuse();
}
void XMLCALL onSkippedEntity(void* context, const XML_Char*, int) { readerOf(context).refuse(); }

}  // namespace

std::optional<Plist::Value> read(std::string_view bytes) {
    if (bytes.size() > size_t(INT_MAX)) return std::nullopt;
    // Blank lines before the XML declaration are no reason to refuse a list,
    // though the declaration must come first in an XML document.
    size_t first = 0;
    while (first < bytes.size() && isXmlSpace(bytes[first])) ++first;
    if (bytes.compare(first, 5, "<?xml") == 0) bytes.remove_prefix(first);

    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return std::nullopt;
    Reader reader(parser.get());
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
    XML_Parse(parser.get(), bytes.data(), int(bytes.size()), XML_TRUE);
    // The parse ends either stopped (the list read, or refused) or by itself,
    // having found an error or no list at all.
    if (reader.failed() || !reader.result()) return std::nullopt;
    return std::move(reader.result());
}

}  // namespace PlistXml
