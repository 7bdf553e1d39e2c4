/*
 * Plans a sparse graph once, then counts and writes the columns of its shared-neighbour matrix a
 * range at a time. read() must succeed first: it sets the graph, the largest neighbourhood size
 * and the quotient table, which the const calls then only read. A host calls count, turns the
 * counts into column positions, and passes these to fill with the same selection, which checks
 * each column it writes against them. Both calls weigh the range's work to choose gathered columns
 * or counters for every node, and a fill that keeps every pair may use blocks instead. Each way
 * then builds its scratch, groups and walk order before handing two callbacks, one for groups and
 * one for single columns, to a sweep that also serves progress and cancelling.
 */
#include "normalise/sparse/sparse_similarity.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "normalise/common/pair_weight.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/column_work.h"
#include "normalise/sparse/range_sweep.h"
#include "normalise/sparse/range_work.h"
#include "normalise/sparse/walk/column_order.h"
#include "normalise/sparse/walk/column_runs.h"
#include "normalise/sparse/walk/column_weights.h"
#include "normalise/sparse/walk/gathered_columns.h"
#include "normalise/sparse/walk/sharing_counters.h"

namespace quorvel {
namespace {

// The most entries any of `columns` columns holds, by their positions.
std::int64_t longest_column(const std::int64_t *column_start, std::int64_t columns)
{
    // Reads columns + 1 positions. Positions 0, 3, 3, 7 describe columns of 3, 0 and 4 entries and
    // give 4; no columns give 0.
    std::int64_t longest = 0;
    for (std::int64_t c = 0; c < columns; ++c)
        longest = std::max(longest, column_start[c + 1] - column_start[c]);
    return longest;
}

using Walked = SparseGraph::Walked;

// Writes group g's columns of the range from `first` where `result` says;
// false if one does not number what its positions say.
bool write_group_columns(ColumnGroups &groups, std::size_t g, PairFloor floor, const QuotientTable &quotients,
                         std::int64_t first, SparseResult result)
{
    // Only the first groups.size(g) places are set and read; the arrays have room for the widest
    // group.
    std::int64_t positions[group_columns], ends[group_columns];
    for (std::size_t c = 0; c < groups.size(g); ++c) {
        const std::int64_t j = groups.column(g, c);
        const ColumnEntries out = result.column(j - first);
        // A column goes on from where resume() says, which need not be its first position, so the
        // length to write must not be worked out from out.position.
        positions[c] = groups.resume(j, out.position);
        ends[c] = out.end;
    }
    // positions is passed by pointer and moved on by the write, while ends stays. The loop below
    // relies on this: a column is complete only when the two have met.
    groups.write_columns(g, floor, quotients, {result.rows, result.values, positions, ends});
    bool numbered = true;
    for (std::size_t c = 0; c < groups.size(g); ++c)
        numbered = numbered && positions[c] == ends[c];
    return numbered;
}

} // namespace

SparseStatus SparseSimilarity::read(std::int64_t n, SparseColumns matrix, std::int64_t entries)
{
    const SparseStatus status = graph_.read(n, matrix, entries);
    if (status != SparseStatus::ok)
        return status;
    const NodeSets sets = graph_.neighbourhoods();
    // Set back to zero because the object may be read again, and a larger value from an earlier
    // graph would survive the max below.
    largest_degree_ = 0;
    for (std::int64_t k = 0; k < n; ++k)
        largest_degree_ = std::max(largest_degree_, sets.size(k));
    // The table must reach the largest neighbourhood, so it can only be made once the degrees are
    // known. If it cannot be made the graph is given up too, so that no graph is kept without its
    // quotients.
    if (!quotients_.make(largest_degree_)) {
        graph_.release();
        return SparseStatus::out_of_memory;
    }
    return SparseStatus::ok;
}

SparseGraph::Bytes SparseSimilarity::plan_bytes_at_most(std::int64_t n, std::int64_t entries)
{
    const SparseGraph::Bytes graph = SparseGraph::bytes_at_most(n, entries);
    // A neighbourhood holds at most its column's entries and its node.
    const std::int64_t quotients = QuotientTable::bytes(std::min(n, entries + 1));
    // The graph's peak is over before the table is made, so the two are compared and not added.
    // With a graph peak of 100, 60 kept and a table of 30, the peak is max(100, 90) = 100 and 90
    // stay held.
    return {std::max(graph.peak, graph.kept + quotients), graph.kept + quotients};
}

std::int64_t SparseSimilarity::range_bytes(SparseForm form, std::int64_t first, std::int64_t last) const
{
    if (first >= last)
        return 0;
    const RangeWork work = work_of(form, first, last);
    // Gathered columns are worked out one after another in the same scratch, so the longest walk
    // alone sets the size.
    if (gathers_columns(graph_, work))
        return GatheredColumns::bytes(work.longest);
    const Walked walked = graph_.walked();
    const std::int64_t slots = block_slots(first, last);
    // Zero slots mean that no fill of this range goes by blocks, so neither their counters nor the
    // extra room for ordering in balls is asked for.
    const std::int64_t blocks = slots == 0 ? 0
                                : ColumnBlocks::bytes(size(), largest_degree_, slots) +
                                      ColumnOrder::in_balls_bytes(last - first);
    // A call works with one of these and never two at once: sharing counters for a count without
    // weights, column weights where weights are needed, blocks for a fill of every pair. The
    // largest therefore covers them all.
    const std::int64_t counters =
        std::max({SharingCounters::bytes(size()), ColumnWeights::bytes(size()), blocks});
    const std::int64_t order = ColumnOrder::bytes(walked, last - first);
    // Runs are needed only where the plan has labels of its own, since entries then arrive out of
    // the caller's row order and must be sorted before they are written.
    const std::int64_t runs =
        walked.caller_of == nullptr ? 0 : ColumnRuns::bytes(longest_entries(form, first, last));
    const CpuFeatures cpu = forced_cpu_ ? cpu_ : detect_cpu_features();
    return counters + order + runs + ColumnGroups::bytes_at_most(graph_, form, first, last, cpu);
}

// The most entries a column of the range can have: its walk's steps, and
// no more than the nodes but itself.
std::int64_t SparseSimilarity::longest_entries(SparseForm form, std::int64_t first, std::int64_t last) const
{
    // The limit is the largest value there is, so that the work is not cut short and the longest
    // walk is taken over the whole range.
    const RangeWork work = range_work(graph_, form, first, last, std::numeric_limits<std::int64_t>::max());
    // Steps count a holder once for each neighbour shared, so they can pass the number of nodes:
    // 1000 steps in a graph of 300 nodes still give at most 299 entries. Callers ask only for
    // ranges that are not empty, so the graph has at least one node.
    return std::min(work.longest, size() - 1);
}

// Columns with large neighbourhoods are counted in groups on bit rows
// (normalise/sparse/groups/column_groups.h), the rest by walking their
// holders; a range whose columns are gathered alone has no groups.
SparseKernels SparseSimilarity::kernels_for(GroupCounting how, std::int64_t first, std::int64_t last) const
{
    // Ranges without groups run no kernel of theirs, and a question to the
    // processor would cost a small range more than its columns (each one
    // traps to the hypervisor on a virtual machine).
    const bool may_group = first < last && how != GroupCounting::never && how != GroupCounting::gathered;
    // Forced features win even where the range can have no groups; otherwise such a range gets the
    // kernels for an empty feature set.
    return choose_sparse_kernels(forced_cpu_ ? cpu_ : may_group ? detect_cpu_features() : CpuFeatures{});
}

// Summed whole where every range is gathered: the longest column then
// sizes the scratch of any range.
RangeWork SparseSimilarity::work_of(SparseForm form, std::int64_t first, std::int64_t last) const
{
    if (grouping_ == GroupCounting::gathered)
        return range_work(graph_, form, first, last, std::numeric_limits<std::int64_t>::max());
    return range_work(graph_, form, first, last);
}

bool SparseSimilarity::gathers(RangeWork work) const
{
    // A forced way of counting decides alone, whatever the work; only the choice by cost looks at
    // the range.
    if (grouping_ != GroupCounting::by_cost)
        return grouping_ == GroupCounting::gathered;
    return gathers_columns(graph_, work);
}

// The work must be that of the range run() will treat, since its longest walk sizes the gathered
// scratch. The columns object lives only for the call, and run() must allocate it before use. As
// the two ways have different types, run() is compiled once for each.
template <class Run> SparseStatus SparseSimilarity::with_weighed_columns(RangeWork work, Run run) const
{
    if (gathers(work)) {
        GatheredColumns columns(graph_, quotients_, work.longest);
        return run(columns, GroupCounting::gathered);
    }
    ColumnWeights columns(graph_, quotients_, largest_degree_);
    return run(columns, grouping_);
}

SparseStatus SparseSimilarity::count(SparseSelection kept, std::int64_t first, std::int64_t last, std::int64_t *counts,
                                     const Progress &progress) const
{
    const RangeWork work = work_of(kept.form, first, last);
    // Every stored weight is positive: a floor of no weight and one common
    // neighbour keeps every pair that shares one, and counting those needs
    // no weights.
    const PairFloor floor = kept.floor();
    if (!floor.prunes()) {
        if (gathers(work)) {
            GatheredColumns sharing(graph_, quotients_, work.longest);
            return count_sharing(sharing, GroupCounting::gathered, kept.form, first, last, counts, progress);
        }
        SharingCounters sharing(graph_);
        return count_sharing(sharing, grouping_, kept.form, first, last, counts, progress);
    }
    // A column needs a neighbourhood of at least the least size to keep any pair. If that is 12
    // and the largest neighbourhood holds 9, every count is zero and no scratch is needed. The
    // range is still swept, so that progress and cancelling work as in any other call.
    if (floor.least_size(largest_degree_) > largest_degree_) {
        std::fill(counts, counts + (last - first), 0);
        return sweep_known_range(first, last, progress) ? SparseStatus::ok : SparseStatus::cancelled;
    }
    return with_weighed_columns(work, [&](auto &columns, GroupCounting how) {
        return count_weighed(columns, how, kept, first, last, counts, progress);
    });
}

// Counts the pairs that pass the floor. Grouped columns get their counts from the group writer run
// without output, and the others are walked one by one unless their neighbourhood is too small to
// keep a pair.
template <class Columns>
SparseStatus SparseSimilarity::count_weighed(Columns &columns, GroupCounting how, SparseSelection kept,
                                             std::int64_t first, std::int64_t last, std::int64_t *counts,
                                             const Progress &progress) const
{
    const PairFloor floor = kept.floor();
    const std::int64_t least_size = floor.least_size(largest_degree_);
    const NodeSets sets = graph_.neighbourhoods();
    const SparseKernels kernels = kernels_for(how, first, last);
    ColumnGroups groups;
    ColumnOrder order;
    // All scratch is made before the first count is stored, which is what lets out_of_memory
    // promise that nothing was written. An empty range skips it and goes to the sweep with empty
    // groups and order.
    if (first < last && (!columns.allocate() || !groups.choose(graph_, kept.form, first, last, how, kernels) ||
                         !order.make(columns.walked(), size(), first, last)))
        return SparseStatus::out_of_memory;
    const auto count_group = [&](std::size_t g) {
        // Written nowhere: only counted.
        std::int64_t kept_pairs[group_columns] = {};
        // One array serves as both positions and ends. Each position starts at zero and moves on
        // by one for each pair kept, so it ends as the column's count.
        groups.write_columns(g, floor, quotients_, {nullptr, nullptr, kept_pairs, kept_pairs});
        for (std::size_t c = 0; c < groups.size(g); ++c)
            counts[groups.column(g, c) - first] = kept_pairs[c];
        // Counting has no way to fail, so the callbacks never stop the sweep, and a sweep that did
        // not finish can only have been cancelled.
        return true;
    };
    const auto count_column = [&](std::int64_t position, std::int64_t j, std::int64_t end) {
        // j is the caller's label, which indexes both sets and counts, while position is a place
        // in the walk order. The two must not be exchanged.
        if (sets.size(j) < least_size) {
            counts[j - first] = 0;
            return true;
        }
        counts[j - first] = columns.count_kept(kept.form, order, position, end, floor);
        return true;
    };
    const bool finished = sweep_range(order, groups, first, last, progress, count_group, count_column);
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

// Counts pairs that share any neighbour, so there is no floor, no weight and no least size to
// test. Groups need find_pairs_once() after choose() and before count_entries().
template <class Sharing>
SparseStatus SparseSimilarity::count_sharing(Sharing &sharing, GroupCounting how, SparseForm form, std::int64_t first,
                                             std::int64_t last, std::int64_t *counts, const Progress &progress) const
{
    const SparseKernels kernels = kernels_for(how, first, last);
    ColumnGroups groups;
    ColumnOrder order;
    if (first < last && (!sharing.allocate() || !groups.choose(graph_, form, first, last, how, kernels) ||
                         !groups.find_pairs_once(last) || !order.make(sharing.walked(), size(), first, last)))
        return SparseStatus::out_of_memory;
    const auto count_group = [&](std::size_t g) {
        groups.count_entries(g, [&](std::int32_t j, std::int64_t count) { counts[j - first] = count; });
        return true;
    };
    const auto count_column = [&](std::int64_t position, std::int64_t j, std::int64_t end) {
        counts[j - first] = sharing.count_sharing(form, order, position, end);
        return true;
    };
    const bool finished = sweep_range(order, groups, first, last, progress, count_group, count_column);
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

SparseStatus SparseSimilarity::fill(SparseSelection kept, std::int64_t first, std::int64_t last, SparseResult result,
                                    const Progress &progress) const
{
    // The same test as in count, so a selection that counted nothing is accepted here with empty
    // columns.
    if (kept.floor().least_size(largest_degree_) > largest_degree_) {
        // Nothing to write: the positions must give every column none.
        for (std::int64_t c = 0; c < last - first; ++c)
            if (result.column_start[c + 1] != result.column_start[c])
                return SparseStatus::invalid_argument;
        return sweep_known_range(first, last, progress) ? SparseStatus::ok : SparseStatus::cancelled;
    }
    const RangeWork work = work_of(kept.form, first, last);
    // Blocks apply no floor, so they are open only to a selection that prunes nothing.
    // block_slots() comes last because it reads the range's input; when it gives 0 the fill goes
    // on with counters.
    if (!kept.floor().prunes() && !gathers(work))
        if (const std::int64_t slots = block_slots(first, last); slots > 0)
            return fill_in_blocks(slots, kept.form, first, last, result, progress);
    return with_weighed_columns(work, [&](auto &columns, GroupCounting how) {
        return fill_with(columns, how, kept, first, last, result, progress);
    });
}

// Writes each column straight to its place when the walk uses the caller's labels, and through
// sorted runs when it does not. A column that does not match its positions stops the sweep.
template <class Columns>
SparseStatus SparseSimilarity::fill_with(Columns &columns, GroupCounting how, SparseSelection kept,
                                         std::int64_t first, std::int64_t last, SparseResult result,
                                         const Progress &progress) const
{
    const PairFloor floor = kept.floor();
    const std::int64_t least_size = floor.least_size(largest_degree_);
    const NodeSets sets = graph_.neighbourhoods();
    const SparseKernels kernels = kernels_for(how, first, last);
    ColumnGroups groups;
    ColumnOrder order;
    ColumnRuns runs;
    const Walked &walked = columns.walked();
    // The runs are sized by the smaller of the longest column the positions allow and the longest
    // the graph can give, so oversized positions do not inflate the scratch.
    if (first < last &&
        (!columns.allocate() || !groups.choose(graph_, kept.form, first, last, how, kernels) ||
         !groups.reuse_pairs_in_fill(last, result.column_start) ||
         !order.make(walked, size(), first, last) ||
         (walked.caller_of != nullptr &&
          !runs.allocate(index(std::min(longest_column(result.column_start, last - first),
                                        longest_entries(kept.form, first, last)))))))
        return SparseStatus::out_of_memory;
    // Shared by both callbacks, which return it to stop the sweep at the first column that does
    // not match.
    bool numbered = true;
    // Compiled twice: a fill that keeps every pair tests nothing.
    const auto write_blocks = [&](auto pruned) {
        const auto take = [&](std::int64_t position, std::int64_t end, auto write) {
            if constexpr (decltype(pruned)::value)
                columns.take_kept(kept.form, order, position, end, floor, write);
            else
                columns.take_column(kept.form, order, position, end, write);
        };
        const auto write_group = [&](std::size_t g) {
            numbered = write_group_columns(groups, g, floor, quotients_, first, result);
            return numbered;
        };
        const auto write_column = [&](std::int64_t position, std::int64_t j, std::int64_t end) {
            ColumnEntries out = result.column(j - first);
            // Kept apart because out.position moves as entries are taken, and the sorted runs are
            // written from the column's beginning.
            const std::int64_t column_begin = out.position;
            if (sets.size(j) < least_size) {
                numbered = column_begin == out.end;
                return numbered;
            }
            if (walked.caller_of == nullptr) {
                // Without labels of the plan's own, k already is the caller's row, so the entry
                // needs no translation or sorting.
                take(position, end, [&](std::size_t k, std::int32_t, double weight) {
                    out.keep(static_cast<std::int32_t>(k), weight);
                });
            } else {
                // Gathered in the walk's order, written in the caller's.
                runs.clear();
                take(position, end, [&](std::size_t k, std::int32_t, double weight) {
                    keep_entry(out.position, out.end, [&](std::int64_t) { runs.add(walked.caller_of[k], weight); });
                });
                // Written only when the number of entries is exactly right, so a column that does
                // not match leaves its rows and values untouched.
                if (out.position == out.end)
                    runs.write_sorted(result.rows + column_begin, result.values + column_begin);
            }
            // Counted with another form or threshold: the column would
            // not fit, or would leave positions unwritten.
            numbered = out.position == out.end;
            return numbered;
        };
        return sweep_range(order, groups, first, last, progress, write_group, write_column);
    };
    const bool finished = floor.prunes() ? write_blocks(std::true_type{}) : write_blocks(std::false_type{});
    // Tested before finished, because a mismatch also stops the sweep and would otherwise be
    // reported as cancelled.
    if (!numbered)
        return SparseStatus::invalid_argument;
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

std::int64_t SparseSimilarity::block_slots(std::int64_t first, std::int64_t last) const
{
    if (blocks_ == BlockWalking::never || first >= last)
        return 0;
    // At least 1, because 0 tells the caller not to use blocks, and a range whose columns have no
    // steps would otherwise escape a forced choice of blocks.
    const std::int64_t slots = std::max<std::int64_t>(ColumnBlocks::slots_for(graph_, first, last), 1);
    if (blocks_ == BlockWalking::always)
        return slots;
    // Plain arithmetic, so it goes before the sampling. With 100000 nodes and blocks that may meet
    // them all, a largest neighbourhood of 255 needs 8 words a node, and 800000 is within the
    // limit of 804096; one of 256 needs 9 words and is refused.
    if (!ColumnBlocks::pays(size(), largest_degree_, slots))
        return 0;
    // Judged on the first balls alone, before the whole order and the
    // counters are made; without the scratch to judge, on counters.
    ColumnBlocks blocks(graph_, quotients_, largest_degree_, slots);
    ColumnOrder order;
    // 16 balls of 64 columns, so at most 1024 columns are ordered for the sample; a range of 300
    // is sampled whole.
    const std::int64_t sampled = ColumnBlocks::sampled_balls * ColumnBlocks::block_columns;
    if (!order.make_in_balls(blocks.walked(), first, std::min(last, first + sampled), ColumnBlocks::block_columns))
        return 0;
    // For one ball of 64 columns with 16 neighbours each, 1024 are summed, so blocks are taken if
    // at most 256 of them are distinct.
    return blocks.shares_enough(order) ? slots : 0;
}

SparseStatus SparseSimilarity::fill_in_blocks(std::int64_t slots, SparseForm form, std::int64_t first,
                                              std::int64_t last, SparseResult result,
                                              const Progress &progress) const
{
    ColumnBlocks blocks(graph_, quotients_, largest_degree_, slots);
    const SparseKernels kernels = kernels_for(grouping_, first, last);
    ColumnGroups groups;
    ColumnOrder order;
    // No guard for an empty range is needed, as block_slots() gives such a range 0 and this method
    // is then not called.
    if (!blocks.allocate() || !order.make_in_balls(blocks.walked(), first, last, ColumnBlocks::block_columns) ||
        !groups.choose(graph_, form, first, last, grouping_, kernels) ||
        !groups.reuse_pairs_in_fill(last, result.column_start))
        return SparseStatus::out_of_memory;
    // The groups still ask for a floor; no weight and one common neighbour lets through each pair
    // that shares a neighbour, as the blocks do.
    const PairFloor every_pair{0.0, 1};
    bool numbered = true;
    const auto write_group = [&](std::size_t g) {
        numbered = write_group_columns(groups, g, every_pair, quotients_, first, result);
        return numbered;
    };
    // The order position just after the last block taken. The sweep still calls for each walked
    // column, so the first call of a block does the work and the rest return at once.
    std::int64_t block_end = 0;
    const auto write_column = [&](std::int64_t position, std::int64_t, std::int64_t end) {
        if (position < block_end)
            return true; // written with its block
        // Columns that belong to a group are passed over, since write_group fills them. If two of
        // them lie among the first 66 positions, a block from 0 takes the other 64 and ends at 66.
        // It never goes past end, so it stays within the stretch the sweep handed over.
        block_end = blocks.take_block(order, position, end, [&](std::int64_t j) { return groups.takes(j); });
        ColumnEntries out[ColumnBlocks::block_columns];
        for (std::size_t b = 0; b < blocks.columns(); ++b)
            out[b] = result.column(blocks.column(b) - first);
        // Rows come in the caller's increasing order for the block as a whole, so entries go
        // straight to their columns without runs, whichever labels the plan uses.
        blocks.fill_block(form, [&](std::size_t b, std::int32_t row, double weight) { out[b].keep(row, weight); });
        // Counted with another form or threshold: the column would not fit,
        // or would leave positions unwritten.
        for (std::size_t b = 0; b < blocks.columns(); ++b)
            numbered = numbered && out[b].position == out[b].end;
        return numbered;
    };
    const bool finished = sweep_range(order, groups, first, last, progress, write_group, write_column);
    if (!numbered)
        return SparseStatus::invalid_argument;
    return finished ? SparseStatus::ok : SparseStatus::cancelled;
}

void SparseSimilarity::split(SparseForm form, std::int64_t parts, std::int32_t *bounds) const
{
    // Sums of whole steps, exact in double far past any graph memory holds.
    const auto work = [&](std::int64_t j) { return static_cast<double>(column_walk_steps(graph_, form, j)); };
    double total = 0.0;
    for (std::int64_t j = 0; j < size(); ++j)
        total += work(j);

    // Each bound is the first column at which the work done so far reaches
    // the share of the parts before it.
    bounds[0] = 0;
    std::int64_t part = 1;
    double done = 0.0;
    // Stops once all inner bounds are placed. For work 4, 1, 1, 2 in two parts the share is 4,
    // which is reached before column 1, so the bounds are 0, 1, 4.
    for (std::int64_t j = 0; j < size() && part < parts; ++j) {
        // A loop and not a single test, because one heavy column can pass several shares. Work 9,
        // 1 in four parts has shares 2.5, 5 and 7.5, all passed by column 0, so the bounds are 0,
        // 1, 1, 1, 2 and two ranges are empty. Callers must accept empty ranges.
        while (part < parts && done >= total * static_cast<double>(part) / static_cast<double>(parts))
            bounds[part++] = static_cast<std::int32_t>(j);
        done += work(j);
    }
    // Places the last bound, and any share not reached before the final column, at the end, so the
    // ranges together cover every column.
    for (; part <= parts; ++part)
        bounds[part] = static_cast<std::int32_t>(size());
}

} // namespace quorvel
