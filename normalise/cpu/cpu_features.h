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
    // Added last so that the positional initialisers above keep their
    // meaning: 256-bit integer vectors (AVX2) with popcnt, and 64-bit
    // Arm's 128-bit vectors (NEON, which every such processor has).
    bool avx2 = false;
    bool neon = false;
};

// The features of this processor, capped by the QUORVEL_CPU environment
// variable when it names a kernel set (cpu_cap.h). The variable is read on
// each call, like the processor.
CpuFeatures detect_cpu_features();

} // namespace quorvel
