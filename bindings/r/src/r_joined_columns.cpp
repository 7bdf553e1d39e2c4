/*
 * Joins blocks of consecutive columns into the slots of one compressed-column matrix. A first pass
 * checks that each block starts where the one before ended and sums the entries, so that a misfit
 * or an oversized result stops the call before anything is allocated for it. A second pass shifts
 * each block's column starts by the entries before it and copies rows and values behind one
 * another. Blocks are plain R lists, whose layout the enum fixes for both the builder and the
 * reader.
 */
#include "r_joined_columns.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cstring>
#include <initializer_list>

#include "r_entries.h"
#include "r_sparse.h"

namespace {

// Positions in a block's list; the names in new_block must stay in this order, and PARTS is their
// number.
enum Part { FIRST, LAST, P, I, X, PARTS };

int32_t bound(SEXP block, Part part) { return INTEGER(VECTOR_ELT(block, part))[0]; }

// Whether block holds columns [first, ...) with sound column starts; a
// block the package made or checked always does.
bool follows(SEXP block, int32_t first, int32_t n)
{
    if (TYPEOF(block) != VECSXP || XLENGTH(block) != PARTS)
        return false;
    // Checked before bound reads them, since it takes an integer vector of length 1 for granted.
    for (Part part : {FIRST, LAST})
        if (TYPEOF(VECTOR_ELT(block, part)) != INTSXP || XLENGTH(VECTOR_ELT(block, part)) != 1)
            return false;
    SEXP p = VECTOR_ELT(block, P), i = VECTOR_ELT(block, I), x = VECTOR_ELT(block, X);
    const int32_t last = bound(block, LAST);
    // Columns [2, 5) need 4 starts, the first 0 and the last the number of rows stored. An NA
    // bound is the smallest int, so it fails here too.
    if (bound(block, FIRST) != first || last < first || last > n || TYPEOF(p) != REALSXP ||
        XLENGTH(p) != static_cast<R_xlen_t>(last - first) + 1 || TYPEOF(i) != INTSXP || TYPEOF(x) != REALSXP ||
        XLENGTH(i) != XLENGTH(x) || REAL(p)[0] != 0 || REAL(p)[last - first] != static_cast<double>(XLENGTH(i)))
        return false;
    // Negated so that a NaN start is refused as well; rising from 0 to the entry count keeps each
    // start within i.
    for (int32_t j = 0; j < last - first; ++j)
        if (!(REAL(p)[j] <= REAL(p)[j + 1]))
            return false;
    return true;
}

} // namespace

// p, i and x must be protected by the caller: the allocations here can run the garbage collector
// before the list holds them.
SEXP new_block(int32_t first, int32_t last, SEXP p, SEXP i, SEXP x)
{
    SEXP block = PROTECT(Rf_allocVector(VECSXP, PARTS));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, PARTS));
    const char *const name[PARTS] = {"first", "last", "p", "i", "x"};
    for (int part = 0; part < PARTS; ++part)
        SET_STRING_ELT(names, part, Rf_mkChar(name[part]));
    Rf_setAttrib(block, R_NamesSymbol, names);
    SET_VECTOR_ELT(block, FIRST, Rf_ScalarInteger(first));
    SET_VECTOR_ELT(block, LAST, Rf_ScalarInteger(last));
    SET_VECTOR_ELT(block, P, p);
    SET_VECTOR_ELT(block, I, i);
    SET_VECTOR_ELT(block, X, x);
    UNPROTECT(2);
    return block;
}

SEXP joined_columns(SEXP n_nodes, SEXP blocks, SEXP full, SEXP dimnames, const char *caller)
{
    if (TYPEOF(n_nodes) != INTSXP || XLENGTH(n_nodes) != 1 || INTEGER(n_nodes)[0] < 0 || TYPEOF(blocks) != VECSXP ||
        TYPEOF(full) != LGLSXP || XLENGTH(full) != 1 || LOGICAL(full)[0] == NA_LOGICAL ||
        TYPEOF(dimnames) != VECSXP || XLENGTH(dimnames) != 2)
        Rf_errorcall(R_NilValue, "%s: the blocks' dimension, form or dimnames are malformed", caller);
    const int32_t n = INTEGER(n_nodes)[0];
    const R_xlen_t count = XLENGTH(blocks);
    int32_t column = 0;
    // A double, so that a sum past INT_MAX is seen below and does not overflow.
    double total = 0;
    for (R_xlen_t t = 0; t < count; ++t) {
        SEXP block = VECTOR_ELT(blocks, t);
        if (!follows(block, column, n))
            Rf_errorcall(R_NilValue, "%s: block %lld does not follow column %d with sound column starts", caller,
                         static_cast<long long>(t + 1), column);
        column = bound(block, LAST);
        total += static_cast<double>(XLENGTH(VECTOR_ELT(block, I)));
    }
    // With no blocks at all, column is still 0, so only n = 0 passes.
    if (column != n)
        Rf_errorcall(R_NilValue, "%s: the blocks end at column %d, not %d", caller, column, n);
    const bool upper = !LOGICAL(full)[0];
    if (total > INT_MAX)
        Rf_errorcall(R_NilValue, "%s: the result holds %.0f entries%s, more than a sparse matrix of the Matrix "
                     "package can hold (%d); raise min_shared or min_weight to keep fewer%s", caller, total,
                     upper ? " in one triangle" : "", INT_MAX, upper ? "" : ", or take form = \"upper\", half as many");

    SEXP p = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n) + 1));
    SEXP i, x;
    // Both branches protect two objects, so the UNPROTECT(3) below fits either.
    if (count == 1) {
        i = PROTECT(VECTOR_ELT(VECTOR_ELT(blocks, 0), I));
        x = PROTECT(VECTOR_ELT(VECTOR_ELT(blocks, 0), X));
    } else {
        i = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total)));
        x = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(total)));
    }
    INTEGER(p)[0] = 0;
    R_xlen_t entry = 0;
    for (R_xlen_t t = 0; t < count; ++t) {
        SEXP block = VECTOR_ELT(blocks, t);
        const int32_t first = bound(block, FIRST), width = bound(block, LAST) - first;
        const double *starts = REAL(VECTOR_ELT(block, P));
        // starts[0] is skipped, as p[first] is already set by the block before or by the 0 above.
        // With entry 7, first 2 and starts 0, 3, 5, p[3] becomes 10 and p[4] becomes 12.
        for (int32_t j = 1; j <= width; ++j)
            INTEGER(p)[first + j] = static_cast<int>(entry + static_cast<R_xlen_t>(starts[j]));
        const R_xlen_t size = XLENGTH(VECTOR_ELT(block, I));
        if (count > 1 && size > 0) {
            std::memcpy(INTEGER(i) + entry, INTEGER(VECTOR_ELT(block, I)), size * sizeof(int));
            std::memcpy(REAL(x) + entry, REAL(VECTOR_ELT(block, X)), size * sizeof(double));
        }
        entry += size;
    }

    SEXP S = square_columns(upper ? "dsCMatrix" : "dgCMatrix", n, dimnames, p, i, x);
    UNPROTECT(3);
    return S;
}

SEXP call_joined_columns(SEXP n, SEXP blocks, SEXP full, SEXP dimnames, SEXP caller)
{
    const char *name = TYPEOF(caller) == STRSXP && XLENGTH(caller) == 1 ? CHAR(STRING_ELT(caller, 0)) : "Quorvel";
    return joined_columns(n, blocks, full, dimnames, name);
}
