/*
 * Writes a file's identity and its measured state as space-separated decimal words and reads them
 * back, each parse accepting what the matching writer produces. A measured object is seven words
 * (type letter, device, inode, size, modification seconds and nanoseconds, birth) or nine, with
 * generation and contents digest appended. A birth is "-" when unknown, otherwise seconds and
 * nine-digit nanoseconds joined by a dot.
 */
#include "platform/measured_text.h"

#include <cstdint>
#include <vector>

#include "platform/decimal.h"
#include "platform/text_lines.h"

namespace MeasuredText {
namespace {

// What tells a reused inode number apart beyond a stat, where it was read:
// " <generation> <contents>", each "-" when unknown; nothing when neither is.
std::string tellingApart(const MeasuredObject& m) {
    // When either value is known both words are written, "-" standing for the unknown one, so
    // parse() sees exactly nine words.
    if (!m.generation.known && !m.contents.known) return "";
    std::string out = " ";
    out += m.generation.known ? Decimal::text((unsigned long long)m.generation.value) : "-";
    out += ' ';
    out += m.contents.known ? Decimal::text((unsigned long long)m.contents.digest) : "-";
    return out;
}

}  // namespace

std::string birth(const BirthTime& born) {
    if (!born.known) return "-";
    std::string nanoseconds = Decimal::text((long long)born.nanoseconds);
    // The nanoseconds are padded to nine digits: 5 seconds and 42 nanoseconds give "5.000000042",
    // the exact width parseBirth() requires.
    if (nanoseconds.size() < 9) nanoseconds.insert(0, 9 - nanoseconds.size(), '0');
    return Decimal::text((long long)born.seconds) + "." + nanoseconds;
}

std::optional<BirthTime> parseBirth(std::string_view text) {
    // "-" reads back as the default BirthTime, the value birth() writes as "-".
    if (text == "-") return BirthTime{};
    const size_t dot = text.find('.');
    // Exactly nine digits after the dot keeps the nanoseconds below one billion, and the sign
    // check below refuses a nine-character "-00000001".
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return std::nullopt;
    auto seconds = Decimal::parse<int64_t>(text.substr(0, dot));
    auto nanoseconds = Decimal::parse<int64_t>(text.substr(dot + 1));
    if (!seconds || !nanoseconds || *nanoseconds < 0) return std::nullopt;
    return BirthTime{*seconds, *nanoseconds, true};
}

std::string identity(const FileIdentity& id) {
    return Decimal::text(id.device) + " " + Decimal::text(id.inode) + " " + birth(id.born);
}

std::optional<FileIdentity> parseIdentity(std::string_view text) {
    std::vector<std::string_view> words = TextLines::fields(text, ' ');
    // identity() writes device, inode and birth, so any other count of words is refused.
    if (words.size() != 3) return std::nullopt;
    auto device = Decimal::parse<uint64_t>(words[0]);
    auto inode = Decimal::parse<uint64_t>(words[1]);
    auto born = parseBirth(words[2]);
    if (!device || !inode || !born) return std::nullopt;
    return FileIdentity{*device, *inode, *born};
}

std::string text(const MeasuredObject& m) {
    const char* type = m.type == FileType::directory ? "d"
                       : m.type == FileType::regular ? "f"
                       : m.type == FileType::symlink ? "l"
                                                     : "o";
    return std::string(type) + " " + Decimal::text(m.identity.device) + " " + Decimal::text(m.identity.inode) + " " +
           Decimal::text((long long)m.size) + " " + Decimal::text((long long)m.modified.tv_sec) + " " +
           Decimal::text((long long)m.modified.tv_nsec) + " " + birth(m.identity.born) + tellingApart(m);
}

std::optional<MeasuredObject> parse(std::string_view text) {
    std::vector<std::string_view> words = TextLines::fields(text, ' ');
    // Seven or nine words only; eight would leave it unclear which of the two extra values was
    // given.
    if ((words.size() != 7 && words.size() != 9) || words[0].size() != 1) return std::nullopt;
    MeasuredObject m;
    switch (words[0][0]) {
        case 'd': m.type = FileType::directory; break;
        case 'f': m.type = FileType::regular; break;
        case 'l': m.type = FileType::symlink; break;
        case 'o': m.type = FileType::other; break;
        default: return std::nullopt;
    }
    auto device = Decimal::parse<uint64_t>(words[1]);
    auto inode = Decimal::parse<uint64_t>(words[2]);
    auto size = Decimal::parse<int64_t>(words[3]);
    auto seconds = Decimal::parse<int64_t>(words[4]);
    auto nanoseconds = Decimal::parse<int64_t>(words[5]);
    auto born = parseBirth(words[6]);
    // The modification nanoseconds are checked for range here, because, unlike a birth's, their
    // width is not fixed.
    if (!device || !inode || !size || !seconds || !nanoseconds || *nanoseconds < 0 || *nanoseconds >= 1000000000 ||
        !born)
        return std::nullopt;
    // A "-" leaves the value unknown; a generation that does not fit 32 bits refuses the whole
    // text.
    if (words.size() == 9 && words[7] != "-") {
        auto generation = Decimal::parse<uint32_t>(words[7]);
        if (!generation) return std::nullopt;
        m.generation = {*generation, true};
    }
    if (words.size() == 9 && words[8] != "-") {
        auto contents = Decimal::parse<uint64_t>(words[8]);
        if (!contents) return std::nullopt;
        m.contents = {*contents, true};
    }
    m.identity = {*device, *inode, *born};
    m.size = *size;
    m.modified.tv_sec = time_t(*seconds);
    m.modified.tv_nsec = long(*nanoseconds);
    return m;
}

}  // namespace MeasuredText
