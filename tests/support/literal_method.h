// The matrix routines done the obvious way, slow but plainly right: the
// tests compare the module against them bit for bit, and the benchmarks
// measure against them.
#pragma once

#include <cstdint>

namespace quorvel_test {

// Shared-neighbour weighting with one index list per column, built and
// compared with the module's own list operations (a nested walk per pair).
void literal_chua_like_norm(double *matrix, std::int32_t n);

// The same integers, so the same bits, with each neighbourhood a row of bits
// and the common count a popcount: quick enough to check the large dense
// graphs the fuzzer makes, where a nested list walk per pair is not. The
// tests check it against the list form.
void literal_chua_like_norm_bit_sets(double *matrix, std::int32_t n);

// Diagonal scaling in its defining loop order: the row index outside, so a
// column-major matrix is walked across; norm_lapl_graph in two passes, all
// rows scaled before any column is.
void literal_norm_2(double *matrix, const double *factors, std::int32_t n);
void literal_norm_lapl_graph(double *matrix, const double *factors, std::int32_t n);

} // namespace quorvel_test
