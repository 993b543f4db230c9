#include "platform/helper_records.h"

#include "platform/decimal.h"

namespace HelperRecords {
namespace {

// No record, nor any field of one, is longer than this many digits say.
constexpr size_t kMostDigits = 12;

void lengthPrefixed(std::string& out, std::string_view text) {
    out += Decimal::text(text.size());
    out += ':';
    out += text;
    out += ',';
}

// One length-prefixed piece at the start of rest, taken off it.
enum class Piece { whole, partial, bad };
Piece take(std::string_view& rest, std::string_view& piece) {
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        // Digits so far, and not too many of them: the rest is still coming.
        for (char c : rest)
            if (c < '0' || c > '9') return Piece::bad;
        return rest.size() <= kMostDigits ? Piece::partial : Piece::bad;
    }
    if (colon == 0 || colon > kMostDigits) return Piece::bad;
    const auto length = Decimal::parse<size_t>(rest.substr(0, colon));
    if (!length) return Piece::bad;
    if (rest.size() - colon - 1 < *length + 1) return Piece::partial;
    if (rest[colon + 1 + *length] != ',') return Piece::bad;
    piece = rest.substr(colon + 1, *length);
    rest.remove_prefix(colon + 2 + *length);
    return Piece::whole;
}

// The fields of a record's text; nothing when it holds anything else.
std::optional<std::vector<std::string_view>> fieldsOf(std::string_view record) {
    std::vector<std::string_view> fields;
    while (!record.empty()) {
        std::string_view field;
        if (take(record, field) != Piece::whole) return std::nullopt;
        fields.push_back(field);
    }
    if (fields.empty()) return std::nullopt;
    return fields;
}

}  // namespace

void append(std::string& out, std::initializer_list<std::string_view> fields) {
    append(out, std::vector<std::string_view>(fields));
}

void append(std::string& out, const std::vector<std::string_view>& fields) {
    std::string record;
    for (std::string_view f : fields) lengthPrefixed(record, f);
    lengthPrefixed(out, record);
}

std::optional<std::vector<std::string_view>> Reader::next() {
    while (!ended_ && !failed_ && !rest_.empty()) {
        std::string_view record;
        if (take(rest_, record) != Piece::whole) {
            failed_ = true;
            break;
        }
        auto fields = fieldsOf(record);
        if (!fields) {
            failed_ = true;
            break;
        }
        if (fields->front() == kAlive && fields->size() == 1) continue;
        if (fields->front() == kEnd && fields->size() == 1) {
            ended_ = true;
            break;
        }
        return fields;
    }
    return std::nullopt;
}

std::optional<size_t> endOf(std::string_view text, size_t& from) {
    while (from < text.size()) {
        std::string_view rest = text.substr(from);
        std::string_view record;
        if (take(rest, record) != Piece::whole) return std::nullopt;
        // A record that is not one ends nothing, nor does what follows it.
        auto fields = fieldsOf(record);
        if (!fields) return std::nullopt;
        from = text.size() - rest.size();
        if (fields->size() == 1 && fields->front() == kEnd) return from;
    }
    return std::nullopt;
}

}  // namespace HelperRecords
