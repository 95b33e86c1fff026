/*
 * Finds the first occurrence of a byte string by testing two of its bytes, picked once at
 * construction for being rare in ordinary text, before comparing the whole. The picks steer only
 * the AVX2 loop; otherwise memmem searches, and memchr serves one-byte needles. The ranking
 * therefore affects speed, not the answer.
 */
#include "search/FindBytes.h"

#include "search/FastUtf8.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRO_FIND_AVX2 1
#include <immintrin.h>
#endif

namespace kestro {

namespace {

// How common a byte is in the text people search: prose in English, Chinese
// in UTF-8 (lead bytes E3..E9, continuation bytes), Markdown. Higher is commoner.
int commonness(unsigned char c) {
    static constexpr char byFrequency[] = "etaoinshrdlcumwfgypbvkjxqz";
    if (c == ' ') return 255;
    if (c >= 0x80 && c <= 0xBF) return 230;
    if (c >= 0xE3 && c <= 0xE9) return 220;
    if (c == '\n') return 210;
    // Runs from 200 for 'e' down to 200 - 25 * 3 = 125 for 'z'; all 26 letters are in the string,
    // so strchr finds each one.
    if (c >= 'a' && c <= 'z') return 200 - static_cast<int>(std::strchr(byFrequency, c) - byFrequency) * 3;
    if (c == '.' || c == ',') return 150;
    if (c >= '0' && c <= '9') return 110;
    if (c >= 'A' && c <= 'Z') return 100;
    if (c >= 0x80) return 60;
    return 50;
}

#ifdef KESTRO_FIND_AVX2
__attribute__((target("avx2"))) const char* findAvx2(const char* s, const char* end, const std::string& needle,
                                                     size_t first, size_t second) {
    const size_t n = needle.size();
    // Both loads read 32 bytes, so this much must remain from s: with offsets 0 and 5, 37 bytes.
    const size_t reach = (first > second ? first : second) + 32;
    const __m256i a = _mm256_set1_epi8(needle[first]);
    const __m256i b = _mm256_set1_epi8(needle[second]);
    for (; static_cast<size_t>(end - s) >= reach; s += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + first));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + second));
        auto mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b))));
        // Bit k stands for a needle starting at s + k; taking the lowest bit first returns the
        // earliest match.
        while (mask) {
            const char* at = s + __builtin_ctz(mask);
            // A long needle can have its pair in place and still run past end, so the length is
            // checked before memcmp reads.
            if (static_cast<size_t>(end - at) >= n && std::memcmp(at, needle.data(), n) == 0) return at;
            mask &= mask - 1;
        }
    }
    // Fewer than reach bytes are left, and every start before s has been ruled out.
    return static_cast<const char*>(memmem(s, static_cast<size_t>(end - s), needle.data(), n));
}
#endif

} // namespace

BytesFinder::BytesFinder(std::string needle) : needle_(std::move(needle)) {
    // The rarest byte, then the rarest other byte value elsewhere (the last
    // position when every byte is the same).
    const auto at = [&](size_t i) { return commonness(static_cast<unsigned char>(needle_[i])); };
    // Strict comparison keeps the earliest of equals. In "the fox" x (131) is picked first, then f
    // (155).
    for (size_t i = 1; i < needle_.size(); ++i)
        if (at(i) < at(first_)) first_ = i;
    const size_t n = needle_.size();
    size_t best = std::string::npos;
    for (size_t i = 0; i < n; ++i) {
        if (needle_[i] == needle_[first_]) continue;
        if (best == std::string::npos || at(i) < at(best)) best = i;
    }
    // With all bytes equal first_ is still 0, so "aaa" gets offsets 0 and 2.
    if (best != std::string::npos) second_ = best;
    else second_ = first_ + 1 == n ? 0 : n - 1;
}

const char* BytesFinder::find(const char* from, const char* end) const {
    const size_t n = needle_.size();
    if (n == 0) return from;
    if (static_cast<size_t>(end - from) < n) return nullptr;
    if (n == 1) return static_cast<const char*>(std::memchr(from, needle_[0], static_cast<size_t>(end - from)));
#ifdef KESTRO_FIND_AVX2
    if (processorHasAvx2()) return findAvx2(from, end, needle_, first_, second_);
#endif
    return static_cast<const char*>(memmem(from, static_cast<size_t>(end - from), needle_.data(), n));
}

} // namespace kestro
