# The package's functions. Each checks its arguments, with a message that
# names the one at fault, then calls the library through the routines the
# package registers. Each returns a new matrix and leaves W as it was; NaN,
# NA and infinite weights and factors reach the library as they are, and
# the routines define what becomes of them.

chua_like_norm <- function(W) {
  check_matrix(W)
  .Call(C_chua_like_norm, W)
}

norm_lapl_graph <- function(W, d) {
  check_matrix(W)
  .Call(C_norm_lapl_graph, W, factors(d, nrow(W)))
}

norm_2 <- function(W, d) {
  check_matrix(W)
  .Call(C_norm_2, W, factors(d, nrow(W)))
}

check_matrix <- function(W) {
  if (!is.matrix(W) || !(is.double(W) || is.integer(W) || is.logical(W)))
    stop("W must be a numeric matrix", call. = FALSE)
  if (nrow(W) != ncol(W))
    stop(sprintf("W must be square, not %d x %d", nrow(W), ncol(W)), call. = FALSE)
}

# The factors as doubles: as.double returns d itself when it already is a
# plain double vector.
factors <- function(d, n) {
  if (!(is.double(d) || is.integer(d) || is.logical(d)) || length(dim(d)) > 1)
    stop("d must be a numeric vector", call. = FALSE)
  if (length(d) != n)
    stop(sprintf("d must have one factor per node, %d, not %d", n, length(d)), call. = FALSE)
  as.double(d)
}
