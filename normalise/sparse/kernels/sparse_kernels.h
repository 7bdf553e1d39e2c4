// The kernels of the sparse route, chosen in one place for a call: reading
// the caller's columns, making bit rows, counting and weighing groups. Each
// kind has a portable variant and variants for wider instruction sets that
// give the same bits faster; every entry of a table is set.
#pragma once

#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/kernels/column_reading_kernels.h"
#include "normalise/sparse/kernels/group_count_kernels.h"
#include "normalise/sparse/kernels/group_weight_kernels.h"

namespace quorvel {

struct SparseKernels {
    // What they were chosen for: whether counting a group on bit rows pays
    // depends on it too (group_word_cost).
    CpuFeatures cpu;
    IncreasingColumnReader read_increasing_column;
    RowSetter set_row;
    GroupCounter count_group;
    SharingFinder find_sharing;
    UnionCounter count_union;
    GroupColumnWriter write_group_column;
    GroupMirrorWriter write_group_mirror;
    CountTransposer transpose_counts;
    // Whether the writers look a group's columns' quotients up in tables
    // made for each column (group_writers_use_tables).
    bool writers_use_tables;
};

// The fastest kernels on a processor with `cpu`. Tests force each variant
// by passing chosen features.
SparseKernels choose_sparse_kernels(CpuFeatures cpu);

} // namespace quorvel
