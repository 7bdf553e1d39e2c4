// norm_2 and norm_lapl_graph: the matrix scaled by the kernel this
// processor and this size call for (normalise/dense/kernels/diagonal_scaling_kernels.cpp).
#include "normalise/dense/dense.h"
#include "normalise/dense/kernels/kernels.h"

namespace quorvel {
namespace {

// Each element's result depends on its own value and factors only, so any
// split into column blocks gives the same bits.
constexpr std::int64_t columns_per_block = 64;

bool scale_in_blocks(DiagonalScaling scale, const double *source, const double *factors, double *result,
                     std::int64_t n, const Progress &progress)
{
    return progress.in_blocks(0, n, columns_per_block, [&](std::int64_t first, std::int64_t last) {
        scale({source, factors, result, n, first, last});
        return true;
    });
}

} // namespace

bool write_norm_2(const double *source, const double *factors, double *result, std::int64_t n,
                  const Progress &progress)
{
    const Kernels kernels = kernels_for_call(Routine::diagonal_scaling, n);
    return scale_in_blocks(kernels.norm_2, source, factors, result, n, progress);
}

bool write_norm_lapl_graph(const double *source, const double *factors, double *result, std::int64_t n,
                           const Progress &progress)
{
    const Kernels kernels = kernels_for_call(Routine::diagonal_scaling, n);
    return scale_in_blocks(kernels.norm_lapl_graph, source, factors, result, n, progress);
}

} // namespace quorvel
