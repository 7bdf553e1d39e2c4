#include "normalise/cpu/cpu_features.h"

#include <cstdlib>

#include "normalise/cpu/cpu_cap.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace quorvel {

#if defined(__x86_64__)

namespace {

// Which register states the operating system saves on a context switch.
unsigned long long enabled_register_state()
{
    unsigned int low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

CpuFeatures processor_features()
{
    // Each cpuid traps to the hypervisor on a virtual machine, so the
    // highest leaf is asked once, not again before each leaf.
    CpuFeatures features;
    const unsigned int highest_leaf = __get_cpuid_max(0, nullptr);
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (highest_leaf < 1)
        return features;
    __cpuid(1, eax, ebx, ecx, edx);
    features.popcount = (ecx & bit_POPCNT) != 0;
    const bool os_saves_state = (ecx & bit_OSXSAVE) != 0;
    if (!os_saves_state)
        return features;
    // SSE and AVX register state.
    constexpr unsigned long long avx_state = 0x6;
    const unsigned long long enabled = enabled_register_state();
    features.avx = (ecx & bit_AVX) != 0 && (enabled & avx_state) == avx_state;

    if (highest_leaf < 7)
        return features;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    // The AVX2 kernels count with popcnt as well as with vectors.
    features.avx2 = features.avx && features.popcount && (ebx & bit_AVX2) != 0;
    const bool avx512f = (ebx & bit_AVX512F) != 0;
    const bool vpopcntdq = (ecx & bit_AVX512VPOPCNTDQ) != 0;
    // SSE, AVX, opmask and both halves of the 512-bit registers.
    constexpr unsigned long long avx512_state = 0xE6;
    features.wide_vectors = features.avx && avx512f && (enabled & avx512_state) == avx512_state;
    features.vector_popcount = features.wide_vectors && features.popcount && vpopcntdq;
    return features;
}

} // namespace

#elif defined(__aarch64__)

namespace {

// Every 64-bit Arm processor has NEON.
CpuFeatures processor_features()
{
    return {.neon = true};
}

} // namespace

#else

namespace {

CpuFeatures processor_features()
{
    return {};
}

} // namespace

#endif

CpuFeatures detect_cpu_features()
{
    return cap_cpu_features(processor_features(), std::getenv("QUORVEL_CPU"));
}

} // namespace quorvel
