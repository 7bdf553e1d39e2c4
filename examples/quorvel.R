# Quorvel from R. The .C interface passes every argument by address and R
# stores matrices column-major: the convention the library's matrix routines
# were made for. Each wrapper checks its arguments, then returns the
# rewritten matrix (.C works on a copy, so the caller's matrix is untouched).
#
#   source("examples/quorvel.R")
#   quorvel_load("build/libQuorvel.so.1")     # or set QUORVEL_LIBRARY
#   S <- chua_like_norm(W)
#   L <- norm_lapl_graph(W, 1 / sqrt(rowSums(W)))
#   P <- norm_2(W, 1 / rowSums(W))
#
# NaN and infinite weights are passed on as they are (NAOK = TRUE): the
# routines define what they do with them.

quorvel_load <- function(path = Sys.getenv("QUORVEL_LIBRARY", "libQuorvel.so.1")) {
  invisible(dyn.load(path))
}

quorvel_check_matrix <- function(W) {
  if (!is.matrix(W) || !(is.numeric(W) || is.logical(W)))
    stop("W must be a numeric matrix", call. = FALSE)
  if (nrow(W) != ncol(W))
    stop(sprintf("W must be square, not %d x %d", nrow(W), ncol(W)), call. = FALSE)
  nrow(W)
}

quorvel_check_factors <- function(d, n) {
  if (!is.numeric(d) || length(dim(d)) > 1)
    stop("d must be a numeric vector", call. = FALSE)
  if (length(d) != n)
    stop(sprintf("d must have one factor per node, %d, not %d", n, length(d)), call. = FALSE)
}

chua_like_norm <- function(W) {
  n <- quorvel_check_matrix(W)
  out <- .C("chua_like_norm", W = as.double(W), n = as.integer(n), NAOK = TRUE)
  matrix(out$W, n, n, dimnames = dimnames(W))
}

norm_lapl_graph <- function(W, d) {
  n <- quorvel_check_matrix(W)
  quorvel_check_factors(d, n)
  out <- .C("norm_lapl_graph", W = as.double(W), d = as.double(d), n = as.integer(n), NAOK = TRUE)
  matrix(out$W, n, n, dimnames = dimnames(W))
}

norm_2 <- function(W, d) {
  n <- quorvel_check_matrix(W)
  quorvel_check_factors(d, n)
  out <- .C("norm_2", W = as.double(W), d = as.double(d), n = as.integer(n), NAOK = TRUE)
  matrix(out$W, n, n, dimnames = dimnames(W))
}
