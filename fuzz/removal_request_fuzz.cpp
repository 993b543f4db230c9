// The privileged batch's request, which the root side reads from whoever
// started it: a text that reads as a request writes back as the same
// request. And the root side's answer, as the user's side reads it: one
// outcome for each path, whatever the text.
#include "engine/removal_request.h"
#include "fuzz_support.h"

namespace {

bool same(const RemovalRequest::Location& a, const RemovalRequest::Location& b) {
    return a.real == b.real && a.identity == b.identity;
}

bool same(const RemovalRequest::Request& a, const RemovalRequest::Request& b) {
    if (a.uid != b.uid || a.root != b.root || !same(a.home, b.home) || a.locations.size() != b.locations.size() ||
        a.paths != b.paths || a.measured != b.measured || a.ratings != b.ratings)
        return false;
    for (size_t k = 0; k < a.locations.size(); ++k)
        if (!same(a.locations[k], b.locations[k])) return false;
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

    const auto request = RemovalRequest::parse(text);
    if (!request) return 0;
    FUZZ_CHECK(request->paths.size() == request->measured.size() && request->paths.size() == request->ratings.size());
    for (const auto& path : request->paths) FUZZ_CHECK(!path.empty() && path.front() == '/');
    const std::string written = RemovalRequest::text(*request);
    const auto again = RemovalRequest::parse(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same(*again, *request));
    FUZZ_CHECK(RemovalRequest::text(*again) == written);
    return 0;
}
