# What a sparse W's result keeps, applied to a dense result, so that a dense
# W gives the dense form of what its sparse form gives: the pairs that fail
# min_weight or min_shared become 0, and form = "upper" zeroes the lower
# triangle.
dense_selection <- function(S, min_weight, min_shared, degrees) {
  if (min_weight > 0) S[S < min_weight] <- 0
  if (min_shared > 1) S <- keep_shared(S, min_shared, degrees)
  S
}

# |N_k| of a dense W: k itself and its positive entries off the diagonal, in
# column k, or row k when its rows are read.
neighbourhood_sizes <- function(W, counts, rows) {
  on_diagonal <- diag(W) > 0
  1 + (if (rows) counts$rows else counts$columns) - (!is.na(on_diagonal) & on_diagonal)
}

# A pair's weight grows strictly with the neighbours it shares, c, for given
# neighbourhood sizes (degrees, each node counted): so c >= min_shared
# exactly when the weight is at least the weight the pair would have with
# c = min_shared, worked out in the library's order, each quotient rounded.
# Column by column, so that no second n x n matrix is made.
keep_shared <- function(S, min_shared, degrees) {
  m <- as.double(min_shared)
  quotient <- (2 * m) / ((degrees + m) + 1)
  for (k in seq_len(ncol(S))) {
    fewer <- which(S[, k] < quotient * quotient[k])
    if (length(fewer)) S[fewer, k] <- 0
  }
  S
}
