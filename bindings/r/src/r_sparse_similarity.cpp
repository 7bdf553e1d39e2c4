// The similarity of a sparse W through the sparse library's steps: the plan
// (begin), its split into column ranges, count and fill run on those ranges
// on n_threads threads (r_column_ranges.h), the result made here, slots and
// all, so that its row indices and values are the vectors the library
// wrote, with no copy on the way to the user.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "include/quorvel_sparse.h"
#include "r_column_ranges.h"
#include "r_entries.h"
#include "r_interrupt.h"
#include "r_sparse.h"

namespace {

constexpr const char *caller = "chua_like_norm";

// What count and fill keep; both must be given the same.
struct Selection {
    int32_t form; // UPPER for a dsCMatrix, which stores one triangle; FULL for a dgCMatrix
    double min_weight;
    int32_t min_shared;
};

Selection selection_of(SEXP min_weight, SEXP min_shared, SEXP full)
{
    if (TYPEOF(min_weight) != REALSXP || XLENGTH(min_weight) != 1 || !(REAL(min_weight)[0] >= 0))
        Rf_errorcall(R_NilValue, "%s: min_weight must be a number >= 0", caller);
    if (TYPEOF(min_shared) != INTSXP || XLENGTH(min_shared) != 1 || INTEGER(min_shared)[0] < 0)
        Rf_errorcall(R_NilValue, "%s: min_shared must be a whole number >= 0", caller);
    if (TYPEOF(full) != LGLSXP || XLENGTH(full) != 1 || LOGICAL(full)[0] == NA_LOGICAL)
        Rf_errorcall(R_NilValue, "%s: full must be TRUE or FALSE", caller);
    return {LOGICAL(full)[0] ? QUORVEL_SPARSE_FULL : QUORVEL_SPARSE_UPPER, REAL(min_weight)[0],
            INTEGER(min_shared)[0]};
}

// The plan lives in an external pointer, so that an R error between the
// steps leaves it to the garbage collector; the call releases it itself as
// soon as it is done with it, interrupted or not.
void release_plan(SEXP holder)
{
    auto *plan = static_cast<quorvel_chua_like_norm_plan *>(R_ExternalPtrAddr(holder));
    quorvel_chua_like_norm_end(&plan);
    R_ClearExternalPtr(holder);
}

const quorvel_chua_like_norm_plan *begin(SEXP holder, const Columns &columns, Interruption &interruption)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    const int32_t status = quorvel_chua_like_norm_begin(columns.n, columns.column_start, columns.rows, columns.values,
                                                        columns.entries, &plan);
    R_SetExternalPtrAddr(holder, plan);
    finish(status, interruption, caller, "the neighbourhoods");
    return plan;
}

// Stops the call for a status other than OK, with the plan released first.
void finish_step(int32_t status, SEXP holder, const Interruption &interruption, const char *what)
{
    if (status != QUORVEL_SPARSE_OK)
        release_plan(holder);
    finish(status, interruption, caller, what);
}

int32_t processor_count()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : static_cast<int32_t>(std::min(processors, 1024u));
}

// The column ranges, each run on a thread of its own, that a call asking for
// n_threads = asked makes of n columns: no more than the processors, since
// each range clears scratch of the graph's size, nor than the columns, and
// at least one.
int32_t range_count(int32_t asked, int32_t n) { return std::max(1, std::min({asked, n, processor_count()})); }

} // namespace

// n_threads: the number of column ranges, each on a thread of its own, at
// most one per column and one per processor (range_count). A pair is stored when its weight is at least min_weight and
// it shares at least min_shared neighbours. full: both triangles, as a
// dgCMatrix, else the upper one, as a dsCMatrix. dimnames: the result's.
SEXP call_sparse_chua_like_norm(SEXP W, SEXP n_threads, SEXP min_weight, SEXP min_shared, SEXP full, SEXP dimnames)
{
    const Columns columns = columns_of(W, caller);
    if (TYPEOF(n_threads) != INTSXP || XLENGTH(n_threads) != 1 || INTEGER(n_threads)[0] < 1)
        Rf_errorcall(R_NilValue, "%s: n_threads must be a whole number >= 1", caller);
    const Selection kept = selection_of(min_weight, min_shared, full);
    if (TYPEOF(dimnames) != VECSXP || XLENGTH(dimnames) != 2)
        Rf_errorcall(R_NilValue, "%s: dimnames must be a list of two", caller);
    const int32_t n = columns.n;
    const int32_t ranges = range_count(INTEGER(n_threads)[0], n);

    Interruption interruption(PROTECT(R_MakeUnwindCont()));
    SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_plan);
    const quorvel_chua_like_norm_plan *plan = begin(holder, columns, interruption);

    auto *bounds = reinterpret_cast<int32_t *>(R_alloc(static_cast<size_t>(ranges) + 1, sizeof(int32_t)));
    finish_step(quorvel_chua_like_norm_split(plan, kept.form, ranges, bounds), holder, interruption, "the split");

    // Each range counts its columns into start[j + 1], which
    // quorvel_sparse_column_starts then turns into the columns' starts.
    auto *start = reinterpret_cast<int64_t *>(R_alloc(static_cast<size_t>(n) + 1, sizeof(int64_t)));
    const RangeStep count = [&](int32_t range, const quorvel_progress *progress) {
        const int32_t first = bounds[range], last = bounds[range + 1];
        return quorvel_chua_like_norm_count(plan, kept.form, kept.min_weight, kept.min_shared, first, last,
                                            start + first + 1, progress);
    };
    finish_step(run_ranges(ranges, ranges, count, interruption), holder, interruption,
                "counting the result");
    const int64_t total = quorvel_sparse_column_starts(n, start);
    // R's column pointers are int.
    if (total > INT_MAX) {
        release_plan(holder);
        Rf_errorcall(R_NilValue, "%s: the result holds %lld entries%s, more than a sparse matrix of the Matrix "
                 "package can hold (%d); raise min_shared or min_weight to keep fewer%s", caller,
                 static_cast<long long>(total), kept.form == QUORVEL_SPARSE_FULL ? "" : " in one triangle", INT_MAX,
                 kept.form == QUORVEL_SPARSE_FULL ? ", or take form = \"upper\", half as many" : "");
    }

    SEXP p = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n) + 1));
    for (int32_t j = 0; j <= n; ++j)
        INTEGER(p)[j] = static_cast<int>(start[j]);
    SEXP i = PROTECT(Rf_allocVector(INTSXP, total));
    SEXP x = PROTECT(Rf_allocVector(REALSXP, total));
    int32_t *rows = INTEGER(i);
    double *values = REAL(x);
    const RangeStep fill = [&](int32_t range, const quorvel_progress *progress) {
        const int32_t first = bounds[range], last = bounds[range + 1];
        return quorvel_chua_like_norm_fill(plan, kept.form, kept.min_weight, kept.min_shared, first, last,
                                           start + first, total, rows, values, progress);
    };
    finish_step(run_ranges(ranges, ranges, fill, interruption), holder, interruption,
                "writing the result");
    release_plan(holder);

    const bool upper = kept.form == QUORVEL_SPARSE_UPPER;
    SEXP S = PROTECT(new_matrix(upper ? "dsCMatrix" : "dgCMatrix", W));
    R_do_slot_assign(S, Rf_install("Dimnames"), dimnames);
    R_do_slot_assign(S, Rf_install("p"), p);
    R_do_slot_assign(S, Rf_install("i"), i);
    R_do_slot_assign(S, Rf_install("x"), x);
    if (upper)
        R_do_slot_assign(S, Rf_install("uplo"), Rf_mkString("U"));
    UNPROTECT(6);
    return S;
}

SEXP call_column_ranges(SEXP n_threads, SEXP n)
{
    if (TYPEOF(n_threads) != INTSXP || XLENGTH(n_threads) != 1 || INTEGER(n_threads)[0] < 1 ||
        TYPEOF(n) != INTSXP || XLENGTH(n) != 1 || INTEGER(n)[0] < 0)
        Rf_errorcall(R_NilValue, "column_ranges: n_threads must be a whole number >= 1 and n one >= 0");
    SEXP made = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(made)[0] = range_count(INTEGER(n_threads)[0], INTEGER(n)[0]);
    INTEGER(made)[1] = processor_count();
    UNPROTECT(1);
    return made;
}
