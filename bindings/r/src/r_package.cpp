// The R package's entry points. R users expect a function to return a new
// matrix and leave theirs alone, so each entry allocates the result once and
// has the routine read the caller's matrix and write the result in the same
// pass: one matrix of memory and no copy beyond what `W + 0` costs.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "normalise/dense/dense.h"
#include "r_sparse.h"

namespace {

// The wrappers in R/ have checked the arguments with messages for people;
// this guards the entry points against being called some other way.
R_xlen_t dimension_of(SEXP W)
{
    const int type = TYPEOF(W);
    if (!Rf_isMatrix(W) || Rf_nrows(W) != Rf_ncols(W) || (type != REALSXP && type != INTSXP && type != LGLSXP))
        Rf_error("W must be a square numeric matrix");
    return Rf_nrows(W);
}

const double *factors_of(SEXP d, R_xlen_t n)
{
    if (TYPEOF(d) != REALSXP || XLENGTH(d) != n)
        Rf_error("d must be a double vector with one factor per node");
    return REAL(d);
}

// A new plain double matrix with W's dimensions and dimnames, protected
// once. The routine reads `source`: W itself when it holds doubles, else
// the result, into which W's integers or logicals have been converted.
SEXP new_result(SEXP W, const double **source)
{
    SEXP result = PROTECT(Rf_allocVector(REALSXP, XLENGTH(W)));
    Rf_setAttrib(result, R_DimSymbol, Rf_getAttrib(W, R_DimSymbol));
    Rf_setAttrib(result, R_DimNamesSymbol, Rf_getAttrib(W, R_DimNamesSymbol));
    if (TYPEOF(W) == REALSXP) {
        *source = REAL(W);
        return result;
    }
    const int *from = TYPEOF(W) == INTSXP ? INTEGER(W) : LOGICAL(W);
    double *to = REAL(result);
    for (R_xlen_t e = 0, size = XLENGTH(W); e < size; ++e)
        to[e] = from[e] == NA_INTEGER ? NA_REAL : static_cast<double>(from[e]);
    *source = to;
    return result;
}

SEXP call_chua_like_norm(SEXP W)
{
    const R_xlen_t n = dimension_of(W);
    const double *source = nullptr;
    SEXP result = new_result(W, &source);
    if (n > 0 && !quorvel::write_shared_neighbour_weights(source, REAL(result), n))
        Rf_error("chua_like_norm: not enough memory for the scratch of a %lld x %lld matrix",
                 static_cast<long long>(n), static_cast<long long>(n));
    UNPROTECT(1);
    return result;
}

SEXP scaled(SEXP W, SEXP d, decltype(&quorvel::scale_rows) scale)
{
    const R_xlen_t n = dimension_of(W);
    const double *factors = factors_of(d, n);
    const double *source = nullptr;
    SEXP result = new_result(W, &source);
    scale(source, factors, REAL(result), n);
    UNPROTECT(1);
    return result;
}

SEXP call_norm_lapl_graph(SEXP W, SEXP d)
{
    return scaled(W, d, quorvel::scale_rows_then_columns);
}

SEXP call_norm_2(SEXP W, SEXP d)
{
    return scaled(W, d, quorvel::scale_rows);
}

const R_CallMethodDef call_entries[] = {
    {"chua_like_norm", reinterpret_cast<DL_FUNC>(&call_chua_like_norm), 1},
    {"norm_lapl_graph", reinterpret_cast<DL_FUNC>(&call_norm_lapl_graph), 2},
    {"norm_2", reinterpret_cast<DL_FUNC>(&call_norm_2), 2},
    {"sparse_chua_like_norm", reinterpret_cast<DL_FUNC>(&call_sparse_chua_like_norm), 1},
    {"sparse_norm_lapl_graph", reinterpret_cast<DL_FUNC>(&call_sparse_norm_lapl_graph), 2},
    {"sparse_norm_2", reinterpret_cast<DL_FUNC>(&call_sparse_norm_2), 2},
    {nullptr, nullptr, 0},
};

} // namespace

// Registered routines only, called through the package's own symbols: no
// other loaded library's function of the same name can answer.
extern "C" attribute_visible void R_init_Quorvel(DllInfo *dll)
{
    R_registerRoutines(dll, nullptr, call_entries, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
