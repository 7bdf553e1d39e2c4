#include "normalise/column_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

void store_plain(double *to, const std::uint64_t *from, std::int64_t count)
{
    std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
}

#if defined(__SSE2__)
// Streamed 16 bytes a store, which must be 16-byte aligned: a column that
// starts 8 bytes past a boundary has its first element written on its own.
void stream_sse2(double *to, const std::uint64_t *from, std::int64_t count)
{
    std::int64_t i = 0;
    if (reinterpret_cast<std::uintptr_t>(to) % 16 != 0 && count > 0) {
        std::memcpy(to, from, sizeof(double));
        i = 1;
    }
    for (; i + 2 <= count; i += 2)
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
    if (i < count)
        std::memcpy(to + i, from + i, sizeof(double));
}
#endif

#if defined(__x86_64__)
// Streamed a whole cache line a store, which must be 64-byte aligned: the
// elements before the first boundary and after the last are written with
// masked ordinary stores.
__attribute__((target("avx512f"))) void stream_avx512(double *to, const std::uint64_t *from, std::int64_t count)
{
    std::int64_t i = 0;
    const auto misalignment = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) % 64 / sizeof(double));
    if (misalignment != 0) {
        i = std::min<std::int64_t>(8 - misalignment, count);
        const auto head = static_cast<__mmask8>((1u << i) - 1);
        _mm512_mask_storeu_epi64(to, head, _mm512_maskz_loadu_epi64(head, from));
    }
    for (; i + 8 <= count; i += 8)
        _mm512_stream_si512(reinterpret_cast<__m512i *>(to + i), _mm512_loadu_si512(from + i));
    if (i < count) {
        const auto tail = static_cast<__mmask8>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi64(to + i, tail, _mm512_maskz_loadu_epi64(tail, from + i));
    }
}
#endif

// Well past what a core's caches hold.
bool worth_bypassing_cache(std::int64_t n)
{
    return n * n * static_cast<std::int64_t>(sizeof(double)) > (std::int64_t{32} << 20);
}

} // namespace

ColumnStore column_store(std::int64_t n, CpuFeatures cpu)
{
    if (!worth_bypassing_cache(n))
        return store_plain;
#if defined(__x86_64__)
    if (cpu.wide_vectors)
        return stream_avx512;
#else
    (void)cpu;
#endif
#if defined(__SSE2__)
    return stream_sse2;
#else
    return store_plain;
#endif
}

void finish_stores()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace quorvel
