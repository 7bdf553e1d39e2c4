# The routines written out plainly in R: the package must give these bits.

# Bit for bit, but NA and NaN match any NA or NaN: which one a product of
# two gives, and its sign, are not specified.
same_bits <- function(a, b) {
  missing <- is.na(a)
  identical(missing, is.na(b)) && identical(replace(a, missing, 0), replace(b, missing, 0), num.eq = FALSE)
}

# N_k: node k and the rows of column k's edges (entries > 0).
neighbourhoods_of <- function(W) {
  edges <- !is.na(W) & W > 0
  lapply(seq_len(nrow(W)), function(k) union(which(edges[, k]), k))
}

# The number of neighbours each pair shares, c = |N_j and N_k|: column k of
# `member` marks N_k, so crossprod counts each pair's common members.
shared_counts <- function(W) {
  member <- !is.na(W) & W > 0
  diag(member) <- TRUE
  crossprod(member + 0)
}

shared_neighbour_weights <- function(W) {
  n <- nrow(W)
  neighbours <- neighbourhoods_of(W)
  result <- matrix(0, n, n, dimnames = dimnames(W))
  for (k in seq_len(n)) for (j in seq_len(n)) if (j != k) {
    c <- length(intersect(neighbours[[k]], neighbours[[j]]))
    result[j, k] <- (2 * c / (length(neighbours[[k]]) + c + 1)) * (2 * c / (length(neighbours[[j]]) + c + 1))
  }
  result
}

# Weights from both palettes: edges (> 0) and everything that is not.
random_weights <- function(n, density, seed) {
  set.seed(seed)
  edges <- matrix(runif(n * n) < density, n, n)
  W <- matrix(sample(c(0, -0, -1, NaN, NA, -Inf), n * n, replace = TRUE), n, n)
  W[edges] <- sample(c(1, 2.5, 5e-324, Inf), sum(edges), replace = TRUE)
  W
}
