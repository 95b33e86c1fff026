/*
 * Computes the 64-bit xxHash of a contiguous buffer in one call. Inputs of 32 bytes or more run
 * through four lanes that are folded into one value; shorter ones start from the seed alone. The
 * length and the remaining tail are mixed in next, and a final scramble spreads the bits.
 * Constants, rotations and order all shape the result, so changing one makes stored hashes stop
 * matching.
 */
#include "history/Xxh64.h"

#include <cstring>

namespace kestro {

namespace {

constexpr uint64_t prime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t prime3 = 0x165667B19E3779F9ull;
constexpr uint64_t prime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t prime5 = 0x27D4EB2F165667C5ull;

// r must stay between 1 and 63: a 64-bit shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// The algorithm reads its input as little-endian words.
inline uint64_t read64(const unsigned char* p) {
    uint64_t v;
    // Copied because p may have any alignment, which a direct 64-bit load does not allow.
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint32_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t xxRound(uint64_t acc, uint64_t input) {
    acc += input * prime2;
    acc = rotl(acc, 31);
    return acc * prime1;
}

inline uint64_t mergeRound(uint64_t acc, uint64_t value) {
    acc ^= xxRound(0, value);
    return acc * prime1 + prime4;
}

} // namespace

uint64_t xxh64(std::string_view bytes, uint64_t seed) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    uint64_t h;
    if (bytes.size() >= 32) {
        uint64_t v1 = seed + prime1 + prime2, v2 = seed + prime2, v3 = seed, v4 = seed - prime1;
        // Formed only when 32 bytes exist, so it cannot point before the buffer. With 70 bytes
        // limit is offset 38: the loop runs at 0 and 32, stops at 64 and leaves 6 bytes, mixed
        // below as one 4-byte step and two single bytes.
        const unsigned char* limit = end - 32;
        do {
            v1 = xxRound(v1, read64(p));
            v2 = xxRound(v2, read64(p + 8));
            v3 = xxRound(v3, read64(p + 16));
            v4 = xxRound(v4, read64(p + 24));
            p += 32;
        } while (p <= limit);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = mergeRound(h, v1);
        h = mergeRound(h, v2);
        h = mergeRound(h, v3);
        h = mergeRound(h, v4);
    } else {
        h = seed + prime5;
    }
    h += static_cast<uint64_t>(bytes.size());
    while (p + 8 <= end) {
        h ^= xxRound(0, read64(p));
        h = rotl(h, 27) * prime1 + prime4;
        p += 8;
    }
    if (p + 4 <= end) {
        h ^= static_cast<uint64_t>(read32(p)) * prime1;
        h = rotl(h, 23) * prime2 + prime3;
        p += 4;
    }
    while (p < end) {
        h ^= static_cast<uint64_t>(*p) * prime5;
        h = rotl(h, 11) * prime1;
        ++p;
    }
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}

} // namespace kestro
