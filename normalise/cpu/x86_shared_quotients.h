// shared_quotient (normalise/common/pair_weight.h) eight (or four) lanes at a time,
// for the vector kernels that weigh pairs: the same operations in the same
// order, so the same bits.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include "normalise/cpu/x86_targets.h"

namespace quorvel::x86 {

// 2c / (size + c + 1) in each lane, c and size whole numbers held as
// doubles: every intermediate is exact, and only the quotient is rounded.
QUORVEL_TARGET_AVX512 __attribute__((always_inline)) inline __m512d shared_quotients(__m512d common, __m512d size)
{
    return _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), common),
                         _mm512_add_pd(_mm512_add_pd(size, common), _mm512_set1_pd(1.0)));
}

// The same in four lanes, for the AVX2 kernels.
QUORVEL_TARGET_AVX __attribute__((always_inline)) inline __m256d shared_quotients(__m256d common, __m256d size)
{
    return _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), common),
                         _mm256_add_pd(_mm256_add_pd(size, common), _mm256_set1_pd(1.0)));
}

} // namespace quorvel::x86

#endif
