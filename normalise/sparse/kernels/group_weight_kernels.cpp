#include "normalise/sparse/kernels/group_weight_kernels.h"

#include "normalise/cpu/x86_shared_quotients.h"
#include "normalise/cpu/x86_targets.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// One pair, as the walk of a column weighs it.
__attribute__((always_inline)) inline std::int64_t write_pair(const GroupColumn &column, std::int64_t ci,
                                                              PairFloor floor, const QuotientTable &quotients,
                                                              ColumnEntries &out)
{
    const std::int32_t common = column.common[ci];
    const std::int32_t k = column.candidates[ci];
    if (common < floor.shared || k == column.column)
        return 0;
    const double quotient_j =
        column.quotients != nullptr ? column.quotients[common] : shared_quotient(common, column.degree);
    const double weight = quotients.quotient(common, column.degrees[ci]) * quotient_j;
    if (!(weight >= floor.weight))
        return 0;
    out.keep(k, weight);
    return 1;
}

// One pair of a mirror, weighed as write_pair weighs it from k's column.
__attribute__((always_inline)) inline void write_mirrored_pair(const GroupMirror &mirror, std::int64_t c,
                                                               PairFloor floor, const QuotientTable &quotients,
                                                               ColumnEntries &out)
{
    const std::int32_t common = mirror.common[c];
    if (common < floor.shared)
        return;
    const double quotient_j = mirror.tables != nullptr ? mirror.tables[mirror.table_start[c] + common]
                                                       : shared_quotient(common, mirror.column_degrees[c]);
    const double weight = quotients.quotient(common, mirror.degree) * quotient_j;
    if (!(weight >= floor.weight))
        return;
    out.keep(mirror.columns[c], weight);
}

} // namespace

std::int64_t write_group_mirror_portable(const GroupMirror &mirror, PairFloor floor, const QuotientTable &quotients,
                                         ColumnEntries out)
{
    for (std::int64_t c = 0; c < mirror.size; ++c)
        write_mirrored_pair(mirror, c, floor, quotients, out);
    return out.position;
}

std::int64_t write_group_column_portable(const GroupColumn &column, PairFloor floor, const QuotientTable &quotients,
                                         ColumnEntries out)
{
    for (std::int64_t ci = 0; ci < column.count; ++ci)
        write_pair(column, ci, floor, quotients, out);
    return out.position;
}

void transpose_counts_portable(const std::int32_t *counts, std::int64_t count, std::int32_t *by_column,
                               std::int64_t stride)
{
    for (std::int64_t ci = 0; ci < count; ++ci)
        for (std::int64_t c = 0; c < group_columns; ++c)
            by_column[c * stride + ci] = counts[ci * group_columns + c];
}

#if defined(__x86_64__)

// Stores the kept lanes of eight entries, compressed, from `position` if
// they all fit before `end`, and moves the position past them; false,
// storing nothing, if they do not (the caller then keeps them one by one,
// by the rule of result_columns.h). Compressed in registers, then stored
// under a mask: a compressing store to memory is far slower on some
// processors.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline bool
store_kept(__mmask8 kept, __m256i entry_rows, __m512d weights, std::int32_t *rows, double *values,
           std::int64_t &position, std::int64_t end)
{
    const int taken = __builtin_popcount(kept);
    if (position + taken > end)
        return false;
    const auto first = static_cast<__mmask16>((1u << taken) - 1);
    _mm512_mask_storeu_epi32(rows + position, first,
                             _mm512_maskz_compress_epi32(kept, _mm512_castsi256_si512(entry_rows)));
    _mm512_mask_storeu_pd(values + position, static_cast<__mmask8>(first), _mm512_maskz_compress_pd(kept, weights));
    position += taken;
    return true;
}

// Eight candidates at a time: their counts loaded, j's quotients and the
// candidates' divided as shared_quotient divides, the product, and the
// entries kept compressed into place.
QUORVEL_TARGET_AVX512_POPCNT std::int64_t write_group_column_wide(const GroupColumn &column, PairFloor floor,
                                                                  const QuotientTable &quotients, ColumnEntries out)
{
    const __m512d least = _mm512_set1_pd(floor.weight);
    const __m256i least_shared = _mm256_set1_epi32(floor.shared);
    const __m256i j = _mm256_set1_epi32(column.column);
    const __m512d degree_j = _mm512_set1_pd(static_cast<double>(column.degree));
    // Held apart from `column`: the stores below might otherwise be taken
    // to change it, and its fields read again for every eight.
    const std::int32_t *const commons = column.common;
    const std::int32_t *const candidates = column.candidates;
    const std::int32_t *const degrees = column.degrees;
    std::int32_t *const rows = out.rows;
    double *const values = out.values;
    const std::int64_t count = column.count, end = out.end;
    std::int64_t position = out.position;
    std::int64_t ci = 0;
    for (; ci + 8 <= count; ci += 8) {
        const __m256i common = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(commons + ci));
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(candidates + ci));
        const __m256i degree = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(degrees + ci));
        // Left out: too few common neighbours (none, unless the floor is
        // higher), or the column itself.
        const __m256i unshared =
            _mm256_or_si256(_mm256_cmpgt_epi32(least_shared, common), _mm256_cmpeq_epi32(k, j));
        const auto shared = static_cast<__mmask8>(~_mm256_movemask_ps(_mm256_castsi256_ps(unshared)));
        if (shared == 0)
            continue;
        const __m512d c = _mm512_maskz_cvtepi32_pd(0xFF, common);
        const __m512d q_k = x86::shared_quotients(c, _mm512_maskz_cvtepi32_pd(0xFF, degree));
        const __m512d q_j = x86::shared_quotients(c, degree_j);
        const __m512d weight = _mm512_mul_pd(q_k, q_j);
        const __mmask8 kept = _mm512_mask_cmp_pd_mask(shared, weight, least, _CMP_GE_OQ);
        if (!store_kept(kept, k, weight, rows, values, position, end)) {
            out.position = position;
            for (std::int64_t lane = 0; lane < 8; ++lane)
                write_pair(column, ci + lane, floor, quotients, out);
            position = out.position;
        }
    }
    out.position = position;
    for (; ci < count; ++ci)
        write_pair(column, ci, floor, quotients, out);
    return out.position;
}

// Eight columns at a time: their counts lie together, k's quotients and
// the columns' divided.
QUORVEL_TARGET_AVX512_POPCNT std::int64_t write_group_mirror_wide(const GroupMirror &mirror, PairFloor floor,
                                                                  const QuotientTable &quotients, ColumnEntries out)
{
    const __m512d least = _mm512_set1_pd(floor.weight);
    const __m256i least_shared = _mm256_set1_epi32(floor.shared);
    const __m512d degree = _mm512_set1_pd(static_cast<double>(mirror.degree));
    const std::int32_t *const commons = mirror.common;
    const std::int32_t *const columns = mirror.columns;
    const std::int32_t *const column_degrees = mirror.column_degrees;
    std::int32_t *const rows = out.rows;
    double *const values = out.values;
    const std::int64_t size = mirror.size, end = out.end;
    std::int64_t position = out.position;
    std::int64_t c = 0;
    for (; c + 8 <= size; c += 8) {
        const __m256i common = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(commons + c));
        const auto shared = static_cast<__mmask8>(
            ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(least_shared, common))));
        if (shared == 0)
            continue;
        const __m512d shares = _mm512_maskz_cvtepi32_pd(0xFF, common);
        const __m512d q_k = x86::shared_quotients(shares, degree);
        const __m512d q_j = x86::shared_quotients(
            shares, _mm512_maskz_cvtepi32_pd(
                        0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(column_degrees + c))));
        const __m512d weight = _mm512_mul_pd(q_k, q_j);
        const __mmask8 kept = _mm512_mask_cmp_pd_mask(shared, weight, least, _CMP_GE_OQ);
        const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(columns + c));
        if (!store_kept(kept, j, weight, rows, values, position, end)) {
            out.position = position;
            for (std::int64_t lane = 0; lane < 8; ++lane)
                write_mirrored_pair(mirror, c + lane, floor, quotients, out);
            position = out.position;
        }
    }
    out.position = position;
    for (; c < size; ++c)
        write_mirrored_pair(mirror, c, floor, quotients, out);
    return out.position;
}

// Sixteen candidates by sixteen columns at a time, transposed in
// registers: pairs of rows interleaved, then pairs of pairs, then the
// 128-bit lanes of four vectors at a time.
QUORVEL_TARGET_AVX512 void transpose_counts_wide(const std::int32_t *counts, std::int64_t count,
                                                 std::int32_t *by_column, std::int64_t stride)
{
    // Written with full masks: the unmasked forms start from an undefined
    // vector, which the compiler takes for a read of an uninitialised one.
    const __mmask16 every16 = 0xFFFF;
    const __mmask8 every8 = 0xFF;
    std::int64_t ci0 = 0;
    for (; ci0 + 16 <= count; ci0 += 16)
        for (std::int64_t c0 = 0; c0 < group_columns; c0 += 16) {
            __m512i row[16], pair[16], quad[16];
            for (std::int64_t r = 0; r < 16; ++r)
                row[r] = _mm512_loadu_si512(counts + (ci0 + r) * group_columns + c0);
            // pair[2i] holds, in each lane L, rows 2i and 2i + 1 at columns
            // 4L and 4L + 1; pair[2i + 1] at 4L + 2 and 4L + 3.
            for (std::int64_t i = 0; i < 8; ++i) {
                pair[2 * i] = _mm512_maskz_unpacklo_epi32(every16, row[2 * i], row[2 * i + 1]);
                pair[2 * i + 1] = _mm512_maskz_unpackhi_epi32(every16, row[2 * i], row[2 * i + 1]);
            }
            // quad[4q + m] holds, in each lane L, rows 4q to 4q + 3 at
            // column 4L + m.
            for (std::int64_t q = 0; q < 4; ++q) {
                quad[4 * q] = _mm512_maskz_unpacklo_epi64(every8, pair[4 * q], pair[4 * q + 2]);
                quad[4 * q + 1] = _mm512_maskz_unpackhi_epi64(every8, pair[4 * q], pair[4 * q + 2]);
                quad[4 * q + 2] = _mm512_maskz_unpacklo_epi64(every8, pair[4 * q + 1], pair[4 * q + 3]);
                quad[4 * q + 3] = _mm512_maskz_unpackhi_epi64(every8, pair[4 * q + 1], pair[4 * q + 3]);
            }
            // Column 4L + m is lane L of quad[m], quad[4 + m], quad[8 + m]
            // and quad[12 + m], in that order.
            for (std::int64_t m = 0; m < 4; ++m) {
                const __m512i low01 = _mm512_maskz_shuffle_i32x4(every16, quad[m], quad[4 + m], 0x44);
                const __m512i low23 = _mm512_maskz_shuffle_i32x4(every16, quad[m], quad[4 + m], 0xEE);
                const __m512i high01 = _mm512_maskz_shuffle_i32x4(every16, quad[8 + m], quad[12 + m], 0x44);
                const __m512i high23 = _mm512_maskz_shuffle_i32x4(every16, quad[8 + m], quad[12 + m], 0xEE);
                std::int32_t *column = by_column + (c0 + m) * stride + ci0;
                _mm512_storeu_si512(column, _mm512_maskz_shuffle_i32x4(every16, low01, high01, 0x88));
                _mm512_storeu_si512(column + 4 * stride, _mm512_maskz_shuffle_i32x4(every16, low01, high01, 0xDD));
                _mm512_storeu_si512(column + 8 * stride, _mm512_maskz_shuffle_i32x4(every16, low23, high23, 0x88));
                _mm512_storeu_si512(column + 12 * stride, _mm512_maskz_shuffle_i32x4(every16, low23, high23, 0xDD));
            }
        }
    transpose_counts_portable(counts + ci0 * group_columns, count - ci0, by_column + ci0, stride);
}

#else

void transpose_counts_wide(const std::int32_t *counts, std::int64_t count, std::int32_t *by_column,
                           std::int64_t stride)
{
    transpose_counts_portable(counts, count, by_column, stride);
}

std::int64_t write_group_mirror_wide(const GroupMirror &mirror, PairFloor floor, const QuotientTable &quotients,
                                     ColumnEntries out)
{
    return write_group_mirror_portable(mirror, floor, quotients, out);
}

std::int64_t write_group_column_wide(const GroupColumn &column, PairFloor floor, const QuotientTable &quotients,
                                     ColumnEntries out)
{
    return write_group_column_portable(column, floor, quotients, out);
}

#endif

GroupColumnWriter choose_group_column_writer(CpuFeatures cpu)
{
    return cpu.wide_vectors ? write_group_column_wide : write_group_column_portable;
}

CountTransposer choose_count_transposer(CpuFeatures cpu)
{
    return cpu.wide_vectors ? transpose_counts_wide : transpose_counts_portable;
}

bool group_writers_use_tables(CpuFeatures cpu) { return !cpu.wide_vectors; }

GroupMirrorWriter choose_group_mirror_writer(CpuFeatures cpu)
{
    return cpu.wide_vectors ? write_group_mirror_wide : write_group_mirror_portable;
}

} // namespace quorvel
