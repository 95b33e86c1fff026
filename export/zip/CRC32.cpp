/*
 * Computes CRC-32 by three routes that give the same value: AVX-512 folding, 128-bit folding and
 * table lookups. run picks one by input length and processor, folds the largest multiple of 16
 * bytes and leaves the tail to slice8. The internal functions pass the running register, while the
 * public ones take and return the complemented value, so the complement belongs at the public
 * boundary alone. The tables and the processor checks are function-local statics, set up on first
 * use.
 */
#include "export/zip/CRC32.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define KESTRO_CRC_X86 1
#include <immintrin.h>
#endif

namespace kestro::CRC32 {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Slicing-by-8 tables: slice[0] is the plain table, slice[k][n] is the CRC of
// byte n followed by k zero bytes.
struct Tables {
    std::array<std::array<std::uint32_t, 256>, 8> slice{};
    // The first loop shifts a byte through eight polynomial steps. For n = 0x80, seven plain
    // shifts leave 1 and the eighth gives 0xEDB88320.
    Tables() {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
            slice[0][n] = c;
        }
        // Needs slice[0] complete, because c & 0xFF can select any of its entries. Each pass of k
        // appends one more zero byte to the previous value.
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = slice[0][n];
            for (int k = 1; k < 8; ++k) {
                c = slice[0][c & 0xFF] ^ (c >> 8);
                slice[k][n] = c;
            }
        }
    }
};

const Tables& tables() {
    static const Tables instance;  // one-time, thread-safe initialisation
    return instance;
}

// memcpy allows any alignment. The first byte must land in the low bits, so big-endian machines
// swap.
inline std::uint32_t load32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// crc here is the running register (already complemented at the start).
std::uint32_t slice8(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    const auto& t = tables().slice;
    // The table index is the number of bytes that still follow in the group: the first byte has
    // seven after it and uses t[7], the last uses t[0]. The old register is four bytes wide and so
    // mixes into a but not b.
    while (n >= 8) {
        std::uint32_t a = load32(p) ^ crc;
        std::uint32_t b = load32(p + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        p += 8;
        n -= 8;
    }
    // Takes the last 0 to 7 bytes one at a time; an empty input returns crc unchanged.
    const auto& t0 = t[0];
    while (n--) crc = t0[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef KESTRO_CRC_X86
// Moves acc 16 bytes forward in the stream and merges next. 0x00 multiplies the low halves and
// 0x11 the high halves, so each half meets its own constant. The target attribute lets this
// compile without global flags, which means the processor must be checked before calling.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold128(__m128i acc, __m128i next, __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds the remaining whole 16-byte blocks into x1 and reduces it to the CRC.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t finishClmul(__m128i x1, const unsigned char* p, std::size_t n) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);  // fold by 128 bits
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);               // 64 -> 32 bits
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // P and mu for Barrett
    // Keeps the low 32 bits of each 64-bit half.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // Up to three blocks remain after foldClmul and up to fifteen after foldVpclmul.
    while (n >= 16) {
        x1 = fold128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);
        p += 16;
        n -= 16;
    }

    // 128 -> 64 bits.
    __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    // The low half was multiplied by the upper constant of k3k4 (0x10); the high half moves down
    // to meet the product.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    // 64 -> 32 bits.
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_clmulepi64_si128(x1, k5, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    // Barrett reduction to the 32-bit remainder.
    x2r = _mm_and_si128(x1, low32);
    // The first product, with the upper constant, estimates the quotient. The second multiplies
    // that by the polynomial, so the XOR below cancels all but the remainder.
    x2r = _mm_clmulepi64_si128(x2r, poly, 0x10);
    x2r = _mm_and_si128(x2r, low32);
    x2r = _mm_clmulepi64_si128(x2r, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    // The remainder ends up in bits 32 to 63, hence element 1.
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Folding with carry-less multiplication (the method of Intel's white paper "Fast
// CRC Computation for Generic Polynomials Using PCLMULQDQ"). The constants are
// x^k mod P for the bit-reflected polynomial, shifted left by one, plus the
// Barrett reduction constants. Works on the running register; n >= 64 and n is a
// multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldClmul(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);  // fold by 512 bits
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);  // fold by 128 bits

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    // The register enters through the first four bytes of the data, as in slice8.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 64;
    n -= 64;

    // Four lanes each jump 64 bytes per pass. With n = 160, 64 bytes are loaded up front, one pass
    // takes 64 more and finishClmul gets the last 32.
    while (n >= 64) {
        // The low products need their own registers, because x1 to x4 are overwritten by the high
        // products next.
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }

    // Fold the four lanes into one.
    x1 = fold128(x1, x2, k3k4);
    // The order matters: x1 holds the earliest bytes and moves 16 bytes forward to reach each
    // following lane.
    x1 = fold128(x1, x3, k3k4);
    x1 = fold128(x1, x4, k3k4);
    return finishClmul(x1, p, n);
}


// fold128 on four 128-bit lanes at once, each lane staying separate.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold512(__m512i acc, const unsigned char* next, __m512i k) {
    const __m512i lo = _mm512_clmulepi64_epi128(acc, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, _mm512_loadu_si512(next), 0x96);  // three-way XOR
}

// The same folding four 512-bit registers at a time (256 bytes per step) with
// the AVX-512 carry-less multiply; the lanes are then folded down to 128 bits and
// finished by finishClmul. n >= 256 and a multiple of 16.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) std::uint32_t foldVpclmul(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    // x^(2048+32) and x^(2048-32) mod P, reflected: fold across 256 bytes.
    const __m512i k2048 = _mm512_set_epi64(0x1322d1430, 0x11542778a, 0x1322d1430, 0x11542778a, 0x1322d1430,
                                            0x11542778a, 0x1322d1430, 0x11542778a);
    __m512i z0 = _mm512_loadu_si512(p + 0);
    __m512i z1 = _mm512_loadu_si512(p + 64);
    __m512i z2 = _mm512_loadu_si512(p + 128);
    __m512i z3 = _mm512_loadu_si512(p + 192);
    // The mask puts crc into the lowest 32 bits and zeros the rest, so only the first four bytes
    // of the stream change.
    z0 = _mm512_xor_si512(z0, _mm512_maskz_set1_epi32(0x0001, static_cast<int>(crc)));
    p += 256;
    n -= 256;
    while (n >= 256) {
        z0 = fold512(z0, p + 0, k2048);
        z1 = fold512(z1, p + 64, k2048);
        z2 = fold512(z2, p + 128, k2048);
        z3 = fold512(z3, p + 192, k2048);
        p += 256;
        n -= 256;
    }
    // Sixteen 128-bit lanes in stream order, folded one after another.
    alignas(64) __m128i lanes[16];
    // The aligned store needs the 64-byte alignment of lanes. Each register fills four entries,
    // with the earliest bytes in lanes[0].
    _mm512_store_si512(reinterpret_cast<__m512i*>(lanes + 0), z0);
    _mm512_store_si512(reinterpret_cast<__m512i*>(lanes + 4), z1);
    _mm512_store_si512(reinterpret_cast<__m512i*>(lanes + 8), z2);
    _mm512_store_si512(reinterpret_cast<__m512i*>(lanes + 12), z3);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i x = lanes[0];
    // Neighbouring lanes are 16 bytes apart, so the 128-bit constants apply here, not k2048.
    for (int i = 1; i < 16; ++i) x = fold128(x, lanes[i], k3k4);
    return finishClmul(x, p, n);
}

// Also asks for pclmul and sse4.1, because foldVpclmul finishes with the 128-bit code.
bool haveVpclmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
               __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

bool haveClmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}
#endif

std::uint32_t run(std::uint32_t crc, const unsigned char* p, std::size_t n) {
#ifdef KESTRO_CRC_X86
    if (n >= 256 && haveVpclmul()) {
        // Rounds down to a multiple of 16, as the folding functions require: 1000 bytes become 992
        // folded and 8 left for slice8.
        std::size_t chunk = n & ~static_cast<std::size_t>(15);
        crc = foldVpclmul(crc, p, chunk);
        p += chunk;
        n -= chunk;
    } else if (n >= 64 && haveClmul()) {
        std::size_t chunk = n & ~static_cast<std::size_t>(15);
        crc = foldClmul(crc, p, chunk);
        p += chunk;
        n -= chunk;
    }
#endif
    // Gets at most 15 bytes after folding, or the whole input when it is short or no folding is
    // available.
    return slice8(crc, p, n);
}

} // namespace

const std::array<std::uint32_t, 256>& table() {
    return tables().slice[0];
}

// The first XOR undoes the final complement of the previous call and turns a starting 0 into
// 0xFFFFFFFF. With length 0 the two XORs cancel and crc comes back unchanged.
std::uint32_t update(std::uint32_t crc, const void* data, std::size_t length) {
    return run(crc ^ 0xFFFFFFFFu, static_cast<const unsigned char*>(data), length) ^ 0xFFFFFFFFu;
}

std::uint32_t checksum(const void* data, std::size_t length) {
    return update(0, data, length);
}

std::uint32_t checksum(std::string_view data) {
    return update(0, data.data(), data.size());
}

std::vector<std::string> implementations() {
    std::vector<std::string> names;
#ifdef KESTRO_CRC_X86
    if (haveVpclmul()) names.push_back("vpclmul-avx512");
    if (haveClmul()) names.push_back("pclmul");
#endif
    names.push_back("slice8");
    return names;
}

// Inputs below the chosen folding minimum go entirely through slice8, so a test needs at least 256
// bytes to reach foldVpclmul and 64 to reach foldClmul. Unknown names return nothing.
std::optional<std::uint32_t> checksumWith(std::string_view implementation, std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    std::uint32_t crc = 0xFFFFFFFFu;
#ifdef KESTRO_CRC_X86
    const std::size_t chunk = n & ~static_cast<std::size_t>(15);
    if (implementation == "vpclmul-avx512") {
        if (!haveVpclmul()) return std::nullopt;
        if (n >= 256) {
            crc = foldVpclmul(crc, p, chunk);
            p += chunk;
            n -= chunk;
        }
    } else if (implementation == "pclmul") {
        if (!haveClmul()) return std::nullopt;
        if (n >= 64) {
            crc = foldClmul(crc, p, chunk);
            p += chunk;
            n -= chunk;
        }
    } else
#endif
    if (implementation != "slice8") {
        return std::nullopt;
    }
    return slice8(crc, p, n) ^ 0xFFFFFFFFu;
}

std::uint32_t checksumBytewise(std::string_view data) {
    const auto& t = table();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) crc = t[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Names the fastest path available for long inputs; run still goes by length, so short ones take
// another route.
const char* implementation() {
#ifdef KESTRO_CRC_X86
    if (haveVpclmul()) return "vpclmul-avx512";
    if (haveClmul()) return "pclmul";
#endif
    return "slice8";
}

} // namespace kestro::CRC32
