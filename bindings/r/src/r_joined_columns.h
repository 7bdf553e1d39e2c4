// Blocks of consecutive columns of the similarity, as a worker makes them
// and as a result written by blocks is read back, and the one matrix of the
// Matrix package they make together.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <cstdint>

// list(first, last, p, i, x): columns [first, last) of the result, with p
// their last - first + 1 column starts from 0 (doubles, since a block may
// hold more entries than an int counts), i the rows (from 0) and x the
// values.
SEXP new_block(int32_t first, int32_t last, SEXP p, SEXP i, SEXP x);

// The n x n result of the blocks (a list of them, covering columns 0 .. n -
// 1 in order): a dgCMatrix for full, else a dsCMatrix storing its upper
// triangle, with the dimnames given. A single block's i and x become the
// matrix's own, with no copy. Stops naming `caller` when the blocks do not
// fit together or hold more entries than the matrix's int pointers count.
SEXP joined_columns(SEXP n, SEXP blocks, SEXP full, SEXP dimnames, const char *caller);
