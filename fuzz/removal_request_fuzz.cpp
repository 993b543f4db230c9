// The privileged batch's request, which the root side reads from whoever
// started it: a text that reads as a request writes back as the same
// request. And the root side's answer, as the user's side reads it: one
// outcome for each path, whatever the text.
#include "engine/root/removal_request.h"
#include "fuzz_support.h"

namespace {

bool same(const RemovalRequest::Location& a, const RemovalRequest::Location& b) {
    return a.real == b.real && a.identity == b.identity;
}

bool same(const RemovalRequest::Item& a, const RemovalRequest::Item& b) {
    return a.path == b.path && a.measured == b.measured && a.rating == b.rating && a.unload == b.unload;
}

bool same(const RemovalRequest::Request& a, const RemovalRequest::Request& b) {
    if (a.uid != b.uid || a.confirm != b.confirm || a.locations.size() != b.locations.size() ||
        a.items.size() != b.items.size() || a.neverTouch.paths != b.neverTouch.paths ||
        a.neverTouch.objects != b.neverTouch.objects || a.neverTouch.holders != b.neverTouch.holders)
        return false;
    for (size_t k = 0; k < a.locations.size(); ++k)
        if (!same(a.locations[k], b.locations[k])) return false;
    for (size_t k = 0; k < a.items.size(); ++k)
        if (!same(a.items[k], b.items[k])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = FuzzSupport::text(data, size);

    constexpr size_t kCount = 8;
    const auto answer = RemovalRequest::parseAnswer(std::string(text), kCount);
    FUZZ_CHECK(answer.size() == kCount);
    for (const auto& reported : answer)
        FUZZ_CHECK(reported.kind == RemovalRequest::Reported::Kind::failed || reported.reason.empty());
    // The paths the root side accepted, once it said it is ready: only paths
    // of the batch.
    if (const auto accepted = RemovalRequest::acceptedOnceReady(text, kCount))
        for (size_t k : *accepted) FUZZ_CHECK(k < kCount);

    // The word to go, a line at a time: a line read as a word writes back as
    // that line, and the word written for any withheld paths reads back as them.
    std::vector<size_t> withheld;
    for (const std::string& line : FuzzSupport::pieces(text, '\n')) {
        const RemovalRequest::WordLine word = RemovalRequest::parseWordLine(line);
        if (word.kind == RemovalRequest::WordLine::Kind::withhold) withheld.push_back(word.index);
        if (word.kind == RemovalRequest::WordLine::Kind::go) FUZZ_CHECK(line == RemovalRequest::kGo);
    }
    const std::string goText = RemovalRequest::goText(withheld);
    std::vector<size_t> readBack;
    bool went = false;
    std::vector<std::string> lines = FuzzSupport::pieces(goText, '\n');
    FUZZ_CHECK(lines.back().empty());
    lines.pop_back();
    for (const std::string& line : lines) {
        FUZZ_CHECK(!went);
        const RemovalRequest::WordLine word = RemovalRequest::parseWordLine(line);
        FUZZ_CHECK(word.kind != RemovalRequest::WordLine::Kind::other && line.size() <= RemovalRequest::kLongestWordLine);
        if (word.kind == RemovalRequest::WordLine::Kind::withhold) readBack.push_back(word.index);
        else went = true;
    }
    FUZZ_CHECK(went && readBack == withheld);

    const auto request = RemovalRequest::parse(text);
    if (!request) return 0;
    for (const auto& item : request->items) FUZZ_CHECK(!item.path.empty() && item.path.front() == '/');

    const std::string written = RemovalRequest::text(*request);
    const auto again = RemovalRequest::parse(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same(*again, *request));
    FUZZ_CHECK(RemovalRequest::text(*again) == written);
    return 0;
}
