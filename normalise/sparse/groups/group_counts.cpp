#include "normalise/sparse/groups/group_counts.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "normalise/common/sizes.h"

namespace quorvel {

bool GroupCounts::prepare(const SparseGraph &graph, const GroupChoice &choice, GroupUniverse &universe,
                          const SparseKernels &kernels, const UniverseNeeds &needs)
{
    graph_ = &graph;
    choice_ = &choice;
    universe_ = &universe;
    kernels_ = &kernels;
    return counts_.allocate(needs.most_candidates * group_columns) &&
           group_rows_.allocate(index(group_columns) * needs.most_words) && slot_.allocate(needs.most_candidates) &&
           slot_candidate_.allocate(needs.most_candidates);
}

ExactCounts GroupCounts::count_exact(std::size_t g)
{
    if (universe_->take_for(g) == UniverseFit::in_chunks) {
        count_in_chunks(g, CommonCount::exact);
        return ExactCounts::whole;
    }
    // Held rows are counted a block at a time as the columns are written,
    // while the block's counts are in the second-level cache.
    build_group_rows(g, static_cast<std::int64_t>(universe_->words()));
    return ExactCounts::by_block;
}

void GroupCounts::count_entries(std::size_t g, PairReuse &reuse, std::int64_t *entries)
{
    if (universe_->take_for(g) == UniverseFit::in_chunks) {
        count_in_chunks(g, CommonCount::whether_any);
        sum_counted_entries(g, entries);
        return;
    }
    // Unions find no pairs for later columns.
    if (reuse.mode() != PairReuseMode::found_once && unions_pay(g)) {
        count_unions(g, entries);
        return;
    }
    build_group_rows(g, static_cast<std::int64_t>(universe_->words()));
    count_sharing_entries(g, reuse, entries);
}

// One pass over the counts in the order they lie, not one a column.
void GroupCounts::sum_counted_entries(std::size_t g, std::int64_t *entries) const
{
    const std::int32_t *columns = choice_->columns(g);
    const std::size_t size = choice_->size(g);
    const bool upper = choice_->upper();
    std::fill(entries, entries + size, 0);
    std::size_t from = 0; // the first column above the candidate
    for (std::size_t ci = 0; ci < universe_->candidates(); ++ci) {
        const std::int32_t k = universe_->candidate_list()[ci];
        if (upper)
            while (from < size && columns[from] <= k)
                ++from;
        const std::int32_t *common = counts_.get() + ci * group_columns;
        for (std::size_t c = from; c < size; ++c)
            entries[c] += common[c] != 0;
    }
    // Each column shares its own neighbourhood with itself.
    for (std::size_t c = 0; c < size; ++c)
        entries[c] -= upper ? 0 : 1;
}

// Each candidate adds to what every column has met so far, in one row of
// 64 for the group, not one per candidate: for the upper form a column's
// entries are those met before the candidates reach it.
void GroupCounts::count_sharing_entries(std::size_t g, PairReuse &reuse, std::int64_t *entries)
{
    const std::size_t words = universe_->words();
    const std::size_t size = choice_->size(g);
    const bool upper = choice_->upper();
    const std::int32_t *candidates = universe_->candidate_list();
    const std::size_t candidate_count = universe_->candidates();
    std::int32_t met[group_columns] = {};
    std::size_t from = 0; // the columns whose entries are known
    const std::int32_t below = choice_->limit(g);
    // Found once, every node is a candidate at its own place: those
    // before the group were found by their own groups, and those after it
    // are found here for both columns.
    const bool once = reuse.mode() == PairReuseMode::found_once;
    const std::size_t first_candidate = once ? index(choice_->column(g, 0)) : 0;
    const std::size_t later = once ? index(choice_->column(g, size - 1)) + 1 : candidate_count;
    const std::size_t range_end = once ? index(reuse.last()) : 0;
    for (std::size_t ci = first_candidate; ci < candidate_count && candidates[ci] < below; ++ci) {
        for (; upper && from < size && choice_->column(g, from) <= candidates[ci]; ++from)
            entries[from] = met[from];
        const std::uint64_t sharing = kernels_->find_sharing(universe_->rows() + ci * words,
                                                             static_cast<std::int64_t>(words), group_rows_.get(),
                                                             static_cast<std::int64_t>(words), met);
        if (ci >= later && ci < range_end)
            reuse.found_earlier(ci) += std::popcount(sharing);
    }
    for (; from < size; ++from) {
        entries[from] = met[from] - (upper ? 0 : 1); // a column shares its neighbourhood with itself
        if (once)
            entries[from] += reuse.found_earlier(index(choice_->column(g, from)));
    }
}

// On a symmetric graph the nodes whose neighbourhood holds i are N_i,
// whose row is candidate i's when every node is a candidate: the nodes
// that share a neighbour with column j are the union of the rows of j's
// neighbours, j itself among them. A union costs a column its degree in
// rows; finding the sharing candidates costs each candidate the words it
// reads before every column has met it, about ln 64 / (64 d^2) at a
// density d (a word of each holds 64 d nodes), and at least a check's run.
bool GroupCounts::unions_pay(std::size_t g) const
{
    if (!graph_->symmetric() || !universe_->holds_every_row())
        return false;
    return unions_pay_against(g, universe_->candidates());
}

bool GroupCounts::unions_pay_against(std::size_t g, std::size_t candidates) const
{
    const NodeSets sets = graph_->neighbourhoods();
    const double words = static_cast<double>(universe_->words());
    double degrees = 0.0;
    for (std::size_t c = 0; c < choice_->size(g); ++c)
        degrees += static_cast<double>(sets.size(choice_->column(g, c)));
    const double density =
        degrees / static_cast<double>(choice_->size(g)) / static_cast<double>(graph_->size());
    const double reads = std::clamp(4.16 / (64.0 * density * density), 4.0, words);
    const double finding = static_cast<double>(candidates) * reads * group_eights;
    const double unions = degrees * words / 8.0;
    return unions < finding;
}

// Eight words of the rows at a time, for all the group's columns, so that
// those words of every row stay in the second-level cache.
void GroupCounts::count_unions(std::size_t g, std::int64_t *entries)
{
    const auto words = static_cast<std::int64_t>(universe_->words());
    const NodeSets sets = graph_->neighbourhoods();
    const bool upper = choice_->upper();
    const std::size_t size = choice_->size(g);
    for (std::size_t c = 0; c < size; ++c)
        entries[c] = upper ? 0 : -1; // a column shares its neighbourhood with itself
    for (std::int64_t w0 = 0; w0 < words; w0 += 8)
        for (std::size_t c = 0; c < size; ++c) {
            const std::int32_t j = choice_->column(g, c);
            entries[c] += kernels_->count_union(universe_->rows(), words, sets.members + sets.start[j], sets.size(j),
                                                w0, std::min(words, w0 + 8), upper ? j : graph_->size());
        }
}

void GroupCounts::count_block(std::size_t g, std::size_t b0, std::size_t b1, PairReuse &reuse)
{
    const std::size_t words = universe_->words();
    std::fill(counts_.get() + b0 * group_columns, counts_.get() + b1 * group_columns, 0);
    // Only the candidates below the limit are counted; the rest stay zero.
    const std::int32_t *candidates = universe_->candidate_list();
    const auto counted =
        static_cast<std::size_t>(std::lower_bound(candidates + b0, candidates + b1, choice_->limit(g)) - candidates);
    if (reuse.mode() == PairReuseMode::kept_counts) {
        count_kept_block(g, b0, counted, reuse);
        return;
    }
    count_rows(counted - b0, words, group_rows_.get(), static_cast<std::int64_t>(words), CommonCount::exact,
               [&](std::size_t r) { return std::pair{universe_->rows() + (b0 + r) * words, b0 + r}; });
}

// Candidates that are columns of earlier groups met this group's there
// (what each of this group's columns met with them is read along its run
// of kept counts); only the others are counted, and what later groups'
// columns meet here is kept for them.
void GroupCounts::count_kept_block(std::size_t g, std::size_t b0, std::size_t counted, PairReuse &reuse)
{
    const std::size_t words = universe_->words();
    const std::int32_t *candidates = universe_->candidate_list();
    const std::size_t begin = choice_->rank(g), size = choice_->size(g);
    std::int32_t *todo = reuse.todo();
    // The earlier ones are listed in the chunks' slots, which counting held
    // rows never uses, then read column by column, each along its run.
    std::size_t to_count = 0, earlier = 0;
    for (std::size_t ci = b0; ci < counted; ++ci) {
        const std::int32_t rank = reuse.rank_of(candidates[ci]);
        if (rank < static_cast<std::int32_t>(begin)) {
            slot_[earlier] = static_cast<std::int32_t>(ci);
            slot_candidate_[earlier++] = rank;
        } else {
            todo[to_count++] = static_cast<std::int32_t>(ci);
        }
    }
    // Sixteen columns at a time: sixteen runs read in step, each
    // candidate's sixteen counts written to one cache line.
    for (std::size_t c0 = 0; c0 < size; c0 += 16) {
        const std::size_t c1 = std::min(size, c0 + 16);
        const std::int32_t *met[16];
        for (std::size_t c = c0; c < c1; ++c)
            met[c - c0] = reuse.met_earlier(begin + c);
        for (std::size_t e = 0; e < earlier; ++e) {
            std::int32_t *counts = counts_.get() + index(slot_[e]) * group_columns;
            for (std::size_t c = c0; c < c1; ++c)
                counts[c] = met[c - c0][slot_candidate_[e]];
        }
    }
    count_rows(to_count, words, group_rows_.get(), static_cast<std::int64_t>(words), CommonCount::exact,
               [&](std::size_t t) { return std::pair{universe_->rows() + index(todo[t]) * words, index(todo[t])}; });
    for (std::size_t t = 0; t < to_count; ++t) {
        const auto ci = index(todo[t]);
        const std::int32_t rank = reuse.rank_of(candidates[ci]);
        if (rank >= static_cast<std::int32_t>(begin + size) && rank < static_cast<std::int32_t>(choice_->grouped()))
            std::copy(counts_.get() + ci * group_columns, counts_.get() + ci * group_columns + size,
                      reuse.met_earlier(index(rank)) + begin);
    }
}

template <class RowOf>
void GroupCounts::count_rows(std::size_t count, std::size_t words, const std::uint64_t *group, std::int64_t stride,
                             CommonCount what, RowOf row_of)
{
    const auto width = static_cast<std::int64_t>(words);
    if (what == CommonCount::whether_any) {
        for (std::size_t r = 0; r < count; ++r) {
            const auto [row, candidate] = row_of(r);
            kernels_->find_sharing(row, width, group, stride, counts_.get() + candidate * group_columns);
        }
        return;
    }
    const std::uint64_t *rows[rows_at_once];
    std::int32_t *counts[rows_at_once];
    for (std::size_t r0 = 0; r0 < count; r0 += rows_at_once) {
        const std::size_t at_once = std::min(count - r0, index(rows_at_once));
        for (std::size_t r = 0; r < at_once; ++r) {
            const auto [row, candidate] = row_of(r0 + r);
            rows[r] = row;
            counts[r] = counts_.get() + candidate * group_columns;
        }
        kernels_->count_group(rows, static_cast<std::int64_t>(at_once), width, group, stride, counts);
    }
}

void GroupCounts::count_in_chunks(std::size_t g, CommonCount what)
{
    const auto stride = static_cast<std::int64_t>(universe_->words());
    build_group_rows(g, stride);
    const std::size_t candidates = universe_->candidates();
    std::fill(counts_.get(), counts_.get() + candidates * group_columns, 0);
    std::fill(slot_.get(), slot_.get() + candidates, -1);
    const std::size_t size = universe_->size(), chunk = universe_->chunk_nodes();
    for (std::size_t u0 = 0; u0 < size; u0 += chunk)
        count_chunk(u0, std::min(u0 + chunk, size), choice_->limit(g), stride, what);
}

// The rows of the candidates over U's nodes [u0, u1), made from those
// nodes' holders, each counted against the group as soon as all are made.
void GroupCounts::count_chunk(std::size_t u0, std::size_t u1, std::int32_t limit, std::int64_t stride,
                              CommonCount what)
{
    const NodeSets holders = graph_->holders();
    std::uint64_t *rows = universe_->chunk_rows();
    const std::size_t words = words_for(u1 - u0);
    std::size_t slots = 0;
    for (std::size_t u = u0; u < u1; ++u) {
        const std::int32_t i = universe_->node(u);
        const std::size_t word = (u - u0) / 64;
        const std::uint64_t bit = std::uint64_t{1} << ((u - u0) % 64);
        for (std::size_t e = holders.start[i]; e < holders.start[i + 1] && holders.members[e] < limit; ++e) {
            const std::size_t candidate = universe_->candidate_of(holders.members[e]);
            std::int32_t slot = slot_[candidate];
            if (slot < 0) {
                slot = static_cast<std::int32_t>(slots++);
                slot_[candidate] = slot;
                slot_candidate_[index(slot)] = static_cast<std::int32_t>(candidate);
                std::fill(rows + index(slot) * words, rows + index(slot + 1) * words, 0);
            }
            rows[index(slot) * words + word] |= bit;
        }
    }
    const std::uint64_t *group = group_rows_.get() + u0 / 64 * 8;
    count_rows(slots, words, group, stride, what, [&](std::size_t slot) {
        return std::pair{rows + slot * words, index(slot_candidate_[slot])};
    });
    for (std::size_t slot = 0; slot < slots; ++slot)
        slot_[index(slot_candidate_[slot])] = -1;
}

void GroupCounts::build_group_rows(std::size_t g, std::int64_t stride)
{
    const NodeSets sets = graph_->neighbourhoods();
    std::fill(group_rows_.get(), group_rows_.get() + index(group_columns * stride), 0);
    // With every node in the universe and among the candidates, each
    // column's row is already made, as a candidate's.
    const bool made = universe_->holds_every_row();
    for (std::size_t c = 0; c < choice_->size(g); ++c) {
        const std::int32_t j = choice_->column(g, c);
        std::uint64_t *row = group_rows_.get() + (c / 8) * index(stride) * 8 + c % 8;
        if (made) {
            for (std::size_t w = 0; w < index(stride); ++w)
                row[w * 8] = universe_->rows()[index(j) * index(stride) + w];
            continue;
        }
        universe_->set_places(row, 8, sets.members + sets.start[j], sets.members + sets.start[j + 1]);
    }
}

} // namespace quorvel
