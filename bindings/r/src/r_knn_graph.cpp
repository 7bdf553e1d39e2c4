// knn_graph's dgCMatrix, made from the neighbour index in one pass: column
// p holds the distinct ids of index[p, ], sorted, each with value 1. The
// index has at most a few dozen ids a row, so sorting each row on its own
// costs far less than sorting all the ids at once, and the object is made
// here, slots and all, without R's vectors of the index's size in between.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "r_entries.h"
#include "r_sparse.h"

namespace {

constexpr const char *caller = "knn_graph";

constexpr int32_t missing = -1, outside = -2;

// index[row, column] as a 0-based node, `missing` for 0 or NA, `outside`
// for anything else that is no id of 1 .. n (knn_graph has refused those
// already; a call past it meets this).
int32_t node_at(SEXP index, R_xlen_t at, int32_t n)
{
    const double id = TYPEOF(index) == INTSXP ? (INTEGER(index)[at] == NA_INTEGER ? NA_REAL : INTEGER(index)[at])
                                              : REAL(index)[at];
    if (ISNAN(id) || id == 0)
        return missing;
    return id >= 1 && id <= n && id == static_cast<int32_t>(id) ? static_cast<int32_t>(id) - 1 : outside;
}

} // namespace

// index: an m x k integer or double matrix; n: the number of nodes, >= m;
// dimnames: the result's.
SEXP call_knn_graph(SEXP index, SEXP n_nodes, SEXP dimnames)
{
    if (!Rf_isMatrix(index) || (TYPEOF(index) != INTSXP && TYPEOF(index) != REALSXP))
        Rf_errorcall(R_NilValue, "%s: index must be an integer or double matrix", caller);
    const int32_t m = Rf_nrows(index), k = Rf_ncols(index);
    if (TYPEOF(n_nodes) != INTSXP || XLENGTH(n_nodes) != 1 || INTEGER(n_nodes)[0] < m)
        Rf_errorcall(R_NilValue, "%s: n must be a whole number >= the rows of index", caller);
    const int32_t n = INTEGER(n_nodes)[0];
    if (static_cast<double>(m) * k > INT_MAX)
        Rf_errorcall(R_NilValue, "%s: index holds more ids than a dgCMatrix can hold", caller);

    SEXP p = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n) + 1));
    int *start = INTEGER(p);
    auto *rows = reinterpret_cast<int32_t *>(R_alloc(static_cast<size_t>(m) * k + 1, sizeof(int32_t)));
    int32_t stored = 0;
    start[0] = 0;
    for (int32_t node = 0; node < m; ++node) {
        int32_t *first = rows + stored, *last = first;
        for (int32_t c = 0; c < k; ++c) {
            const int32_t id = node_at(index, static_cast<R_xlen_t>(c) * m + node, n);
            if (id == outside)
                Rf_errorcall(R_NilValue, "%s: index holds an id that is no whole number in 1 .. n", caller);
            if (id >= 0)
                *last++ = id;
        }
        std::sort(first, last);
        stored += static_cast<int32_t>(std::unique(first, last) - first);
        start[node + 1] = stored;
    }
    for (int32_t node = m; node < n; ++node)
        start[node + 1] = stored;

    SEXP i = PROTECT(Rf_allocVector(INTSXP, stored));
    if (stored > 0)
        std::memcpy(INTEGER(i), rows, static_cast<size_t>(stored) * sizeof(int32_t));
    SEXP x = PROTECT(Rf_allocVector(REALSXP, stored));
    std::fill_n(REAL(x), stored, 1.0);
    SEXP G = square_columns("dgCMatrix", n, dimnames, p, i, x);
    UNPROTECT(3);
    return G;
}
