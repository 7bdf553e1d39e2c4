#include "normalise/sparse/plan/sparse_graph.h"

#include <algorithm>

#include "normalise/common/own_holders.h"
#include "normalise/sparse/column_checks.h"
#include "normalise/sparse/plan/column_duplicates.h"
#include "normalise/sparse/plan/locality_order.h"
#include "normalise/sparse/plan/symmetry_on_bit_rows.h"
#include "normalise/sparse/plan/transpose_in_buckets.h"

namespace quorvel {
namespace {

// to[l] is from[caller_of[l]] with each member i renamed local_of[i], in
// increasing order; to has room for every member.
//
// The lists are read in the order of the local labels, on a graph numbered
// at random one miss for a list's start and one for its members apiece,
// each waiting on the one before: so both are fetched ahead, the starts
// twice as far ahead as the members they point to.
void relabel(NodeSets from, const std::int32_t *caller_of, const std::int32_t *local_of, std::size_t n,
             NodeSetArrays &to)
{
    constexpr std::size_t ahead = 8;
    std::size_t at = 0;
    for (std::size_t label = 0; label < n; ++label) {
        if (label + 4 * ahead < n)
            __builtin_prefetch(from.start + caller_of[label + 4 * ahead]);
        if (label + 2 * ahead < n) {
            const std::int32_t *next = from.members + from.start[caller_of[label + 2 * ahead]];
            __builtin_prefetch(next);
            __builtin_prefetch(next + 16);
        }
        if (label + ahead < n) {
            const auto soon = static_cast<std::size_t>(caller_of[label + ahead]);
            for (std::size_t e = from.start[soon]; e < from.start[soon + 1]; ++e)
                __builtin_prefetch(local_of + from.members[e]);
        }
        to.start[label] = at;
        const auto k = static_cast<std::size_t>(caller_of[label]);
        std::int32_t *list = to.members.get() + at;
        for (std::size_t e = from.start[k]; e < from.start[k + 1]; ++e)
            to.members[at++] = local_of[from.members[e]];
        // Mostly in order already: a list's members sit in one block of
        // labels, where local labels follow the caller's.
        if (!std::is_sorted(list, to.members.get() + at))
            std::sort(list, to.members.get() + at);
    }
    to.start[n] = at;
}

// Below this many entries reading takes less than asking the processor
// what it offers (see normalise/dense/kernels/kernels.cpp): the portable reader
// then serves.
constexpr std::int64_t asking_pays_from = 16384;

} // namespace

SparseGraph::Bytes SparseGraph::bytes_at_most(std::int64_t n, std::int64_t entries)
{
    // Each entry gives at most one member, and each node itself one more.
    const std::int64_t members = std::max<std::int64_t>(n + entries, 1);
    const std::int64_t sets = 8 * (n + 1) + 4 * members;
    // The holders, or bit rows in their place: these only where they take
    // no more than half the members would (symmetry_on_bit_rows.h).
    const std::int64_t holders = sets;
    // The columns with duplicates or out of order: each row's sum and mark.
    const std::int64_t reading = sets + 12 * n;
    // A cursor and the upper work beside the sets, while the holders are made.
    const std::int64_t transposing = sets + 16 * (n + 1) + holders;
    const std::int64_t graph = sets + 8 * (n + 1) + holders;
    if (!gets_local_labels(n))
        return {std::max({reading, transposing, graph}), graph};
    // A graph this large is transposed in buckets, with scratch of its own
    // in place of the cursor.
    const std::int64_t in_buckets = graph + transpose_in_buckets_bytes(members);
    // The graph again in local labels, with the labels both ways and the
    // walk's order; while it is made, the breadth-first search's blocks,
    // and 8 bytes a node more than the renaming now needs, kept so that the
    // size a caller is told stays what it was.
    const std::int64_t labelled = graph + 12 * n + sets + holders;
    const std::int64_t labelling =
        labelled + 8 * n + 4 * (n / static_cast<std::int64_t>(locality_block_nodes) + 1);
    return {std::max({reading, transposing, in_buckets, labelling}), labelled};
}

SparseStatus SparseGraph::read(std::int64_t n, SparseColumns matrix, std::int64_t entries)
{
    const CpuFeatures cpu = entries >= asking_pays_from ? detect_cpu_features() : CpuFeatures{};
    return read(n, matrix, entries, choose_sparse_kernels(cpu));
}

SparseStatus SparseGraph::read(std::int64_t n, SparseColumns matrix, std::int64_t entries,
                               const SparseKernels &kernels)
{
    n_ = n;
    SparseStatus status = read_neighbourhoods(matrix, entries, kernels.read_increasing_column);
    if (status == SparseStatus::ok && !(find_holders(kernels.set_row) && label_by_locality()))
        status = SparseStatus::out_of_memory;
    if (status != SparseStatus::ok) {
        release();
        n_ = 0;
    }
    return status;
}

SparseStatus SparseGraph::read_neighbourhoods(SparseColumns matrix, std::int64_t stored,
                                             IncreasingColumnReader read_increasing_column)
{
    // What can be checked before reading; the rest is checked column by
    // column, each column's bounds before its entries are read.
    if (!frame_is_valid(n_, matrix, stored))
        return SparseStatus::invalid_argument;
    const auto n = static_cast<std::size_t>(n_);
    // Each entry gives at most one member, and each node itself one more.
    const auto entries = static_cast<std::size_t>(stored);
    const std::size_t capacity = entries + n;
    if (!sets_.start.allocate(n + 1) || !sets_.members.allocate(std::max(capacity, std::size_t{1})))
        return SparseStatus::out_of_memory;

    // For columns out of order or with duplicates, made on the first one:
    // each row's sum so far, and the last column that met the row.
    Scratch<double> sums;
    Scratch<std::int32_t> met;
    std::size_t used = 0;
    for (std::size_t column = 0; column < n; ++column) {
        sets_.start[column] = used;
        const auto k = static_cast<std::int32_t>(column);
        const std::int64_t begin = matrix.column_start[column];
        const std::int64_t end = matrix.column_start[column + 1];
        if (!column_is_valid(begin, end, stored))
            return SparseStatus::invalid_argument;
        std::int32_t *out = sets_.members.get() + used;
        const std::int64_t read = read_increasing_column(matrix, stored, begin, end, k, out);
        if (read >= 0) {
            // Increasing: the first row and the last bound them all.
            if (begin < end && !(row_is_valid(matrix.rows[begin], n_) && row_is_valid(matrix.rows[end - 1], n_)))
                return SparseStatus::invalid_argument;
            used += static_cast<std::size_t>(read);
            continue;
        }
        if (!met) {
            if (!met.allocate(n) || !sums.allocate(n))
                return SparseStatus::out_of_memory;
            std::fill(met.get(), met.get() + n, -1);
        }
        // Only the sum of a row's duplicates is tested.
        const std::int64_t distinct = sum_duplicates(matrix, n_, begin, end, k, met.get(), sums.get(), out);
        if (distinct < 0)
            return SparseStatus::invalid_argument;
        std::int64_t count = 0;
        for (std::int64_t d = 0; d < distinct; ++d)
            if (out[d] != k && sums[static_cast<std::size_t>(out[d])] > 0.0)
                out[count++] = out[d];
        out[count++] = k;
        std::sort(out, out + count);
        used += static_cast<std::size_t>(count);
    }
    sets_.start[n] = used;
    // Give back what non-edges left unused; a failure to shrink keeps the
    // larger block, which is as good.
    if (used < capacity)
        sets_.members.resize(std::max(used, std::size_t{1}));
    return SparseStatus::ok;
}

bool SparseGraph::find_holders(RowSetter set_row)
{
    const auto n = static_cast<std::size_t>(n_);
    const NodeSets sets = neighbourhoods();
    const std::size_t total = sets.start[n];
    Scratch<std::size_t> cursor(n + 1);
    if (!cursor || !upper_work_.allocate(n + 1))
        return false;
    if (symmetry_on_bit_rows_pays(n, total)) {
        // Kept for counting where the graph is symmetric.
        if (!bit_rows_.allocate(bit_matrix_words(n)))
            return false;
        // The upper work is counted as each row is set, as if the graph
        // were symmetric: one pass over the sets, not two. Otherwise the
        // transpose below counts it again.
        std::size_t *held = cursor.get();
        std::fill(held, held + n, 0);
        upper_work_[0] = 0;
        set_bit_rows(sets, n, bit_rows_.get(), set_row, [&](std::size_t k) { add_upper_work(k, held); });
        symmetric_ = bit_rows_symmetric(bit_rows_.get(), n);
        if (!symmetric_)
            bit_rows_.release();
    } else {
        symmetric_ = holders_are_neighbourhoods(cursor.get());
    }
    if (symmetric_)
        return true;
    if (!holders_.start.allocate(n + 1) || !holders_.members.allocate(std::max(total, std::size_t{1})))
        return false;

    if (gets_local_labels(n_)) {
        cursor.release();
        return transpose_in_buckets(sets, n, holders_.start.get(), holders_.members.get(), upper_work_.get());
    }
    // k's rank among the holders of i is the number of pairs (k' < k, i)
    // that k meets.
    std::fill(upper_work_.get(), upper_work_.get() + n + 1, 0);
    transpose(sets, n, holders_.start.get(), holders_.members.get(), cursor.get(),
              [this](std::size_t k, std::size_t held) { upper_work_[k + 1] += static_cast<std::int64_t>(held) + 1; });
    for (std::size_t k = 0; k < n; ++k)
        upper_work_[k + 1] += upper_work_[k];
    return true;
}

// For each i in N_k, the sets before k that hold i, and one: counted as the
// sets are walked in increasing k, as the transpose counts them, held[i]
// the sets so far that hold i.
void SparseGraph::add_upper_work(std::size_t k, std::size_t *held)
{
    const NodeSets sets = neighbourhoods();
    std::int64_t work = 0;
    for (std::size_t e = sets.start[k]; e < sets.start[k + 1]; ++e)
        work += static_cast<std::int64_t>(held[static_cast<std::size_t>(sets.members[e])]++) + 1;
    upper_work_[k + 1] = upper_work_[k] + work;
}

// The symmetry test of common/own_holders.h, counting the upper work on
// the way.
bool SparseGraph::holders_are_neighbourhoods(std::size_t *cursor)
{
    const auto n = static_cast<std::size_t>(n_);
    std::fill(upper_work_.get(), upper_work_.get() + n + 1, 0);
    if (!sets_are_own_holders(neighbourhoods(), n, cursor,
                              [this](std::size_t k, std::int64_t steps) { upper_work_[k + 1] += steps; }))
        return false;
    for (std::size_t k = 0; k < n; ++k)
        upper_work_[k + 1] += upper_work_[k];
    return true;
}

bool SparseGraph::label_by_locality()
{
    if (!gets_local_labels(n_))
        return true;
    const auto n = static_cast<std::size_t>(n_);
    const NodeSets sets = neighbourhoods();
    const NodeSets holders = this->holders();
    const std::size_t total = holders.start[n];
    if (!local_of_.allocate(n) || !caller_of_.allocate(n) || !walk_order_.allocate(n) ||
        !local_holders_.start.allocate(n + 1) ||
        !local_holders_.members.allocate(std::max(total, std::size_t{1})) ||
        !(symmetric_ || (local_sets_.start.allocate(n + 1) &&
                         local_sets_.members.allocate(std::max(total, std::size_t{1})))) ||
        !order_by_locality(sets, holders, n, local_of_.get(), caller_of_.get(), walk_order_.get()))
        return false;
    // Each list in local labels is the caller's list renamed, sorted: read
    // in the order it is written, the renaming's reads independent of each
    // other, where placing each member in its list would be a miss apiece.
    relabel(holders, caller_of_.get(), local_of_.get(), n, local_holders_);
    if (!symmetric_)
        relabel(sets, caller_of_.get(), local_of_.get(), n, local_sets_);
    return true;
}

SparseGraph::Walked SparseGraph::walked() const
{
    if (!local_of_)
        return {neighbourhoods(), holders(), nullptr, nullptr, nullptr};
    const NodeSets local_sets = symmetric_ ? local_holders_.view() : local_sets_.view();
    return {local_sets, local_holders_.view(), local_of_.get(), caller_of_.get(), walk_order_.get()};
}

void SparseGraph::release()
{
    symmetric_ = false;
    sets_.release();
    holders_.release();
    bit_rows_.release();
    upper_work_.release();
    local_of_.release();
    caller_of_.release();
    walk_order_.release();
    local_sets_.release();
    local_holders_.release();
}

} // namespace quorvel
