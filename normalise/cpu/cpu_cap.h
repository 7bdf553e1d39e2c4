// Capping what detection reports to a named kernel set, so that a benchmark
// can measure every set on one machine, and someone chasing a fault can
// rule the wider kernels in or out, without rebuilding.
#pragma once

#include "normalise/cpu/cpu_features.h"

namespace quorvel {

// The features of `found` that the set `name` allows, from the narrowest
// set to the widest: "portable" (none), "popcount", "avx", "avx2",
// "avx512" (AVX-512 F), "vector_popcount" (AVX-512 VPOPCNTDQ); on Arm
// "portable" and "neon". A null or empty name caps nothing; any other name
// is taken as "portable", the safe reading of a misspelt one. A cap never
// adds a feature the processor lacks.
CpuFeatures cap_cpu_features(CpuFeatures found, const char *name);

} // namespace quorvel
