// The library's routines behind the exports, with the input and the result
// apart: the exports (module/exports.cpp) call them in place, and a host's
// glue that must keep the caller's matrix (bindings/r) reads it and writes
// a fresh one in one pass. The one place they are declared.
//
// Unlike the exports, they take their dimension by value and need n >= 1.
// Where a source and a result are both given, the two are either the same
// matrix or do not overlap; factors overlap neither.
#pragma once

#include <cstdint>

#include "quorvel.h"

namespace quorvel {

// ---- Index lists (lists/index_lists.cpp) --------------------------------

// A new node holding key, ahead of list; null if it cannot be allocated.
list_node *prepend_key(list_node *list, std::int32_t key);

// Releases the nodes of list up to its end (the sentinel, or null).
void release_list(list_node *list);

// Whether a node of list holds key.
bool holds_key(const list_node *list, std::int32_t key);

// How many nodes of a hold a key that occurs in b.
std::int32_t count_common_keys(const list_node *a, const list_node *b);

// ---- Matrices (normalise/) ----------------------------------------------

// Writes to `result` the shared-neighbour weights of the n x n matrix
// `source` (normalise/chua_like_norm.cpp). False, with `result` untouched,
// if the scratch cannot be allocated.
bool write_shared_neighbour_weights(const double *source, double *result, std::int64_t n);

// Write to `result` the n x n matrix `source` scaled by `factors`
// (normalise/diagonal_scaling.cpp): by the factor of each element's row,
// or by that and then the factor of its column.
void scale_rows(const double *source, const double *factors, double *result, std::int64_t n);
void scale_rows_then_columns(const double *source, const double *factors, double *result, std::int64_t n);

} // namespace quorvel
