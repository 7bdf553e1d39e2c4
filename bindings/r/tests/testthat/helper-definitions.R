# The routines written out plainly in R: the package must give these bits.

# Bit for bit, but NA and NaN match any NA or NaN: which one a product of
# two gives, and its sign, are not specified.
same_bits <- function(a, b) {
  missing <- is.na(a)
  identical(missing, is.na(b)) && identical(replace(a, missing, 0), replace(b, missing, 0), num.eq = FALSE)
}

shared_neighbour_weights <- function(W) {
  n <- nrow(W)
  edges <- !is.na(W) & W > 0
  neighbours <- lapply(seq_len(n), function(k) union(which(edges[, k]), k))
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
