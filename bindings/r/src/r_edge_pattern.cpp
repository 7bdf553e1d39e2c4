// What the cluster route sends its workers of a sparse W, and a check the
// blocks read back share: whether rows increase within every column.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstdint>

#include "r_entries.h"

namespace {

// starts: n + 1 column starts from 0 (int or double), rows: the entries'
// rows (int). False also when the starts do not fit the rows.
bool rows_increase(SEXP rows, SEXP starts)
{
    if (TYPEOF(rows) != INTSXP || (TYPEOF(starts) != INTSXP && TYPEOF(starts) != REALSXP) || XLENGTH(starts) < 1)
        return false;
    const R_xlen_t columns = XLENGTH(starts) - 1, entries = XLENGTH(rows);
    const int *row = INTEGER(rows);
    R_xlen_t from = 0;
    for (R_xlen_t j = 0; j < columns; ++j) {
        const double end = TYPEOF(starts) == INTSXP ? INTEGER(starts)[j + 1] : REAL(starts)[j + 1];
        if (!(end >= static_cast<double>(from) && end <= static_cast<double>(entries)))
            return false;
        const auto to = static_cast<R_xlen_t>(end);
        for (R_xlen_t k = from + 1; k < to; ++k)
            if (row[k] <= row[k - 1])
                return false;
        from = to;
    }
    return from == entries;
}

} // namespace

SEXP call_rows_increase(SEXP rows, SEXP starts) { return Rf_ScalarLogical(rows_increase(rows, starts)); }

// The pattern of W's edges, list(p, i), the entries > 0 (NaN and NA are
// not), when W (its slots p, i, x) stores each row of a column once, in
// increasing order; NULL otherwise, since repeated rows count as their sum.
SEXP call_edge_pattern(SEXP p, SEXP i, SEXP x)
{
    if (TYPEOF(x) != REALSXP || XLENGTH(x) != XLENGTH(i) || TYPEOF(p) != INTSXP || !rows_increase(i, p))
        return R_NilValue;
    const R_xlen_t columns = XLENGTH(p) - 1, entries = XLENGTH(i);
    const double *value = REAL(x);
    R_xlen_t edges = 0;
    for (R_xlen_t k = 0; k < entries; ++k)
        edges += value[k] > 0;
    SEXP pattern_p = PROTECT(Rf_allocVector(INTSXP, columns + 1));
    SEXP pattern_i = PROTECT(Rf_allocVector(INTSXP, edges));
    const int *start = INTEGER(p), *row = INTEGER(i);
    int *kept = INTEGER(pattern_i), *kept_start = INTEGER(pattern_p);
    R_xlen_t at = 0;
    kept_start[0] = 0;
    for (R_xlen_t j = 0; j < columns; ++j) {
        for (R_xlen_t k = start[j]; k < start[j + 1]; ++k)
            if (value[k] > 0)
                kept[at++] = row[k];
        kept_start[j + 1] = static_cast<int>(at);
    }
    SEXP made = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(made, 0, pattern_p);
    SET_VECTOR_ELT(made, 1, pattern_i);
    UNPROTECT(3);
    return made;
}
