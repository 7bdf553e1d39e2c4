# The package's functions. Each checks its arguments, with a message that
# names the function and the argument at fault, then calls the library
# through the routines the package registers. Each returns a new matrix and
# leaves W as it was; NaN, NA and infinite weights and factors reach the
# library as they are, and the routines define what becomes of them.

chua_like_norm <- function(W) {
  W <- routine_matrix(W, "chua_like_norm")
  .Call(C_chua_like_norm, W)
}

norm_lapl_graph <- function(W, d) {
  W <- routine_matrix(W, "norm_lapl_graph")
  .Call(C_norm_lapl_graph, W, factors(d, nrow(W), "norm_lapl_graph"))
}

norm_2 <- function(W, d) {
  W <- routine_matrix(W, "norm_2")
  .Call(C_norm_2, W, factors(d, nrow(W), "norm_2"))
}

# The one place that turns what a user holds into what the routines take: a
# square double, integer or logical base matrix. A dense matrix of the
# Matrix package is taken as its values; the classes are recognised by name,
# so nothing here loads Matrix. A new kind of W gets its branch here.
routine_matrix <- function(W, caller) {
  refuse <- function(...) stop(caller, ": W ", ..., call. = FALSE)
  if (inherits(W, "denseMatrix")) {
    W <- as.matrix(W)
  } else if (inherits(W, "sparseMatrix")) {
    refuse("is a sparse matrix (", class(W)[1], "), not taken yet; pass as.matrix(W)")
  } else if (is.data.frame(W)) {
    refuse("is a data.frame; pass as.matrix(W)")
  }
  if (!is.matrix(W) || !(is.double(W) || is.integer(W) || is.logical(W)))
    refuse("is ", described(W), "; pass a numeric matrix")
  if (nrow(W) != ncol(W))
    refuse(sprintf("must be square, not %d x %d", nrow(W), ncol(W)))
  W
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
