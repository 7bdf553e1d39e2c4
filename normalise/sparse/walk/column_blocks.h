// Columns of the similarity worked out a block at a time: up to 64
// neighbouring columns of the walk order, whose neighbourhoods overlap, so
// that each holder list they share is walked once for the block and not
// once for each column. Every neighbour i of the block carries a mask of
// the block's columns it belongs to; walking H_i adds that mask to each
// holder's counter, 64 counts held bit-sliced in a few words (the count of
// column b is bit b of each word, the words its binary digits). The
// counters of a block are a few words for each node it meets, so they stay
// in the near caches. The block's nodes are then read back once in the
// caller's row order, each column's entries written as they come.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "normalise/common/quotient_table.h"
#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/column_work.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/column_order.h"
#include "normalise/sparse/walk/node_marks.h"

namespace quorvel {

// Whether a range's walked columns that keep every pair are worked out in
// blocks: where their columns share enough (ColumnBlocks::shares_enough)
// and the blocks' counters pay (ColumnBlocks::pays), or (for
// tests) never or always.
enum class BlockWalking { by_cost, never, always };

class ColumnBlocks {
public:
    static constexpr std::int64_t block_columns = 64;
    // The least sharing (shares_enough()) at which blocks are taken, and
    // the balls it is judged on: an estimate from the two graphs named
    // there, not a sweep of the crossing point.
    static constexpr std::int64_t sharing_worth_blocks = 4;
    static constexpr int sampled_balls = 16;

    // For a graph whose largest neighbourhood holds `largest` nodes, and
    // blocks that meet at most `slots` nodes (slots_for()).
    ColumnBlocks(const SparseGraph &graph, const QuotientTable &quotients, std::int64_t largest, std::int64_t slots)
        : graph_(graph.walked()), n_(graph.size()), largest_(largest), planes_(planes_for(largest)), slots_(slots),
          quotients_(quotients)
    {
    }

    // The most nodes a block of the range [first, last) can meet: each of
    // its columns meets no more than its full walk's holders, and no block
    // meets more than the graph's nodes. Costs a step of the range's input.
    static std::int64_t slots_for(const SparseGraph &graph, std::int64_t first, std::int64_t last)
    {
        std::int64_t longest = 0;
        for (std::int64_t j = first; j < last; ++j)
            longest = std::max(longest, column_walk_steps(graph, SparseForm::full, j));
        return std::min(graph.size(), block_columns * longest);
    }

    // The words that hold a count up to `largest`, bit-sliced.
    static std::int64_t planes_for(std::int64_t largest)
    {
        return std::max<std::int64_t>(std::bit_width(static_cast<std::uint64_t>(largest)), 1);
    }

    // The scratch for a graph of n nodes and blocks of at most `slots`
    // nodes met, with counts up to `largest`.
    static std::int64_t bytes(std::int64_t n, std::int64_t largest, std::int64_t slots)
    {
        return 16 * n + 4 + slots * 8 * planes_for(largest) + NodeMarks::bytes(n);
    }

    // Whether blocks pay for a graph of n nodes, blocks of up to `slots`
    // nodes met and counts up to `largest`: the counters of a block are
    // worth keeping near only while they are not much larger than a
    // counter for every node (a block of hubs meets most of the graph, and
    // its counts need many words each).
    static bool pays(std::int64_t n, std::int64_t largest, std::int64_t slots)
    {
        return slots * planes_for(largest) <= 8 * n + 4096;
    }

    bool allocate()
    {
        if (!neighbour_mask_.allocate(index(n_)) || !slot_of_.allocate(index(n_)) ||
            !counters_.allocate(index(slots_ * planes_)) ||
            !rows_.allocate(n_) || !met_.allocate(index(n_) + 1))
            return false;
        std::fill(neighbour_mask_.get(), neighbour_mask_.get() + n_, 0);
        std::fill(slot_of_.get(), slot_of_.get() + n_, -1);
        rows_.clear();
        return true;
    }

    // Takes the block starting at `position` of the order: the columns
    // from there, before `end`, that `skip` does not exclude, up to 64 of
    // them. Returns the position after the block's last column.
    template <class Skip>
    std::int64_t take_block(const ColumnOrder &order, std::int64_t position, std::int64_t end, Skip skip)
    {
        columns_ = 0;
        for (; position < end && columns_ < block_columns; ++position) {
            const std::int64_t j = order.column(position);
            if (skip(j))
                continue;
            const std::int64_t w = order.walked(position);
            block_[columns_] = {static_cast<std::int32_t>(w), static_cast<std::int32_t>(j),
                                static_cast<std::int32_t>(graph_.neighbourhoods.size(w))};
            ++columns_;
        }
        return position;
    }

    // Whether the first balls of `order` share enough neighbours for
    // blocks to pay: their columns' neighbourhoods, summed, at least
    // `sharing_worth_blocks` times the neighbours they hold between them.
    // Blocks whose columns share little walk nearly every holder list once
    // a column anyway, at a higher cost a step than counters for every
    // node (a kNN graph of points in ten dimensions shares about 1.6; a
    // ring 16, where blocks take 0.6 of the time).
    bool shares_enough(const ColumnOrder &order)
    {
        const NodeSets sets = graph_.neighbourhoods;
        Scratch<std::int32_t> neighbours(index(block_columns * std::max<std::int64_t>(largest_, 1)));
        if (!neighbours)
            return false;
        std::int64_t summed = 0, held = 0;
        std::int64_t position = 0;
        for (int ball = 0; ball < sampled_balls && position < order.columns(); ++ball) {
            position = take_block(order, position, order.columns(), [](std::int64_t) { return false; });
            std::int32_t *end = neighbours.get();
            for (std::int64_t b = 0; b < columns_; ++b) {
                const std::size_t w = index(block_[b].walked);
                end = std::copy(sets.members + sets.start[w], sets.members + sets.start[w + 1], end);
            }
            std::sort(neighbours.get(), end);
            summed += end - neighbours.get();
            held += std::unique(neighbours.get(), end) - neighbours.get();
        }
        return summed >= sharing_worth_blocks * held;
    }

    std::size_t columns() const { return index(columns_); }
    // The block's column b in the caller's labels.
    std::int64_t column(std::size_t b) const { return block_[b].column; }

    // Calls write(b, row, weight) for each entry of each of the block's
    // columns b, in the form, rows in the caller's labels, each column's
    // rows in increasing order.
    template <class Write> void fill_block(SparseForm form, Write write)
    {
        walk_block(walk_below(form));
        sort_columns();
        const std::uint64_t *counters = counters_.get();
        const auto planes = index(planes_);
        rows_.take_all([&](std::size_t row) {
            const std::int32_t k = graph_.local_of == nullptr ? static_cast<std::int32_t>(row)
                                                                : graph_.local_of[row];
            const auto s = index(slot_of_[index(k)]);
            slot_of_[index(k)] = -1;
            const std::uint64_t *count = counters + s * planes;
            std::uint64_t any = 0;
            for (std::size_t p = 0; p < planes; ++p)
                any |= count[p];
            const auto degree_k = static_cast<std::int32_t>(graph_.neighbourhoods.size(k));
            const auto r = static_cast<std::int32_t>(row);
            for (std::uint64_t bits = any & kept_columns(form, r); bits != 0; bits &= bits - 1) {
                const auto b = static_cast<unsigned>(std::countr_zero(bits));
                std::int32_t common = 0;
                for (std::size_t p = 0; p < planes; ++p)
                    common |= static_cast<std::int32_t>((count[p] >> b) & 1) << p;
                // The weight ColumnWeights gives the pair, from the same count.
                write(b, r, quotients_.pair_weight(common, degree_k, block_[b].degree));
            }
        });
    }

    const SparseGraph::Walked &walked() const { return graph_; }

private:
    struct BlockColumn {
        std::int32_t walked;
        std::int32_t column;
        std::int32_t degree;
    };

    std::int32_t row_of(std::int32_t k) const { return graph_.caller_of == nullptr ? k : graph_.caller_of[k]; }

    // Where the walk may stop in each holder list: in the upper form a
    // holder at or past the block's last column is kept by none of them,
    // and lists in the caller's labels are increasing, so the walk stops
    // at the first. Lists in the plan's own labels are walked whole.
    std::int32_t walk_below(SparseForm form) const
    {
        std::int32_t below = std::numeric_limits<std::int32_t>::max();
        if (form == SparseForm::upper && graph_.caller_of == nullptr) {
            below = 0;
            for (std::int64_t b = 0; b < columns_; ++b)
                below = std::max(below, block_[b].column);
        }
        return below;
    }

    // Marks each neighbour of the block with its columns, then walks the
    // holders of each once, up to `below` (walk_below()), counting the
    // mask into each holder's counter, each node met given a slot in the
    // order first met.
    void walk_block(std::int32_t below)
    {
        const NodeSets sets = graph_.neighbourhoods;
        const NodeSets holders = graph_.holders;
        std::uint64_t *mask = neighbour_mask_.get();
        std::int32_t *met = met_.get();
        std::size_t neighbours = 0;
        for (std::int64_t b = 0; b < columns_; ++b) {
            const std::size_t w = index(block_[b].walked);
            for (std::size_t e = sets.start[w]; e < sets.start[w + 1]; ++e) {
                const auto i = index(sets.members[e]);
                met[neighbours] = static_cast<std::int32_t>(i);
                neighbours += mask[i] == 0;
                mask[i] |= std::uint64_t{1} << b;
            }
        }
        std::int32_t *slot_of = slot_of_.get();
        std::uint64_t *counters = counters_.get();
        const auto planes = index(planes_);
        std::size_t slots = 0;
        // The lists' starts asked for well ahead, the lists themselves once
        // their starts are near.
        constexpr std::size_t ahead = 4;
        for (std::size_t t = 0; t < neighbours; ++t) {
            if (t + 4 * ahead < neighbours)
                __builtin_prefetch(holders.start + met[t + 4 * ahead]);
            if (t + ahead < neighbours)
                __builtin_prefetch(holders.members + holders.start[met[t + ahead]]);
            const auto i = index(met[t]);
            const std::uint64_t bits = mask[i];
            mask[i] = 0;
            for (std::size_t e = holders.start[i]; e < holders.start[i + 1] && holders.members[e] < below; ++e) {
                const std::int32_t k = holders.members[e];
                std::int32_t s = slot_of[index(k)];
                if (s < 0) {
                    s = static_cast<std::int32_t>(slots++);
                    slot_of[index(k)] = s;
                    std::fill(counters + index(s) * planes, counters + (index(s) + 1) * planes, 0);
                    rows_.mark(index(row_of(k)));
                }
                std::uint64_t *count = counters + index(s) * planes;
                // A ripple-carry add of 64 one-bit counts at once.
                std::uint64_t carry = bits;
                for (std::size_t p = 0; carry != 0; ++p) {
                    const std::uint64_t next = count[p] & carry;
                    count[p] ^= carry;
                    carry = next;
                }
            }
        }
    }

    // The block's columns by caller's label, for kept_columns(): their
    // labels side by side (past the block's end, labels above every row),
    // their bits, and for each t the bits of the sorted columns from t on.
    void sort_columns()
    {
        std::int32_t bit[block_columns];
        for (std::int64_t b = 0; b < columns_; ++b)
            bit[b] = static_cast<std::int32_t>(b);
        std::sort(bit, bit + columns_, [&](std::int32_t a, std::int32_t b) { return block_[a].column < block_[b].column; });
        above_[columns_] = 0;
        for (std::int64_t t = columns_; t-- > 0;) {
            sorted_bit_[t] = bit[t];
            above_[t] = above_[t + 1] | std::uint64_t{1} << bit[t];
        }
        for (std::int64_t t = 0; t <= block_columns; ++t)
            sorted_labels_[t] = t < columns_ ? block_[bit[t]].column : std::numeric_limits<std::int32_t>::max();
    }

    // The block's columns in which row `row` is stored in the form: for the
    // upper form those above it, for the full form all but its own. The
    // columns below the row are counted without a branch, a few vector
    // compares.
    std::uint64_t kept_columns(SparseForm form, std::int32_t row) const
    {
        std::int32_t below = 0;
        for (std::size_t t = 0; t < block_columns; ++t)
            below += sorted_labels_[t] < row;
        const bool own = sorted_labels_[below] == row;
        if (form == SparseForm::upper)
            return above_[below + own];
        // Past the block's end no row is its own: the bit is read only
        // where one is.
        return above_[0] & ~(own ? std::uint64_t{1} << sorted_bit_[below] : 0);
    }

    const SparseGraph::Walked graph_;
    const std::int64_t n_;
    const std::int64_t largest_;
    const std::int64_t planes_;
    const std::int64_t slots_;
    const QuotientTable &quotients_;
    Scratch<std::uint64_t> neighbour_mask_; // for each node, the block's columns it is a neighbour of
    Scratch<std::int32_t> slot_of_;         // for each node, its slot in the block, or -1
    Scratch<std::uint64_t> counters_;       // for each slot, planes_ words of its counts
    NodeMarks rows_;                        // the rows of the nodes the block met
    Scratch<std::int32_t> met_;             // the block's neighbours, in the order first met (one spare)
    BlockColumn block_[block_columns];
    std::int32_t sorted_labels_[block_columns + 1];
    std::int32_t sorted_bit_[block_columns];
    std::uint64_t above_[block_columns + 1];
    std::int64_t columns_ = 0;
};

} // namespace quorvel
