test_that("chua_like_norm gives the definition's bits on sparse and dense graphs", {
  for (case in list(c(1, 1), c(12, 0.3), c(40, 0.05), c(90, 0.9))) {
    W <- random_weights(case[1], case[2], seed = case[1])
    expect_true(same_bits(chua_like_norm(W), shared_neighbour_weights(W)), label = paste("n =", case[1]))
  }
})

test_that("each quotient is rounded before the product", {
  expect_identical(chua_like_norm(matrix(1, 2, 2))[1, 2], 0.6400000000000001)
  path <- matrix(c(0, 1, 0, 1, 0, 1, 0, 1, 0), 3)
  expect_identical(chua_like_norm(path), matrix(c(0, 8/15, 1/4, 8/15, 0, 8/15, 1/4, 8/15, 0), 3))
})

test_that("scaling gives R's own products bit for bit", {
  W <- random_weights(12, 0.5, seed = 7)
  d <- c(rnorm(10), 0, -Inf)
  expect_true(same_bits(norm_2(W, d), W * d))
  expect_true(same_bits(norm_lapl_graph(W, d), (W * d) * rep(d, each = 12)))
  expect_identical(norm_lapl_graph(matrix(c(1, 0.1, 0.1, 1), 2), c(3, 7))[1, 2], 2.1000000000000005)
})

test_that("results are new matrices with W's dimnames, and W is left alone", {
  W <- karate_club()
  before <- W + 0
  d <- lapl_factors(W)
  for (result in list(chua_like_norm(W), norm_lapl_graph(W, d), norm_2(W, d))) {
    expect_identical(dimnames(result), dimnames(W))
    expect_false(identical(result, W))
  }
  expect_identical(W, before)
})

test_that("integer and logical matrices are taken as their doubles", {
  W <- random_weights(15, 0.4, seed = 3)
  edges <- !is.na(W) & W > 0
  counts <- matrix(as.integer(edges) * 3L, 15)
  counts[1, 2] <- NA_integer_
  expect_identical(chua_like_norm(edges), chua_like_norm(edges + 0))
  expect_identical(norm_2(counts, 1:15), norm_2(counts + 0, as.double(1:15)))
})

test_that("an empty matrix gives an empty matrix", {
  expect_identical(chua_like_norm(matrix(0, 0, 0)), matrix(0, 0, 0))
  expect_identical(norm_2(matrix(0, 0, 0), numeric()), matrix(0, 0, 0))
})

test_that("bad arguments are refused with a message that names the function called, the argument and its fault", {
  W <- matrix(1, 3, 3)
  refused <- list(
    list(quote(chua_like_norm(matrix(1, 2, 3))), "^chua_like_norm: W must be square, not 2 x 3$"),
    list(quote(chua_like_norm(1:4)), "^chua_like_norm: W is an integer vector; pass a numeric matrix$"),
    list(quote(norm_2(matrix("a", 2, 2), 1:2)), "^norm_2: W is a character matrix; pass a numeric matrix$"),
    list(quote(chua_like_norm(matrix(1i, 2, 2))), "^chua_like_norm: W is a complex matrix"),
    list(quote(chua_like_norm(data.frame(a = 1:2, b = 3:4))), "^chua_like_norm: W is a data.frame; pass as.matrix\\(W\\)$"),
    list(quote(lapl_factors(list(1))), "^lapl_factors: W is a list; pass a numeric matrix$"),
    list(quote(norm_2(W, c(1, 2))), "^norm_2: d must have one factor per node, 3, not 2$"),
    list(quote(norm_lapl_graph(W, c("a", "b", "c"))), "^norm_lapl_graph: d is a character vector; pass a numeric vector$"),
    list(quote(norm_lapl_graph(W, matrix(1, 3, 1))), "^norm_lapl_graph: d is a double matrix; pass a numeric vector$"),
    list(quote(norm_2(W, factor(c(2, 3, 5)))),
         "^norm_2: d is a factor; pass its values as numbers, as.numeric\\(as.character\\(d\\)\\)$"),
    list(quote(norm_2(W, factor(c("a", "b")))), "^norm_2: d is a factor"),
    list(quote(norm_lapl_graph(W, c(1, NaN, 2))), "^norm_lapl_graph: d\\[2\\] is NaN; every factor must be a number$"),
    list(quote(norm_2(W, c(1, 2, NA))), "^norm_2: d\\[3\\] is NA; every factor must be a number$"),
    list(quote(norm_2(W, c(NA, TRUE, TRUE))), "^norm_2: d\\[1\\] is NA"),
    list(quote(chua_like_norm(W, n_threads = 0)), "^chua_like_norm: n_threads must be one whole number >= 1, not 0$"),
    list(quote(chua_like_norm(W, n_threads = 1.5)), "^chua_like_norm: n_threads must be one whole number >= 1"),
    list(quote(chua_like_norm(W, n_threads = NA)), "^chua_like_norm: n_threads must be one whole number >= 1"),
    list(quote(chua_like_norm(W, n_threads = 1:2)), "^chua_like_norm: n_threads must be one whole number >= 1"),
    list(quote(chua_like_norm(W, min_weight = -0.1)), "^chua_like_norm: min_weight must be one number >= 0, not -0.1$"),
    list(quote(chua_like_norm(W, min_weight = NaN)), "^chua_like_norm: min_weight must be one number >= 0, not NaN$"),
    list(quote(chua_like_norm(W, min_weight = "0.5")), "^chua_like_norm: min_weight must be one number >= 0"))
  for (case in refused) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})

test_that("a dense Matrix is taken as its matrix", {
  skip_if_not_installed("Matrix")
  W <- random_weights(9, 0.5, seed = 5)
  W <- W + t(W)
  d <- seq(0.5, 4.5, by = 0.5)
  for (dense in list(Matrix::Matrix(W, sparse = FALSE), Matrix::forceSymmetric(Matrix::Matrix(W, sparse = FALSE)))) {
    expect_identical(chua_like_norm(dense), chua_like_norm(W), label = class(dense))
    expect_identical(norm_lapl_graph(dense, d), norm_lapl_graph(W, d), label = class(dense))
    expect_identical(norm_2_factors(dense), norm_2_factors(W), label = class(dense))
  }
})

test_that("degree factors are the row sums' and give 0 for a node of degree 0", {
  # A path 1 - 2, an isolated node 3, an edge from 4 to 1, a row summing to -0.
  W <- rbind(c(0, 1, 0, 0, 0), c(1, 0, 0, 0, 0), c(0, 0, 0, 0, 0), c(2, 0, 0, 0, 0), c(0, 0, 0, 0, -0))
  expect_identical(lapl_factors(W), c(1, 1, 0, 1 / sqrt(2), 0))
  expect_identical(norm_2_factors(W), c(1, 1, 0, 0.5, 0))
  L <- norm_lapl_graph(W, lapl_factors(W))
  P <- norm_2(W, norm_2_factors(W))
  expect_false(anyNA(L) || anyNA(P))
  expect_true(all(L[3, ] == 0) && all(L[, 3] == 0))
  expect_identical(rowSums(P), c(1, 1, 0, 1, 0))

  # The karate club's factors are the usual recipes', named by member.
  K <- karate_club()
  expect_identical(lapl_factors(K), 1 / sqrt(rowSums(K)))
  expect_identical(norm_2_factors(K > 0), 1 / rowSums(K > 0))

  # Negative and NaN sums are left to the arithmetic.
  odd <- rbind(c(1, 3, NaN), c(0, 0, -4), c(0, 2, 0))
  expect_identical(norm_2_factors(odd), c(NaN, -0.25, 0.5))
  expect_warning(expect_identical(lapl_factors(odd), c(NaN, NaN, 1 / sqrt(2))), "NaNs produced")
})

test_that("degrees are row i added from its first column to its last, from 0.0", {
  # Magnitudes far apart, so that another order or a wider accumulator
  # (rowSums adds in long double) changes the last bits.
  set.seed(8)
  W <- matrix(rnorm(60 * 60) * 10^sample(-8:8, 60 * 60, replace = TRUE), 60)
  W[sample(length(W), 1000)] <- 0
  in_order <- apply(W, 1, function(row) Reduce(`+`, row, 0))
  expect_identical(norm_2_factors(W), 1 / in_order)
  expect_false(identical(rowSums(W), in_order)) # the case tells the orders apart
})

test_that("the dense routines give the same bits with min_weight, n_threads and pruned entries set to 0", {
  W <- random_weights(30, 0.2, seed = 9)
  S <- chua_like_norm(W)
  least <- sort(unique(S[S > 0]))[10]
  pruned <- S
  pruned[S < least] <- 0
  expect_identical(chua_like_norm(W, n_threads = 3, min_weight = least), pruned)
})

test_that("the karate club is the published graph", {
  W <- karate_club()
  expect_true(isSymmetric(W))
  expect_equal(sum(W > 0) / 2, 78)
  expect_equal(unname(rowSums(W > 0)[c(1, 34)]), c(16, 17))
})
