// What the processor running the current call offers. Asked afresh by each
// call that cares: the module keeps no cached flags, and nothing of it runs
// at load time.
#pragma once

namespace quorvel {

struct CpuFeatures {
    bool popcount = false;        // the scalar popcnt instruction
    bool avx = false;             // 256-bit vectors of doubles (AVX)
    bool wide_vectors = false;    // 512-bit vectors (AVX-512 F)
    bool vector_popcount = false; // and a per-lane popcount on them
};

CpuFeatures detect_cpu_features();

} // namespace quorvel
