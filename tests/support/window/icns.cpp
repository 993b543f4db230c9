#include "support/window/icns.h"

#include <QBuffer>
#include <QImage>
#include <array>

namespace testing_support {
namespace {

void bigEndian32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
}

// The CRC every PNG chunk ends with (ISO 3309, as zlib computes it).
uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

}  // namespace

std::string squarePng(int side, const QColor& colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string pngClaiming(uint32_t width, uint32_t height) {
    std::string png = squarePng(1, Qt::red);
    // The signature (8 bytes), then IHDR: length (4), type (4), width, height,
    // five more bytes of header, and the CRC of type and data.
    std::string fields;
    bigEndian32(fields, width);
    bigEndian32(fields, height);
    png.replace(16, 8, fields);
    std::string crc;
    bigEndian32(crc, crc32(png.substr(12, 4 + 13)));
    png.replace(29, 4, crc);
    return png;
}

std::string icns(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string body;
    for (const auto& [type, bytes] : entries) {
        body += type.substr(0, 4);
        bigEndian32(body, uint32_t(8 + bytes.size()));
        body += bytes;
    }
    std::string out = "icns";
    bigEndian32(out, uint32_t(8 + body.size()));
    return out + body;
}

}  // namespace testing_support
