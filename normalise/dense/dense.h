// The dense route's routines, with the input and the result apart: the
// module's exports call them in place, and a host's glue that must keep the
// caller's matrix reads it and writes a fresh one in one pass.
//
// Unlike the exports, they take their dimension by value and need n >= 1.
// Where a source and a result are both given, the two are either the same
// matrix or do not overlap; factors overlap neither.
//
// `progress` (none unless given: the module's exports give none, and then
// the work runs as one block) is told between blocks of columns and may
// stop the work there; the result is then partly written.
#pragma once

#include <cstdint>

#include "normalise/common/progress.h"

namespace quorvel {

// Writes to `result` the shared-neighbour weights of the n x n matrix
// `source` (chua_like_norm.cpp). False, with `result` untouched, if the
// scratch cannot be allocated; false too if progress asked to stop
// (progress.cancelled() tells the two apart).
bool write_shared_neighbour_weights(const double *source, double *result, std::int64_t n,
                                    const Progress &progress = {});

// Write to `result` the n x n matrix `source` scaled by `factors`
// (diagonal_scaling.cpp): by the factor of each element's row (norm_2), or
// by that and then the factor of its column (norm_lapl_graph). False only
// if progress asked to stop.
bool write_norm_2(const double *source, const double *factors, double *result, std::int64_t n,
                  const Progress &progress = {});
bool write_norm_lapl_graph(const double *source, const double *factors, double *result, std::int64_t n,
                           const Progress &progress = {});

} // namespace quorvel
