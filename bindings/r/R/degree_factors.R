# The two usual factor vectors, from the degrees of W's nodes: the row sums,
# since norm_2 scales rows and a row-stochastic result needs them (for a
# symmetric W rows and columns agree). A node whose row sums to exactly 0
# gets the factor 0, not Inf, so its row and column become 0 instead of NaN;
# negative and NaN sums are left to the arithmetic.

lapl_factors <- function(W) {
  degree <- degrees(W, "lapl_factors")
  zero_for_isolated(1 / sqrt(degree), degree)
}

norm_2_factors <- function(W) {
  degree <- degrees(W, "norm_2_factors")
  zero_for_isolated(1 / degree, degree)
}

# The library's row sums, in one order for a dense and a sparse W (row i
# added from its first column to its last, from 0.0), so that both give the
# same bits; a sparse W's unstored entries add nothing. Named by W's row
# names, as rowSums names them.
degrees <- function(W, caller) {
  W <- routine_matrix(W, caller, pattern = FALSE)
  sums <- if (isS4(W)) sized(W, caller, sparse_made(W), .Call(C_sparse_row_sums, W, caller))
          else .Call(C_row_sums, W, caller)
  names(sums) <- rownames(W)
  sums
}

zero_for_isolated <- function(factors, degree) {
  factors[!is.na(degree) & degree == 0] <- 0
  factors
}
