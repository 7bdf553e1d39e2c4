// norm_2 and norm_lapl_graph: the matrix scaled by the kernel this
// processor and this size call for (normalise/kernels/scaling_kernels.cpp).
#include "normalise/dense/dense.h"
#include "normalise/kernels/kernels.h"

namespace quorvel {
namespace {

// Each element's result depends on its own value and factors only, so any
// split into column blocks gives the same bits.
constexpr std::int64_t columns_per_block = 64;

} // namespace

void scale_rows(const double *source, const double *factors, double *result, std::int64_t n)
{
    kernels_for_call(Routine::scaling, n).scale_rows(source, factors, result, n, 0, n);
}

void scale_rows_then_columns(const double *source, const double *factors, double *result, std::int64_t n)
{
    kernels_for_call(Routine::scaling, n).scale_rows_then_columns(source, factors, result, n, 0, n);
}

bool scale_with_progress(const double *source, const double *factors, double *result, std::int64_t n,
                         bool by_column, const Progress &progress)
{
    const Kernels kernels = kernels_for_call(Routine::scaling, n);
    const Scaling scale = by_column ? kernels.scale_rows_then_columns : kernels.scale_rows;
    return progress.in_blocks(0, n, columns_per_block, [&](std::int64_t first, std::int64_t last) {
        scale(source, factors, result, n, first, last);
        return true;
    });
}

} // namespace quorvel
