// The object a measurement looked at, as it leaves the process that measured
// it (to the root side, back from a helper): read back field by field, and
// nothing from a text of any other shape.
#include "platform/measured_text.h"

#include <gtest/gtest.h>

TEST(MeasuredText, EveryFieldComesBack) {
    MeasuredObject m;
    m.identity = {UINT64_MAX, 4, {1700000000, 5, true}};
    m.size = INT64_MAX;
    m.modified = {1700000001, 999999999};
    for (FileType type : {FileType::directory, FileType::regular, FileType::symlink, FileType::other})
        for (bool born : {false, true})
            for (bool generation : {false, true})
                for (bool contents : {false, true}) {
                    m.type = type;
                    m.identity.born = born ? BirthTime{1700000000, 5, true} : BirthTime{};
                    m.generation = {generation ? 123456789u : 0u, generation};
                    m.contents = {contents ? 0xfedcba9876543210ull : 0ull, contents};
                    const std::string text = MeasuredText::text(m);
                    const auto back = MeasuredText::parse(text);
                    ASSERT_TRUE(back) << text;
                    EXPECT_EQ(*back, m) << text;
                }
    EXPECT_EQ(MeasuredText::identity({1, 2, {3, 4, true}}), "1 2 3.000000004");
    EXPECT_EQ(MeasuredText::parseIdentity("1 2 3.000000004"), (FileIdentity{1, 2, {3, 4, true}}));
}

TEST(MeasuredText, ATextOfAnyOtherShapeIsNoObject) {
    for (const char* text : {"", "d 1 4 0 0 0", "d 1 4 0 0 0 - 12", "d 1 4 0 0 0 - x -", "x 1 4 0 0 0 -",
                             "dd 1 4 0 0 0 -", "d -1 4 0 0 0 -", "d 1 4 0 0 1000000000 -", "d 1 4 0 0 -1 -",
                             "d 1 4 0 0 0 5.5", "d 1 4 0 0 0 5.0000000001", "d 1 4 0 0 0 - - - -",
                             "d 1 4 0 0 0 -  ", "d 1 4 0 0 0 - 99999999999 -"})
        EXPECT_FALSE(MeasuredText::parse(text)) << '"' << text << '"';
    EXPECT_FALSE(MeasuredText::parseIdentity("1 2"));
    EXPECT_FALSE(MeasuredText::parseBirth("1.5"));
}
