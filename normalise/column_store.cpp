#include "normalise/column_store.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

void store_column(double *to, const std::uint64_t *from, std::int64_t count, bool bypass_cache)
{
#if defined(__SSE2__)
    if (bypass_cache) {
        std::int64_t i = 0;
        if (reinterpret_cast<std::uintptr_t>(to) % 16 != 0 && count > 0) {
            std::memcpy(to, from, sizeof(double));
            i = 1;
        }
        for (; i + 2 <= count; i += 2)
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
        if (i < count)
            std::memcpy(to + i, from + i, sizeof(double));
        return;
    }
#else
    (void)bypass_cache;
#endif
    std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
}

void finish_stores()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

bool worth_bypassing_cache(std::int64_t n)
{
    // Well past what a core's caches hold.
    return n * n * static_cast<std::int64_t>(sizeof(double)) > (std::int64_t{32} << 20);
}

} // namespace quorvel
