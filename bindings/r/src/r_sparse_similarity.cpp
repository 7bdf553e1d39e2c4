// The similarity of a sparse W through the sparse library's steps: the plan
// (begin), its split into column ranges, count and fill run on those ranges
// on threads (r_column_ranges.h). A call on one machine works out every
// range as one block, whose row indices and values are the vectors the
// library wrote, with no copy on the way to the user (r_joined_columns.h).
// A worker on a cluster (R/cluster.R) keeps its plan and split in an
// external pointer while it works out its share of the ranges, a block
// each: every worker makes the same plan and split from the same graph, so
// its share needs no plan from anyone else.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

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

int32_t form_of(SEXP full)
{
    if (TYPEOF(full) != LGLSXP || XLENGTH(full) != 1 || LOGICAL(full)[0] == NA_LOGICAL)
        Rf_errorcall(R_NilValue, "%s: full must be TRUE or FALSE", caller);
    return LOGICAL(full)[0] ? QUORVEL_SPARSE_FULL : QUORVEL_SPARSE_UPPER;
}

Selection selection_of(SEXP min_weight, SEXP min_shared, SEXP full)
{
    if (TYPEOF(min_weight) != REALSXP || XLENGTH(min_weight) != 1 || !(REAL(min_weight)[0] >= 0))
        Rf_errorcall(R_NilValue, "%s: min_weight must be a number >= 0", caller);
    if (TYPEOF(min_shared) != INTSXP || XLENGTH(min_shared) != 1 || INTEGER(min_shared)[0] < 0)
        Rf_errorcall(R_NilValue, "%s: min_shared must be a whole number >= 0", caller);
    return {form_of(full), REAL(min_weight)[0], INTEGER(min_shared)[0]};
}

int32_t positive_int(SEXP value, const char *name)
{
    if (TYPEOF(value) != INTSXP || XLENGTH(value) != 1 || INTEGER(value)[0] < 1)
        Rf_errorcall(R_NilValue, "%s: %s must be a whole number >= 1", caller, name);
    return INTEGER(value)[0];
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

// A plan, its form and its split into ranges, held by an external pointer
// across the calls of a worker (or the steps of one call).
struct Planned {
    quorvel_chua_like_norm_plan *plan = nullptr;
    int32_t form = QUORVEL_SPARSE_UPPER;
    std::vector<int32_t> bounds; // parts + 1
};

void release_planned(SEXP holder)
{
    auto *planned = static_cast<Planned *>(R_ExternalPtrAddr(holder));
    if (planned == nullptr)
        return;
    quorvel_chua_like_norm_end(&planned->plan);
    delete planned;
    R_ClearExternalPtr(holder);
}

Planned &planned_of(SEXP holder)
{
    if (TYPEOF(holder) != EXTPTRSXP || R_ExternalPtrAddr(holder) == nullptr)
        Rf_errorcall(R_NilValue, "%s: the plan was released, or is not one", caller);
    return *static_cast<Planned *>(R_ExternalPtrAddr(holder));
}

// Stops the call for a status other than OK, with the plan released first.
void finish_step(int32_t status, SEXP holder, const Interruption &interruption, const char *what)
{
    if (status != QUORVEL_SPARSE_OK)
        release_planned(holder);
    finish(status, interruption, caller, what);
}

// The plan of W for `form`, split into `parts` ranges of about equal work,
// in a new external pointer that the garbage collector releases if the
// caller does not (release_planned).
SEXP new_plan(SEXP W, int32_t form, int32_t parts)
{
    const Columns columns = columns_of(W, caller);
    Interruption interruption(PROTECT(R_MakeUnwindCont()));
    SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_planned);
    auto *planned = new Planned;
    planned->form = form;
    R_SetExternalPtrAddr(holder, planned);
    planned->bounds.resize(static_cast<size_t>(parts) + 1);
    const int32_t status = quorvel_chua_like_norm_begin(columns.n, columns.column_start, columns.rows,
                                                       columns.values, columns.entries, &planned->plan);
    finish_step(status, holder, interruption, "the neighbourhoods");
    finish_step(quorvel_chua_like_norm_split(planned->plan, form, parts, planned->bounds.data()), holder,
                interruption, "the split");
    UNPROTECT(2);
    return holder;
}

// Consecutive parts [first, last) of the split, worked out as one block.
struct Run {
    int32_t first, last;
};

// A block (r_joined_columns.h) for each run, the runs' ranges run on at
// most `threads` threads. Runs of more than `limit` entries in all stop the
// call before their vectors are made.
SEXP similarity_runs(SEXP holder, const Selection &kept, const std::vector<Run> &runs, int32_t threads,
                     int64_t limit)
{
    Planned &planned = planned_of(holder);
    if (kept.form != planned.form)
        Rf_errorcall(R_NilValue, "%s: the plan was split for the other form", caller);
    const quorvel_chua_like_norm_plan *plan = planned.plan;
    const int32_t *bounds = planned.bounds.data();
    // Each range, a part of a run, counts its columns into the run's
    // column starts, from offset[r] in `start`: start[j - first + 1] for
    // column j of a run whose first column is `first`.
    struct Range {
        int32_t part, run;
    };
    std::vector<Range> ranges;
    std::vector<size_t> offset;
    size_t positions = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        offset.push_back(positions);
        positions += static_cast<size_t>(bounds[runs[r].last] - bounds[runs[r].first]) + 1;
        for (int32_t part = runs[r].first; part < runs[r].last; ++part)
            ranges.push_back({part, static_cast<int32_t>(r)});
    }
    auto *start = reinterpret_cast<int64_t *>(R_alloc(positions, sizeof(int64_t)));
    auto run_start = [&](const Range &range) {
        return start + offset[range.run] + (bounds[range.part] - bounds[runs[range.run].first]);
    };

    Interruption interruption(PROTECT(R_MakeUnwindCont()));
    const int32_t count_of_ranges = static_cast<int32_t>(ranges.size());
    const RangeStep count = [&](int32_t t, const quorvel_progress *progress) {
        const Range &range = ranges[t];
        return quorvel_chua_like_norm_count(plan, kept.form, kept.min_weight, kept.min_shared, bounds[range.part],
                                            bounds[range.part + 1], run_start(range) + 1, progress);
    };
    finish_step(run_ranges(count_of_ranges, threads, count, interruption), holder, interruption,
                "counting the result");
    std::vector<int64_t> totals;
    int64_t total = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        totals.push_back(quorvel_sparse_column_starts(bounds[runs[r].last] - bounds[runs[r].first], start + offset[r]));
        total += totals.back();
    }
    // R's column pointers are int.
    if (total > limit) {
        release_planned(holder);
        Rf_errorcall(R_NilValue, "%s: the result holds %lld entries%s, more than a sparse matrix of the Matrix "
                     "package can hold (%d); raise min_shared or min_weight to keep fewer%s", caller,
                     static_cast<long long>(total), kept.form == QUORVEL_SPARSE_FULL ? "" : " in one triangle",
                     INT_MAX, kept.form == QUORVEL_SPARSE_FULL ? ", or take form = \"upper\", half as many" : "");
    }

    SEXP blocks = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(runs.size())));
    std::vector<int32_t *> rows(runs.size());
    std::vector<double *> values(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        const int32_t first = bounds[runs[r].first], width = bounds[runs[r].last] - first;
        SEXP p = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(width) + 1));
        SEXP i = PROTECT(Rf_allocVector(INTSXP, totals[r]));
        SEXP x = PROTECT(Rf_allocVector(REALSXP, totals[r]));
        rows[r] = INTEGER(i);
        values[r] = REAL(x);
        SET_VECTOR_ELT(blocks, static_cast<R_xlen_t>(r), new_block(first, first + width, p, i, x));
        UNPROTECT(3);
    }
    const RangeStep fill = [&](int32_t t, const quorvel_progress *progress) {
        const Range &range = ranges[t];
        return quorvel_chua_like_norm_fill(plan, kept.form, kept.min_weight, kept.min_shared, bounds[range.part],
                                           bounds[range.part + 1], run_start(range), totals[range.run],
                                           rows[range.run], values[range.run], progress);
    };
    finish_step(run_ranges(count_of_ranges, threads, fill, interruption), holder, interruption,
                "writing the result");
    for (size_t r = 0; r < runs.size(); ++r) {
        double *p = REAL(VECTOR_ELT(VECTOR_ELT(blocks, static_cast<R_xlen_t>(r)), 2));
        const int32_t width = bounds[runs[r].last] - bounds[runs[r].first];
        for (int32_t j = 0; j <= width; ++j)
            p[j] = static_cast<double>(start[offset[r] + j]);
    }
    UNPROTECT(2);
    return blocks;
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
    SEXP holder = PROTECT(new_plan(W, kept.form, ranges));
    SEXP blocks = PROTECT(similarity_runs(holder, kept, {{0, ranges}}, ranges, INT_MAX));
    release_planned(holder);
    SEXP S = joined_columns(PROTECT(Rf_ScalarInteger(n)), blocks, full, dimnames, caller);
    UNPROTECT(3);
    return S;
}

SEXP call_similarity_plan(SEXP W, SEXP full, SEXP parts)
{
    return new_plan(W, form_of(full), positive_int(parts, "parts"));
}

SEXP call_similarity_parts(SEXP plan, SEXP n_threads, SEXP min_weight, SEXP min_shared, SEXP full, SEXP parts,
                           SEXP gathered)
{
    const int32_t threads = std::min(positive_int(n_threads, "n_threads"), processor_count());
    const Selection kept = selection_of(min_weight, min_shared, full);
    const int32_t split = static_cast<int32_t>(planned_of(plan).bounds.size()) - 1;
    if (TYPEOF(parts) != INTSXP)
        Rf_errorcall(R_NilValue, "%s: the parts must be whole numbers", caller);
    std::vector<Run> runs;
    for (R_xlen_t t = 0; t < XLENGTH(parts); ++t) {
        const int32_t part = INTEGER(parts)[t];
        if (part < 0 || part >= split)
            Rf_errorcall(R_NilValue, "%s: part %d is not one of the split's 0 .. %d", caller, part, split - 1);
        runs.push_back({part, part + 1});
    }
    const bool limited = TYPEOF(gathered) == LGLSXP && XLENGTH(gathered) == 1 && LOGICAL(gathered)[0] == TRUE;
    return similarity_runs(plan, kept, runs, threads, limited ? INT_MAX : R_XLEN_T_MAX);
}

SEXP call_release_similarity_plan(SEXP plan)
{
    if (TYPEOF(plan) == EXTPTRSXP)
        release_planned(plan);
    return R_NilValue;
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
