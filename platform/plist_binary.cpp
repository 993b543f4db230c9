#include "platform/plist_binary.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace PlistBinary {
namespace {

using Plist::Value;

constexpr size_t kHeaderBytes = 8;
constexpr size_t kTrailerBytes = 32;

uint64_t bigEndian(const unsigned char* at, size_t width) {
    uint64_t v = 0;
    for (size_t k = 0; k < width; ++k) v = (v << 8) | at[k];
    return v;
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

class Reader {
public:
    explicit Reader(std::string_view bytes)
        : b_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    std::optional<Value> read() {
        if (size_ < kHeaderBytes + kTrailerBytes) return std::nullopt;
        const unsigned char* trailer = b_ + size_ - kTrailerBytes;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        const uint64_t count = bigEndian(trailer + 8, 8);
        const uint64_t top = bigEndian(trailer + 16, 8);
        tableAt_ = bigEndian(trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) return std::nullopt;
        const uint64_t tableRoom = size_ - kTrailerBytes;
        if (tableAt_ < kHeaderBytes || tableAt_ > tableRoom) return std::nullopt;
        if (count == 0 || top >= count || count > (tableRoom - tableAt_) / offsetWidth_) return std::nullopt;
        count_ = count;
        onPath_.assign(count, false);
        return walk(top);
    }

private:
    // A container being read: its value so far and the references still to
    // follow. A dictionary's n keys come first, then its n values.
    struct Frame {
        uint64_t object;
        Value value;
        uint64_t refsAt;
        uint64_t entries;  // elements, or key and value pairs
        uint64_t next = 0;
        std::string key;  // a dictionary's key of the entry being read
    };

    // Depth first from the top object, on a stack of our own.
    std::optional<Value> walk(uint64_t top) {
        std::vector<Frame> stack;
        std::optional<Value> finished;  // the value just completed, to go into the frame below
        if (!enter(top, stack, finished)) return std::nullopt;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (finished) {
                place(frame, std::move(*finished));
                finished.reset();
                ++frame.next;
                continue;
            }
            if (frame.next == frame.entries) {
                onPath_[frame.object] = false;
                finished = std::move(frame.value);
                stack.pop_back();
                continue;
            }
            if (frame.value.isDict()) {
                auto key = keyAt(frame);
                if (!key) return std::nullopt;
                frame.key = std::move(*key);
            }
            const uint64_t child = reference(frame.refsAt, frame.value.isDict() ? frame.entries + frame.next : frame.next);
            if (child >= count_ || onPath_[child]) return std::nullopt;  // a container inside itself
            if (!enter(child, stack, finished)) return std::nullopt;
        }
        if (!finished || finished->type == Value::Type::none) return std::nullopt;
        return finished;
    }

    // Puts a completed child into its container; a null is left out.
    void place(Frame& frame, Value child) {
        if (child.type == Value::Type::none) return;
        if (frame.value.isDict())
            frame.value.dict.insert_or_assign(std::move(frame.key), std::move(child));
        else
            frame.value.array.push_back(std::move(child));
    }

    // Starts on an object: a container goes on the stack, anything else is
    // finished at once. False when it is malformed or goes past a limit.
    bool enter(uint64_t object, std::vector<Frame>& stack, std::optional<Value>& finished) {
        uint64_t at = 0;
        if (!start(object, at)) return false;
        if (!budget_.takeValue()) return false;
        const unsigned marker = b_[at];
        const unsigned kind = marker >> 4;
        if (kind == 0xA || kind == 0xC || kind == 0xD) {  // an array, a set (read as an array), a dictionary
            uint64_t entries = 0, p = at + 1;
            if (!length(marker, p, entries)) return false;
            const uint64_t refs = kind == 0xD ? 2 : 1;
            if (entries > (tableAt_ - p) / (refs * refWidth_)) return false;
            if (stack.size() >= Plist::kMaxDepth) return false;
            onPath_[object] = true;
            stack.push_back(Frame{object, kind == 0xD ? Value::makeDict() : Value::makeArray({}), p, entries, 0, {}});
            return true;
        }
        Value leaf;
        if (!readLeaf(at, leaf)) return false;
        finished = std::move(leaf);
        return true;
    }

    // Where the object starts, when that lies among the objects.
    bool start(uint64_t object, uint64_t& at) const {
        at = bigEndian(b_ + tableAt_ + object * offsetWidth_, offsetWidth_);
        return at >= kHeaderBytes && at < tableAt_;
    }

    uint64_t reference(uint64_t refsAt, uint64_t index) const {
        return bigEndian(b_ + refsAt + index * refWidth_, refWidth_);
    }

    // The key of a dictionary's next entry: a string object.
    std::optional<std::string> keyAt(const Frame& frame) {
        const uint64_t object = reference(frame.refsAt, frame.next);
        uint64_t at = 0;
        if (object >= count_ || !start(object, at)) return std::nullopt;
        const unsigned kind = b_[at] >> 4;
        if (kind != 0x5 && kind != 0x6) return std::nullopt;
        Value key;
        if (!readLeaf(at, key)) return std::nullopt;
        return std::move(key.text);
    }

    // The count of an object whose marker's low half holds it, or 0xF and an
    // integer object after it. p moves past it.
    bool length(unsigned marker, uint64_t& p, uint64_t& n) const {
        n = marker & 0xF;
        if (n != 0xF) return true;
        if (p >= tableAt_) return false;
        const unsigned intMarker = b_[p];
        if ((intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3) return false;
        const uint64_t width = uint64_t(1) << (intMarker & 0xF);
        if (width > tableAt_ - p - 1) return false;
        n = bigEndian(b_ + p + 1, size_t(width));
        p += 1 + width;
        return true;
    }

    bool takeText(Value& v, const unsigned char* from, uint64_t bytes) {
        if (!budget_.takeText(size_t(bytes))) return false;
        v.text.assign(reinterpret_cast<const char*>(from), size_t(bytes));
        return true;
    }

    bool readLeaf(uint64_t at, Value& v) {
        const unsigned marker = b_[at];
        const unsigned low = marker & 0xF;
        const uint64_t room = tableAt_ - at - 1;  // bytes after the marker
        const unsigned char* body = b_ + at + 1;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08 || marker == 0x09) {
                    v = Value::makeBool(marker == 0x09);
                    return true;
                }
                return marker == 0x00 || marker == 0x0F;  // null and fill: no value
            case 0x1: {  // an integer of 1, 2, 4, 8 or 16 bytes; of 16, the low 8 count
                if (low > 4) return false;
                const uint64_t width = uint64_t(1) << low;
                if (width > room) return false;
                v = Value::makeInteger(static_cast<int64_t>(bigEndian(body + (width == 16 ? 8 : 0), width == 16 ? 8 : size_t(width))));
                return true;
            }
            case 0x2: {  // a real of 4 or 8 bytes
                if (low != 2 && low != 3) return false;
                const uint64_t width = uint64_t(1) << low;
                if (width > room) return false;
                v.type = Value::Type::real;
                v.real = realAt(body, width);
                return true;
            }
            case 0x3:  // a date: seconds since the reference date, as 8 bytes
                if (marker != 0x33 || room < 8) return false;
                v.type = Value::Type::date;
                v.real = realAt(body, 8);
                return true;
            case 0x4:
            case 0x5: {  // data, or a string of single-byte characters
                uint64_t n = 0, p = at + 1;
                if (!length(marker, p, n) || n > tableAt_ - p) return false;
                v.type = (marker >> 4) == 0x4 ? Value::Type::data : Value::Type::string;
                uint64_t bytes = n;
                if (v.type == Value::Type::string) {
                    const void* nul = std::memchr(b_ + p, 0, size_t(n));
                    if (nul) bytes = uint64_t(static_cast<const unsigned char*>(nul) - (b_ + p));
                }
                return takeText(v, b_ + p, bytes);
            }
            case 0x6: {  // a string of UTF-16 code units, big-endian
                uint64_t n = 0, p = at + 1;
                if (!length(marker, p, n) || n > (tableAt_ - p) / 2) return false;
                if (!budget_.takeText(size_t(n) * 3)) return false;
                v.type = Value::Type::string;
                for (uint64_t k = 0; k < n; ++k) {
                    uint32_t c = uint32_t(bigEndian(b_ + p + 2 * k, 2));
                    if (c == 0) break;
                    if (c >= 0xD800 && c < 0xDC00 && k + 1 < n) {
                        const uint32_t low16 = uint32_t(bigEndian(b_ + p + 2 * (k + 1), 2));
                        if (low16 >= 0xDC00 && low16 < 0xE000) {
                            c = 0x10000 + ((c - 0xD800) << 10) + (low16 - 0xDC00);
                            ++k;
                        }
                    }
                    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // half of a pair, alone
                    appendUtf8(v.text, c);
                }
                return true;
            }
            case 0x8: {  // a UID of 1 to 8 bytes
                const uint64_t width = uint64_t(low) + 1;
                if (width > 8 || width > room) return false;
                if (!budget_.takeValue() || !budget_.takeText(6)) return false;
                v = Value::makeDict({{"CF$UID", Value::makeInteger(static_cast<int64_t>(bigEndian(body, size_t(width))))}});
                return true;
            }
            default: return false;
        }
    }

    static double realAt(const unsigned char* at, uint64_t width) {
        if (width == 4) {
            const uint32_t bits = uint32_t(bigEndian(at, 4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return double(f);
        }
        const uint64_t bits = bigEndian(at, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    const unsigned char* b_;
    uint64_t size_;
    unsigned offsetWidth_ = 0;
    unsigned refWidth_ = 0;
    uint64_t count_ = 0;
    uint64_t tableAt_ = 0;
    std::vector<bool> onPath_;  // the containers being read, from the top object down
    Plist::Budget budget_;
};

}  // namespace

std::optional<Plist::Value> read(std::string_view bytes) { return Reader(bytes).read(); }

}  // namespace PlistBinary
