// The dense route's kernels written with 64-bit Arm's NEON intrinsics, for
// the dense kernel table. Off Arm each name stands for the portable kernel
// of its kind, as x86_kernels.h does off x86.
#pragma once

#include <cstdint>

#include "normalise/dense/kernels/bit_rows.h"

namespace quorvel::arm {

#if defined(__aarch64__)

// Two pairs' words at a time, popcounts by vcnt.
void weigh_tiles_neon(double *matrix, std::int64_t n, BitRows rows, double *weights, std::int64_t k_first,
                      std::int64_t k_last);

#else

inline constexpr TileWeigher weigh_tiles_neon = weigh_tiles_portable;

#endif

} // namespace quorvel::arm
