#pragma once

// Reads back the stored entries of an archive the writer produced, by walking
// the local headers; enough for tests to look at the parts of a package.

#include "export/zip/ZIPWriter.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestro::testing {

inline std::vector<ZIPEntry> unpackStored(const std::string& z) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(z.at(at)) | static_cast<std::uint8_t>(z.at(at + 1)) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<ZIPEntry> entries;
    std::size_t p = 0;
    while (p + 4 <= z.size() && u32(p) == 0x04034B50) {
        const std::uint32_t size = u32(p + 18);
        const std::uint32_t nameLength = u16(p + 26);
        const std::uint32_t extra = u16(p + 28);
        ZIPEntry entry;
        entry.name = z.substr(p + 30, nameLength);
        entry.data = z.substr(p + 30 + nameLength + extra, size);
        entries.push_back(std::move(entry));
        p += 30 + nameLength + extra + size;
    }
    return entries;
}

inline const std::string& entryData(const std::vector<ZIPEntry>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return e.data;
    throw std::runtime_error("no entry " + name);
}

} // namespace kestro::testing
