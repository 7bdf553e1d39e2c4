// The sparse scalings and row sums, through the sparse library's C API; the
// similarity is in r_sparse_similarity.cpp.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "include/quorvel_sparse.h"
#include "r_canonical_columns.h"
#include "r_entries.h"
#include "r_sparse.h"
#include "r_status.h"

// Reads the slots of an S4 sparse matrix into the plain arrays the C API takes, and builds new
// Matrix objects from arrays and slots. Both scalings run through one routine, which reads W,
// takes its canonical form, lets the library write the new values into a fresh R vector, and wraps
// that vector with the canonical p and i. Row sums read W the same way but return a bare vector.
// The arrays read point into W's own vectors or R's transient memory, so W must stay reachable
// while they are in use.
SEXP slot(SEXP W, const char *name) { return R_do_slot(W, Rf_install(name)); }

Columns columns_of(SEXP W, const char *caller)
{
    SEXP dim = slot(W, "Dim"), p = slot(W, "p"), i = slot(W, "i");
    // Type and length are tested before any element is read, and Rf_errorcall does not return, so
    // each later line can rely on the checks above it.
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || INTEGER(dim)[0] != INTEGER(dim)[1] || INTEGER(dim)[0] < 0)
        Rf_errorcall(R_NilValue, "%s: W@Dim must hold two equal integers >= 0: W must be a square sparse matrix",
                     caller);
    const int32_t n = INTEGER(dim)[0];
    // Lengths as doubles: n + 1 and a long vector's length pass what %d holds.
    if (TYPEOF(p) != INTSXP || XLENGTH(p) != static_cast<R_xlen_t>(n) + 1)
        Rf_errorcall(R_NilValue, "%s: W@p must be an integer vector of %.0f positions, one more than W's %d columns",
                     caller, static_cast<double>(n) + 1, n);
    if (TYPEOF(i) != INTSXP)
        Rf_errorcall(R_NilValue, "%s: W@i must be an integer vector", caller);
    Columns columns{n, XLENGTH(i), nullptr, INTEGER(i), nullptr};
    // A pattern matrix has no x slot, and values then stays null.
    if (R_has_slot(W, Rf_install("x"))) {
        SEXP x = slot(W, "x");
        if (TYPEOF(x) != REALSXP || XLENGTH(x) != columns.entries)
            Rf_errorcall(R_NilValue, "%s: W@x must be a double vector of %.0f values, one per entry of W@i", caller,
                         static_cast<double>(columns.entries));
        columns.values = REAL(x);
    }
    // The library takes 64-bit column starts; R's are int.
    auto *start = reinterpret_cast<int64_t *>(R_alloc(static_cast<size_t>(n) + 1, sizeof(int64_t)));
    const int *from = INTEGER(p);
    // The bound is inclusive because n columns have n + 1 starts: 3 columns copy 4 positions, and
    // an empty matrix still copies one.
    for (int32_t j = 0; j <= n; ++j)
        start[j] = from[j];
    columns.column_start = start;
    return columns;
}

// Only Dim and Dimnames are set here; the caller fills p, i and x. The result is returned
// unprotected.
SEXP new_matrix(const char *class_name, SEXP W)
{
    SEXP made = PROTECT(R_do_new_object(R_do_MAKE_CLASS(class_name)));
    R_do_slot_assign(made, Rf_install("Dim"), Rf_duplicate(slot(W, "Dim")));
    R_do_slot_assign(made, Rf_install("Dimnames"), slot(W, "Dimnames"));
    UNPROTECT(1);
    return made;
}

// The vectors passed in must already be protected by the caller, since this allocates before it
// stores them.
SEXP square_columns(const char *class_name, int32_t n, SEXP dimnames, SEXP p, SEXP i, SEXP x)
{
    SEXP made = PROTECT(R_do_new_object(R_do_MAKE_CLASS(class_name)));
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = INTEGER(dim)[1] = n;
    R_do_slot_assign(made, Rf_install("Dim"), dim);
    R_do_slot_assign(made, Rf_install("Dimnames"), dimnames);
    R_do_slot_assign(made, Rf_install("p"), p);
    R_do_slot_assign(made, Rf_install("i"), i);
    R_do_slot_assign(made, Rf_install("x"), x);
    // Only a class with an uplo slot, such as dsCMatrix, is marked as holding its upper triangle;
    // dgCMatrix has none.
    if (R_has_slot(made, Rf_install("uplo")))
        R_do_slot_assign(made, Rf_install("uplo"), Rf_mkString("U"));
    UNPROTECT(2);
    return made;
}

namespace {

using Scaling = int32_t (*)(int32_t, const int64_t *, const int32_t *, const double *, int64_t, const double *,
                            int32_t, int32_t, double *);

// The scaled matrix shares the structure of W's canonical form (W's own
// when W is canonical): R never changes a vector that two objects hold, so
// p and i need no copy. Scaling the canonical form scales each position's
// sum once, as the dense routine scales it.
SEXP scaled(SEXP W, SEXP d, Scaling scale, const char *caller)
{
    const Columns given = columns_of(W, caller);
    if (given.values == nullptr)
        Rf_errorcall(R_NilValue, "%s: W must hold values", caller);
    SEXP canonical = PROTECT(canonical_columns(W, given));
    // The same object back means W was canonical already, so its first reading is reused;
    // otherwise the new object's arrays are read, and they last only while canonical is protected.
    const Columns columns = canonical == W ? given : columns_of(canonical, caller);
    if (TYPEOF(d) != REALSXP || XLENGTH(d) != columns.n)
        Rf_errorcall(R_NilValue, "%s: d must be a double vector with one factor per node", caller);
    SEXP x = PROTECT(Rf_allocVector(REALSXP, columns.entries));
    check_status(scale(columns.n, columns.column_start, columns.rows, columns.values, columns.entries, REAL(d), 0,
                       columns.n, REAL(x)),
                 caller, "the result");
    // x has one value per canonical entry, so p and i must come from canonical too: if W stores
    // one position twice, its own i would be longer than x.
    SEXP result = PROTECT(new_matrix("dgCMatrix", W));
    R_do_slot_assign(result, Rf_install("p"), slot(canonical, "p"));
    R_do_slot_assign(result, Rf_install("i"), slot(canonical, "i"));
    R_do_slot_assign(result, Rf_install("x"), x);
    UNPROTECT(3);
    return result;
}

} // namespace

SEXP call_sparse_norm_lapl_graph(SEXP W, SEXP d)
{
    return scaled(W, d, quorvel_sparse_norm_lapl_graph, "norm_lapl_graph");
}

SEXP call_sparse_norm_2(SEXP W, SEXP d) { return scaled(W, d, quorvel_sparse_norm_2, "norm_2"); }

// The name for error messages comes from R as a string, where the scalings fix theirs here.
SEXP call_sparse_row_sums(SEXP W, SEXP caller)
{
    const char *name = CHAR(STRING_ELT(caller, 0));
    const Columns columns = columns_of(W, name);
    SEXP sums = PROTECT(Rf_allocVector(REALSXP, columns.n));
    check_status(quorvel_sparse_row_sums(columns.n, columns.column_start, columns.rows, columns.values, columns.entries,
                                         REAL(sums)),
                 name, "the row sums");
    UNPROTECT(1);
    return sums;
}
