# The package's functions. Each checks its arguments, with a message that
# names the function and the argument at fault, then calls the library
# through the routines the package registers. Each returns a new matrix and
# leaves W as it was; NaN, NA and infinite weights and factors reach the
# library as they are, and the routines define what becomes of them. A
# sparse W gives a sparse result (see sparse_columns).

chua_like_norm <- function(W) {
  W <- routine_matrix(W, "chua_like_norm")
  if (isS4(W)) return(.Call(C_sparse_chua_like_norm, W))
  .Call(C_chua_like_norm, W)
}

norm_lapl_graph <- function(W, d) {
  scaled(W, d, "norm_lapl_graph", C_norm_lapl_graph, C_sparse_norm_lapl_graph)
}

norm_2 <- function(W, d) {
  scaled(W, d, "norm_2", C_norm_2, C_sparse_norm_2)
}

# A sparse W is scaled as the general double CSC matrix sparse_columns
# makes of it; the result goes back to rows for a row-compressed W.
scaled <- function(W, d, caller, dense_routine, sparse_routine) {
  rows <- inherits(W, "RsparseMatrix")
  W <- routine_matrix(W, caller, pattern = FALSE)
  d <- factors(d, nrow(W), caller)
  if (!isS4(W)) return(.Call(dense_routine, W, d))
  result <- .Call(sparse_routine, W, d)
  if (rows) methods::as(result, "RsparseMatrix") else result
}

# The one place that turns what a user holds into what the routines take: a
# square double, integer or logical base matrix, or for a sparse W the
# compressed sparse columns sparse_columns makes (an S4 object, which is how
# the functions tell the two apart). A dense matrix of the
# Matrix package is taken as its values; an igraph graph as its adjacency
# matrix. The classes are recognised by name, so nothing here loads Matrix
# or igraph for a user who has neither. A new kind of W gets its branch here.
routine_matrix <- function(W, caller, pattern = TRUE) {
  refuse <- function(...) stop(caller, ": W ", ..., call. = FALSE)
  if (inherits(W, "igraph")) W <- adjacency(W)
  if (inherits(W, "denseMatrix")) {
    W <- as.matrix(W)
  } else if (inherits(W, "sparseMatrix")) {
    if (nrow(W) != ncol(W))
      refuse(sprintf("must be square, not %d x %d", nrow(W), ncol(W)))
    return(sparse_columns(W, pattern))
  } else if (is.data.frame(W)) {
    refuse("is a data.frame; pass as.matrix(W)")
  }
  if (!is.matrix(W) || !(is.double(W) || is.integer(W) || is.logical(W)))
    refuse("is ", described(W), "; pass a numeric matrix")
  if (nrow(W) != ncol(W))
    refuse(sprintf("must be square, not %d x %d", nrow(W), ncol(W)))
  W
}

# Any sparse matrix of the Matrix package as the general CSC matrix whose
# dense form is as.matrix(W): a dgCMatrix, or with `pattern` an ngCMatrix
# kept as it is (every stored entry an edge, no values to allocate).
# - Triplets (dgTMatrix) may repeat a position. Converting to columns adds
#   the repeats in storage order, as as.matrix does, but from the first
#   entry where as.matrix starts from 0: the two differ only when the sum is
#   -0.0, which "+ 0" turns into as.matrix's +0.0 (a sum that starts from
#   +0.0 is never -0.0). A single stored -0.0 of a triplet matrix becomes
#   +0.0 for the same reason, as in as.matrix.
# - A symmetric matrix stores one triangle; the general one holds both.
# - Logical values become doubles: TRUE 1, FALSE 0, NA NA_real_ (no edge).
sparse_columns <- function(W, pattern = TRUE) {
  loadNamespace("Matrix") # its conversions, for a W read back from a file
  triplets <- inherits(W, "TsparseMatrix")
  W <- methods::as(methods::as(W, "CsparseMatrix"), "generalMatrix")
  if (pattern && methods::is(W, "nMatrix")) return(W)
  W <- methods::as(W, "dMatrix")
  if (triplets) W@x <- W@x + 0
  W
}

# An igraph graph's weighted adjacency matrix, sparse: row i, column j holds
# the edge from i to j (summed over multiple edges), so column k lists the
# in-neighbours of node k.
adjacency <- function(g) {
  weight <- if (igraph::is_weighted(g)) "weight" else NULL
  igraph::as_adjacency_matrix(g, sparse = TRUE, attr = weight)
}

# "a character matrix", "an integer vector", "a list", "NULL".
described <- function(x) {
  if (is.null(x)) return("NULL")
  what <- if (is.matrix(x)) paste(typeof(x), "matrix")
          else if (is.atomic(x) && is.null(dim(x))) paste(typeof(x), "vector")
          else class(x)[1]
  paste(if (grepl("^[aeiou]", what)) "an" else "a", what)
}

# The factors as doubles: as.double returns d itself when it already is a
# plain double vector.
factors <- function(d, n, caller) {
  if (!(is.double(d) || is.integer(d) || is.logical(d)) || length(dim(d)) > 1)
    stop(caller, ": d is ", described(d), "; pass a numeric vector", call. = FALSE)
  if (length(d) != n)
    stop(sprintf("%s: d must have one factor per node, %d, not %d", caller, n, length(d)), call. = FALSE)
  as.double(d)
}
