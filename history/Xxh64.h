#pragma once

#include <cstdint>
#include <string_view>

namespace kestro {

// XXH64, the 64-bit xxHash (the checksum zstd frames carry the low half of).
uint64_t xxh64(std::string_view bytes, uint64_t seed = 0);

} // namespace kestro
