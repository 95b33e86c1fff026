#include "search/LineCount.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestro {

uint64_t countNewlines(const char* p, size_t n) {
    uint64_t count = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        count += static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)))));
    }
#endif
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}

} // namespace kestro
