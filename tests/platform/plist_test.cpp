#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/plist.h"
#include "support/binary_plist.h"
#include "support/test_env.h"

TEST(PropertyLists, XmlAndBinaryReadAlike) {
    auto dict = Plist::Value::makeDict({
        {"CFBundleIdentifier", Plist::Value::makeString("com.example.Tool")},
        {"RunAtLoad", Plist::Value::makeBool(true)},
        {"Count", Plist::Value::makeInteger(-3)},
        {"ProgramArguments", Plist::Value::makeArray({Plist::Value::makeString("/bin/echo"),
                                                      Plist::Value::makeInteger(1),
                                                      Plist::Value::makeString("hi")})},
    });
    std::string xml = Plist::toXml(dict);
    ASSERT_NE(xml.find("<key>CFBundleIdentifier</key>"), std::string::npos);
    auto back = Plist::parse(xml);
    ASSERT_TRUE(back && back->isDict());
    EXPECT_EQ(back->string("CFBundleIdentifier"), "com.example.Tool");
    EXPECT_EQ(back->boolean_("RunAtLoad"), true);
    EXPECT_EQ(back->integer_("Count"), -3);
    EXPECT_EQ(back->strings("ProgramArguments"), (std::vector<std::string>{"/bin/echo", "hi"}));
    EXPECT_EQ(back->string("RunAtLoad"), std::nullopt);

    // A minimal binary property list: { "A" = "b" }.
    std::string bytes = "bplist00";
    bytes += std::string("\xD1\x01\x02", 3);  // dictionary of one entry: key object 1, value object 2
    bytes += std::string("\x51" "A", 2);        // object 1: ASCII string "A"
    bytes += std::string("\x51" "b", 2);        // object 2: ASCII string "b"
    bytes += std::string("\x08\x0B\x0D", 3);    // offset table, at byte 15
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // object reference size
    trailer[15] = 3;  // object count
    trailer[31] = 15; // offset table position (top object 0)
    bytes += trailer;
    auto bin = Plist::parse(bytes);
    ASSERT_TRUE(bin && bin->isDict());
    EXPECT_EQ(bin->string("A"), "b");

    EXPECT_FALSE(Plist::parse("not a plist").has_value());
    EXPECT_FALSE(Plist::parse("").has_value());
}

TEST(PropertyLists, ANulByteEndsABinaryStringAndMakesXmlUnreadable) {
    // Any bundle may carry such a file. XML holds no NUL character, so the
    // document is not well-formed; a binary string is read up to it, as C
    // readers of the format have always seen it.
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                      "<key>CFBundleIdentifier</key><string>com.example";
    xml += '\0';
    xml += ".hidden</string><key>CFBundleName</key><string>Tool</string></dict></plist>";
    EXPECT_FALSE(Plist::parse(xml).has_value());

    // { "A" = "b\0c" } in binary form.
    std::string bytes = "bplist00";
    bytes += std::string("\xD1\x01\x02", 3);
    bytes += std::string("\x51" "A", 2);
    bytes += std::string("\x53" "b\0c", 4);
    bytes += std::string("\x08\x0B\x0D", 3);
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 3;
    trailer[31] = 17;
    bytes += trailer;
    auto fromBinary = Plist::parse(bytes);
    ASSERT_TRUE(fromBinary && fromBinary->isDict());
    EXPECT_EQ(fromBinary->string("A"), "b");
}

TEST(PropertyLists, AnArchivesObjectReferenceReadsAndWritesBackAsItself) {
    // The fuzzer's finding: { "a" = UID(0x030410) } in binary form. It used
    // to read as a value of no kind and come back from XML as an empty string.
    const std::string bytes = std::string("bplist00\xD1\x01\x02\x51" "a\x82\x03\x04\x10\x01\x51" "b\x08\x0B\x0D\x10\x12", 26) +
                              std::string("\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x05\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x14", 32);
    const auto value = Plist::parse(bytes);
    ASSERT_TRUE(value && value->isDict());
    const Plist::Value* reference = value->get("a");
    ASSERT_TRUE(reference && reference->isDict());
    EXPECT_EQ(reference->integer_("CF$UID"), 0x030410);
    const std::string xml = Plist::toXml(*value);
    EXPECT_NE(xml.find("<key>CF$UID</key>"), std::string::npos);
    const auto again = Plist::parse(xml);
    ASSERT_TRUE(again && again->get("a"));
    EXPECT_EQ(again->get("a")->integer_("CF$UID"), 0x030410);
    EXPECT_EQ(Plist::toXml(*again), xml);
}

namespace {

Plist::Value real(double r) {
    Plist::Value v;
    v.type = Plist::Value::Type::real;
    v.real = r;
    return v;
}

Plist::Value dated(double secondsSince2001) {
    Plist::Value v;
    v.type = Plist::Value::Type::date;
    v.real = secondsSince2001;
    return v;
}

Plist::Value data(std::string bytes) {
    Plist::Value v;
    v.type = Plist::Value::Type::data;
    v.text = std::move(bytes);
    return v;
}

// The value inside a minimal list: <plist> + body + </plist>.
std::optional<Plist::Value> xmlOf(const std::string& body) {
    return Plist::parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>");
}

}  // namespace

// Every kind of value comes back as it was from the XML this program writes
// and from the binary form the library writes (how most applications ship
// their Info.plist): two strings, one ASCII and one that the binary form
// keeps in UTF-16, the largest integers both ways, data that is not text.
TEST(PropertyLists, EveryKindReadsBackFromBothForms) {
    const Plist::Value value = Plist::Value::makeDict({
        {"ascii", Plist::Value::makeString("com.example.Tool")},
        {"unicode \xC3\xA9", Plist::Value::makeString("Caf\xC3\xA9 \xF0\x9F\x98\x80 <&>")},
        {"empty", Plist::Value::makeString("")},
        {"yes", Plist::Value::makeBool(true)},
        {"no", Plist::Value::makeBool(false)},
        {"small", Plist::Value::makeInteger(7)},
        {"negative", Plist::Value::makeInteger(-300000)},
        {"largest", Plist::Value::makeInteger(INT64_MAX)},
        {"smallest", Plist::Value::makeInteger(INT64_MIN)},
        {"real", real(-2.5e-3)},
        {"date", dated(86400.0 * 365)},
        {"data", data(std::string("\x00\xFF\x10 bytes", 9))},
        {"nested", Plist::Value::makeArray({Plist::Value::makeArray({}), Plist::Value::makeDict(),
                                            Plist::Value::makeDict({{"k", Plist::Value::makeArray(
                                                                              {Plist::Value::makeInteger(1)})}})})},
    });
    const std::string xml = Plist::toXml(value);
    for (const auto& [form, bytes] : {std::pair{"xml", xml}, std::pair{"binary", testing_support::binaryPlist(value)}}) {
        SCOPED_TRACE(form);
        auto back = Plist::parse(bytes);
        ASSERT_TRUE(back && back->isDict());
        EXPECT_EQ(Plist::toXml(*back), xml);
        EXPECT_EQ(back->integer_("smallest"), INT64_MIN);
        EXPECT_EQ(back->get("data")->text, std::string("\x00\xFF\x10 bytes", 9));
    }
}

// The leaves read as the format's readers read them, so an odd number never
// makes a whole list unreadable; the structure must be a property list's.
TEST(PropertyLists, XmlLeavesAreReadLenientlyAndTheStructureStrictly) {
    struct Leaf {
        const char* body;
        Plist::Value expected;
    } leaves[] = {
        {"<integer> 42 </integer>", Plist::Value::makeInteger(42)},
        {"<integer>0x1F</integer>", Plist::Value::makeInteger(31)},
        {"<integer>-7</integer>", Plist::Value::makeInteger(-7)},
        {"<integer>12 apples</integer>", Plist::Value::makeInteger(12)},
        {"<integer/>", Plist::Value::makeInteger(0)},
        {"<integer>apples</integer>", Plist::Value::makeInteger(0)},
        {"<integer>18446744073709551615</integer>", Plist::Value::makeInteger(-1)},  // the bits of the largest unsigned
        {"<integer>99999999999999999999999</integer>", Plist::Value::makeInteger(-1)},
        {"<integer>-99999999999999999999999</integer>", Plist::Value::makeInteger(INT64_MIN)},
        {"<real>1.5</real>", real(1.5)},
        {"<real>+infinity</real>", real(HUGE_VAL)},
        {"<real>pi</real>", real(0)},
        {"<date>2001-01-02T00:00:00Z</date>", dated(86400)},
        {"<date>yesterday</date>", dated(0)},
        {"<data>\n\taGVs\n\tbG8=\n</data>", data("hello")},
        {"<string>  spaced\tout  </string>", Plist::Value::makeString("  spaced\tout  ")},
        {"<string><![CDATA[<b>]]> &amp; <!-- note --></string>", Plist::Value::makeString("<b> & ")},
        {"<string/>", Plist::Value::makeString("")},
        {"<true>ignored</true>", Plist::Value::makeBool(true)},
    };
    for (const auto& leaf : leaves) {
        SCOPED_TRACE(leaf.body);
        auto value = xmlOf(leaf.body);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(Plist::toXml(*value), Plist::toXml(leaf.expected));
    }

    // A later key replaces an earlier one; a <key> where a value goes is a
    // string, and so is one in an array; a key left without a value is
    // dropped; what follows the list, or blank lines before the declaration,
    // do not matter; <plist> itself may be left out.
    auto dict = xmlOf("<dict><key>a</key><string>1</string><key>a</key><string>2</string>"
                      "<key>b</key><key>c</key><key>list</key><array><key>d</key></array><key>dangling</key></dict>");
    ASSERT_TRUE(dict && dict->isDict());
    EXPECT_EQ(dict->string("a"), "2");
    EXPECT_EQ(dict->string("b"), "c");
    EXPECT_EQ(dict->strings("list"), std::vector<std::string>{"d"});
    EXPECT_EQ(dict->dict.size(), 3u);
    std::string followed = "\n\n  <?xml version=\"1.0\"?><plist><dict/></plist>\n";
    followed += std::string(2, '\0') + "garbage<";
    EXPECT_TRUE(Plist::parse(followed));
    auto bare = Plist::parse("<array><integer>1</integer></array>");
    ASSERT_TRUE(bare && bare->isArray());

    const char* refused[] = {
        "<plist></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><array>text<true/></array></plist>",
        "<plist><string><true/></string></plist>",
        "<plist><set/></plist>",
        "<plist><dict><key>a</key><string>unclosed</dict></plist>",
        "<plist><string>a & b</string></plist>",
        "not a property list",
    };
    for (const char* bytes : refused) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(Plist::parse(bytes).has_value());
    }
}
