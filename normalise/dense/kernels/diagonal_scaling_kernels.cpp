// norm_2 and norm_lapl_graph: scaling a matrix by per-node factors.
//
// Each element's result depends on nothing but its own value and its
// factors, so the matrix is walked in memory order, whatever order the
// factors are thought of in: for a matrix larger than the caches that is
// the difference between one streaming pass and a cache miss per element.
// Four columns are walked side by side, so each vector of row factors is
// loaded once for four columns; walking one column at a time, the reads of
// the factors compete with the matrix stream. The two multiplications of
// norm_lapl_graph stay in their order, the row's factor first, each rounded
// on its own; the product of the two factors is never formed.
#include "normalise/dense/kernels/diagonal_scaling_kernels.h"

#include <cstring>

#include "normalise/dense/kernels/kernels.h"
#include "normalise/common/matrix.h"
#include "normalise/cpu/x86_targets.h"

namespace quorvel {
namespace {

constexpr std::int64_t side_by_side = 4;

// `lanes` doubles as one vector. The kernel is written once with the
// compiler's generic vectors and compiled into each variant below for its
// own instruction set, so a vector of eight is one 512-bit register where
// the variant has them.
template <std::int64_t lanes> struct Lanes {
    typedef double Vector __attribute__((vector_size(lanes * sizeof(double))));

    // Through references: a vector passed by value would change the calling
    // convention with the instruction set.
    static void load(Vector &v, const double *from) { std::memcpy(&v, from, sizeof v); }
    static void store(double *to, const Vector &v) { std::memcpy(to, &v, sizeof v); }
};

// Scales `count` columns from `first`, side by side. With `by_column`, each
// element's product with its row factor is then multiplied by the column's.
template <std::int64_t lanes, bool by_column, std::int64_t count>
__attribute__((always_inline)) inline void scale_columns(const double *source, const double *factors, double *result,
                                                         std::int64_t n, std::int64_t first)
{
    using V = Lanes<lanes>;
    const double *from[count];
    double *to[count];
    for (std::int64_t c = 0; c < count; ++c) {
        from[c] = source + position(0, first + c, n);
        to[c] = result + position(0, first + c, n);
    }
    std::int64_t row = 0;
    for (; row + lanes <= n; row += lanes) {
        typename V::Vector row_factor, scaled;
        V::load(row_factor, factors + row);
        for (std::int64_t c = 0; c < count; ++c) {
            V::load(scaled, from[c] + row);
            scaled = scaled * row_factor;
            if constexpr (by_column)
                scaled = scaled * factors[first + c];
            V::store(to[c] + row, scaled);
        }
    }
    for (; row < n; ++row)
        for (std::int64_t c = 0; c < count; ++c)
            to[c][row] = by_column ? (from[c][row] * factors[row]) * factors[first + c] : from[c][row] * factors[row];
}

template <std::int64_t lanes, bool by_column>
__attribute__((always_inline)) inline void scale_matrix(const DiagonalScalingCall &call)
{
    std::int64_t column = call.first;
    for (; column + side_by_side <= call.last; column += side_by_side)
        scale_columns<lanes, by_column, side_by_side>(call.source, call.factors, call.result, call.n, column);
    for (; column < call.last; ++column)
        scale_columns<lanes, by_column, 1>(call.source, call.factors, call.result, call.n, column);
}

} // namespace

void norm_2_portable(const DiagonalScalingCall &call) { scale_matrix<2, false>(call); }
void norm_lapl_graph_portable(const DiagonalScalingCall &call) { scale_matrix<2, true>(call); }
QUORVEL_TARGET_AVX void norm_2_avx(const DiagonalScalingCall &call) { scale_matrix<4, false>(call); }
QUORVEL_TARGET_AVX void norm_lapl_graph_avx(const DiagonalScalingCall &call) { scale_matrix<4, true>(call); }
QUORVEL_TARGET_AVX512 void norm_2_avx512(const DiagonalScalingCall &call) { scale_matrix<8, false>(call); }
QUORVEL_TARGET_AVX512 void norm_lapl_graph_avx512(const DiagonalScalingCall &call) { scale_matrix<8, true>(call); }

} // namespace quorvel
