#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The implementations this processor can run, fastest first ("vpclmul-avx512",
// "pclmul", "slice8"), and the checksum by one of them alone (nothing if it is
// not available here); for tests and benchmarks.
std::vector<std::string> implementations();
std::optional<std::uint32_t> checksumWith(std::string_view implementation, std::string_view data);

// The plain one-lookup-per-byte algorithm; the reference the fast paths are held to.
std::uint32_t checksumBytewise(std::string_view data);

// Which implementation checksum() selected on this machine.
const char* implementation();

} // namespace kestro::CRC32
