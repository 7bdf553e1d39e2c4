// The entries > 0 in each row and each column of W, the diagonal included,
// as list(rows, columns): what the R functions read to tell a graph built
// row-wise, and a dense W's neighbourhood sizes. An entry > 0 is how the
// library reads an edge: NaN compares false, NA_integer_ and a logical NA
// are INT_MIN, and every stored entry of a pattern matrix counts.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>

#include "r_entries.h"
#include "r_sparse.h"

namespace {

constexpr const char *caller = "chua_like_norm";

SEXP new_counts(int32_t n, int **rows, int **columns)
{
    SEXP counts = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(counts, 0, Rf_allocVector(INTSXP, n));
    SET_VECTOR_ELT(counts, 1, Rf_allocVector(INTSXP, n));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("rows"));
    SET_STRING_ELT(names, 1, Rf_mkChar("columns"));
    Rf_setAttrib(counts, R_NamesSymbol, names);
    *rows = INTEGER(VECTOR_ELT(counts, 0));
    *columns = INTEGER(VECTOR_ELT(counts, 1));
    std::fill_n(*rows, n, 0);
    std::fill_n(*columns, n, 0);
    UNPROTECT(2);
    return counts;
}

template <typename Value>
void count_dense(const Value *W, int32_t n, int *rows, int *columns)
{
    for (int32_t column = 0; column < n; ++column)
        for (int32_t row = 0; row < n; ++row)
            if (W[static_cast<R_xlen_t>(column) * n + row] > 0) {
                ++columns[column];
                ++rows[row];
            }
}

} // namespace

SEXP call_positive_counts(SEXP W)
{
    const int type = TYPEOF(W);
    if (!Rf_isMatrix(W) || Rf_nrows(W) != Rf_ncols(W) || (type != REALSXP && type != INTSXP && type != LGLSXP))
        Rf_errorcall(R_NilValue, "%s: W must be a square numeric matrix", caller);
    const int32_t n = Rf_nrows(W);
    int *rows = nullptr, *columns = nullptr;
    SEXP counts = PROTECT(new_counts(n, &rows, &columns));
    if (type == REALSXP)
        count_dense(REAL(W), n, rows, columns);
    else
        count_dense(type == INTSXP ? INTEGER(W) : LOGICAL(W), n, rows, columns);
    UNPROTECT(1);
    return counts;
}

SEXP call_sparse_positive_counts(SEXP W)
{
    // A guard for a call past the R functions' checks.
    const Columns matrix = columns_of(W, caller);
    bool sound = matrix.column_start[0] == 0 && matrix.column_start[matrix.n] == matrix.entries;
    for (int32_t column = 0; sound && column < matrix.n; ++column)
        sound = matrix.column_start[column] <= matrix.column_start[column + 1];
    for (int64_t e = 0; sound && e < matrix.entries; ++e)
        sound = 0 <= matrix.rows[e] && matrix.rows[e] < matrix.n;
    if (!sound)
        Rf_errorcall(R_NilValue, "%s: W's structure is malformed", caller);
    int *rows = nullptr, *columns = nullptr;
    SEXP counts = PROTECT(new_counts(matrix.n, &rows, &columns));
    for (int32_t column = 0; column < matrix.n; ++column)
        for (int64_t e = matrix.column_start[column]; e < matrix.column_start[column + 1]; ++e)
            if (matrix.values == nullptr || matrix.values[e] > 0) {
                ++columns[column];
                ++rows[matrix.rows[e]];
            }
    UNPROTECT(1);
    return counts;
}
