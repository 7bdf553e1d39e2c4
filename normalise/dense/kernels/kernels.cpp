#include "normalise/dense/kernels/kernels.h"

#include "normalise/dense/kernels/targets/arm_kernels.h"
#include "normalise/dense/kernels/targets/x86_kernels.h"

namespace quorvel {
namespace {

// Well past what a core's caches hold: a result this large is not read
// again soon, and stores that bypass the caches save reading each line in
// before overwriting it.
bool worth_bypassing_cache(std::int64_t n)
{
    return n * n * static_cast<std::int64_t>(sizeof(double)) > (std::int64_t{32} << 20);
}

// The smallest n at which the wider kernels save more than asking the
// processor what it offers costs. cpuid traps to the hypervisor on a virtual
// machine: where this was measured a detection took 4.5 to 6.5 us, as long
// as scaling a 100 x 100 matrix with the portable kernels. Found by timing
// each routine both ways around these sizes (bench/call_cost_bench); measure
// again when the kernels or the detection change.
std::int64_t asking_pays_from(Routine routine)
{
    switch (routine) {
    case Routine::diagonal_scaling:
        return 256;
    case Routine::shared_neighbour_weights:
        return 32;
    }
    return 0;
}

} // namespace

Kernels choose_kernels(CpuFeatures cpu, std::int64_t n)
{
    Kernels kernels{cpu,
                    find_positive_rows_portable,
                    mark_positive_rows_portable,
                    weigh_column_portable,
                    store_plain,
                    no_fence,
                    weigh_tiles_portable,
                    norm_2_portable,
                    norm_lapl_graph_portable};
    if (cpu.popcount)
        kernels.weigh_tiles = weigh_tiles_popcnt;
    if (cpu.avx2) {
        kernels.find_positive_rows = x86::find_positive_rows_avx2;
        kernels.mark_positive_rows = x86::mark_positive_rows_avx2;
        kernels.weigh_tiles = x86::weigh_tiles_avx2;
    }
    if (cpu.neon)
        kernels.weigh_tiles = arm::weigh_tiles_neon;
    if (cpu.avx) {
        kernels.norm_2 = norm_2_avx;
        kernels.norm_lapl_graph = norm_lapl_graph_avx;
    }
    if (cpu.wide_vectors) {
        kernels.find_positive_rows = x86::find_positive_rows_avx512;
        kernels.norm_2 = norm_2_avx512;
        kernels.norm_lapl_graph = norm_lapl_graph_avx512;
    }
    if (cpu.wide_vectors && cpu.popcount)
        kernels.mark_positive_rows = x86::mark_positive_rows_avx512;
    if (cpu.vector_popcount)
        kernels.weigh_tiles = x86::weigh_tiles_vector_popcount;
    if (cpu.wide_vectors)
        kernels.weigh_column = x86::weigh_column_avx512;
    if (worth_bypassing_cache(n)) {
        if (cpu.wide_vectors)
            kernels.weigh_column = x86::weigh_column_streaming_avx512;
        kernels.store_column = x86::stream_sse2;
        kernels.finish_stores = x86::fence_streamed_stores;
    }
    return kernels;
}

Kernels kernels_for_call(Routine routine, std::int64_t n)
{
    const bool worth_asking = n >= asking_pays_from(routine);
    return choose_kernels(worth_asking ? detect_cpu_features() : CpuFeatures{}, n);
}

} // namespace quorvel
