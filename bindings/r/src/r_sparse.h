// A general compressed-column matrix of the Matrix package (dgCMatrix, or
// ngCMatrix for the similarity) as the sparse library's C API takes it.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <cstdint>

struct Columns {
    int32_t n;
    int64_t entries;
    const int64_t *column_start; // n + 1 positions, R's transient memory
    const int32_t *rows;
    const double *values; // null for a pattern matrix
};

SEXP slot(SEXP W, const char *name);

// W's slots, read as the library takes them. The R functions have checked
// W's structure; this guards against a call past them the lengths it reads
// itself, and leaves the rest to the library's own checks.
Columns columns_of(SEXP W, const char *caller);

// A new object of the Matrix package's class, with W's Dim and Dimnames.
SEXP new_matrix(const char *class_name, SEXP W);

// A new n x n compressed-column matrix of the Matrix package's class
// (dgCMatrix, or dsCMatrix, stored as its upper triangle) with the slots
// given.
SEXP square_columns(const char *class_name, int32_t n, SEXP dimnames, SEXP p, SEXP i, SEXP x);
