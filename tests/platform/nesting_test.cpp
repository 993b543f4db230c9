// Documents from outside are bounded by their readers' own count: property
// lists (XML and binary) and JSON nested up to the cap read as they are, one
// level deeper or shaped to fool a count made beforehand are unreadable, and
// a binary list's references can neither loop nor multiply what is read.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/json_text.h"
#include "platform/nesting.h"
#include "platform/plist.h"
#include "support/binary_plist.h"
#include "support/deep_documents.h"
#include "support/deep_tree.h"

using namespace testing_support;

namespace {

size_t arrayDepth(const Plist::Value& v) {
    size_t depth = 0;
    const Plist::Value* at = &v;
    while (at->isArray()) {
        ++depth;
        if (at->array.empty()) break;
        at = &at->array.front();
    }
    return depth;
}

void appendBigEndian(std::string& out, uint64_t value, size_t width) {
    for (size_t k = width; k-- > 0;) out += char((value >> (8 * k)) & 0xFF);
}

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t k = 0; k < times; ++k) out += piece;
    return out;
}

// A binary list of the given objects' bytes (four-byte offsets, references
// of refWidth bytes), the first object at the top.
std::string binaryOfObjects(const std::vector<std::string>& objects, unsigned refWidth = 1) {
    std::string out = "bplist00";
    std::string table;
    for (const auto& object : objects) {
        appendBigEndian(table, out.size(), 4);
        out += object;
    }
    const uint64_t tableAt = out.size();
    out += table + std::string(6, '\0');
    out += char(4);
    out += char(refWidth);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableAt, 8);
    return out;
}

// A binary list of arrays given as the references each holds.
std::string binaryOf(const std::vector<std::vector<uint8_t>>& refs) {
    std::vector<std::string> objects;
    for (const auto& r : refs) {
        std::string array(1, char(0xA0 | r.size()));
        for (auto ref : r) array += char(ref);
        objects.push_back(array);
    }
    return binaryOfObjects(objects);
}

const std::string kDeepTail = repeated("<array>", 300'000) + repeated("</array>", 300'000) + "</plist>";

}  // namespace

// Up to the cap a list reads as it is; one level past it, or a hostile
// three hundred thousand, it is unreadable.
TEST(Nesting, PropertyListsUpToTheCapReadAndDeeperOnesAreUnreadable) {
    const size_t cap = Nesting::kMaxDepth;
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    } cases[] = {
        {"xml arrays at the cap", deepXmlArrays(cap), true},
        {"xml dictionaries at the cap", deepXmlDicts(cap), true},
        {"binary arrays at the cap", deepBinaryArrays(cap), true},
        {"xml arrays past the cap", deepXmlArrays(cap + 1), false},
        {"xml dictionaries past the cap", deepXmlDicts(cap + 1), false},
        {"binary arrays past the cap", deepBinaryArrays(cap + 1), false},
        {"xml arrays 300,000 deep", deepXmlArrays(300'000), false},
        {"binary arrays 300,000 deep", deepBinaryArrays(300'000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = Plist::parse(c.bytes);
        EXPECT_EQ(parsed.has_value(), c.reads);
        if (parsed && std::string(c.name).find("arrays") != std::string::npos) {
            EXPECT_EQ(arrayDepth(*parsed), cap);
        }
    }
}

// The file that once got past a count made before parsing: brackets in a
// document type declaration. The reader asks the XML parser itself whether
// there is an internal subset, and refuses every one, wherever its end lies;
// the usual declaration naming the external one still reads. Entities are
// never expanded, and the depth is counted on the parser's own elements, so
// tags inside comments, CDATA or attribute values hide no level.
TEST(Nesting, XmlDeclarationsCommentsAndEntitiesCannotHideDepth) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string external =
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
    struct Case {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"a bracket inside the subset", deepXmlArraysBehindSubset(300'000)},
        {"the subset's end inside a quoted string",
         "<!DOCTYPE plist [ <!ENTITY x \"]>\"> ]><plist>" + kDeepTail},
        {"a comment in the subset holding its end", "<!DOCTYPE plist [ <!-- ]> --> ]><plist>" + kDeepTail},
        {"a processing instruction before it", "<?pi ]> ?><!DOCTYPE plist [ ]><plist>" + kDeepTail},
        {"an empty subset", declaration + "<!DOCTYPE plist []><plist><dict/></plist>"},
        {"entities that multiply",
         declaration +
             "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><plist><string>&c;</string></plist>"},
        {"an entity that opens elements",
         "<!DOCTYPE plist [<!ENTITY open \"<array><array><array>\">]><plist>&open;</plist>"},
        {"a parameter entity", "<!DOCTYPE plist [<!ENTITY % p \"<!ENTITY q 'x'>\"> %p;]><plist><string>&q;</string></plist>"},
        {"an entity nobody declared", declaration + external + "<plist><string>&undeclared;</string></plist>"},
        {"an external entity",
         "<!DOCTYPE plist [<!ENTITY passwd SYSTEM \"file:///etc/passwd\">]><plist><string>&passwd;</string></plist>"},
        {"tags hidden in a comment, deep anyway",
         "<plist>" + repeated("<array><!-- </array> -->", 300) + repeated("</array>", 300) + "</plist>"},
        {"tags hidden in CDATA, deep anyway",
         "<plist>" + repeated("<array><![CDATA[</array>]]>", 300) + repeated("</array>", 300) + "</plist>"},
        {"closing tags that match nothing", "<plist>" + repeated("<array></dict>", 300) + "</plist>"},
        {"a second plist inside the first", "<plist><array><plist><array/></plist></array></plist>"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Plist::parse(c.bytes).has_value());
    }

    auto plain = Plist::parse(declaration + external + "\n<plist version=\"1.0\"><dict><key>A</key>"
                              "<string>&lt;b&gt; &amp; &#x263A;</string></dict></plist>");
    ASSERT_TRUE(plain && plain->isDict());
    EXPECT_EQ(plain->string("A"), "<b> & \xE2\x98\xBA");

    // Comments and CDATA that open nothing, attribute values and empty
    // elements are no levels.
    std::string flat = "<plist version=\"1.0\"><array><!-- <array> <array> -->";
    for (int k = 0; k < 5000; ++k) flat += "<true/><string a=\"&lt;array> ]]>\"><![CDATA[<array>]]></string><array/>";
    auto wide = Plist::parse(flat + "</array></plist>");
    ASSERT_TRUE(wide && wide->isArray());
    EXPECT_EQ(wide->array.size(), 15000u);
    EXPECT_EQ(wide->array[1].text, "<array>");
}

// The DOCTYPE file parsed on a thread with less stack than a macOS worker's:
// a reader that recursed per level would crash the test.
TEST(Nesting, HostileListsAreRefusedOnASmallStack) {
    const std::string hostile[] = {deepXmlArraysBehindSubset(300'000), deepXmlArrays(300'000),
                                   deepXmlDicts(300'000), deepBinaryArrays(300'000)};
    for (const auto& bytes : hostile) {
        std::optional<Plist::Value> parsed = Plist::Value::makeBool(true);
        onThreadWithStack(256 * 1024, [&] { parsed = Plist::parse(bytes); });
        EXPECT_FALSE(parsed.has_value());
    }
}

// Binary lists are read by their references: shared objects are fine, a
// container inside itself, a reference or a count past the bytes there are,
// and a blow-up of shared objects are unreadable.
TEST(Nesting, BinaryListsAreReadByTheirReferences) {
    auto shared = Plist::parse(binaryOf({{1, 1, 2}, {2}, {}}));
    ASSERT_TRUE(shared && shared->isArray());
    EXPECT_EQ(shared->array.size(), 3u);
    EXPECT_EQ(arrayDepth(*shared), 3u);

    struct Case {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"a cycle", binaryOf({{1}, {0}})},
        {"an array holding itself", binaryOf({{0}})},
        {"a reference to no object", binaryOf({{1}, {9}})},
        {"a dictionary whose key is not a string", binaryOfObjects({"\xD1\x01\x01", "\x09"})},
        {"an array counting 2^60 entries", binaryOfObjects({std::string("\xAF\x13\x10\0\0\0\0\0\0\0", 10)})},
        {"a string longer than the file", binaryOfObjects({std::string("\x5F\x12\x7F\xFF\xFF\xFF", 6) + "abc"})},
        {"a count whose integer runs past the objects", binaryOfObjects({"\x4F\x13\x00"})},
        {"a marker of no kind", binaryOfObjects({"\x70"})},
        {"a real of three bytes", binaryOfObjects({"\x21\x00\x00\x00"})},
        {"a null at the top", binaryOfObjects({std::string(1, '\0')})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Plist::parse(c.bytes).has_value());
    }

    // Forty levels of two references to the next: a trillion values once
    // every reference is read.
    std::vector<std::vector<uint8_t>> doubling;
    for (uint8_t k = 0; k < 40; ++k) doubling.push_back({uint8_t(k + 1), uint8_t(k + 1)});
    doubling.push_back({});
    EXPECT_FALSE(Plist::parse(binaryOf(doubling)).has_value());

    // One string of a megabyte, referred to from one array a hundred
    // thousand times (three bytes a reference): a hundred gigabytes once read.
    std::string many(1, char(0xAF));
    many += "\x12";
    appendBigEndian(many, 100'000, 4);
    for (int k = 0; k < 100'000; ++k) appendBigEndian(many, 1, 3);
    std::string megabyte = "\x5F\x12";
    appendBigEndian(megabyte, 1 << 20, 4);
    megabyte += std::string(1 << 20, 'x');
    EXPECT_FALSE(Plist::parse(binaryOfObjects({many, megabyte}, 3)).has_value());

    // Cut anywhere in the trailer, table or objects: unreadable, never read
    // outside the bytes.
    const std::string whole = deepBinaryArrays(10);
    for (size_t cut = 1; cut < whole.size(); ++cut) EXPECT_FALSE(Plist::parse(whole.substr(0, cut)).has_value());
}

// The parser's own count decides, with or without comments: a comment that
// the parser ends at a carriage return hides nothing (a count made apart from
// it ran such a comment on to the next line feed).
TEST(Nesting, JsonIsBoundedByTheParsersOwnCount) {
    const size_t cap = Nesting::kMaxDepth;
    EXPECT_TRUE(JsonText::read(std::string(cap, '[') + std::string(cap, ']')).value);
    const auto past = JsonText::read(std::string(cap + 1, '[') + std::string(cap + 1, ']'));
    EXPECT_FALSE(past.value);
    EXPECT_TRUE(past.tooDeep);

    const std::string deep = repeated("[", 300'000) + repeated("]", 300'000);
    struct Case {
        const char* name;
        std::string text;
        JsonText::Comments comments;
    } tooDeep[] = {
        {"plain", "{\"a\": " + deep + "}", JsonText::Comments::refused},
        {"after a comment ended by a carriage return", "{\"a\": // note\r" + deep + "}", JsonText::Comments::allowed},
        {"after a block comment", "{\"a\": /* [ */ " + deep + "}", JsonText::Comments::allowed},
    };
    for (const auto& c : tooDeep) {
        SCOPED_TRACE(c.name);
        JsonText::Reading reading;
        onThreadWithStack(256 * 1024, [&] { reading = JsonText::read(c.text, c.comments); });
        EXPECT_FALSE(reading.value);
        EXPECT_TRUE(reading.tooDeep);
    }

    // Brackets in strings and comments are text, not levels.
    const std::string brackets(1000, '[');
    auto strings = JsonText::read("{\"a\": \"" + brackets + "\", \"b\": \"\\\"" + brackets + "\"}");
    ASSERT_TRUE(strings.value);
    EXPECT_EQ((*strings.value)["a"], brackets);
    EXPECT_TRUE(JsonText::read("{// " + brackets + "\n\"a\": /* " + brackets + " */ 1}", JsonText::Comments::allowed).value);
    EXPECT_FALSE(JsonText::read("{\"a\": /* c */ 1}").value);  // comments refused unless allowed
    EXPECT_FALSE(JsonText::read("{\"a\": 1} trailing").value);
    EXPECT_FALSE(JsonText::read("").value);

    // What the reader builds is what the library's own parser builds.
    const std::string document = R"({"b": [1, -2, 3.5, true, null, {"c": "d"}], "a": {}, "a": {"e": []}})";
    EXPECT_EQ(JsonText::read(document).value, nlohmann::json::parse(document));
    EXPECT_EQ(JsonText::readObject("[1]"), std::nullopt);
}
