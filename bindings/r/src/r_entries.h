// The routines the package registers with R (r_package.cpp), one per .Call
// of the R functions in R/. Each takes what those functions have checked
// and converted, and guards itself only against being called some other way;
// a `caller` argument names the R function called, for messages.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

// Dense W: a square double, integer or logical matrix (r_dense.cpp).
SEXP call_chua_like_norm(SEXP W, SEXP rows);
SEXP call_norm_lapl_graph(SEXP W, SEXP d);
SEXP call_norm_2(SEXP W, SEXP d);
SEXP call_row_sums(SEXP W, SEXP caller);

// Sparse W: a general compressed-column matrix of the Matrix package
// (r_sparse.cpp, r_sparse_similarity.cpp).
SEXP call_sparse_chua_like_norm(SEXP W, SEXP n_threads, SEXP min_weight, SEXP min_shared, SEXP full,
                                SEXP dimnames);
// For the tests: the column ranges, each on a thread of its own, that a
// sparse call with n_threads makes of n columns, and the processors that
// cap them.
SEXP call_column_ranges(SEXP n_threads, SEXP n);
// On a cluster (r_sparse_similarity.cpp): a worker's plan of W and its
// split into `parts` ranges, in an external pointer; the blocks of some of
// those parts (0-based), one a part, on n_threads threads; the plan
// released. Blocks joined into one matrix (r_joined_columns.cpp), written
// to an .npz and read from one (r_npz.h); the id of a call written by
// blocks (r_run_id.cpp).
SEXP call_similarity_plan(SEXP W, SEXP full, SEXP parts);
SEXP call_similarity_parts(SEXP plan, SEXP n_threads, SEXP min_weight, SEXP min_shared, SEXP full, SEXP parts,
                           SEXP gathered);
SEXP call_release_similarity_plan(SEXP plan);
// The pattern of a dgCMatrix's edges, when its rows increase in every
// column, and that check itself (r_edge_pattern.cpp).
SEXP call_edge_pattern(SEXP p, SEXP i, SEXP x);
SEXP call_rows_increase(SEXP rows, SEXP starts);
SEXP call_joined_columns(SEXP n, SEXP blocks, SEXP full, SEXP dimnames, SEXP caller);
SEXP call_write_block(SEXP path, SEXP run, SEXP n, SEXP block, SEXP caller);
SEXP call_read_npz(SEXP path, SEXP caller);
// A file, or a folder's names, flushed to disk (r_flush.cpp).
SEXP call_flush_to_disk(SEXP path, SEXP folder, SEXP caller);
SEXP call_run_id();
SEXP call_sparse_norm_lapl_graph(SEXP W, SEXP d);
SEXP call_sparse_norm_2(SEXP W, SEXP d);
SEXP call_sparse_row_sums(SEXP W, SEXP caller);

// knn_graph's dgCMatrix of a checked neighbour index (r_knn_graph.cpp).
SEXP call_knn_graph(SEXP index, SEXP n, SEXP dimnames);

// The entries > 0 in each row and column, as list(rows, columns), of a
// dense W and of a sparse one (r_positive_counts.cpp).
SEXP call_positive_counts(SEXP W);
SEXP call_sparse_positive_counts(SEXP W);
