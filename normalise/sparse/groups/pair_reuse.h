// Each pair of a range's grouped columns worked out once, not once from
// each of its columns, in one of three ways, or not at all:
// - found_once, for a count of the full form with every common count only
//   known to be zero or not: where the range starts at column 0 and every
//   column of it is grouped on the universe of every node, the earlier
//   column's group finds whether a pair shares anything and adds it to the
//   later column's entries too; the groups must then be counted in order.
// - written_mirrors, for a fill of the full form in that same case: the
//   earlier column's group weighs the pair and writes the later column's
//   entry too, where that column has reached. Groups come in increasing
//   columns, so each column's entries still come in increasing rows.
// - kept_counts, for a fill of the full form elsewhere: the count of the
//   later column is kept for when its group is counted, where that memory
//   (4 bytes a pair) is at most a third of the result's (12 bytes an
//   entry) and the rows are wide enough that counting a pair again costs
//   more than keeping its count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"

namespace quorvel {

// What keeping a pair's count for its later column and reading it back
// there costs, in the units of normalise/cpu/counting_cost.h: a copy
// and a scattered read, about a step of accumulation. Measured on dense
// graphs with 512-bit popcounts: at 32 words a row counting again was 20%
// the faster fill, at 63 words keeping the counts 5%.
constexpr double mirrored_pair_cost = 6.0;

enum class PairReuseMode { none, found_once, written_mirrors, kept_counts };

class PairReuse {
public:
    PairReuseMode mode() const { return mode_; }

    // Each takes its mode, with its scratch: for a range of columns
    // [0, last), whose entries go from column_start[j] for mirrors; or for
    // kept counts, `grouped` columns of a graph of n nodes, increasing,
    // whose groups' candidates number at most `most_candidates`. False if
    // out of memory, the mode then none.
    bool start_finding_once(std::int64_t last);
    bool start_writing_mirrors(std::int64_t last, const std::int64_t *column_start);
    bool start_keeping_counts(std::size_t grouped, const std::int32_t *grouped_columns, std::int64_t n,
                     std::size_t most_candidates);

    // found_once: what earlier groups found for column k.
    std::int64_t &found_earlier(std::size_t k) { return found_earlier_[k]; }
    std::int64_t last() const { return last_; }

    // written_mirrors: where column k's next entry goes, and its end.
    std::int64_t &written(std::size_t k) { return written_[k]; }
    std::int64_t written(std::size_t k) const { return written_[k]; }
    std::int64_t column_end(std::size_t k) const { return column_start_[k + 1]; }

    // kept_counts: node's rank among the grouped columns, or past them;
    // where the counts of the column of this rank against earlier groups'
    // columns begin; room for the candidates to count.
    std::int32_t rank_of(std::int32_t node) const { return column_rank_[static_cast<std::size_t>(node)]; }
    std::int32_t *met_earlier(std::size_t rank) { return met_earlier_.get() + rank * (rank - (rank > 0)) / 2; }
    std::int32_t *todo() { return todo_.get(); }

private:
    PairReuseMode mode_ = PairReuseMode::none;
    std::int64_t last_ = 0;
    Scratch<std::int64_t> found_earlier_;
    const std::int64_t *column_start_ = nullptr;
    Scratch<std::int64_t> written_; // per column of the range
    Scratch<std::int32_t> column_rank_; // per node
    Scratch<std::int32_t> met_earlier_; // per grouped column: its counts with earlier groups' columns
    Scratch<std::int32_t> todo_;
};

} // namespace quorvel
