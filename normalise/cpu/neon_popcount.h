// Counting the bits that rows share with eight interleaved columns, with
// NEON on 64-bit Arm: each byte counted by vcnt, the byte counts summed in
// bytes over a run of words and widened once by pairwise adds.
#pragma once

#if defined(__aarch64__)

#include <cstdint>

#include <arm_neon.h>

namespace quorvel::arm {

// A byte's count grows by at most 8 a word: 31 words keep it below 256.
constexpr std::int64_t words_per_byte_run = 31;

// sums[r][q] lane l += the bits row r shares with column 2q + l over words
// [first, end): row_word(r, w) is word w of row r, columns + 8w the eight
// columns' word w.
template <int count, class RowWord>
__attribute__((always_inline)) inline void count_against_eight(RowWord row_word, const std::uint64_t *columns,
                                                               std::int64_t first, std::int64_t end,
                                                               uint64x2_t (&sums)[count][4])
{
    for (int r = 0; r < count; ++r)
        for (int q = 0; q < 4; ++q)
            sums[r][q] = vdupq_n_u64(0);
    for (std::int64_t run = first; run < end; run += words_per_byte_run) {
        const std::int64_t run_end = run + words_per_byte_run < end ? run + words_per_byte_run : end;
        uint8x16_t bytes[count][4];
        for (int r = 0; r < count; ++r)
            for (int q = 0; q < 4; ++q)
                bytes[r][q] = vdupq_n_u8(0);
        for (std::int64_t w = run; w < run_end; ++w) {
            uint64x2_t eight[4];
            for (int q = 0; q < 4; ++q)
                eight[q] = vld1q_u64(columns + 8 * w + 2 * q);
            for (int r = 0; r < count; ++r) {
                const uint64x2_t mine = vdupq_n_u64(row_word(r, w));
                for (int q = 0; q < 4; ++q)
                    bytes[r][q] = vaddq_u8(bytes[r][q], vcntq_u8(vreinterpretq_u8_u64(vandq_u64(mine, eight[q]))));
            }
        }
        for (int r = 0; r < count; ++r)
            for (int q = 0; q < 4; ++q)
                sums[r][q] = vpadalq_u32(sums[r][q], vpaddlq_u16(vpaddlq_u8(bytes[r][q])));
    }
}

} // namespace quorvel::arm

#endif
