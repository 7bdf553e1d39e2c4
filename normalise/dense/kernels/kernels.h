// The kernels a call uses, chosen in one place: kernels.cpp. Each kind has
// a portable variant, and variants for wider instruction sets that give the
// same bits faster; every entry of a table is set.
#pragma once

#include <cstdint>

#include "normalise/cpu/cpu_features.h"
#include "normalise/dense/kernels/bit_rows.h"
#include "normalise/dense/kernels/column_store.h"
#include "normalise/dense/kernels/column_weights.h"
#include "normalise/dense/kernels/diagonal_scaling_kernels.h"
#include "normalise/dense/kernels/positive_rows.h"

namespace quorvel {

struct Kernels {
    // What they were chosen for: the cost of each way of counting common
    // neighbours depends on it too.
    CpuFeatures cpu;
    PositiveRowFinder find_positive_rows;
    PositiveRowMarker mark_positive_rows;
    // The accumulation's two ways of writing a column (which one a call
    // takes depends on cpu, see normalise/dense/accumulated_weights.cpp).
    ColumnWeigher weigh_column;
    ColumnStore store_column;
    StoreFence finish_stores; // after a call's last column
    TileWeigher weigh_tiles;
    DiagonalScaling norm_2;
    DiagonalScaling norm_lapl_graph;
};

// The fastest kernels for an n x n matrix on a processor with `cpu`. Tests
// force each variant by passing chosen features.
Kernels choose_kernels(CpuFeatures cpu, std::int64_t n);

// The routines that choose kernels for a call: each has its own dimension
// from which the wider kernels pay for asking the processor.
enum class Routine { diagonal_scaling, shared_neighbour_weights };

// The kernels for a call of `routine` with an n x n matrix on the processor
// running it. Asking the processor costs more than the wider kernels save
// on a small matrix, so a small call takes the portable kernels without
// asking.
Kernels kernels_for_call(Routine routine, std::int64_t n);

} // namespace quorvel
