#pragma once

// The one ZIP writer of the program: stored (uncompressed) entries with UTF-8
// names, assembled in memory, no timestamps, so the same entries always give
// byte-identical archives. No ZIP64: inputs beyond the classic format's limits are
// refused rather than written truncated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct ZIPEntry {
    std::string name;  // path inside the archive, "/" separated, UTF-8
    std::string data;  // stored as is
};

// An entry whose bytes live elsewhere; lets callers archive data without first
// copying it into a ZIPEntry.
struct ZIPEntryView {
    std::string_view name;
    std::string_view data;
};

namespace ZIPWriter {

constexpr std::size_t kMaxEntries = 0xFFFF;
constexpr std::size_t kMaxNameBytes = 0xFFFF;
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFull;

struct Packed {
    std::string local;    // local file header, name included
    std::string central;  // central-directory record, name included
    std::uint32_t size = 0;
};

// The whole archive for entries, in the given order (the caller orders them and
// keeps names unique). Returns nothing, with error set, when the entries cannot be
// represented: more than 65,535 entries, a name over 65,535 bytes, data of 4 GiB
// or more, or offsets past 32 bits.
std::optional<std::string> build(const std::vector<ZIPEntry>& entries, std::string* error = nullptr);
std::optional<std::string> buildViews(const std::vector<ZIPEntryView>& entries, std::string* error = nullptr);

// The local header and central record of one entry whose local header starts at
// offset. Returns nothing, with error set, when the name or the data is too long.
std::optional<Packed> packEntry(std::string_view name, std::string_view data, std::uint32_t offset,
                                std::string* error = nullptr);

} // namespace ZIPWriter
} // namespace kestro
