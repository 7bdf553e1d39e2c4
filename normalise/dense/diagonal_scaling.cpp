// norm_2 and norm_lapl_graph: the matrix scaled by the kernel this
// processor and this size call for (normalise/kernels/diagonal_scaling_kernels.cpp).
#include "normalise/dense/dense.h"
#include "normalise/kernels/kernels.h"

namespace quorvel {

void write_norm_2(const double *source, const double *factors, double *result, std::int64_t n)
{
    kernels_for_call(Routine::diagonal_scaling, n).norm_2(source, factors, result, n);
}

void write_norm_lapl_graph(const double *source, const double *factors, double *result, std::int64_t n)
{
    kernels_for_call(Routine::diagonal_scaling, n).norm_lapl_graph(source, factors, result, n);
}

} // namespace quorvel
