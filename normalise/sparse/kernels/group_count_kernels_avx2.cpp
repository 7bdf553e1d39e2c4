// The group counting kernels for AVX2: vpshufb popcounts of the ands, byte
// sums widened once a run (normalise/cpu/x86_avx2_popcount.h).
#include "normalise/sparse/kernels/group_count_kernels.h"
#include "normalise/sparse/kernels/group_count_words.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "normalise/cpu/x86_avx2_popcount.h"
#include "normalise/cpu/x86_targets.h"

namespace quorvel {

namespace {

// Adds the counts of eight columns, four 64-bit lanes each in `low` and
// `high`, to the eight 32-bit counts from `to`.
QUORVEL_TARGET_AVX2 __attribute__((always_inline)) inline void add_eight_counts(std::int32_t *to, __m256i low,
                                                                                __m256i high)
{
    const __m256i eight = _mm256_set_m128i(x86::low_halves(high), x86::low_halves(low));
    __m256i *counts = reinterpret_cast<__m256i *>(to);
    _mm256_storeu_si256(counts, _mm256_add_epi32(_mm256_loadu_si256(counts), eight));
}

// `count` (a constant) rows from rows[first] against every eight of the group.
template <int count>
QUORVEL_TARGET_AVX2 __attribute__((always_inline)) inline void
count_rows_avx2(const std::uint64_t *const *rows, std::int64_t first, std::int64_t words, const std::uint64_t *group,
                std::int64_t stride, std::int32_t *const *counts)
{
    for (std::int64_t eight = 0; eight < group_eights; ++eight) {
        __m256i sums[count][2];
        x86::count_against_eight<count>([rows, first](int r, std::int64_t w) { return rows[first + r][w]; },
                                        group + eight * stride * 8, 0, words, sums);
        for (int r = 0; r < count; ++r)
            add_eight_counts(counts[first + r] + eight * 8, sums[r][0], sums[r][1]);
    }
}

} // namespace

// Four rows against one eight of columns at a time (all that AVX2's
// sixteen registers hold with their byte sums), the eight's words in the
// first-level cache while they do.
QUORVEL_TARGET_AVX2 void count_group_avx2(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                                          const std::uint64_t *group, std::int64_t stride,
                                          std::int32_t *const *counts)
{
    std::int64_t first = 0;
    for (; first + 4 <= count; first += 4)
        count_rows_avx2<4>(rows, first, words, group, stride, counts);
    switch (count - first) {
    case 3:
        count_rows_avx2<3>(rows, first, words, group, stride, counts);
        break;
    case 2:
        count_rows_avx2<2>(rows, first, words, group, stride, counts);
        break;
    case 1:
        count_rows_avx2<1>(rows, first, words, group, stride, counts);
        break;
    default:
        break;
    }
}

// Half the group at a time, its eight vector ors checked between runs of
// words with one test each: the whole group's sixteen would not stay in
// registers.
QUORVEL_TARGET_AVX2 std::uint64_t find_sharing_avx2(const std::uint64_t *row, std::int64_t words,
                                                    const std::uint64_t *group, std::int64_t stride,
                                                    std::int32_t *counts)
{
    constexpr std::int64_t eights_at_once = group_eights / 2;
    std::uint64_t sharing = 0;
    for (std::int64_t half = 0; half < group_eights; half += eights_at_once) {
        __m256i met[eights_at_once][2];
        for (auto &columns : met)
            columns[0] = columns[1] = _mm256_setzero_si256();
        for (std::int64_t w0 = 0; w0 < words; w0 += words_between_checks) {
            const std::int64_t end = w0 + words_between_checks < words ? w0 + words_between_checks : words;
            for (std::int64_t w = w0; w < end; ++w) {
                const __m256i mine = _mm256_set1_epi64x(static_cast<long long>(row[w]));
                for (std::int64_t e = 0; e < eights_at_once; ++e) {
                    const std::uint64_t *columns = group + ((half + e) * stride + w) * 8;
                    for (int h = 0; h < 2; ++h)
                        met[e][h] = _mm256_or_si256(
                            met[e][h], _mm256_and_si256(mine, _mm256_loadu_si256(
                                                                  reinterpret_cast<const __m256i *>(columns + 4 * h))));
                }
            }
            bool all = true;
            for (const auto &columns : met)
                for (const __m256i four : columns)
                    all = all && _mm256_movemask_pd(_mm256_castsi256_pd(
                                     _mm256_cmpeq_epi64(four, _mm256_setzero_si256()))) == 0;
            if (all)
                break;
        }
        for (std::int64_t e = 0; e < eights_at_once; ++e)
            for (int h = 0; h < 2; ++h) {
                const auto unmet = static_cast<unsigned>(
                    _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(met[e][h], _mm256_setzero_si256()))));
                sharing |= std::uint64_t{~unmet & 0xFu} << ((half + e) * 8 + 4 * h);
            }
    }
    for (std::uint64_t bits = sharing; bits != 0; bits &= bits - 1)
        ++counts[__builtin_ctzll(bits)];
    return sharing;
}

// Eight words are two 256-bit loads a member, or-ed into two pairs of sums
// in turn, as the AVX-512 variant does.
QUORVEL_TARGET_AVX2 std::int64_t count_union_avx2(const std::uint64_t *rows, std::int64_t stride,
                                                  const std::int32_t *members, std::int64_t count, std::int64_t w0,
                                                  std::int64_t w1, std::int64_t below)
{
    if (w1 - w0 != 8 || below < w1 * 64)
        return count_union_words(rows, stride, members, count, w0, w1, below);
    const auto load = [rows, stride, w0](std::int32_t member, int h) QUORVEL_TARGET_AVX2 {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows + member * stride + w0 + 4 * h));
    };
    __m256i even[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    __m256i odd[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    std::int64_t e = 0;
    for (; e + 2 <= count; e += 2)
        for (int h = 0; h < 2; ++h) {
            even[h] = _mm256_or_si256(even[h], load(members[e], h));
            odd[h] = _mm256_or_si256(odd[h], load(members[e + 1], h));
        }
    if (e < count)
        for (int h = 0; h < 2; ++h)
            even[h] = _mm256_or_si256(even[h], load(members[e], h));
    std::uint64_t joined[8];
    for (int h = 0; h < 2; ++h)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(joined + 4 * h), _mm256_or_si256(even[h], odd[h]));
    std::int64_t bits = 0;
    for (const std::uint64_t word : joined)
        bits += __builtin_popcountll(word);
    return bits;
}


} // namespace quorvel

#endif
