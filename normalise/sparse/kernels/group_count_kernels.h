// Counting common neighbours of one node against a group of up to 64
// columns on bit rows: the kernels' type, its variants and their choice.
// The sparse route counts the columns with large neighbourhoods this way
// (normalise/sparse/groups/group_counts.cpp), as the dense route counts tiles.
#pragma once

#include <cstdint>

#include "normalise/cpu/cpu_features.h"

namespace quorvel {

// A group's columns in bit rows are kept in eights, interleaved word by
// word, as the dense route keeps its rows: word w of column c is at
// ((c / 8) * stride + w) * 8 + c % 8. One 512-bit load holds the same word
// of eight columns.
constexpr std::int64_t group_columns = 64;
constexpr std::int64_t group_eights = group_columns / 8;

// Rows of candidates are counted up to eight at a time.
constexpr std::int64_t rows_at_once = 8;

// For each of `count` <= 8 rows, rows[r] (`words` words each):
// adds to counts[r][c], for each of the 64 columns c of `group`, the number
// of bits the row shares with the column's row, read from word 0 of each.
// Columns past the group's end are zero rows.
using GroupCounter = void (*)(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                              const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts);

void count_group_portable(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                          const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts);
void count_group_popcnt(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                        const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts);
void count_group_vector_popcount(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                                 const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts);

// Adds to counts[c] a number that is not zero exactly when `row` shares a
// bit with column c: what counting the entries needs, found by stopping as
// soon as every column has shared one. Returns the columns that share a
// bit with the row, bit c for column c.
using SharingFinder = std::uint64_t (*)(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                                        std::int64_t stride, std::int32_t *counts);
std::uint64_t find_sharing_portable(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                           std::int64_t stride, std::int32_t *counts);
std::uint64_t find_sharing_popcnt(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                         std::int64_t stride, std::int32_t *counts);
std::uint64_t find_sharing_vector_popcount(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                                  std::int64_t stride, std::int32_t *counts);

// The number of bits below `below` in words [w0, w1) of the union of the
// rows of `count` nodes, members[0] ... members[count - 1], row i at
// rows + i * stride: on a symmetric graph whose every node is a
// candidate, the nodes in that part that share a neighbour with a column
// whose neighbourhood the members are. w1 - w0 <= 8.
using UnionCounter = std::int64_t (*)(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                                      std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below);
std::int64_t count_union_portable(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                                  std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below);
std::int64_t count_union_popcnt(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                                std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below);
std::int64_t count_union_vector(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                                std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below);

// Sets bit p % 64 of word row[(p / 64) * step], p = place(v), for each
// node v of an increasing run [nodes, end) whose places increase; a place
// below 0 leaves its node out. A word's bits are gathered in a register and
// written once, not read and written once a node: on a large neighbourhood
// that would chain each node to the store before it.
template <class Place>
inline void set_run_bits(std::uint64_t *row, std::int64_t step, const std::int32_t *nodes, const std::int32_t *end,
                         Place place)
{
    std::int64_t word = 0;
    std::uint64_t bits = 0;
    for (; nodes != end; ++nodes) {
        const std::int32_t p = place(*nodes);
        if (p < 0)
            continue;
        if (p / 64 != word) {
            row[word * step] |= bits;
            word = p / 64;
            bits = 0;
        }
        bits |= std::uint64_t{1} << (p % 64);
    }
    row[word * step] |= bits;
}

// set_run_bits with each node at its own place: a node's row when every
// node is in the universe.
using RowSetter = void (*)(std::uint64_t *row, std::int64_t step, const std::int32_t *nodes,
                           const std::int32_t *end);
void set_row_portable(std::uint64_t *row, std::int64_t step, const std::int32_t *nodes, const std::int32_t *end);
void set_row_wide(std::uint64_t *row, std::int64_t step, const std::int32_t *nodes, const std::int32_t *end);

// The variants for AVX2 (vpshufb popcounts) and for 64-bit Arm's NEON
// (vcnt), beside the AVX-512 ones, defined in group_count_kernels_avx2.cpp
// and group_count_kernels_neon.cpp. Off their processor each name stands for
// the portable variant of its kind, so that a table asked for features this
// build cannot have still holds kernels that work.
#if defined(__x86_64__)
void count_group_avx2(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                      const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts);
std::uint64_t find_sharing_avx2(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                                std::int64_t stride, std::int32_t *counts);
std::int64_t count_union_avx2(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                              std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below);
#else
inline constexpr GroupCounter count_group_avx2 = count_group_portable;
inline constexpr SharingFinder find_sharing_avx2 = find_sharing_portable;
inline constexpr UnionCounter count_union_avx2 = count_union_portable;
#endif
#if defined(__aarch64__)
void count_group_neon(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                      const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts);
std::uint64_t find_sharing_neon(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                                std::int64_t stride, std::int32_t *counts);
std::int64_t count_union_neon(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                              std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below);
#else
inline constexpr GroupCounter count_group_neon = count_group_portable;
inline constexpr SharingFinder find_sharing_neon = find_sharing_portable;
inline constexpr UnionCounter count_union_neon = count_union_portable;
#endif

// The fastest counter, or finder of sharing, the processor runs.
GroupCounter choose_group_counter(CpuFeatures cpu);
SharingFinder choose_sharing_finder(CpuFeatures cpu);
UnionCounter choose_union_counter(CpuFeatures cpu);
RowSetter choose_row_setter(CpuFeatures cpu);

// What one word of `row` against all 64 columns costs, in the units of
// normalise/cpu/counting_cost.h.
double group_word_cost(CpuFeatures cpu);

} // namespace quorvel
