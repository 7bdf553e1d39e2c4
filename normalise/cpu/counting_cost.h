// What each way of counting common neighbours costs, in one unit: the
// and-and-count of one pair of 64-bit words with the scalar popcount
// instruction. A call counts by accumulation while that costs less than bit
// rows would, and changes to bit rows as soon as it would not.
//
// The costs were measured by timing each way alone on graphs of 2000 and
// 8000 nodes (bench/chua_like_norm_bench) and dividing by the work each
// counts; measure again when a kernel of either way changes.
#pragma once

#include <cstdint>

#include "normalise/common/sizes.h"
#include "normalise/cpu/cpu_features.h"

namespace quorvel {

// One pair of words with a 512-bit vector popcount: eight counted at once.
constexpr double vector_popcount_word_cost = 0.125;
// One pair of words with AVX2's nibble-table popcount: four at once, in
// about six instructions (measured on the hub graphs of 8000 nodes, bit
// rows against bit rows, with QUORVEL_CPU=avx2 and =popcount).
constexpr double avx2_popcount_word_cost = 0.5;
// One pair of words with the scalar popcount instruction: the unit. NEON's
// vcnt is taken to cost as much until it is measured on an Arm machine.
constexpr double popcount_word_cost = 1.0;
// One pair of words where the processor has no popcount instruction.
constexpr double software_popcount_word_cost = 4.0;
// One step of accumulation as the sparse route walks its columns: a
// scattered increment and most of a weight.
constexpr double accumulation_step_cost = 6.0;
// One step of the dense route's accumulation, as Neighbourhoods::read counts
// them, where the counts are weighed a line at a time with wide vectors,
// and where each weight is placed on its own. Found where the two ways of
// counting cost the same, on graphs of 2000 and 8000 nodes between 30 and
// 350 neighbours (bit rows against accumulation forced, every kernel set
// from popcount to vector_popcount; within a quarter at each crossing).
constexpr double dense_weighing_step_cost = 1.2;
constexpr double dense_placing_step_cost = 3.0;

// One pair of words on `cpu`: the dense bit rows and the sparse groups
// count with the same instructions.
inline double word_cost(CpuFeatures cpu)
{
    return cpu.vector_popcount        ? vector_popcount_word_cost
           : cpu.avx2                 ? avx2_popcount_word_cost
           : cpu.popcount || cpu.neon ? popcount_word_cost
                                      : software_popcount_word_cost;
}

// The work of bit rows for n nodes: every pair of nodes, every word.
inline double bit_row_work(std::int64_t n, CpuFeatures cpu)
{
    const double words = static_cast<double>(words_for(n));
    const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n + 1);
    return pairs * words * word_cost(cpu);
}

// The most steps of the dense route's accumulation for which it is still
// the cheaper way to count common neighbours: past it, bit rows are. (A
// graph with hubs is placed whatever the processor, but counts few steps.)
inline double accumulation_work_limit(std::int64_t n, CpuFeatures cpu)
{
    return bit_row_work(n, cpu) / (cpu.wide_vectors ? dense_weighing_step_cost : dense_placing_step_cost);
}

} // namespace quorvel
