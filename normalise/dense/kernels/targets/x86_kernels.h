// The dense route's kernels written with x86 intrinsics, for the dense
// kernel table; only the SSE2 compare that every x86-64 processor has stays
// inside the portable variant in positive_rows.cpp. They are not all of the
// library's x86 code: the sparse route's kernels are in
// normalise/sparse/kernels/ (normalise/cpu/x86_targets.h says where), and
// the pair quotient both routes weigh with is in
// normalise/cpu/x86_shared_quotients.h. Off
// x86 each name stands for the portable kernel of its kind: a kernel table
// asked for features this build cannot have still holds kernels that work.
#pragma once

#include <cstdint>

#include "normalise/dense/kernels/bit_rows.h"
#include "normalise/dense/kernels/column_store.h"
#include "normalise/dense/kernels/column_weights.h"
#include "normalise/dense/kernels/positive_rows.h"

namespace quorvel::x86 {

#if defined(__x86_64__)

// Four 256-bit compares a step, the marker counting with popcnt (AVX2).
std::int64_t find_positive_rows_avx2(const double *column, std::int64_t begin, std::int64_t end,
                                     std::int32_t *out);
std::int64_t mark_positive_rows_avx2(const double *column, std::int64_t n, std::uint64_t *bits,
                                     std::int64_t stride);
// Four 512-bit compares a step (AVX-512 F; the marker also counts with popcnt).
std::int64_t find_positive_rows_avx512(const double *column, std::int64_t begin, std::int64_t end,
                                       std::int32_t *out);
std::int64_t mark_positive_rows_avx512(const double *column, std::int64_t n, std::uint64_t *bits,
                                       std::int64_t stride);

// Stores that bypass the caches, 16 bytes a store (SSE2); columns of
// weights, weighed eight at a time and stored as usual or streamed a whole
// cache line a store (AVX-512 F); and the fence that orders streamed stores.
void stream_sse2(double *to, const std::uint64_t *from, std::int64_t count);
void weigh_column_avx512(double *to, CommonCounts column);
void weigh_column_streaming_avx512(double *to, CommonCounts column);
void fence_streamed_stores();

// Eight pairs counted at once with the vector popcount (AVX-512 VPOPCNTDQ).
void weigh_tiles_vector_popcount(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                                 std::int64_t k_last);
// Four pairs' words at a time, popcounts looked up by nibble (AVX2).
void weigh_tiles_avx2(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                      std::int64_t k_last);

#else

inline constexpr PositiveRowFinder find_positive_rows_avx2 = find_positive_rows_portable;
inline constexpr PositiveRowMarker mark_positive_rows_avx2 = mark_positive_rows_portable;
inline constexpr PositiveRowFinder find_positive_rows_avx512 = find_positive_rows_portable;
inline constexpr PositiveRowMarker mark_positive_rows_avx512 = mark_positive_rows_portable;
inline constexpr ColumnStore stream_sse2 = store_plain;
inline constexpr ColumnWeigher weigh_column_avx512 = weigh_column_portable;
inline constexpr ColumnWeigher weigh_column_streaming_avx512 = weigh_column_portable;
inline constexpr StoreFence fence_streamed_stores = no_fence;
inline constexpr TileWeigher weigh_tiles_vector_popcount = weigh_tiles_portable;
inline constexpr TileWeigher weigh_tiles_avx2 = weigh_tiles_portable;

#endif

} // namespace quorvel::x86
