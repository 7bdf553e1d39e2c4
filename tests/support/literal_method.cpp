/*
 * Computes reference results with plain loops over column-major arrays, overwriting the matrix
 * passed in. Both similarity routines turn every column into a neighbourhood and a degree before
 * write_weights changes anything, so all edge tests see the input values. They differ in how a
 * common count is found: from two lists, or by and-ing two rows of bits. The scalings multiply by
 * the row's factor and, in the two-sided form, by the column's factor in a second pass.
 */
#include "support/literal_method.h"

#include <bit>
#include <cstddef>
#include <vector>

#include "quorvel.h"

namespace quorvel_test {
namespace {

// The weights of every pair from the degrees and the common counts, each
// pair's two quotients rounded on their own before the product; then the
// diagonal. count_common(k, j) gives c for k < j.
template <class CountCommon>
void write_weights(double *matrix, std::size_t size, const std::vector<std::int32_t> &degree,
                   CountCommon count_common)
{
    for (std::size_t k = 0; k + 1 < size; ++k) {
        for (std::size_t j = k + 1; j < size; ++j) {
            const std::int32_t c = count_common(k, j);
            const std::int32_t s = 2 * c;
            // Degrees and c both count a node as its own neighbour, and c is at most either
            // degree, so both divisors are at least 1. With degrees 5 and 4 and c = 3, s is 6, e_k
            // is 9, e_j is 8, and the weight is 6/9 * 6/8, about 0.5.
            const std::int32_t e_k = (degree[k] - c) + s + 1;
            const std::int32_t e_j = (degree[j] - c) + s + 1;
            const double q_k = static_cast<double>(s) / static_cast<double>(e_k);
            const double q_j = static_cast<double>(s) / static_cast<double>(e_j);
            const double v = q_k * q_j;
            matrix[j + k * size] = v;
            matrix[k + j * size] = v;
        }
    }
    // The pair loop never touches the diagonal, which still holds the input's values or the 1.0e-4
    // of the list form.
    for (std::size_t k = 0; k < size; ++k)
        matrix[k + k * size] = 0.0;
}

} // namespace

void literal_chua_like_norm(double *matrix, std::int32_t n)
{
    if (n <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(n);
    auto at = [&](std::size_t row, std::size_t column) -> double & { return matrix[row + column * size]; };
    init_list();

    std::vector<list_node *> neighbourhood(size);
    std::vector<std::int32_t> degree(size);
    for (std::size_t k = 0; k < size; ++k) {
        at(k, k) = 1.0e-4; // so that each node finds itself among its neighbours
        neighbourhood[k] = init_list();
        degree[k] = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // A NaN compares false here, so it is no edge.
            if (at(i, k) > 0.0) {
                neighbourhood[k] = head_insert(neighbourhood[k], static_cast<std::int32_t>(i));
                ++degree[k];
            }
        }
    }

    write_weights(matrix, size, degree,
                  [&](std::size_t k, std::size_t j) { return n_common(neighbourhood[k], neighbourhood[j]); });
    // The lists are freed only now because the lambda above reads them for every pair.
    for (std::size_t k = 0; k < size; ++k)
        free_list(neighbourhood[k]);
}

void literal_chua_like_norm_bit_sets(double *matrix, std::int32_t n)
{
    if (n <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(n);
    // Rounded up to whole words: 64 nodes take one word, 65 take two.
    const std::size_t words = (size + 63) / 64;
    std::vector<std::uint64_t> bits(size * words);
    std::vector<std::int32_t> degree(size);
    for (std::size_t k = 0; k < size; ++k) {
        std::uint64_t *row = &bits[k * words];
        // Testing i == k first makes the diagonal's own value irrelevant, which matches the list
        // form, where it is overwritten.
        for (std::size_t i = 0; i < size; ++i)
            if (i == k || matrix[i + k * size] > 0.0) // each node is its own neighbour
                row[i / 64] |= std::uint64_t{1} << (i % 64);
        for (std::size_t w = 0; w < words; ++w)
            degree[k] += std::popcount(row[w]);
    }

    write_weights(matrix, size, degree, [&](std::size_t k, std::size_t j) {
        std::int32_t c = 0;
        for (std::size_t w = 0; w < words; ++w)
            c += std::popcount(bits[k * words + w] & bits[j * words + w]);
        return c;
    });
}


void literal_norm_2(double *matrix, const double *factors, std::int32_t n)
{
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j)
            matrix[i + j * size] = matrix[i + j * size] * factors[i];
}

void literal_norm_lapl_graph(double *matrix, const double *factors, std::int32_t n)
{
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Finishing the row pass first fixes the rounding as (element * factors[i]) * factors[k];
    // multiplying the two factors together first could give other bits.
    literal_norm_2(matrix, factors, n);
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t k = 0; k < size; ++k)
            matrix[i + k * size] = matrix[i + k * size] * factors[k];
}

} // namespace quorvel_test
