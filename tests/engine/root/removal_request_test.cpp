// What the user's side and the root side of the privileged batch say to each
// other, read through the public parsers: a request is one only under its
// header, and an answer line counts only as one of the three the root side
// writes.
#include "engine/root/removal_request.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

using Kind = RemovalRequest::Reported::Kind;

namespace {

RemovalRequest::Request aRequest() {
    RemovalRequest::Request r;
    r.uid = 501;
    r.locations.push_back({"/Library", {1, 3, {}}});
    MeasuredObject m;
    m.type = FileType::directory;
    m.identity = {1, 4, {}};
    r.items.push_back({"/Library/Caches/com.example", m, RemovalRequest::Rating::review, ""});
    return r;
}

}  // namespace

TEST(RemovalRequestText, IsARequestOnlyUnderItsHeader) {
    const std::string text = RemovalRequest::text(aRequest());
    ASSERT_TRUE(RemovalRequest::parse(text));
    const size_t firstLine = text.find('\n');
    for (const std::string header : {"", "vessiltane-removal", "vessiltane-removal 3", "vessiltane-removal 4", "removal 5", "uid 501"}) {
        SCOPED_TRACE(header);
        EXPECT_FALSE(RemovalRequest::parse(header + text.substr(firstLine)));
    }
    // Without its header line at all, the rest is no request either.
    EXPECT_FALSE(RemovalRequest::parse(text.substr(firstLine + 1)));
}

TEST(RemovalRequestText, WhatTellsAReusedNumberApartTravelsWithTheObject) {
    RemovalRequest::Request request = aRequest();
    MeasuredObject& m = request.items.front().measured;
    for (bool generation : {false, true})
        for (bool contents : {false, true}) {
            m.generation = {generation ? 123456789u : 0u, generation};
            m.contents = {contents ? 0xfedcba9876543210ull : 0ull, contents};
            const auto back = RemovalRequest::parse(RemovalRequest::text(request));
            ASSERT_TRUE(back) << RemovalRequest::text(request);
            EXPECT_EQ(back->items.front().measured, m) << RemovalRequest::text(request);
        }
}

TEST(RemovalRequestAnswer, OnlyTheRootSidesOwnWordsCount) {
    const auto reported = RemovalRequest::parseAnswer(
        "removed 0\nword 1\nremovedx 2\nfailed 3 Permission denied\ngone 4\nREMOVED 5\n", 6);
    ASSERT_EQ(reported.size(), 6u);
    EXPECT_EQ(reported[0].kind, Kind::removed);
    EXPECT_EQ(reported[1].kind, Kind::none);
    EXPECT_EQ(reported[2].kind, Kind::none);
    EXPECT_EQ(reported[3].kind, Kind::failed);
    EXPECT_EQ(reported[3].reason, "Permission denied");
    EXPECT_EQ(reported[4].kind, Kind::removed);
    EXPECT_EQ(reported[5].kind, Kind::none);
}
