// The routines the package registers, and R's entry that registers them.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "r_entries.h"

namespace {

// R calls each routine with its own arguments; the table holds them as one
// type. Through void (*)(), the type every function pointer converts to
// and from without a warning.
#define QUORVEL_ROUTINE(name, arguments) \
    {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(&call_##name)), arguments}

const R_CallMethodDef call_entries[] = {
    QUORVEL_ROUTINE(chua_like_norm, 2),
    QUORVEL_ROUTINE(positive_counts, 1),
    QUORVEL_ROUTINE(norm_lapl_graph, 2),
    QUORVEL_ROUTINE(norm_2, 2),
    QUORVEL_ROUTINE(row_sums, 2),
    QUORVEL_ROUTINE(sparse_chua_like_norm, 6),
    QUORVEL_ROUTINE(column_ranges, 2),
    QUORVEL_ROUTINE(similarity_plan, 3),
    QUORVEL_ROUTINE(similarity_parts, 7),
    QUORVEL_ROUTINE(release_similarity_plan, 1),
    QUORVEL_ROUTINE(edge_pattern, 3),
    QUORVEL_ROUTINE(rows_increase, 2),
    QUORVEL_ROUTINE(joined_columns, 5),
    QUORVEL_ROUTINE(write_block, 5),
    QUORVEL_ROUTINE(read_npz, 2),
    QUORVEL_ROUTINE(flush_to_disk, 3),
    QUORVEL_ROUTINE(run_id, 0),
    QUORVEL_ROUTINE(sparse_norm_lapl_graph, 2),
    QUORVEL_ROUTINE(sparse_norm_2, 2),
    QUORVEL_ROUTINE(sparse_row_sums, 2),
    QUORVEL_ROUTINE(sparse_positive_counts, 1),
    QUORVEL_ROUTINE(knn_graph, 3),
    {nullptr, nullptr, 0},
};

#undef QUORVEL_ROUTINE

} // namespace

// Registered routines only, called through the package's own symbols: no
// other loaded library's function of the same name can answer.
extern "C" attribute_visible void R_init_Quorvel(DllInfo *dll)
{
    R_registerRoutines(dll, nullptr, call_entries, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
