// norm_2 and norm_lapl_graph: the matrix scaled by the kernel this
// processor and this size call for (normalise/kernels/scaling_kernels.cpp).
#include "normalise/dense/dense.h"
#include "normalise/kernels/kernels.h"

namespace quorvel {

void scale_rows(const double *source, const double *factors, double *result, std::int64_t n)
{
    kernels_for_call(Routine::scaling, n).scale_rows(source, factors, result, n);
}

void scale_rows_then_columns(const double *source, const double *factors, double *result, std::int64_t n)
{
    kernels_for_call(Routine::scaling, n).scale_rows_then_columns(source, factors, result, n);
}

} // namespace quorvel
