// The whole history file as it may be found on disk. Read from its end, line
// by line, it gives exactly the records a plain reading from its start gives,
// the last ones first, and counts every other line that is not blank.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/clean_history.h"
#include "fuzz_support.h"
#include "platform/unicode.h"

namespace {

struct Plain {
    std::vector<CleanupRecord> records;
    size_t unreadable = 0;
};

// Cut at every line feed and carriage return; a line holding a NUL byte or
// anything that is not UTF-8 is no record.
Plain plainReading(std::string_view text) {
    Plain out;
    size_t start = 0;
    while (true) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            std::optional<CleanupRecord> record;
            if (line.find('\0') == std::string_view::npos && Unicode::isValidUtf8(line))
                record = CleanHistory::decode(line);
            if (record)
                out.records.push_back(*record);
            else
                ++out.unreadable;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path home = FuzzSupport::scratchFolder("history") / "home";
    ::setenv("HOME", home.c_str(), 1);
    std::filesystem::create_directories(CleanHistory::logURL().parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = FuzzSupport::text(data, size);
    std::error_code ec;
    std::filesystem::remove(CleanHistory::logURL(), ec);
    {
        std::ofstream out(CleanHistory::logURL(), std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const Plain plain = plainReading(bytes);
    for (int limit : {1, 3, 50}) {
        const CleanHistory::Reading reading = CleanHistory::read(limit);
        FUZZ_CHECK(!reading.error);
        FUZZ_CHECK(!reading.olderPartUnread);
        std::vector<CleanupRecord> expected;
        for (auto it = plain.records.rbegin(); it != plain.records.rend() && int(expected.size()) < limit; ++it)
            expected.push_back(*it);
        FUZZ_CHECK(reading.records == expected);
        // Read to the start when it found fewer records than asked for.
        if (int(reading.records.size()) < limit) FUZZ_CHECK(reading.unreadableLines == plain.unreadable);
        FUZZ_CHECK(reading.unreadableLines <= plain.unreadable);
    }
    return 0;
}
