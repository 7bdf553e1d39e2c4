// The kernels written with NEON intrinsics (see arm_kernels.h).
#include "normalise/dense/kernels/targets/arm_kernels.h"

#if defined(__aarch64__)

#include <cstring>

#include "normalise/common/pair_weight.h"
#include "normalise/cpu/neon_popcount.h"

namespace quorvel::arm {
namespace {

// Eight rows of the k tile against a group of eight of the j tile, two k
// rows at a time (their byte sums and totals fill half of NEON's 32
// registers); each pair weighed with pair_weight itself.
struct NeonTiles {
    static void weigh(BitRows rows, std::int64_t k0, std::int64_t k_count, std::int64_t j0, std::int64_t j_count,
                      double *weights, double *transposed)
    {
        for (std::int64_t kk = 0; kk < k_count; kk += group) {
            for (std::int64_t jj = 0; jj < j_count; jj += group) {
                const WordSpan span = rows.shared_span(k0 + kk, j0 + jj);
                const std::uint64_t *columns = rows.word(j0 + jj, 0);
                for (std::int64_t pair = 0; pair < group; pair += 2) {
                    const std::int64_t k = k0 + kk + pair;
                    uint64x2_t sums[2][4];
                    count_against_eight<2>([&rows, k](int r, std::int64_t w) { return *rows.word(k + r, w); },
                                           columns, span.first, span.end, sums);
                    std::uint64_t shared[2][8];
                    for (int r = 0; r < 2; ++r)
                        for (int q = 0; q < 4; ++q)
                            vst1q_u64(shared[r] + 2 * q, sums[r][q]);
                    for (int r = 0; r < 2 && kk + pair + r < k_count; ++r)
                        for (std::int64_t c = 0; c < group && jj + c < j_count; ++c) {
                            const auto common = static_cast<std::int32_t>(
                                rows.common(static_cast<std::int64_t>(shared[r][c]), k + r, j0 + jj + c));
                            const double weight = pair_weight(common, rows.degree[k + r], rows.degree[j0 + jj + c]);
                            weights[(kk + pair + r) * tile + jj + c] = weight;
                            transposed[(jj + c) * tile + kk + pair + r] = weight;
                        }
                }
            }
        }
    }

    static void copy(double *to, const double *from, std::int64_t count)
    {
        std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(double));
    }
};

} // namespace

void weigh_tiles_neon(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                      std::int64_t k_last)
{
    weigh_all_tiles<NeonTiles>(matrix, n, rows, weights, k_first, k_last);
}

} // namespace quorvel::arm

#endif
