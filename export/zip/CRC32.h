#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestro::CRC32 {

// The 256-entry lookup table of the reflected polynomial 0xEDB88320, built on
// first use (thread-safe) and kept for the life of the process.
const std::array<std::uint32_t, 256>& table();

// The CRC-32 of ZIP (initial value 0xFFFFFFFF, final complement). Uses carry-less
// multiplication where the processor has it and slicing-by-8 elsewhere; every
// result equals checksumBytewise.
std::uint32_t checksum(std::string_view data);
std::uint32_t checksum(const void* data, std::size_t length);

// Continues a checksum: update(update(0, a), b) == checksum(a + b).
std::uint32_t update(std::uint32_t crc, const void* data, std::size_t length);

// The slicing-by-8 path alone, whatever the processor has (for tests and benchmarks).
std::uint32_t checksumSliced(std::string_view data);

// The plain one-lookup-per-byte algorithm; the reference the fast paths are held to.
std::uint32_t checksumBytewise(std::string_view data);

// Which implementation checksum() selected on this machine: "pclmul" or "slice8".
const char* implementation();

} // namespace kestro::CRC32
