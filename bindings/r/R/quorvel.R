# The package's functions. Each checks its arguments, with a message that
# names the function and the argument at fault, then calls the library
# through the routines the package registers. Each returns a new matrix and
# leaves W as it was; NaN, NA and infinite weights reach the library as they
# are, and the routines define what becomes of them. A sparse W gives a
# sparse result (see sparse_columns).

chua_like_norm <- function(W, n_threads = 1L, min_weight = 0, min_shared = 0, form = c("upper", "full"),
                           neighbourhoods = c("columns", "rows"), BPPARAM = NULL, out = NULL) {
  caller <- "chua_like_norm"
  n_threads <- whole_number(n_threads, "n_threads", 1, caller)
  min_weight <- least_weight(min_weight, caller)
  min_shared <- whole_number(min_shared, "min_shared", 0, caller)
  # A dense W gives as.matrix() of the sparse result, which is the whole
  # matrix in either form: the form only chooses a sparse result's class.
  full <- one_of(form, c("upper", "full"), "form", caller) == "full"
  rows <- one_of(neighbourhoods, c("columns", "rows"), "neighbourhoods", caller) == "rows"
  W <- routine_matrix(W, caller, rows = rows)
  cluster <- !is.null(BPPARAM) || !is.null(out)
  if (cluster && !isS4(W))
    stop(caller, ": BPPARAM and out take a sparse W (a sparse matrix of the Matrix package or an igraph graph); ",
         "a dense W is worked out in this process only", call. = FALSE)
  counts <- if (missing(neighbourhoods) || (!isS4(W) && min_shared > 1))
    sized(W, caller, "the counts of W's positive entries", positive_counts(W))
  if (missing(neighbourhoods)) warn_if_row_wise(counts, caller)
  if (isS4(W)) {
    # A cluster's faults are its own, not W's too large to convert.
    if (cluster)
      return(cluster_chua_like_norm(W, n_threads, list(min_weight = min_weight, min_shared = min_shared, full = full),
                                    rows, if (full) symmetric_dimnames(W) else W@Dimnames, BPPARAM, out, caller))
    return(sized(W, caller, sparse_made(W), {
      dimnames <- if (full) symmetric_dimnames(W) else W@Dimnames
      .Call(C_sparse_chua_like_norm, W, n_threads, min_weight, min_shared, full, dimnames)
    }))
  }
  S <- .Call(C_chua_like_norm, W, rows)
  degrees <- if (min_shared > 1) neighbourhood_sizes(W, counts, rows)
  dense_selection(S, min_weight, min_shared, degrees)
}

norm_lapl_graph <- function(W, d) {
  a <- scaling_arguments(W, d, "norm_lapl_graph")
  if (!isS4(a$W)) return(.Call(C_norm_lapl_graph, a$W, a$d))
  a$finish(sized(a$W, "norm_lapl_graph", sparse_made(a$W), .Call(C_sparse_norm_lapl_graph, a$W, a$d)))
}

norm_2 <- function(W, d) {
  a <- scaling_arguments(W, d, "norm_2")
  if (!isS4(a$W)) return(.Call(C_norm_2, a$W, a$d))
  a$finish(sized(a$W, "norm_2", sparse_made(a$W), .Call(C_sparse_norm_2, a$W, a$d)))
}

# W and d checked and made what the routines take. A sparse W is scaled as
# the general double CSC matrix sparse_columns makes of it, whose repeats
# the routines sum first (r_canonical_columns.h), so that the result is a
# valid matrix; `finish` turns the result back into rows for a
# row-compressed W.
scaling_arguments <- function(W, d, caller) {
  rows <- inherits(W, "RsparseMatrix")
  W <- routine_matrix(W, caller, pattern = FALSE)
  list(W = W, d = factors(d, nrow(W), caller),
       finish = function(result) if (rows) methods::as(result, "RsparseMatrix") else result)
}

# The one place that turns what a user holds into what the routines take: a
# square double, integer or logical base matrix, or for a sparse W the
# compressed sparse columns sparse_columns makes (an S4 object, which is how
# the functions tell the two apart), with `rows` those of W's transpose (a
# dense W's routine transposes it itself, into its result). A matrix of the
# Matrix package passes checked_matrix first; a dense one is taken as its
# values, an igraph graph as its adjacency matrix. Nothing here loads Matrix
# or igraph for a user who holds neither. A new kind of W gets its branch
# here.
routine_matrix <- function(W, caller, pattern = TRUE, rows = FALSE) {
  refuse <- function(...) stop(caller, ": W ", ..., call. = FALSE)
  if (inherits(W, "igraph")) W <- adjacency(W, caller)
  # Matrix's classes and conversions, for a W read back from a file,
  # without attaching the package as methods::is would.
  if (isS4(W) && identical(attr(class(W), "package"), "Matrix")) loadNamespace("Matrix")
  if (isS4(W) && methods::is(W, "Matrix")) {
    checked_matrix(W, caller)
    if (methods::is(W, "sparseMatrix"))
      return(sized(W, caller, sparse_made(W), sparse_columns(if (rows) rows_as_columns(W) else W, pattern)))
    W <- sized(W, caller, dense_made(W), as.matrix(W))
  } else if (is.data.frame(W)) {
    refuse("is a data.frame; ", data_frame_hint(W))
  }
  if (!is.matrix(W) || !(is.double(W) || is.integer(W) || is.logical(W)))
    refuse("is ", described(W), "; pass a numeric matrix")
  if (nrow(W) != ncol(W))
    refuse(sprintf("must be square, not %d x %d", nrow(W), ncol(W)), not_square_hint(W))
  W
}

# Any checked sparse matrix of the Matrix package as the general CSC matrix
# whose dense form is as.matrix(W): a dgCMatrix, or with `pattern` an
# ngCMatrix kept as it is (every stored entry an edge, no values to
# allocate).
# - Triplets (dgTMatrix) may repeat a position. Converting to columns adds
#   the repeats in storage order, as as.matrix does, but from the first
#   entry where as.matrix starts from 0: the two differ only when the sum is
#   -0.0, which "+ 0" turns into as.matrix's +0.0 (a sum that starts from
#   +0.0 is never -0.0). A single stored -0.0 of a triplet matrix becomes
#   +0.0 for the same reason, as in as.matrix.
# - A symmetric matrix stores one triangle; the general one holds both.
# - Logical values become doubles: TRUE 1, FALSE 0, NA NA_real_ (no edge).
sparse_columns <- function(W, pattern = TRUE) {
  triplets <- methods::is(W, "TsparseMatrix")
  W <- methods::as(methods::as(W, "CsparseMatrix"), "generalMatrix")
  if (pattern && methods::is(W, "nMatrix")) return(W)
  W <- methods::as(W, "dMatrix")
  if (triplets) W@x <- W@x + 0
  W
}

# The dimnames of the full form: those the Matrix package gives a symmetric
# matrix turned general (both from W's column names, or from its row names
# when it has none), so that the full form is identical() to
# as(S, "generalMatrix") of the upper one. Matrix's own rule, asked of an
# empty symmetric matrix of W's size.
symmetric_dimnames <- function(W) {
  empty <- methods::new("dsCMatrix", Dim = W@Dim, Dimnames = W@Dimnames, p = integer(W@Dim[1] + 1))
  methods::as(empty, "generalMatrix")@Dimnames
}

# An igraph graph's weighted adjacency matrix, sparse: row i, column j holds
# the edge from i to j (summed over multiple edges), so column k lists the
# in-neighbours of node k. Weights must be numbers.
adjacency <- function(g, caller) {
  weight <- NULL
  if (igraph::is_weighted(g)) {
    weights <- igraph::edge_attr(g, "weight")
    if (!(is.double(weights) || is.integer(weights) || is.logical(weights)) || is.factor(weights))
      stop(caller, ": W is an igraph graph whose edge weights are ", described(weights),
           "; weights must be numbers", call. = FALSE)
    weight <- "weight"
  }
  igraph::as_adjacency_matrix(g, sparse = TRUE, attr = weight)
}

# "a character matrix", "an integer vector", "a factor", "a list", "NULL".
described <- function(x) {
  if (is.null(x)) return("NULL")
  what <- if (is.factor(x)) "factor"
          else if (is.matrix(x)) paste(typeof(x), "matrix")
          else if (is.atomic(x) && is.null(dim(x))) paste(typeof(x), "vector")
          else class(x)[1]
  paste(if (grepl("^[aeiou]", what)) "an" else "a", what)
}

# The factors as doubles: as.double returns d itself when it already is a
# plain double vector. A factor (whose codes are integers) and NaN or NA
# are refused: a factor of NaN would turn its whole row and column into NaN.
factors <- function(d, n, caller) {
  if (is.factor(d))
    stop(caller, ": d is a factor; pass its values as numbers, as.numeric(as.character(d))", call. = FALSE)
  if (!(is.double(d) || is.integer(d) || is.logical(d)) || length(dim(d)) > 1)
    stop(caller, ": d is ", described(d), "; pass a numeric vector", call. = FALSE)
  if (length(d) != n)
    stop(sprintf("%s: d must have one factor per node, %d, not %d", caller, n, length(d)), call. = FALSE)
  if (anyNA(d)) {
    k <- which(is.na(d))[1]
    stop(sprintf("%s: d[%d] is %s; every factor must be a number", caller, k, if (is.nan(d[k])) "NaN" else "NA"),
         call. = FALSE)
  }
  as.double(d)
}

# n_threads, min_shared as the routines take them: one whole number >= least.
whole_number <- function(value, name, least, caller) {
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || value < least || value != trunc(value) ||
      value > .Machine$integer.max)
    stop(caller, ": ", name, " must be one whole number >= ", least, ", not ", deparse1(value), call. = FALSE)
  as.integer(value)
}

# One of a character argument's choices; the choices themselves, the
# argument's default, are the first.
one_of <- function(value, choices, name, caller) {
  if (identical(value, choices)) return(choices[1])
  if (!is.character(value) || length(value) != 1 || !(value %in% choices))
    stop(caller, ": ", name, " must be ", paste0('"', choices, '"', collapse = " or "), ", not ", deparse1(value),
         call. = FALSE)
  value
}

# min_weight as the routine takes it: a number >= 0, +Inf included.
least_weight <- function(min_weight, caller) {
  if (!is.numeric(min_weight) || length(min_weight) != 1 || is.na(min_weight) || min_weight < 0)
    stop(caller, ": min_weight must be one number >= 0, not ", deparse1(min_weight), call. = FALSE)
  as.double(min_weight)
}
