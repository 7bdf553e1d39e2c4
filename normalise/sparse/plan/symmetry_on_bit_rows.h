// Whether a dense pattern is symmetric, decided on bit rows: the pattern
// as an n x n matrix of bits, compared with its transpose 64 x 64 bits at
// a time. On a graph whose sets hold a good share of all pairs, walking
// each member to its mirror reads a cache line a member from everywhere in
// the sets; the bits are made in one sequential pass and compared in a few
// thousand word operations a block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/kernels/group_count_kernels.h"

namespace quorvel {

// The words the bit rows of n nodes take.
inline std::size_t bit_matrix_words(std::size_t n) { return n * words_for(n); }

// Whether checking on bit rows pays for n sets of `members` members: where
// the rows take no more memory than the members themselves.
inline bool symmetry_on_bit_rows_pays(std::size_t n, std::size_t members)
{
    return bit_matrix_words(n) <= members / 2;
}

// Sets the n sets' bits in `rows`, bit_matrix_words(n) words, with
// `set_row`; after_row(k) is called once set k's row is made, while the
// set is still in the cache, for a caller with more to learn from it.
template <class AfterRow>
void set_bit_rows(NodeSets sets, std::size_t n, std::uint64_t *rows, RowSetter set_row, AfterRow after_row)
{
    const std::size_t words = words_for(n);
    std::fill(rows, rows + n * words, 0);
    for (std::size_t k = 0; k < n; ++k) {
        set_row(rows + k * words, 1, sets.members + sets.start[k], sets.members + sets.start[k + 1]);
        after_row(k);
    }
}

// Whether bit (i, k) of the n rows is bit (k, i): i is in N_k exactly when
// k is in N_i.
bool bit_rows_symmetric(const std::uint64_t *rows, std::size_t n);

} // namespace quorvel
