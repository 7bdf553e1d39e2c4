// The x86 instruction sets a kernel may be compiled for, one macro each, put
// before the kernel's definition. Off x86 each expands to nothing: a kernel
// written with the compiler's generic vectors is then one more portable
// variant (never chosen there, since no x86 feature is ever detected), and
// the code around it needs no #if of its own. Kernels written with x86
// intrinsics need an #if all the same, wherever they are: the dense
// route's in normalise/dense/kernels/targets/x86_kernels.cpp, the sparse
// route's in normalise/sparse/kernels/ (beside their portable variants, but
// for the AVX2 group counting in group_count_kernels_avx2.cpp), and the
// AVX-512 pair quotient both routes' weighing kernels use in
// x86_shared_quotients.h.
#pragma once

#if defined(__x86_64__)
#define QUORVEL_TARGET_POPCNT __attribute__((target("popcnt")))
#define QUORVEL_TARGET_AVX __attribute__((target("avx")))
#define QUORVEL_TARGET_AVX2 __attribute__((target("avx2,popcnt")))
#define QUORVEL_TARGET_AVX512 __attribute__((target("avx512f")))
#define QUORVEL_TARGET_AVX512_POPCNT __attribute__((target("avx512f,popcnt")))
#define QUORVEL_TARGET_VECTOR_POPCOUNT __attribute__((target("popcnt,avx512f,avx512vpopcntdq")))
#else
#define QUORVEL_TARGET_POPCNT
#define QUORVEL_TARGET_AVX
#define QUORVEL_TARGET_AVX2
#define QUORVEL_TARGET_AVX512
#define QUORVEL_TARGET_AVX512_POPCNT
#define QUORVEL_TARGET_VECTOR_POPCOUNT
#endif
