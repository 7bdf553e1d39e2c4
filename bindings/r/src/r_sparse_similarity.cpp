// The similarity of a sparse W through the sparse library's steps: the plan
// (begin), its split into column ranges, count and fill run on those ranges
// on threads (r_column_ranges.h). A call works out a span of consecutive
// ranges: every range for a call on one machine, a worker's share of them
// on a cluster (R/cluster.R), where each worker makes the same plan and the
// same split from the same graph, so that its share needs no plan from
// anyone else. The span's row indices and values are the vectors the
// library wrote, with no copy on the way to the user (r_joined_columns.cpp).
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
#include "r_joined_columns.h"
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

int32_t positive_int(SEXP value, const char *name)
{
    if (TYPEOF(value) != INTSXP || XLENGTH(value) != 1 || INTEGER(value)[0] < 1)
        Rf_errorcall(R_NilValue, "%s: %s must be a whole number >= 1", caller, name);
    return INTEGER(value)[0];
}

// The plan lives in an external pointer, so that an R error between the
// steps leaves it to the garbage collector; the call releases it itself as
// soon as it is done with it, interrupted or not.
void release_plan(SEXP holder)
{
    auto *plan = static_cast<sparse_chua_like_norm_plan *>(R_ExternalPtrAddr(holder));
    sparse_chua_like_norm_end(&plan);
    R_ClearExternalPtr(holder);
}

const sparse_chua_like_norm_plan *begin(SEXP holder, const Columns &columns, Interruption &interruption)
{
    sparse_chua_like_norm_plan *plan = nullptr;
    const int32_t status = sparse_chua_like_norm_begin(columns.n, columns.column_start, columns.rows, columns.values,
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

// The parts a split is asked for: an R integer vector c(parts, first, last),
// 0 <= first < last <= parts.
struct Share {
    int32_t parts, first, last;
};

Share share_of(SEXP share)
{
    if (TYPEOF(share) != INTSXP || XLENGTH(share) != 3)
        Rf_errorcall(R_NilValue, "%s: the share must be three whole numbers", caller);
    const Share made{INTEGER(share)[0], INTEGER(share)[1], INTEGER(share)[2]};
    if (made.parts < 1 || made.first < 0 || made.first >= made.last || made.last > made.parts)
        Rf_errorcall(R_NilValue, "%s: the share must name parts first .. last - 1 of a split", caller);
    return made;
}

// Columns [bounds[share.first], bounds[share.last]) of the result, the
// split's ranges in the share run on at most `threads` threads, as a block
// (r_joined_columns.h). A span of more than `limit` entries stops the call
// before its vectors are made.
SEXP similarity_span(SEXP W, const Selection &kept, const Share &share, int32_t threads, int64_t limit)
{
    const Columns columns = columns_of(W, caller);
    Interruption interruption(PROTECT(R_MakeUnwindCont()));
    SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_plan);
    const sparse_chua_like_norm_plan *plan = begin(holder, columns, interruption);

    auto *bounds = reinterpret_cast<int32_t *>(R_alloc(static_cast<size_t>(share.parts) + 1, sizeof(int32_t)));
    finish_step(sparse_chua_like_norm_split(plan, kept.form, share.parts, bounds), holder, interruption,
                "the split");
    const int32_t first = bounds[share.first], width = bounds[share.last] - first;
    const int32_t ranges = share.last - share.first;

    // Each range counts its columns into start[j - first + 1], which
    // sparse_column_starts then turns into the span's column starts.
    SEXP p = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(width) + 1));
    auto *start = reinterpret_cast<int64_t *>(R_alloc(static_cast<size_t>(width) + 1, sizeof(int64_t)));
    const RangeStep count = [&](int32_t range, const quorvel_progress *progress) {
        const int32_t from = bounds[share.first + range], to = bounds[share.first + range + 1];
        return quorvel_chua_like_norm_count(plan, kept.form, kept.min_weight, kept.min_shared, from, to,
                                            start + (from - first) + 1, progress);
    };
    finish_step(run_ranges(ranges, threads, count, interruption), holder, interruption, "counting the result");
    const int64_t total = sparse_column_starts(width, start);
    // R's column pointers are int.
    if (total > limit) {
        release_plan(holder);
        Rf_errorcall(R_NilValue, "%s: the result holds %lld entries%s, more than a sparse matrix of the "
                     "Matrix package can hold (%d); raise min_shared or min_weight to keep fewer%s", caller,
                     static_cast<long long>(total), kept.form == QUORVEL_SPARSE_FULL ? "" : " in one triangle",
                     INT_MAX, kept.form == QUORVEL_SPARSE_FULL ? ", or take form = \"upper\", half as many" : "");
    }

    SEXP i = PROTECT(Rf_allocVector(INTSXP, total));
    SEXP x = PROTECT(Rf_allocVector(REALSXP, total));
    int32_t *rows = INTEGER(i);
    double *values = REAL(x);
    const RangeStep fill = [&](int32_t range, const quorvel_progress *progress) {
        const int32_t from = bounds[share.first + range], to = bounds[share.first + range + 1];
        return quorvel_chua_like_norm_fill(plan, kept.form, kept.min_weight, kept.min_shared, from, to,
                                           start + (from - first), total, rows, values, progress);
    };
    finish_step(run_ranges(ranges, threads, fill, interruption), holder, interruption, "writing the result");
    release_plan(holder);
    for (int32_t j = 0; j <= width; ++j)
        REAL(p)[j] = static_cast<double>(start[j]);
    SEXP block = PROTECT(new_block(first, first + width, p, i, x));
    UNPROTECT(6);
    return block;
}

} // namespace

// n_threads: the number of column ranges, each on a thread of its own, at
// most one per column and one per processor (range_count). A pair is stored
// when its weight is at least min_weight and it shares at least min_shared
// neighbours. full: both triangles, as a dgCMatrix, else the upper one, as a
// dsCMatrix. dimnames: the result's.
SEXP call_sparse_chua_like_norm(SEXP W, SEXP n_threads, SEXP min_weight, SEXP min_shared, SEXP full, SEXP dimnames)
{
    const int32_t n = columns_of(W, caller).n;
    const int32_t ranges = range_count(positive_int(n_threads, "n_threads"), n);
    const Selection kept = selection_of(min_weight, min_shared, full);
    SEXP blocks = PROTECT(Rf_allocVector(VECSXP, 1));
    SET_VECTOR_ELT(blocks, 0, similarity_span(W, kept, {ranges, 0, ranges}, ranges, INT_MAX));
    SEXP S = PROTECT(joined_columns(PROTECT(Rf_ScalarInteger(n)), blocks, full, dimnames, caller));
    UNPROTECT(3);
    return S;
}

// A worker's share of a call on a cluster: parts [first, last) of the
// split into `parts` ranges (share = c(parts, first, last)), run on
// n_threads threads at most; a block of the columns they cover. gathered:
// whether the blocks become one matrix of the Matrix package, whose
// entries are counted in int.
SEXP call_similarity_share(SEXP W, SEXP n_threads, SEXP min_weight, SEXP min_shared, SEXP full, SEXP share,
                           SEXP gathered)
{
    const int32_t threads = std::min(positive_int(n_threads, "n_threads"), processor_count());
    const Selection kept = selection_of(min_weight, min_shared, full);
    const bool limited = TYPEOF(gathered) == LGLSXP && XLENGTH(gathered) == 1 && LOGICAL(gathered)[0] == TRUE;
    return similarity_span(W, kept, share_of(share), threads, limited ? INT_MAX : R_XLEN_T_MAX);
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
