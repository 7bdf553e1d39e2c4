#include "normalise/sparse/groups/group_writes.h"

#include <algorithm>

#include "normalise/common/pair_weight.h"
#include "normalise/common/sizes.h"

namespace quorvel {

// How many later columns ahead the lines of their mirrors are fetched.
constexpr std::size_t mirrors_ahead = 4;

bool GroupWrites::prepare(const SparseGraph &graph, const GroupChoice &choice, const SparseKernels &kernels)
{
    graph_ = &graph;
    choice_ = &choice;
    kernels_ = &kernels;
    const NodeSets sets = graph.neighbourhoods();
    most_quotients_ = 1;
    for (std::size_t g = 0; g < choice.groups(); ++g) {
        std::size_t quotients = 0;
        for (std::size_t c = 0; c < choice.size(g); ++c)
            quotients += index(sets.size(choice.column(g, c))) + 1;
        most_quotients_ = std::max(most_quotients_, quotients);
    }
    return (!kernels.writers_use_tables || column_quotients_.allocate(most_quotients_)) &&
           block_columns_.allocate(block_candidates * group_columns);
}

// Made once a group: a column's weights then divide once, not twice.
// Mirrors find the tables by their offsets (which fit 32 bits where
// mirrors are written).
void GroupWrites::make_tables(std::size_t g, std::int32_t *degree_of, const double **quotients_of,
                              std::int32_t *table_start)
{
    const NodeSets sets = graph_->neighbourhoods();
    double *table = column_quotients_.get();
    for (std::size_t c = 0; c < choice_->size(g); ++c) {
        const auto degree = static_cast<std::int32_t>(sets.size(choice_->column(g, c)));
        degree_of[c] = degree;
        if (!kernels_->writers_use_tables)
            continue;
        for (std::int32_t common = 0; common <= degree; ++common)
            table[common] = shared_quotient(common, degree);
        quotients_of[c] = table;
        table_start[c] = static_cast<std::int32_t>(table - column_quotients_.get());
        table += degree + 1;
    }
}

void GroupWrites::write_columns(std::size_t g, ExactCounts counted, GroupCounts &counts,
                                const GroupUniverse &universe, PairReuse &reuse, PairFloor floor,
                                const QuotientTable &quotients, GroupOutput out)
{
    const std::size_t size = choice_->size(g);
    std::int32_t degree_of[group_columns];
    const double *quotients_of[group_columns] = {};
    std::int32_t table_start[group_columns] = {};
    make_tables(g, degree_of, quotients_of, table_start);
    const std::int32_t *candidates = universe.candidate_list();
    const std::size_t candidate_count = universe.candidates();
    // The candidates each column weighs: for the upper form, those below it.
    std::size_t below[group_columns];
    for (std::size_t c = 0; c < size; ++c)
        below[c] = choice_->upper() ? index(std::lower_bound(candidates, candidates + candidate_count,
                                                             choice_->column(g, c)) -
                                            candidates)
                                    : candidate_count;
    // Each column reads one count of every 64: a block of candidates at a
    // time, whose counts stay in the second-level cache for all the columns.
    // Where mirrors are written, the candidates before the group (every
    // node is one, at its own place) were weighed by their own groups.
    const bool mirrors = reuse.mode() == PairReuseMode::written_mirrors;
    const std::size_t from = mirrors ? index(choice_->column(g, 0)) : 0;
    for (std::size_t b0 = from; b0 < candidate_count; b0 += block_candidates) {
        const std::size_t block = std::min(block_candidates, candidate_count - b0);
        if (counted == ExactCounts::by_block)
            counts.count_block(g, b0, b0 + block, reuse);
        kernels_->transpose_counts(counts.counts() + b0 * group_columns, static_cast<std::int64_t>(block),
                                   block_columns_.get(), static_cast<std::int64_t>(block_candidates));
        for (std::size_t c = 0; c < size; ++c) {
            if (below[c] <= b0)
                continue;
            const GroupColumn weighed{block_columns_.get() + c * block_candidates,
                                      candidates + b0,
                                      universe.candidate_degrees() + b0,
                                      static_cast<std::int64_t>(std::min(block, below[c] - b0)),
                                      choice_->column(g, c),
                                      degree_of[c],
                                      quotients_of[c]};
            out.positions[c] = kernels_->write_group_column(weighed, floor, quotients,
                                                            {out.rows, out.values, out.positions[c], out.ends[c]});
        }
        if (mirrors)
            write_mirrors(g, b0, b0 + block, counts, universe, reuse, floor, quotients, out, table_start, degree_of);
    }
}

void GroupWrites::write_mirrors(std::size_t g, std::size_t b0, std::size_t b1, const GroupCounts &counts,
                                const GroupUniverse &universe, PairReuse &reuse, PairFloor floor,
                                const QuotientTable &quotients, GroupOutput out, const std::int32_t *table_start,
                                const std::int32_t *degree_of)
{
    const std::size_t size = choice_->size(g);
    const std::size_t later = std::max(b0, index(choice_->column(g, size - 1)) + 1);
    const std::size_t end = std::min(b1, index(reuse.last()));
    for (std::size_t k = later; k < end; ++k) {
        // Each later column's entries lie a column's length from the last
        // one's, too far apart for the processor to fetch them ahead.
        if (k + mirrors_ahead < end) {
            const std::int64_t ahead = reuse.written(k + mirrors_ahead);
            for (std::size_t line = 0; line < size * sizeof(std::int32_t); line += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(out.rows + ahead) + line, 1);
            for (std::size_t line = 0; line < size * sizeof(double); line += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(out.values + ahead) + line, 1);
        }
        const GroupMirror mirror{counts.counts() + k * group_columns,
                                 static_cast<std::int64_t>(size),
                                 choice_->columns(g),
                                 degree_of,
                                 kernels_->writers_use_tables ? column_quotients_.get() : nullptr,
                                 table_start,
                                 universe.candidate_degrees()[k]};
        reuse.written(k) = kernels_->write_group_mirror(mirror, floor, quotients,
                                                        {out.rows, out.values, reuse.written(k), reuse.column_end(k)});
    }
}

} // namespace quorvel
