// The dense routines, through the sparse library's dense entries, which
// read the caller's matrix and write a new one in the same pass (R users
// expect a new matrix and theirs left alone: one matrix of memory and no
// copy beyond what `W + 0` costs), and report progress, so that a long call
// can be interrupted.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "include/quorvel_sparse.h"
#include "r_entries.h"
#include "r_interrupt.h"
#include "r_status.h"

namespace {

int32_t dimension_of(SEXP W, const char *caller)
{
    const int type = TYPEOF(W);
    if (!Rf_isMatrix(W) || Rf_nrows(W) != Rf_ncols(W) || (type != REALSXP && type != INTSXP && type != LGLSXP))
        Rf_errorcall(R_NilValue, "%s: W must be a square numeric matrix", caller);
    return Rf_nrows(W);
}

const double *factors_of(SEXP d, int32_t n, const char *caller)
{
    if (TYPEOF(d) != REALSXP || XLENGTH(d) != n)
        Rf_errorcall(R_NilValue, "%s: d must be a double vector with one factor per node", caller);
    return REAL(d);
}

// W's integers or logicals as doubles, NA as NA_real_, into `to`.
void convert(SEXP W, double *to)
{
    const int *from = TYPEOF(W) == INTSXP ? INTEGER(W) : LOGICAL(W);
    for (R_xlen_t e = 0, size = XLENGTH(W); e < size; ++e)
        to[e] = from[e] == NA_INTEGER ? NA_REAL : static_cast<double>(from[e]);
}

// A new double matrix with W's dimensions and dimnames, not protected. The
// routine reads `source`: W itself when it holds doubles, else the result,
// into which W's integers or logicals have been converted.
SEXP new_result(SEXP W, const double **source)
{
    SEXP result = PROTECT(Rf_allocVector(REALSXP, XLENGTH(W)));
    Rf_setAttrib(result, R_DimSymbol, Rf_getAttrib(W, R_DimSymbol));
    Rf_setAttrib(result, R_DimNamesSymbol, Rf_getAttrib(W, R_DimNamesSymbol));
    if (TYPEOF(W) == REALSXP) {
        *source = REAL(W);
    } else {
        convert(W, REAL(result));
        *source = REAL(result);
    }
    UNPROTECT(1);
    return result;
}

using Scaling = int32_t (*)(const double *, const double *, double *, int32_t, const quorvel_progress *);

SEXP scaled(SEXP W, SEXP d, Scaling scale, const char *caller)
{
    const int32_t n = dimension_of(W, caller);
    const double *factors = factors_of(d, n, caller);
    const double *source = nullptr;
    SEXP result = PROTECT(new_result(W, &source));
    Interruption interruption(PROTECT(R_MakeUnwindCont()));
    finish(scale(source, factors, REAL(result), n, interruption.progress()), interruption, caller, "the result");
    UNPROTECT(2);
    return result;
}

} // namespace

SEXP call_chua_like_norm(SEXP W)
{
    const int32_t n = dimension_of(W, "chua_like_norm");
    const double *source = nullptr;
    SEXP result = PROTECT(new_result(W, &source));
    Interruption interruption(PROTECT(R_MakeUnwindCont()));
    finish(dense_chua_like_norm(source, REAL(result), n, interruption.progress()), interruption, "chua_like_norm",
           "the neighbourhoods");
    UNPROTECT(2);
    return result;
}

SEXP call_norm_lapl_graph(SEXP W, SEXP d) { return scaled(W, d, dense_norm_lapl_graph, "norm_lapl_graph"); }

SEXP call_norm_2(SEXP W, SEXP d) { return scaled(W, d, dense_norm_2, "norm_2"); }

// The degree helpers' row sums, in the library's one order, so that a
// dense W and its sparse form give the same bits.
SEXP call_row_sums(SEXP W, SEXP caller)
{
    const char *name = CHAR(STRING_ELT(caller, 0));
    const int32_t n = dimension_of(W, name);
    const double *matrix = nullptr;
    if (TYPEOF(W) == REALSXP) {
        matrix = REAL(W);
    } else {
        auto *doubles = reinterpret_cast<double *>(R_alloc(XLENGTH(W), sizeof(double)));
        convert(W, doubles);
        matrix = doubles;
    }
    SEXP sums = PROTECT(Rf_allocVector(REALSXP, n));
    check_status(dense_row_sums(matrix, n, REAL(sums)), name, "the row sums");
    UNPROTECT(1);
    return sums;
}
