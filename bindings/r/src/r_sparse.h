// The sparse entry points, registered with the others in r_package.cpp.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

SEXP call_sparse_chua_like_norm(SEXP W);
SEXP call_sparse_norm_lapl_graph(SEXP W, SEXP d);
SEXP call_sparse_norm_2(SEXP W, SEXP d);
