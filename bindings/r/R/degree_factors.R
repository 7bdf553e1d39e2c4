# The two usual factor vectors, from the degrees of W's nodes: the row sums,
# since norm_2 scales rows and a row-stochastic result needs them (for a
# symmetric W rows and columns agree). A node whose row sums to exactly 0
# gets the factor 0, not Inf, so its row and column become 0 instead of NaN;
# negative and NaN sums are left to the arithmetic.

lapl_factors <- function(W) {
  degree <- degrees(routine_matrix(W, "lapl_factors", pattern = FALSE))
  zero_for_isolated(1 / sqrt(degree), degree)
}

norm_2_factors <- function(W) {
  degree <- degrees(routine_matrix(W, "norm_2_factors", pattern = FALSE))
  zero_for_isolated(1 / degree, degree)
}

# A sparse matrix's row sums add its stored entries only.
degrees <- function(W) if (isS4(W)) Matrix::rowSums(W) else rowSums(W)

zero_for_isolated <- function(factors, degree) {
  factors[!is.na(degree) & degree == 0] <- 0
  factors
}
