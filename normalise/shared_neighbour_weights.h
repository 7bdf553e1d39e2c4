// The shared-neighbour similarity, with the input and the result apart.
#pragma once

#include <cstdint>

#include "normalise/cpu_features.h"

namespace quorvel {

// Reads the n x n matrix `source` and writes its shared-neighbour weights to
// `result`. The two are either the same matrix (the export works in place)
// or do not overlap: a host that must keep the caller's matrix reads it and
// writes a fresh one in one go, with no copy first. False, with `result`
// untouched, if the scratch cannot be allocated.
bool write_shared_neighbour_weights(const double *source, double *result, std::int64_t n);

// The most work of accumulation (as Neighbourhoods::read counts it) for
// which accumulation is still the cheaper way to count common neighbours:
// past it, bit rows are.
double accumulation_work_limit(std::int64_t n, CpuFeatures cpu);

} // namespace quorvel
