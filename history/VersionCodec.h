#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestro::VersionCodec {

// A version's text compressed on its own, or against the text of the version
// before it (that text serves as zstd's prefix, so only the edits cost bytes).
std::string compressFull(std::string_view text);
std::string compressDelta(std::string_view text, std::string_view base);

// None when the bytes are not a frame we wrote, or do not fit their base.
std::optional<std::string> decompressFull(std::string_view bytes);
std::optional<std::string> decompressDelta(std::string_view bytes, std::string_view base);
// The same into out, whose memory is reused (out must not be base); false
// when it is not readable, out then holding anything. An empty base reads a
// full text.
bool decompressInto(std::string_view bytes, std::string_view base, std::string& out);

// The checksum stored with each version: XXH64, 8 bytes big-endian.
std::string hash(std::string_view text);
// Whether text is the one whose checksum was stored. Checksums of 32 bytes are
// SHA-256, which the first databases stored.
bool matches(std::string_view text, std::string_view storedHash);

} // namespace kestro::VersionCodec
