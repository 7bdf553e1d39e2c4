// The columns of a range whose neighbourhoods are large, counted in groups
// of 64 on bit rows, as the dense route counts a tile: walking holders
// costs a column the sum of its neighbours' holder counts, which grows as
// the square of the degree, where bit rows cost each candidate node one
// and-and-count per word for the whole group.
//
// A group's bit rows cover only the nodes that matter to it, the union U of
// its columns' neighbourhoods, renumbered compactly, and are built chunk by
// chunk of U from the holders of the chunk's nodes: a group's scratch is
// its candidates' counts and one chunk of their rows, in proportion to the
// group's share of the result, whatever the size of the graph.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/kernels/sparse_kernels.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/node_marks.h"

namespace quorvel {

// How columns are counted: by the estimated cost of each range and group,
// or (for tests) every column on bit rows, every column on bit rows in
// chunks of 64 nodes (the way of universes too wide to hold), none (every
// column on counters for every node), or every column gathered alone
// (range_work.h).
enum class GroupCounting { by_cost, always, in_chunks, never, gathered };

class ColumnGroups {
public:
    // Chooses the columns of [first, last) to count on bit rows in the
    // form, to count with `kernels`. False if out of memory.
    bool choose(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last,
                GroupCounting how, const SparseKernels &kernels);

    // The most scratch choose() and the calls after it (count, mirror,
    // share_once) take together for columns [first, last) of the graph in
    // the form, chosen by cost with the kernels for `cpu`: nothing beyond a
    // bit a column where no column's walk is long enough to be weighed.
    static std::int64_t bytes_at_most(const SparseGraph &graph, SparseForm form, std::int64_t first,
                                      std::int64_t last, CpuFeatures cpu);

    // Whether column j of the range is counted here (and not by walking
    // its holders).
    bool takes(std::int64_t j) const
    {
        const auto at = static_cast<std::size_t>(j - first_);
        return taken_ && (taken_[at / 64] >> (at % 64) & 1) != 0;
    }

    std::size_t groups() const { return group_count_; }

    // For a fill of the full form of columns [first, last), whose entries
    // go from column_start[j - first]: counts each pair of the range's
    // grouped columns once.
    //
    // Where the range starts at column 0 and every column of it is grouped
    // on the universe of every node, the earlier column's group weighs the
    // pair and writes the later column's entry too, where that column has
    // reached: groups come in increasing columns, so each column's entries
    // still come in increasing rows. Elsewhere the count of the later
    // column is kept for when its group is counted, where that memory (4
    // bytes a pair) is at most a third of the result's (12 bytes an entry)
    // and the rows are wide enough that counting a pair again costs more
    // than keeping its count. False if out of memory.
    bool mirror(std::int64_t last, const std::int64_t *column_start);

    // For a count of the full form of columns [first, last), with every
    // common count only known to be zero or not: where the range starts at
    // column 0 and every column of it is grouped on the universe of every
    // node, the earlier column's group finds whether a pair shares
    // anything and adds it to the later column's entries too, so that
    // each pair is looked at once; the groups must then be counted in
    // order. False if out of memory.
    bool share_once(std::int64_t last);

    // Where column j's entries resume, given that they start at `start`:
    // past those that earlier groups wrote.
    std::int64_t resume(std::int64_t j, std::int64_t start) const
    {
        return writes_mirrors_ ? written_[static_cast<std::size_t>(j - first_)] : start;
    }

    // Counts group g (in scratch that choose() allocated). Not `exact`,
    // each common count is only known to be zero or not: enough to count
    // the entries.
    void count(std::size_t g, bool exact);

    // The smallest column of group g: the groups' columns increase.
    std::int64_t first_column(std::size_t g) const { return columns_[group_start_[g]]; }

    // After count(g, false): calls store(j, entries) for each column j of
    // the group, with the number of nodes k != j (k < j for the upper form)
    // that share a neighbour with it. One pass over the counts in the order
    // they lie, not one a column.
    template <class Store> void count_entries(std::size_t g, Store store) const
    {
        const std::int32_t *columns = columns_.get() + group_start_[g];
        const std::size_t size = group_start_[g + 1] - group_start_[g];
        if (entries_ready_) {
            for (std::size_t c = 0; c < size; ++c)
                store(columns[c], entries_[c]);
            return;
        }
        std::int64_t entries[group_columns] = {};
        std::size_t from = 0; // the first column above the candidate
        for (std::size_t ci = 0; ci < candidate_count_; ++ci) {
            const std::int32_t k = candidates_[ci];
            if (upper_)
                while (from < size && columns[from] <= k)
                    ++from;
            const std::int32_t *common = counts_.get() + ci * group_columns;
            for (std::size_t c = from; c < size; ++c)
                entries[c] += common[c] != 0;
        }
        // Each column shares its own neighbourhood with itself.
        for (std::size_t c = 0; c < size; ++c)
            store(columns[c], entries[c] - (upper_ ? 0 : 1));
    }

    // The columns of group g, increasing: size(g) of them.
    std::size_t size(std::size_t g) const { return group_start_[g + 1] - group_start_[g]; }
    std::int32_t column(std::size_t g, std::size_t c) const { return columns_[group_start_[g] + c]; }

    // After count(g, true), for each column c of group g: the entries of
    // j = column(g, c) that `floor` keeps, each node k != j (k < j for the
    // upper form) that shares enough neighbours with it and weighs enough, written
    // as GroupColumnWriter writes them from positions[c], never at or past
    // ends[c] (rows and values may be null where every end is its
    // position: then they are only counted). positions[c] is left past
    // the column's entries, written or not.
    void write_columns(std::size_t g, PairFloor floor, const QuotientTable &quotients, std::int32_t *rows,
                       double *values, std::int64_t *positions, const std::int64_t *ends);

private:
    // Where the counts of the column of this rank against earlier groups'
    // columns begin in met_earlier_.
    static std::size_t earlier_place(std::size_t rank) { return rank * (rank - (rank > 0)) / 2; }

    bool size_scratch();
    // Whether each group of the full form meets every later column of the
    // range as a candidate, at its own place, and so can do that column's
    // part of their pairs: the range [first, last) starts at column 0 and
    // every column of it is grouped on the universe of every node.
    bool meets_later_columns(std::int64_t last) const;
    // The union of the columns' neighbourhoods, U, into marks_, or into
    // nodes_ in increasing order.
    void mark_nodes(const std::int32_t *columns, std::size_t size);
    void gather_nodes(const std::int32_t *columns, std::size_t size);
    // Whether the universe held covers U.
    bool universe_covers() const;
    // Takes U, or every node, as the universe, with its candidates: the
    // nodes below `limit` that hold any node of it, in increasing order.
    void take_universe(bool every_node, std::int32_t limit);
    // Whether a held universe, of every node or not, is counted on the
    // graph's own rows.
    bool uses_graph_rows(bool every_node) const { return every_node && graph_->bit_rows() != nullptr; }
    void count_held(std::size_t g);
    // Whether counting group g's entries as unions of rows (count_unions)
    // is possible and cheaper than finding the sharing candidates.
    bool unions_pay(std::size_t g) const;
    // The same for a group whose sharing candidates number `candidates`.
    bool unions_pay_against(std::size_t g, std::size_t candidates) const;
    void count_unions(std::size_t g);
    // The entries of group g, whose rows are built, from which candidates
    // share a neighbour with each column.
    void count_sharing_entries(std::size_t g);
    // Counts the candidates [b0, b1) against group g, whose rows are built.
    void count_held_block(std::size_t g, std::size_t b0, std::size_t b1);
    void count_in_chunks(std::size_t g);
    void count_chunk(std::size_t u0, std::size_t u1, std::int32_t limit, std::int64_t stride);
    // Counts `count` rows of `words` words against the group's rows from
    // `group`: row_of(r) gives row r and the candidate whose counts it adds
    // to.
    template <class RowOf>
    void count_rows(std::size_t count, std::size_t words, const std::uint64_t *group, std::int64_t stride,
                    RowOf row_of);
    void build_group_rows(std::size_t g, std::int64_t stride);
    // Sets the bits of the universe places of an increasing run of nodes
    // in a row whose word w is row[w * step].
    void set_places(std::uint64_t *row, std::size_t step, const std::int32_t *nodes, const std::int32_t *end) const;
    std::int32_t limit(std::size_t g) const;

    const SparseGraph *graph_ = nullptr;
    std::int32_t size_ = 0;
    bool upper_ = false;
    std::int64_t first_ = 0;
    GroupCounter counter_ = count_group_portable;
    SharingFinder finder_ = find_sharing_portable;
    GroupColumnWriter writer_ = write_group_column_portable;
    GroupMirrorWriter mirror_writer_ = write_group_mirror_portable;
    CountTransposer transposer_ = transpose_counts_portable;
    UnionCounter unioner_ = count_union_portable;
    RowSetter setter_ = set_row_portable;
    bool exact_ = true;
    bool deferred_ = false; // the group's exact counts are left to write_columns
    bool entries_ready_ = false; // the group's entries were counted into entries_, not counts_
    std::int64_t entries_[group_columns] = {};
    std::size_t most_held_words_ = 0;
    std::size_t chunk_nodes_ = 0;

    Scratch<std::uint64_t> taken_;     // a bit per column of the range
    Scratch<std::int32_t> columns_;    // the groups' columns, group after group
    Scratch<std::size_t> group_start_; // where each group starts in columns_
    std::size_t group_count_ = 0;

    // The group being counted.
    NodeMarks marks_;
    Scratch<std::int32_t> nodes_; // U, increasing
    std::size_t node_count_ = 0;

    // The universe: the nodes the bit rows cover, which consecutive groups
    // share while it covers their U (a dense graph, or a dense community
    // however its ids lie, has one for the whole range); and its
    // candidates, whose rows are held for all those groups.
    Scratch<std::int32_t> universe_place_; // per node: its bit, or -1
    Scratch<std::int32_t> universe_nodes_;
    std::size_t universe_size_ = 0;
    bool universe_all_ = false;
    bool universe_held_ = false;            // rows_ holds the universe's rows
    Scratch<std::int32_t> candidates_;      // increasing
    std::size_t candidate_count_ = 0;
    Scratch<std::int32_t> candidate_place_; // per node: its place in candidates_
    Scratch<std::int32_t> candidate_degree_; // per candidate: its neighbourhood's size
    Scratch<std::uint64_t> rows_;           // the candidates' rows, or one chunk of them
    const std::uint64_t *held_rows_ = nullptr; // the universe's rows: rows_, or the graph's own
    Scratch<std::int32_t> counts_;          // 64 per candidate
    Scratch<std::int32_t> block_columns_;   // a block's counts, a column at a time
    bool uses_tables_ = true;               // the writers look the columns' quotients up
    Scratch<double> column_quotients_;      // per column of a group: its quotients, common count 0 up to its size
    Scratch<std::uint64_t> group_rows_;
    Scratch<std::int32_t> slot_;            // per candidate: its row in the chunk, or -1
    Scratch<std::int32_t> slot_candidate_;
    bool all_held_ = false;                 // every group's universe held
    bool every_node_everywhere_ = false;    // every group's universe every node, held
    std::size_t most_candidates_ = 0;
    std::size_t most_quotients_ = 0;        // the most a group's tables take
    std::size_t widest_words_ = 0;          // of the universes' rows
    CpuFeatures cpu_;
    bool by_cost_ = true;

    // Each pair of grouped columns counted once (mirror()); what a group's
    // columns met in earlier groups is copied into its counts when it is
    // counted.
    bool mirrored_ = false;
    Scratch<std::int32_t> column_rank_;     // per node: its place in columns_, or past them
    Scratch<std::int32_t> met_earlier_;     // per grouped column: its counts with earlier groups' columns
    Scratch<std::int32_t> todo_;            // the candidates to count

    // Or each pair found to share once (share_once()): what earlier groups
    // found for each column of the range.
    bool shares_once_ = false;
    Scratch<std::int64_t> found_earlier_;

    // Or each pair weighed once and written to both its columns.
    bool writes_mirrors_ = false;
    std::int64_t last_ = 0;
    const std::int64_t *column_start_ = nullptr;
    Scratch<std::int64_t> written_; // per column of the range: where its next entry goes
    // For the group's columns, with earlier groups' mirrors written: the
    // entries of the later columns among candidates [b0, b1).
    void write_mirrors(std::size_t g, std::size_t b0, std::size_t b1, PairFloor floor,
                       const QuotientTable &quotients, std::int32_t *rows, double *values,
                       const std::int32_t *table_start, const std::int32_t *degree_of);
};

} // namespace quorvel
