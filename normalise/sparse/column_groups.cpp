/*
 * Decides which columns are cheaper to count in groups on bit rows than by walking holders, and
 * does that counting. Choosing weighs the columns of a range, packs the groups worth keeping and
 * allocates scratch for the largest; counting then takes one group at a time. For a group, U is
 * the union of its columns' neighbourhoods, and the candidates are the nodes whose neighbourhoods
 * hold some node of U. Both sides become bit rows over U, which the counter compares chunk by
 * chunk. The scratch is shared, so counting one group overwrites the last one's results.
 */
#include "normalise/sparse/column_groups.h"

#include <algorithm>

#include "normalise/dense/counting_cost.h"
#include "normalise/sparse/sparse_similarity.h"

namespace quorvel {
namespace {

std::size_t index(std::int64_t i) { return static_cast<std::size_t>(i); }

// Columns that walk fewer holders than this are left to the walk without
// weighing the other way: no group of them could be cheaper on bit rows.
constexpr std::int64_t least_group_walk = 2048;

// The nodes of U whose rows are built at once: their words for every
// candidate (256 bytes each) stay in the caches between being built and
// being counted.
constexpr std::size_t chunk_nodes = 2048;
constexpr std::size_t chunk_words = chunk_nodes / 64;

// The holders walked to find column j's entries in the form, as split()
// weighs a column.
std::int64_t walk_steps(const SparseGraph &graph, SparseForm form, std::int64_t j)
{
    // Read as running totals, so column j's share is the difference of two neighbours.
    if (form == SparseForm::upper)
        return graph.upper_work()[j + 1] - graph.upper_work()[j];
    // One step for each member of j's neighbourhood and one for each holder of that member: two
    // members with 5 and 7 holders cost 2 + 5 + 7 = 14.
    const NodeSets sets = graph.neighbourhoods();
    std::int64_t steps = sets.size(j);
    for (std::size_t e = sets.start[j]; e < sets.start[j + 1]; ++e)
        steps += graph.holders().size(sets.members[e]);
    return steps;
}

} // namespace

bool ColumnGroups::choose(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last,
                          GroupCounting how, CpuFeatures cpu)
{
    // Only the address is kept, and count() reads through it, so the graph must outlive its use
    // here.
    graph_ = &graph;
    size_ = static_cast<std::int32_t>(graph.size());
    upper_ = form == SparseForm::upper;
    first_ = first;
    counter_ = choose_group_counter(cpu);
    // Zeroed before the early returns, which succeed with no groups and leave taken_ and columns_
    // as they were.
    group_count_ = 0;
    if (how == GroupCounting::never || first >= last)
        return true;

    // The columns worth weighing, in order; most graphs have none.
    const auto range = index(last - first);
    // The first pass only counts, so that a range with no heavy column allocates nothing; the
    // second, below, fills columns_ in increasing order.
    std::size_t heavy = 0;
    for (std::int64_t j = first; j < last; ++j)
        heavy += how == GroupCounting::always || walk_steps(graph, form, j) >= least_group_walk;
    if (heavy == 0)
        return true;
    const auto n = index(size_);
    if (!taken_.allocate((range + 63) / 64) || !columns_.allocate(heavy) ||
        !group_start_.allocate((heavy + group_columns - 1) / group_columns + 1) || !marks_.allocate(size_) ||
        !place_.allocate(n) || !nodes_.allocate(n) || !candidates_.allocate(n))
        return false;
    std::fill(taken_.get(), taken_.get() + (range + 63) / 64, 0);
    marks_.clear();
    heavy = 0;
    for (std::int64_t j = first; j < last; ++j)
        if (how == GroupCounting::always || walk_steps(graph, form, j) >= least_group_walk)
            columns_[heavy++] = static_cast<std::int32_t>(j);

    // Each run of 64 is a group if bit rows count it for less than its
    // walk costs; the groups kept are packed to the front of columns_, and
    // the scratch for the largest is allocated now, so that counting them
    // cannot fail.
    const NodeSets holders = graph.holders();
    // Packing in place is sound because kept never passes begin: a column is written at or before
    // the place it is read from. If 100 heavy columns make runs of 64 and 36 and only the second
    // is kept, group_start_ becomes 0, 36.
    std::size_t kept = 0;
    std::size_t most_words = 0;
    std::size_t most_candidates = 1;
    group_start_[0] = 0;
    for (std::size_t begin = 0; begin < heavy; begin += group_columns) {
        const std::size_t size = std::min(heavy - begin, index(group_columns));
        const std::int32_t *columns = columns_.get() + begin;
        gather_nodes(columns, size);
        // In the upper form only rows before the group's last column, its largest, are gathered;
        // otherwise every node may be a candidate.
        gather_candidates(upper_ ? columns[size - 1] : size_);
        const std::size_t words = (node_count_ + 63) / 64;
        if (how == GroupCounting::by_cost) {
            double walk = 0.0;
            for (std::size_t c = 0; c < size; ++c)
                walk += static_cast<double>(walk_steps(graph, form, columns[c]));
            double building = 0.0;
            for (std::size_t u = 0; u < node_count_; ++u)
                building += static_cast<double>(holders.size(nodes_[u]));
            // Every candidate is compared over all the words of U: 130 nodes take 3 words, so 1000
            // candidates cost 3000 word steps. Building is charged one step for each holder,
            // including those past the limit that count_chunk() stops at.
            const double counting =
                static_cast<double>(candidate_count_) * static_cast<double>(words) * group_word_cost(cpu);
            if (counting + building >= walk * accumulation_step_cost)
                continue;
        }
        most_words = std::max(most_words, words);
        most_candidates = std::max(most_candidates, candidate_count_);
        for (std::size_t c = 0; c < size; ++c) {
            // Bits are relative to first: with first 1000, column 1070 is at 70, which is bit 6 of
            // word 1. Columns of a rejected run keep a clear bit.
            const auto at = index(columns[c] - first);
            taken_[at / 64] |= std::uint64_t{1} << (at % 64);
            columns_[kept + c] = columns[c];
        }
        kept += size;
        group_start_[++group_count_] = kept;
    }
    return group_count_ == 0 || allocate_counting(most_words, most_candidates);
}

void ColumnGroups::gather_nodes(const std::int32_t *columns, std::size_t size)
{
    // Marking merges nodes shared by several columns, so each gets one place in U. The marks are
    // used again for the candidates, which relies on take_all() leaving them empty.
    const NodeSets sets = graph_->neighbourhoods();
    for (std::size_t c = 0; c < size; ++c)
        for (std::size_t e = sets.start[columns[c]]; e < sets.start[columns[c] + 1]; ++e)
            marks_.mark(index(sets.members[e]));
    node_count_ = 0;
    marks_.take_all([&](std::size_t node) {
        place_[node] = static_cast<std::int32_t>(node_count_);
        nodes_[node_count_++] = static_cast<std::int32_t>(node);
    });
}

void ColumnGroups::gather_candidates(std::int32_t limit)
{
    const NodeSets holders = graph_->holders();
    for (std::size_t u = 0; u < node_count_; ++u) {
        // Holders are listed in increasing order, so the loop can stop at the first one that
        // reaches the limit.
        const std::int32_t i = nodes_[u];
        for (std::size_t e = holders.start[i]; e < holders.start[i + 1] && holders.members[e] < limit; ++e)
            marks_.mark(index(holders.members[e]));
    }
    candidate_count_ = 0;
    marks_.take_all([&](std::size_t node) {
        // Overwrites places in U with places among the candidates, so anything that needs the
        // former must run before this.
        place_[node] = static_cast<std::int32_t>(candidate_count_);
        candidates_[candidate_count_++] = static_cast<std::int32_t>(node);
    });
}

bool ColumnGroups::allocate_counting(std::size_t words, std::size_t candidates)
{
    return group_rows_.allocate(index(group_columns) * std::max(words, std::size_t{1})) &&
           counts_.allocate(candidates * group_columns) && chunk_rows_.allocate(candidates * chunk_words) &&
           slot_.allocate(candidates) && slot_candidate_.allocate(candidates);
}

void ColumnGroups::build_group_rows(const std::int32_t *columns, std::size_t size, std::int64_t stride)
{
    const NodeSets sets = graph_->neighbourhoods();
    // All the group's column slots are cleared, even for a short group: the counter is not told
    // the size, so absent columns must hold no bits.
    std::fill(group_rows_.get(), group_rows_.get() + index(group_columns * stride), 0);
    for (std::size_t c = 0; c < size; ++c)
        for (std::size_t e = sets.start[columns[c]]; e < sets.start[columns[c] + 1]; ++e) {
            const auto u = index(place_[index(sets.members[e])]);
            // Eight columns lie side by side for each word of U. With stride 3, column 10 and node
            // place 130 give ((1 * 3) + 2) * 8 + 2 = 42, bit 2.
            group_rows_[((c / 8) * index(stride) + u / 64) * 8 + c % 8] |= std::uint64_t{1} << (u % 64);
        }
}

// The rows of the candidates over U's nodes [u0, u1), made from those
// nodes' holders, each counted against the group as soon as all are made.
void ColumnGroups::count_chunk(std::size_t u0, std::size_t u1, std::int32_t limit, std::int64_t stride)
{
    const NodeSets holders = graph_->holders();
    const std::size_t words = (u1 - u0 + 63) / 64;
    std::size_t slots = 0;
    for (std::size_t u = u0; u < u1; ++u) {
        const std::int32_t i = nodes_[u];
        const std::size_t word = (u - u0) / 64;
        const std::uint64_t bit = std::uint64_t{1} << ((u - u0) % 64);
        for (std::size_t e = holders.start[i]; e < holders.start[i + 1] && holders.members[e] < limit; ++e) {
            const auto candidate = index(place_[index(holders.members[e])]);
            std::int32_t slot = slot_[candidate];
            // A candidate gets a row only when it first holds a node of this chunk, and only that
            // row is cleared, so candidates the chunk does not touch cost nothing.
            if (slot < 0) {
                slot = static_cast<std::int32_t>(slots++);
                slot_[candidate] = slot;
                slot_candidate_[index(slot)] = static_cast<std::int32_t>(candidate);
                std::fill(chunk_rows_.get() + index(slot) * words, chunk_rows_.get() + index(slot + 1) * words, 0);
            }
            chunk_rows_[index(slot) * words + word] |= bit;
        }
    }
    // Chunks start at multiples of 2048, so u0 / 64 is a whole word: the second chunk starts 32 *
    // 8 = 256 words in.
    const std::uint64_t *group = group_rows_.get() + u0 / 64 * 8;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const auto candidate = index(slot_candidate_[slot]);
        counter_(chunk_rows_.get() + slot * words, static_cast<std::int64_t>(words), group, stride,
                 counts_.get() + candidate * group_columns);
        // Reset so that the next chunk gives out slots afresh.
        slot_[candidate] = -1;
    }
}

void ColumnGroups::count(std::size_t g)
{
    const std::int32_t *columns = columns_.get() + group_start_[g];
    const std::size_t size = group_start_[g + 1] - group_start_[g];
    // The order is fixed by place_: build_group_rows() needs places in U, and gather_candidates()
    // then replaces them with the places count_chunk() looks up.
    gather_nodes(columns, size);
    const auto stride = static_cast<std::int64_t>((node_count_ + 63) / 64);
    build_group_rows(columns, size, stride);
    gather_candidates(upper_ ? columns[size - 1] : size_);
    // Cleared once for the group and not for each chunk, since the chunks count into the same
    // places.
    std::fill(counts_.get(), counts_.get() + candidate_count_ * group_columns, 0);
    std::fill(slot_.get(), slot_.get() + candidate_count_, -1);
    for (std::size_t u0 = 0; u0 < node_count_; u0 += chunk_nodes)
        count_chunk(u0, std::min(u0 + chunk_nodes, node_count_), upper_ ? columns[size - 1] : size_, stride);
}

} // namespace quorvel
