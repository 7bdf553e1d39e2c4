// Counting the bits that rows share with eight interleaved columns, with
// AVX2: the bit-row counting of both routes on processors without AVX-512.
// AVX2 has no popcount of its own; each byte's count is looked up in a
// table of the sixteen nibbles with vpshufb, the byte counts are summed in
// bytes over a run of words, and the run's sums are widened once with
// vpsadbw. Carry-save adders (Harley-Seal) pay on one long stream of words;
// here each word is an and of two rows, every row meets many others, and a
// carry-save state per pair of rows would not stay in registers.
#pragma once

#if defined(__x86_64__)

#include <cstdint>

#include <immintrin.h>

#include "normalise/cpu/x86_targets.h"

namespace quorvel::x86 {

// The number of bits set in each byte of `v`.
QUORVEL_TARGET_AVX2 __attribute__((always_inline)) inline __m256i byte_popcounts(__m256i v)
{
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                           2, 2, 3, 2, 3, 3, 4);
    const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
    return _mm256_add_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(v, low_nibbles)),
                           _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibbles)));
}

// A byte's count grows by at most 8 a word: 31 words keep it below 256.
constexpr std::int64_t words_per_byte_run = 31;

// sums[r][h] lane l += the bits row r shares with column 4h + l over words
// [first, end): row_word(r, w) is word w of row r, columns + 8w the eight
// columns' word w. A few rows at a time, so that each row's two byte sums
// stay in registers.
template <int count, class RowWord>
QUORVEL_TARGET_AVX2 __attribute__((always_inline)) inline void
count_against_eight(RowWord row_word, const std::uint64_t *columns, std::int64_t first, std::int64_t end,
                    __m256i (&sums)[count][2])
{
    for (int r = 0; r < count; ++r)
        sums[r][0] = sums[r][1] = _mm256_setzero_si256();
    for (std::int64_t run = first; run < end; run += words_per_byte_run) {
        const std::int64_t run_end = run + words_per_byte_run < end ? run + words_per_byte_run : end;
        __m256i bytes[count][2];
        for (int r = 0; r < count; ++r)
            bytes[r][0] = bytes[r][1] = _mm256_setzero_si256();
        for (std::int64_t w = run; w < run_end; ++w) {
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(columns + 8 * w));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(columns + 8 * w + 4));
            for (int r = 0; r < count; ++r) {
                const __m256i mine = _mm256_set1_epi64x(static_cast<long long>(row_word(r, w)));
                bytes[r][0] = _mm256_add_epi8(bytes[r][0], byte_popcounts(_mm256_and_si256(mine, low)));
                bytes[r][1] = _mm256_add_epi8(bytes[r][1], byte_popcounts(_mm256_and_si256(mine, high)));
            }
        }
        for (int r = 0; r < count; ++r)
            for (int h = 0; h < 2; ++h)
                sums[r][h] = _mm256_add_epi64(sums[r][h], _mm256_sad_epu8(bytes[r][h], _mm256_setzero_si256()));
    }
}

// The low halves of the four 64-bit lanes of `v` (each a count below 2^31),
// as 32-bit integers.
QUORVEL_TARGET_AVX2 __attribute__((always_inline)) inline __m128i low_halves(__m256i v)
{
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

} // namespace quorvel::x86

#endif
