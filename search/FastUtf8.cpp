#include "search/FastUtf8.h"

#include "model/Utf8.h"

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRO_UTF8_AVX2 1
#include <immintrin.h>
#endif

namespace kestro {

#ifdef KESTRO_UTF8_AVX2
namespace {

// The lookup-table check of Keiser and Lemire ("Validating UTF-8 in less than
// one instruction per byte"): each byte pair is classified by the high nibble
// of the first byte, its low nibble and the high nibble of the second; an
// error is a bit that all three classes share. Sequences of three and four
// bytes are completed by checking where continuations must and must not be.
constexpr uint8_t tooShort = 1 << 0;   // lead, then ASCII or another lead
constexpr uint8_t tooLong = 1 << 1;    // ASCII, then a continuation
constexpr uint8_t overlong3 = 1 << 2;  // E0 80..9F
constexpr uint8_t tooLarge = 1 << 3;   // F4 90..BF, F5..FF
constexpr uint8_t surrogate = 1 << 4;  // ED A0..BF
constexpr uint8_t overlong2 = 1 << 5;  // C0, C1
constexpr uint8_t tooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t overlong4 = 1 << 6;     // F0 80..8F
constexpr uint8_t twoContinuations = 1 << 7;
constexpr uint8_t carry = tooShort | tooLong | twoContinuations;

__attribute__((target("avx2"))) inline __m256i table(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                                                     uint8_t a5, uint8_t a6, uint8_t a7, uint8_t a8, uint8_t a9,
                                                     uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13, uint8_t a14,
                                                     uint8_t a15) {
    return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a0, a1, a2, a3, a4,
                            a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

// The last n bytes of prev followed by input's first 32 - n.
template <int n>
__attribute__((target("avx2"))) inline __m256i shifted(__m256i input, __m256i prev) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - n);
}

__attribute__((target("avx2"))) inline __m256i highNibble(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) inline __m256i blockErrors(__m256i input, __m256i prev) {
    const __m256i prev1 = shifted<1>(input, prev);
    const __m256i byte1High = _mm256_shuffle_epi8(
        table(tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, twoContinuations,
              twoContinuations, twoContinuations, twoContinuations, tooShort | overlong2, tooShort,
              tooShort | overlong3 | surrogate, tooShort | tooLarge | tooLarge1000 | overlong4),
        highNibble(prev1));
    const __m256i byte1Low = _mm256_shuffle_epi8(
        table(carry | overlong3 | overlong2 | overlong4, carry | overlong2, carry, carry, carry | tooLarge,
              carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
              carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
              carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
              carry | tooLarge | tooLarge1000 | surrogate, carry | tooLarge | tooLarge1000,
              carry | tooLarge | tooLarge1000),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    constexpr uint8_t cont = tooLong | overlong2 | twoContinuations;
    const __m256i byte2High = _mm256_shuffle_epi8(
        table(tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
              cont | overlong3 | tooLarge1000 | overlong4, cont | overlong3 | tooLarge, cont | surrogate | tooLarge,
              cont | surrogate | tooLarge, tooShort, tooShort, tooShort, tooShort),
        highNibble(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);

    // A byte two after a lead of three or four bytes, or three after a lead of
    // four, must be a continuation; the pair check above saw two continuations
    // in a row there and flagged them, which this cancels.
    const __m256i third = _mm256_subs_epu8(shifted<2>(input, prev), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(shifted<3>(input, prev), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must23, special);
}

__attribute__((target("avx2"))) bool isValidAvx2(const unsigned char* p, size_t n) {
    __m256i prev = _mm256_setzero_si256();
    __m256i errors = _mm256_setzero_si256();
    __m256i prevIncomplete = _mm256_setzero_si256();
    // Bytes that start a sequence too long to end in this block.
    const __m256i maxComplete = _mm256_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        -1, -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        if (_mm256_movemask_epi8(input) == 0) {
            errors = _mm256_or_si256(errors, prevIncomplete);
            prevIncomplete = _mm256_setzero_si256();
        } else {
            errors = _mm256_or_si256(errors, blockErrors(input, prev));
            prevIncomplete = _mm256_subs_epu8(input, maxComplete);
        }
        prev = input;
        // Checked now and then, so that a binary-looking file stops early.
        if ((i & 4095) == 4064 && !_mm256_testz_si256(errors, errors)) return false;
    }
    if (!_mm256_testz_si256(errors, errors)) return false;
    // The rest, from the start of the last character the blocks may have cut.
    size_t from = i;
    for (int back = 0; from > 0 && back < 3 && (p[from - 1] & 0xC0) == 0x80; ++back) --from;
    if (from > 0 && p[from - 1] >= 0xC0) --from;
    return Utf8::isValid(std::string_view(reinterpret_cast<const char*>(p) + from, n - from));
}

} // namespace
#endif

bool processorHasAvx2() {
#ifdef KESTRO_UTF8_AVX2
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool isValidUtf8(std::string_view bytes) {
#ifdef KESTRO_UTF8_AVX2
    if (bytes.size() >= 32 && processorHasAvx2())
        return isValidAvx2(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
#endif
    return Utf8::isValid(bytes);
}

} // namespace kestro
