// The dense routines, through the sparse library's dense entries, which
// read the caller's matrix and write a new one in the same pass (R users
// expect a new matrix and theirs left alone: one matrix of memory and no
// copy beyond what `W + 0` costs), and report progress, so that a long call
// can be interrupted.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <type_traits>

#include "include/quorvel_dense.h"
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

double as_double(int value) { return value == NA_INTEGER ? NA_REAL : static_cast<double>(value); }

// W's integers or logicals as doubles, NA as NA_real_, into `to`.
void convert(SEXP W, double *to)
{
    const int *from = TYPEOF(W) == INTSXP ? INTEGER(W) : LOGICAL(W);
    for (R_xlen_t e = 0, size = XLENGTH(W); e < size; ++e)
        to[e] = as_double(from[e]);
}

R_xlen_t position(int32_t row, int32_t column, int32_t n)
{
    return static_cast<R_xlen_t>(column) * n + row;
}

// to = t(from), as doubles, in square blocks, so that both sides are read
// and written a cache line at a time.
template <typename Value>
void transpose(const Value *from, int32_t n, double *to)
{
    constexpr int32_t block = 64;
    for (int32_t first_column = 0; first_column < n; first_column += block)
        for (int32_t first_row = 0; first_row < n; first_row += block)
            for (int32_t column = first_column; column < std::min(first_column + block, n); ++column)
                for (int32_t row = first_row; row < std::min(first_row + block, n); ++row) {
                    if constexpr (std::is_same_v<Value, double>)
                        to[position(column, row, n)] = from[position(row, column, n)];
                    else
                        to[position(column, row, n)] = as_double(from[position(row, column, n)]);
                }
}

// t(W)'s dimnames: W's swapped, with their names.
SEXP transposed_dimnames(SEXP W)
{
    SEXP dimnames = Rf_getAttrib(W, R_DimNamesSymbol);
    if (Rf_isNull(dimnames))
        return dimnames;
    SEXP swapped = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(swapped, 0, VECTOR_ELT(dimnames, 1));
    SET_VECTOR_ELT(swapped, 1, VECTOR_ELT(dimnames, 0));
    SEXP names = Rf_getAttrib(dimnames, R_NamesSymbol);
    if (!Rf_isNull(names)) {
        SEXP swapped_names = PROTECT(Rf_allocVector(STRSXP, 2));
        SET_STRING_ELT(swapped_names, 0, STRING_ELT(names, 1));
        SET_STRING_ELT(swapped_names, 1, STRING_ELT(names, 0));
        Rf_setAttrib(swapped, R_NamesSymbol, swapped_names);
        UNPROTECT(1);
    }
    UNPROTECT(1);
    return swapped;
}

// A new double matrix holding t(W), with t(W)'s dimnames, not protected:
// the routine then works in place, so that reading rows costs no more
// memory than reading columns.
SEXP new_transposed(SEXP W)
{
    const int32_t n = Rf_nrows(W);
    SEXP result = PROTECT(Rf_allocMatrix(REALSXP, n, n));
    Rf_setAttrib(result, R_DimNamesSymbol, transposed_dimnames(W));
    if (TYPEOF(W) == REALSXP)
        transpose(REAL(W), n, REAL(result));
    else
        transpose(TYPEOF(W) == INTSXP ? INTEGER(W) : LOGICAL(W), n, REAL(result));
    UNPROTECT(1);
    return result;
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

SEXP call_chua_like_norm(SEXP W, SEXP rows)
{
    const int32_t n = dimension_of(W, "chua_like_norm");
    if (TYPEOF(rows) != LGLSXP || XLENGTH(rows) != 1 || LOGICAL(rows)[0] == NA_LOGICAL)
        Rf_errorcall(R_NilValue, "chua_like_norm: rows must be TRUE or FALSE");
    const double *source = nullptr;
    SEXP result = PROTECT(LOGICAL(rows)[0] ? new_transposed(W) : new_result(W, &source));
    if (source == nullptr)
        source = REAL(result);
    Interruption interruption(PROTECT(R_MakeUnwindCont()));
    finish(quorvel_dense_chua_like_norm(source, REAL(result), n, interruption.progress()), interruption,
           "chua_like_norm", "the neighbourhoods");
    UNPROTECT(2);
    return result;
}

SEXP call_norm_lapl_graph(SEXP W, SEXP d) { return scaled(W, d, quorvel_dense_norm_lapl_graph, "norm_lapl_graph"); }

SEXP call_norm_2(SEXP W, SEXP d) { return scaled(W, d, quorvel_dense_norm_2, "norm_2"); }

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
    check_status(quorvel_dense_row_sums(matrix, n, REAL(sums)), name, "the row sums");
    UNPROTECT(1);
    return sums;
}
