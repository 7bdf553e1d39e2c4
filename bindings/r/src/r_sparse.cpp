// The R package's entry points for sparse graphs: the Matrix package's
// compressed sparse columns in, its sparse classes out, through the same
// engine the companion library offers (its C++ classes, not its exports: the
// package's shared object offers only the module's names and R's).
//
// The wrappers in R/ hand over a general CSC matrix (dgCMatrix, or
// ngCMatrix for the similarity) whose duplicates are already summed. The
// results are made here, slots and all, so that their row indices and values
// are the vectors the engine wrote, with no copy on the way to the user.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "normalise/sparse/sparse_scaling.h"
#include "normalise/sparse/sparse_similarity.h"
#include "r_sparse.h"

namespace {

// The engine wants 64-bit column starts; R's are int. The copy is R's
// transient memory, given back when the call returns, even by an error.
struct Columns {
    std::int32_t n;
    R_xlen_t entries;
    const std::int64_t *column_start;
    const std::int32_t *rows;
    const double *values; // null for a pattern matrix
};

SEXP slot(SEXP W, const char *name) { return R_do_slot(W, Rf_install(name)); }

// The wrappers have checked the class and made the matrix general; this
// guards the engine, which trusts its input, against a malformed object.
Columns columns_of(SEXP W)
{
    SEXP dim = slot(W, "Dim"), p = slot(W, "p"), i = slot(W, "i");
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || INTEGER(dim)[0] != INTEGER(dim)[1])
        Rf_error("W must be a square sparse matrix");
    Columns columns{INTEGER(dim)[0], XLENGTH(i), nullptr, INTEGER(i), nullptr};
    const std::int32_t n = columns.n;
    if (TYPEOF(p) != INTSXP || XLENGTH(p) != static_cast<R_xlen_t>(n) + 1 || TYPEOF(i) != INTSXP)
        Rf_error("W's column pointers do not match its dimension");
    if (R_has_slot(W, Rf_install("x"))) {
        SEXP x = slot(W, "x");
        if (TYPEOF(x) != REALSXP || XLENGTH(x) != columns.entries)
            Rf_error("W's values must be doubles, one per stored entry");
        columns.values = REAL(x);
    }
    auto *start = reinterpret_cast<std::int64_t *>(R_alloc(static_cast<std::size_t>(n) + 1, sizeof(std::int64_t)));
    const int *from = INTEGER(p);
    start[0] = from[0];
    for (std::int32_t j = 0; j < n; ++j) {
        if (from[j + 1] < from[j])
            Rf_error("W's column pointers decrease");
        start[j + 1] = from[j + 1];
    }
    if (start[0] != 0 || start[n] != columns.entries)
        Rf_error("W's column pointers do not span its stored entries");
    for (R_xlen_t e = 0; e < columns.entries; ++e)
        if (columns.rows[e] < 0 || columns.rows[e] >= n)
            Rf_error("W has a row index outside 0 ... %d", n - 1);
    columns.column_start = start;
    return columns;
}

SEXP new_matrix(const char *class_name, SEXP W)
{
    SEXP made = PROTECT(R_do_new_object(R_do_MAKE_CLASS(class_name)));
    R_do_slot_assign(made, Rf_install("Dim"), Rf_duplicate(slot(W, "Dim")));
    R_do_slot_assign(made, Rf_install("Dimnames"), slot(W, "Dimnames"));
    UNPROTECT(1);
    return made;
}

// The engine's plan lives in an external pointer, so that an error or an
// interrupt between the steps leaves it to the garbage collector instead of
// leaking it.
struct Plan {
    quorvel::SparseSimilarity similarity;
};

void release_plan(SEXP holder)
{
    auto *plan = static_cast<Plan *>(R_ExternalPtrAddr(holder));
    if (plan == nullptr)
        return;
    plan->~Plan();
    std::free(plan);
    R_ClearExternalPtr(holder);
}

const Plan &read_plan(SEXP holder, const Columns &columns)
{
    void *memory = std::malloc(sizeof(Plan));
    if (memory == nullptr)
        Rf_error("chua_like_norm: not enough memory for the neighbourhoods");
    auto *plan = new (memory) Plan;
    R_SetExternalPtrAddr(holder, plan);
    if (!plan->similarity.read(columns.n, {columns.column_start, columns.rows, columns.values}))
        Rf_error("chua_like_norm: not enough memory for the neighbourhoods of %d nodes", columns.n);
    return *plan;
}

// Count and fill go a range of columns at a time, so that a long call can
// be interrupted between ranges. Each range costs a pass over n counters,
// so the ranges are few; they need not be of equal work, being run one
// after the other (splitting by work would cost a tenth of the count).
constexpr std::int64_t column_ranges = 64;

std::int64_t range_bound(std::int64_t t, std::int64_t n) { return n * t / column_ranges; }

} // namespace

SEXP call_sparse_chua_like_norm(SEXP W)
{
    const Columns columns = columns_of(W);
    const std::int64_t n = columns.n;
    SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_plan);
    const quorvel::SparseSimilarity &similarity = read_plan(holder, columns).similarity;
    const auto form = quorvel::SparseForm::upper;

    auto *start = reinterpret_cast<std::int64_t *>(R_alloc(static_cast<std::size_t>(n) + 1, sizeof(std::int64_t)));
    for (std::int64_t t = 0; t < column_ranges; ++t) {
        if (!similarity.count(form, range_bound(t, n), range_bound(t + 1, n), start))
            Rf_error("chua_like_norm: not enough memory to count the result");
        R_CheckUserInterrupt();
    }
    // The counts, in start[j + 1], become the columns' starts; R's column
    // pointers are int, so the upper triangle must have fewer than 2^31
    // entries.
    SEXP p = PROTECT(Rf_allocVector(INTSXP, n + 1));
    start[0] = 0;
    INTEGER(p)[0] = 0;
    for (std::int64_t j = 0; j < n; ++j) {
        start[j + 1] += start[j];
        if (start[j + 1] > INT_MAX)
            Rf_error("chua_like_norm: the result holds more than %d entries in one triangle, more than a "
                     "sparse matrix of the Matrix package can hold", INT_MAX);
        INTEGER(p)[j + 1] = static_cast<int>(start[j + 1]);
    }
    SEXP i = PROTECT(Rf_allocVector(INTSXP, start[n]));
    SEXP x = PROTECT(Rf_allocVector(REALSXP, start[n]));
    for (std::int64_t t = 0; t < column_ranges; ++t) {
        if (!similarity.fill(form, range_bound(t, n), range_bound(t + 1, n), {start, INTEGER(i), REAL(x)}))
            Rf_error("chua_like_norm: not enough memory to write the result");
        R_CheckUserInterrupt();
    }
    release_plan(holder);

    SEXP S = PROTECT(new_matrix("dsCMatrix", W));
    R_do_slot_assign(S, Rf_install("p"), p);
    R_do_slot_assign(S, Rf_install("i"), i);
    R_do_slot_assign(S, Rf_install("x"), x);
    R_do_slot_assign(S, Rf_install("uplo"), Rf_mkString("U"));
    UNPROTECT(5);
    return S;
}

namespace {

// The scaled matrix shares W's structure: R never changes a vector that two
// objects hold, so p and i need no copy.
SEXP scaled(SEXP W, SEXP d, bool by_column, const char *caller)
{
    const Columns columns = columns_of(W);
    if (columns.values == nullptr)
        Rf_error("%s: W must hold values", caller);
    if (TYPEOF(d) != REALSXP || XLENGTH(d) != columns.n)
        Rf_error("%s: d must be a double vector with one factor per node", caller);
    SEXP x = PROTECT(Rf_allocVector(REALSXP, columns.entries));
    quorvel::scale_sparse({columns.column_start, columns.rows, columns.values}, REAL(d), 0, columns.n, by_column,
                          REAL(x));
    SEXP result = PROTECT(new_matrix("dgCMatrix", W));
    R_do_slot_assign(result, Rf_install("p"), slot(W, "p"));
    R_do_slot_assign(result, Rf_install("i"), slot(W, "i"));
    R_do_slot_assign(result, Rf_install("x"), x);
    UNPROTECT(2);
    return result;
}

} // namespace

SEXP call_sparse_norm_lapl_graph(SEXP W, SEXP d) { return scaled(W, d, true, "norm_lapl_graph"); }

SEXP call_sparse_norm_2(SEXP W, SEXP d) { return scaled(W, d, false, "norm_2"); }
