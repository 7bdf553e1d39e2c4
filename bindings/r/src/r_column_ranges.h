// Runs one step of the sparse similarity (count, then fill) over the column
// ranges of a split, on R's thread and on threads started here, since the
// library starts none: each thread takes the next range not yet taken, and
// each range is worked out from the plan alone, so the result does not
// depend on which thread ran it.
//
// Only R's thread may call R. It asks R for interrupts (Interruption)
// between its own blocks and, once no range is left to take, while it
// waits for the others; they read a flag in their progress reports, which
// it sets when R asks to stop or a range fails.
#pragma once

#include <cstdint>
#include <functional>

#include "include/quorvel_sparse.h"
#include "r_interrupt.h"

// step(range, progress) runs one range and returns the library's status.
using RangeStep = std::function<int32_t(int32_t range, const quorvel_progress *progress)>;

// Runs step on every range in [0, ranges) on at most `threads` threads, R's
// included. Returns QUORVEL_SPARSE_OK, the first failure of a range, or
// QUORVEL_SPARSE_CANCELLED once interruption has caught R's jump; every
// thread has ended by then. Fewer threads run if the system will not start
// them all.
int32_t run_ranges(int32_t ranges, int32_t threads, const RangeStep &step, Interruption &interruption);
