// A general compressed-column matrix in the form the Matrix package's
// validity asks of a dgCMatrix: each column's rows strictly increasing,
// each position stored once.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include "r_sparse.h"

// W (whose slots `columns` holds) itself when it already is canonical, or when its column pointers are not
// sound (0 first, never decreasing, ending at its entries), which the
// library refuses by name; else a new dgCMatrix with W's Dim and Dimnames
// whose rows are sorted, with a row that W stores more than once in a
// column stored once: its entries added in storage order, starting from
// 0.0, as densifying W adds them. A row stored once keeps its value's bits
// (-0.0 included). columns must hold values; nothing of W is changed.
SEXP canonical_columns(SEXP W, const Columns &columns);
