// The group counting kernels for 64-bit Arm: NEON's vcnt popcounts of the
// ands, added pairwise (normalise/cpu/neon_popcount.h).
#include "normalise/sparse/kernels/group_count_kernels.h"
#include "normalise/sparse/kernels/group_count_words.h"

#if defined(__aarch64__)
#include <arm_neon.h>

#include "normalise/cpu/neon_popcount.h"

namespace quorvel {

namespace {

// `count` (a constant) rows from rows[first] against every eight of the group.
template <int count>
__attribute__((always_inline)) inline void count_rows_neon(const std::uint64_t *const *rows, std::int64_t first,
                                                           std::int64_t words, const std::uint64_t *group,
                                                           std::int64_t stride, std::int32_t *const *counts)
{
    for (std::int64_t eight = 0; eight < group_eights; ++eight) {
        uint64x2_t sums[count][4];
        arm::count_against_eight<count>([rows, first](int r, std::int64_t w) { return rows[first + r][w]; },
                                        group + eight * stride * 8, 0, words, sums);
        for (int r = 0; r < count; ++r)
            for (int q = 0; q < 4; ++q) {
                std::int32_t *to = counts[first + r] + eight * 8 + 2 * q;
                const int32x2_t two = vmovn_s64(vreinterpretq_s64_u64(sums[r][q]));
                vst1_s32(to, vadd_s32(vld1_s32(to), two));
            }
    }
}

// The columns met so far: any bit of each of the 64 columns' ands.
using Met = uint64x2_t[group_eights][4];

bool every_column_met(const Met &met)
{
    for (const auto &eight : met)
        for (const uint64x2_t two : eight)
            if (vminvq_u32(vreinterpretq_u32_u64(vtstq_u64(two, two))) == 0)
                return false;
    return true;
}

} // namespace

// Two rows against one eight of columns at a time: their byte sums and
// totals fill half of NEON's 32 registers.
void count_group_neon(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                      const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts)
{
    std::int64_t first = 0;
    for (; first + 2 <= count; first += 2)
        count_rows_neon<2>(rows, first, words, group, stride, counts);
    if (first < count)
        count_rows_neon<1>(rows, first, words, group, stride, counts);
}

// All 64 columns' ors, 32 registers, checked between runs of words.
std::uint64_t find_sharing_neon(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                                std::int64_t stride, std::int32_t *counts)
{
    Met met;
    for (auto &eight : met)
        for (uint64x2_t &two : eight)
            two = vdupq_n_u64(0);
    for (std::int64_t w0 = 0; w0 < words; w0 += words_between_checks) {
        const std::int64_t end = w0 + words_between_checks < words ? w0 + words_between_checks : words;
        for (std::int64_t w = w0; w < end; ++w) {
            const uint64x2_t mine = vdupq_n_u64(row[w]);
            for (std::int64_t eight = 0; eight < group_eights; ++eight)
                for (int q = 0; q < 4; ++q)
                    met[eight][q] = vorrq_u64(met[eight][q],
                                              vandq_u64(mine, vld1q_u64(group + (eight * stride + w) * 8 + 2 * q)));
        }
        if (every_column_met(met))
            break;
    }
    std::uint64_t sharing = 0;
    for (std::int64_t eight = 0; eight < group_eights; ++eight)
        for (int q = 0; q < 4; ++q) {
            const uint64x2_t shared = vtstq_u64(met[eight][q], met[eight][q]);
            for (int lane = 0; lane < 2; ++lane) {
                const std::int64_t c = eight * 8 + 2 * q + lane;
                const bool any = (lane == 0 ? vgetq_lane_u64(shared, 0) : vgetq_lane_u64(shared, 1)) != 0;
                counts[c] += any;
                sharing |= std::uint64_t{any} << c;
            }
        }
    return sharing;
}

// Eight words are four 128-bit loads a member; the union's bits by vcnt.
std::int64_t count_union_neon(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                              std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below)
{
    if (w1 - w0 != 8 || below < w1 * 64)
        return count_union_words(rows, stride, members, count, w0, w1, below);
    uint64x2_t joined[4] = {vdupq_n_u64(0), vdupq_n_u64(0), vdupq_n_u64(0), vdupq_n_u64(0)};
    for (std::int64_t e = 0; e < count; ++e) {
        const std::uint64_t *row = rows + members[e] * stride + w0;
        for (int q = 0; q < 4; ++q)
            joined[q] = vorrq_u64(joined[q], vld1q_u64(row + 2 * q));
    }
    std::int64_t bits = 0;
    for (const uint64x2_t two : joined)
        bits += vaddvq_u8(vcntq_u8(vreinterpretq_u8_u64(two)));
    return bits;
}


} // namespace quorvel

#endif
