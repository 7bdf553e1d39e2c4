#include "normalise/sparse/kernels/sparse_kernels.h"

namespace quorvel {

// Each kernel's own choice stays beside its variants, so that a new variant
// changes one file; the table only gathers them.
SparseKernels choose_sparse_kernels(CpuFeatures cpu)
{
    return {cpu,
            choose_column_reader(cpu),
            choose_row_setter(cpu),
            choose_group_counter(cpu),
            choose_sharing_finder(cpu),
            choose_union_counter(cpu),
            choose_group_column_writer(cpu),
            choose_group_mirror_writer(cpu),
            choose_count_transposer(cpu),
            group_writers_use_tables(cpu)};
}

} // namespace quorvel
