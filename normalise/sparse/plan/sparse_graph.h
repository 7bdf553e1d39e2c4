// A graph given as a sparse matrix in compressed sparse columns, read into
// the neighbourhoods the shared-neighbour similarity needs, and their
// transpose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"
#include "normalise/common/scratch.h"
#include "normalise/sparse/kernels/sparse_kernels.h"
#include "normalise/sparse/sparse.h"

namespace quorvel {

class SparseGraph {
public:
    // Reads the neighbourhoods by the dense routine's rule: node k and every
    // row i != k whose value in column k, its duplicates added in storage
    // order from 0.0, compares greater than 0.0.
    //
    // Trusts nothing it is handed: invalid_argument unless n >= 0, the
    // column starts run from 0 to `entries` without decreasing, rows is
    // given where there are entries, and every row index is in [0, n);
    // checked as the columns are read, so the matrix is read once.
    // out_of_memory if the scratch cannot be allocated. On either the graph
    // holds nothing.
    SparseStatus read(std::int64_t n, SparseColumns matrix, std::int64_t entries);
    // As read, with `kernels` in place of the fastest this processor runs:
    // for tests, to reach each variant.
    SparseStatus read(std::int64_t n, SparseColumns matrix, std::int64_t entries, const SparseKernels &kernels);

    std::int64_t size() const { return n_; }

    // The most read() holds at once, and what the graph keeps after it,
    // for any graph of n nodes and `entries` stored entries (both >= 0, few
    // enough that the figures fit): the neighbourhoods held as if every
    // entry were an edge, and their transpose.
    struct Bytes {
        std::int64_t peak;
        std::int64_t kept;
    };
    static Bytes bytes_at_most(std::int64_t n, std::int64_t entries);

    // N_k, each an increasing list of nodes.
    NodeSets neighbourhoods() const { return sets_.view(); }

    // H_i, the nodes whose neighbourhood holds i, each in increasing order:
    // the neighbourhoods themselves where the pattern is symmetric.
    NodeSets holders() const { return symmetric_ ? sets_.view() : holders_.view(); }
    bool symmetric() const { return symmetric_; }

    // For a symmetric graph dense enough (symmetry_on_bit_rows.h), N_k as
    // bits: row k is ceil(n / 64) words from bit_rows() + k ceil(n / 64).
    // Null for any other graph.
    const std::uint64_t *bit_rows() const { return bit_rows_.get(); }

    // The graph as count and fill walk it (locality_order.h): in the
    // caller's labels for a graph of one block (local_of and caller_of
    // null, the sets those above), else in the plan's own, each set indexed
    // by and holding local labels, in increasing order.
    struct Walked {
        NodeSets neighbourhoods;
        NodeSets holders;
        const std::int32_t *local_of = nullptr;
        const std::int32_t *caller_of = nullptr;
        const std::int32_t *walk_order = nullptr; // local labels, the order to walk columns in
    };
    Walked walked() const;

    // For each column j, the pairs (k < j, i) with i in both N_k and N_j,
    // plus the size of N_j: the work of finding its entries above the
    // diagonal. Running sums over the columns, from 0 to the total (n + 1).
    const std::int64_t *upper_work() const { return upper_work_.get(); }

    void release();

private:
    SparseStatus read_neighbourhoods(SparseColumns matrix, std::int64_t entries,
                                     IncreasingColumnReader read_increasing_column);
    // H_i, as the neighbourhoods themselves where the graph is symmetric,
    // and the upper work; set_row makes bit rows for a dense graph's check.
    bool find_holders(RowSetter set_row);
    bool holders_are_neighbourhoods(std::size_t *cursor);
    void add_upper_work(std::size_t k, std::size_t *held);
    bool label_by_locality();

    std::int64_t n_ = 0;
    NodeSetArrays sets_;
    NodeSetArrays holders_; // empty where symmetric_
    bool symmetric_ = false;
    Scratch<std::uint64_t> bit_rows_;
    Scratch<std::int64_t> upper_work_;
    Scratch<std::int32_t> local_of_;
    Scratch<std::int32_t> caller_of_;
    Scratch<std::int32_t> walk_order_;
    NodeSetArrays local_sets_;
    NodeSetArrays local_holders_; // empty where symmetric_
};

} // namespace quorvel
