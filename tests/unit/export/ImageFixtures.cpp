/*
 * Builds picture bytes in memory so a test can pick its own pixel size. The PNG path lays out
 * pixel rows, wraps them in an uncompressed zlib stream and frames that as chunks; the GIF path
 * packs LZW codes into bits and cuts them into sub-blocks. The JPEG is read from disk instead, and
 * dataUrl turns such bytes into a base64 data URL.
 */
#include "ImageFixtures.h"

#include "ExternalTools.h"
#include "export/zip/CRC32.h"
#include "platform/Base64.h"

namespace kestro::testing {

namespace {

void be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data together. Exactly four
// characters are read from type.
void chunk(std::string& png, const char* type, const std::string& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    png += typed;
    be32(png, CRC32::checksum(typed));
}

} // namespace

std::string makePng(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, greyscale, deflate, filter 0, no interlace
    chunk(png, "IHDR", ihdr);

    // One filter byte, then the row's bits rounded up to bytes: 1160 pixels give 1 + 145 = 146.
    const std::size_t rowBytes = 1 + (width + 7) / 8;
    std::string raw;
    raw.reserve(rowBytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter type none
        for (std::size_t x = 1; x < rowBytes; ++x) raw.push_back(static_cast<char>(((y / 8) % 2) ? 0xAA : 0xFF));
    }
    std::string z("\x78\x01", 2);
    // Adler-32 of the uncompressed rows; it closes the zlib stream with b in the high half.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length has 16 bits, hence the limit of 65535: 1160 x 640 gives 93440 bytes,
    // split into 65535 and 27905. The test for at == 0 lets empty input still get its final block.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        if (last) break;
    }
    be32(z, (b << 16) | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

std::string makeGif(std::uint16_t width, std::uint16_t height) {
    std::string gif = "GIF89a";
    auto le16 = [&](std::uint16_t v) {
        gif.push_back(static_cast<char>(v & 0xFF));
        gif.push_back(static_cast<char>(v >> 8));
    };
    le16(width);
    le16(height);
    gif += std::string("\x80\x00\x00", 3);          // global table of 2 colours
    gif += std::string("\x33\x66\x99\xFF\xFF\xFF", 6);
    gif.push_back(',');
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    gif.push_back('\0');
    gif.push_back('\x02');  // LZW minimum code size
    // Codes of 3 bits: a clear code before every pixel keeps the table from growing.
    std::string data;
    std::uint32_t bits = 0;
    int count = 0;
    auto emit = [&](std::uint32_t code) {
        // Codes fill bytes from the low bit up: 4, 0, 4 make 0x104, so 0x04 goes out and one bit
        // waits.
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            data.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(width) * height; ++i) {
        emit(4);
        emit(0);
    }
    emit(5);
    if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
    // A sub-block's length is one byte, so 255 is the limit, and a zero length ends the list.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        gif.push_back(static_cast<char>(n));
        gif.append(data, at, n);
    }
    gif.push_back('\0');
    gif.push_back(';');
    return gif;
}

std::string fixtureJpeg() {
    return readFile(std::string(KESTRO_FIXTURES_DIR) + "/export/photo-120x80.jpg");
}

std::string dataUrl(const std::string& mediaType, const std::string& bytes) {
    return "data:" + mediaType + ";base64," + Base64::encode(bytes);
}

} // namespace kestro::testing
