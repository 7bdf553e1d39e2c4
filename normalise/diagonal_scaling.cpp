// norm_2 and norm_lapl_graph: scaling a matrix by per-node factors.
//
// Each element's result depends on nothing but its own value and its
// factors, so the matrix is walked once, column by column, in memory order,
// whatever order the factors are thought of in. For a matrix larger than the
// caches that is the difference between one streaming pass and a cache miss
// per element. The two multiplications of norm_lapl_graph stay in their
// order, the row's factor first, each rounded on its own; the product of
// the two factors is never formed.
#include "normalise/diagonal_scaling.h"

#include "module/export.h"
#include "normalise/matrix.h"

namespace quorvel {

void scale_rows(const double *source, const double *factors, double *result, std::int64_t n)
{
    for (std::int64_t column = 0; column < n; ++column) {
        const double *from = source + position(0, column, n);
        double *to = result + position(0, column, n);
        for (std::int64_t row = 0; row < n; ++row)
            to[row] = from[row] * factors[row];
    }
}

void scale_rows_then_columns(const double *source, const double *factors, double *result, std::int64_t n)
{
    for (std::int64_t column = 0; column < n; ++column) {
        const double *from = source + position(0, column, n);
        double *to = result + position(0, column, n);
        const double column_factor = factors[column];
        for (std::int64_t row = 0; row < n; ++row)
            to[row] = (from[row] * factors[row]) * column_factor;
    }
}

} // namespace quorvel

extern "C" {

void norm_2(double *matrix, const double *factors, const int32_t *n_address)
{
    const int32_t n = *n_address;
    if (n <= 0)
        return;
    quorvel::scale_rows(matrix, factors, matrix, n);
}

void norm_lapl_graph(double *matrix, const double *factors, const int32_t *n_address)
{
    const int32_t n = *n_address;
    if (n <= 0)
        return;
    quorvel::scale_rows_then_columns(matrix, factors, matrix, n);
}

} // extern "C"
