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
  d <- 1 / sqrt(rowSums(W))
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

test_that("bad arguments are refused with a message that names them", {
  W <- matrix(1, 3, 3)
  expect_error(chua_like_norm(matrix(1, 2, 3)), "square, not 2 x 3")
  expect_error(chua_like_norm(1:4), "W must be a numeric matrix")
  expect_error(chua_like_norm(matrix("a", 2, 2)), "W must be a numeric matrix")
  expect_error(chua_like_norm(matrix(1i, 2, 2)), "W must be a numeric matrix")
  expect_error(norm_2(W, c(1, 2)), "one factor per node, 3, not 2")
  expect_error(norm_lapl_graph(W, c("a", "b", "c")), "d must be a numeric vector")
  expect_error(norm_lapl_graph(W, matrix(1, 3, 1)), "d must be a numeric vector")
})

test_that("the karate club is the published graph", {
  W <- karate_club()
  expect_true(isSymmetric(W))
  expect_equal(sum(W > 0) / 2, 78)
  expect_equal(unname(rowSums(W > 0)[c(1, 34)]), c(16, 17))
})
