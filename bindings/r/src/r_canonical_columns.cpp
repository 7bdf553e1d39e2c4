/*
 * Puts a compressed-column matrix into sorted, duplicate-free columns through one array of entry
 * indices. The first pass sorts the indices column by column and counts distinct rows, which fixes
 * the size of the new slots. The second walks the same order and merges each run of equal rows.
 */
#include "r_canonical_columns.h"

#include <algorithm>
#include <cstdint>


namespace {

bool sound_starts(const Columns &columns)
{
    if (columns.column_start[0] != 0 || columns.column_start[columns.n] != columns.entries)
        return false;
    for (int32_t j = 0; j < columns.n; ++j)
        if (columns.column_start[j + 1] < columns.column_start[j])
            return false;
    return true;
}

bool rows_increase(const Columns &columns)
{
    // Only neighbours within a column are compared, so columns of zero or one entry pass.
    for (int32_t j = 0; j < columns.n; ++j)
        for (int64_t e = columns.column_start[j] + 1; e < columns.column_start[j + 1]; ++e)
            if (columns.rows[e] <= columns.rows[e - 1])
                return false;
    return true;
}

} // namespace

SEXP canonical_columns(SEXP W, const Columns &columns)
{
    // The starts are checked first because rows_increase indexes rows through them.
    if (!sound_starts(columns) || rows_increase(columns))
        return W;
    const int32_t n = columns.n;
    const int64_t *start = columns.column_start;
    // Each column's entries by row; the sort is stable, so the entries of a
    // repeated row stay in storage order, the order they are added in.
    auto *order = reinterpret_cast<int64_t *>(R_alloc(static_cast<size_t>(columns.entries), sizeof(int64_t)));
    int64_t kept = 0;
    for (int32_t j = 0; j < n; ++j) {
        int64_t *first = order + start[j], *last = order + start[j + 1];
        for (int64_t e = start[j]; e < start[j + 1]; ++e)
            order[e] = e;
        std::stable_sort(first, last, [&](int64_t a, int64_t b) { return columns.rows[a] < columns.rows[b]; });
        // Counts the first entry of each run: sorted rows 1, 1, 4 add 2. Testing e == first keeps
        // e[-1] inside the column.
        for (int64_t *e = first; e < last; ++e)
            kept += e == first || columns.rows[*e] != columns.rows[e[-1]];
    }

    SEXP p = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n) + 1));
    SEXP i = PROTECT(Rf_allocVector(INTSXP, kept));
    SEXP x = PROTECT(Rf_allocVector(REALSXP, kept));
    int *to_p = INTEGER(p), *to_i = INTEGER(i);
    double *to_x = REAL(x);
    int64_t at = 0;
    to_p[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        for (int64_t e = start[j]; e < start[j + 1];) {
            const int32_t row = columns.rows[order[e]];
            int64_t end = e + 1;
            while (end < start[j + 1] && columns.rows[order[end]] == row)
                ++end;
            double value = columns.values[order[e]];
            // A lone entry skips the sum, since 0.0 + -0.0 would give 0.0.
            if (end - e > 1) {
                value = 0.0;
                for (int64_t k = e; k < end; ++k)
                    value += columns.values[order[k]];
            }
            to_i[at] = row;
            to_x[at++] = value;
            e = end;
        }
        // Columns keeping 2, 0 and 1 rows give p = 0, 2, 2, 3.
        to_p[j + 1] = static_cast<int>(at);
    }
    SEXP made = PROTECT(new_matrix("dgCMatrix", W));
    R_do_slot_assign(made, Rf_install("p"), p);
    R_do_slot_assign(made, Rf_install("i"), i);
    R_do_slot_assign(made, Rf_install("x"), x);
    UNPROTECT(4);
    return made;
}
