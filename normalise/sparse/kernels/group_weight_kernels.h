// Writing one column of a counted group: the weights of the column's pairs
// with the group's candidates, and the kernels' choice. On a dense graph
// nearly every pair is an entry and its two divisions are most of the
// fill's work: where the processor has 512-bit vectors, eight pairs are
// weighed at once, with the same operations as pair_weight, each rounded
// alike, so the bits are the same.
#pragma once

#include <cstdint>

#include "normalise/common/quotient_table.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/kernels/group_count_kernels.h"
#include "normalise/sparse/pair_floor.h"
#include "normalise/sparse/result_columns.h"

namespace quorvel {

// A column j of a group against `count` candidates, the nodes below the
// form's limit that may share a neighbour with it.
struct GroupColumn {
    const std::int32_t *common;     // common[ci]: what j shares with candidate ci
    const std::int32_t *candidates; // increasing
    const std::int32_t *degrees;    // the candidates' neighbourhood sizes
    std::int64_t count;
    std::int32_t column;
    std::int32_t degree;            // the column's neighbourhood size
    const double *quotients;        // quotients[c] = shared_quotient(c, degree), c <= degree; or null
};

// Writes (k, weight) for each candidate k != j that `floor` keeps: that
// shares enough neighbours with j and weighs enough, in increasing k, from
// out.position, those that would land at or past out.end left out.
// Returns out.position plus the number of such pairs, written or not: an
// end equal to the position only counts them. `quotients` tabulates the
// small counts' quotients of the candidates' sizes for the scalar variant;
// j's quotients are looked up in the column's own table where
// group_writers_use_tables, and divided out where not.
using GroupColumnWriter = std::int64_t (*)(const GroupColumn &column, PairFloor floor,
                                           const QuotientTable &quotients, ColumnEntries out);

// A later column k of the range against the `size` columns of a group
// that counted it as a candidate: k's entries of those rows, weighed once
// for both columns of each pair.
struct GroupMirror {
    const std::int32_t *common;      // common[c]: what column c of the group shares with k
    std::int64_t size;
    const std::int32_t *columns;     // the group's, increasing
    const std::int32_t *column_degrees; // the columns' neighbourhood sizes
    const double *tables;            // column c's quotients from tables + table_start[c]; or null
    const std::int32_t *table_start;
    std::int32_t degree;             // k's neighbourhood size
};

// Writes (column c, weight) for each column of the group whose pair with
// k `floor` keeps, in increasing column, as GroupColumnWriter writes its
// entries: the weight of a pair is the same from either of its columns.
using GroupMirrorWriter = std::int64_t (*)(const GroupMirror &mirror, PairFloor floor,
                                           const QuotientTable &quotients, ColumnEntries out);

std::int64_t write_group_column_portable(const GroupColumn &column, PairFloor floor, const QuotientTable &quotients,
                                         ColumnEntries out);
std::int64_t write_group_column_wide(const GroupColumn &column, PairFloor floor, const QuotientTable &quotients,
                                     ColumnEntries out);

std::int64_t write_group_mirror_portable(const GroupMirror &mirror, PairFloor floor, const QuotientTable &quotients,
                                         ColumnEntries out);
std::int64_t write_group_mirror_wide(const GroupMirror &mirror, PairFloor floor, const QuotientTable &quotients,
                                     ColumnEntries out);

// The counts of a block of `count` candidates, group_columns a candidate
// as the counters leave them, laid out a column at a time:
// by_column[c * stride + ci] = counts[ci * group_columns + c]. A column's
// writer then reads eight counts in one load, not a gather from eight
// cache lines.
using CountTransposer = void (*)(const std::int32_t *counts, std::int64_t count, std::int32_t *by_column,
                                 std::int64_t stride);

void transpose_counts_portable(const std::int32_t *counts, std::int64_t count, std::int32_t *by_column,
                               std::int64_t stride);
void transpose_counts_wide(const std::int32_t *counts, std::int64_t count, std::int32_t *by_column,
                           std::int64_t stride);

GroupColumnWriter choose_group_column_writer(CpuFeatures cpu);
// Whether the writers chosen for `cpu` look a group's columns' quotients up
// in tables made for each column, every common count up to its size. The
// scalar ones do, to divide once a pair, not twice; the vector ones divide
// for both quotients, since on a dense graph their divisions overlap the
// stores where making the tables took a sixth of the fill.
bool group_writers_use_tables(CpuFeatures cpu);
CountTransposer choose_count_transposer(CpuFeatures cpu);
GroupMirrorWriter choose_group_mirror_writer(CpuFeatures cpu);

} // namespace quorvel
