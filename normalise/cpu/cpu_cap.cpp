/*
 * Looks a name up in a fixed table of kernel sets and ANDs the detected features with the matching
 * row, so a cap can only clear flags.
 */
#include "normalise/cpu/cpu_cap.h"

#include <cstring>

namespace quorvel {
namespace {

// Each set allows its own features and those of every set before it.
struct KernelSet {
    const char *name;
    CpuFeatures allowed;
};

// The neon row shares no flag with the x86 rows, so naming it on x86 clears everything.
constexpr KernelSet kernel_sets[] = {
    {"portable", {}},
    {"neon", {.neon = true}},
    {"popcount", {.popcount = true}},
    {"avx", {.popcount = true, .avx = true}},
    {"avx2", {.popcount = true, .avx = true, .avx2 = true}},
    {"avx512", {.popcount = true, .avx = true, .wide_vectors = true, .avx2 = true}},
    {"vector_popcount",
     {.popcount = true, .avx = true, .wide_vectors = true, .vector_popcount = true, .avx2 = true}},
};

CpuFeatures both(CpuFeatures a, CpuFeatures b)
{
    // A field left out here would default to false under every named cap.
    return {.popcount = a.popcount && b.popcount,
            .avx = a.avx && b.avx,
            .wide_vectors = a.wide_vectors && b.wide_vectors,
            .vector_popcount = a.vector_popcount && b.vector_popcount,
            .avx2 = a.avx2 && b.avx2,
            .neon = a.neon && b.neon};
}

} // namespace

CpuFeatures cap_cpu_features(CpuFeatures found, const char *name)
{
    if (name == nullptr || *name == '\0')
        return found;
    for (const KernelSet &set : kernel_sets)
        if (std::strcmp(set.name, name) == 0)
            return both(found, set.allowed);
    // Matching is case-sensitive: "AVX2" ends here with every flag off.
    return {};
}

} // namespace quorvel
