skip_if_not_installed("Matrix")
loadNamespace("Matrix")

# A random directed graph of n nodes with about `degree` neighbours each
# and three hubs, neighbours of every second, third and fourth node, so
# that pairs share from none to many neighbours and degrees vary.
graph_with_hubs <- function(n, degree, seed) {
  set.seed(seed)
  held <- lapply(2:4, function(every) seq(1, n, by = every))
  i <- c(sample.int(n, n * degree, replace = TRUE), rep(1:3, lengths(held)))
  j <- c(rep(seq_len(n), each = degree), unlist(held))
  Matrix::sparseMatrix(i = i, j = j, x = runif(length(i)), dims = c(n, n))
}

# The stored entries of a sparse result as a table of (row, column, value).
entries <- function(S) {
  list(row = S@i + 1L, column = rep(seq_len(ncol(S)), diff(S@p)), value = S@x)
}

test_that("min_shared keeps exactly the pairs sharing that many neighbours, with min_weight both must hold", {
  W <- graph_with_hubs(300, 5, seed = 21)
  shared <- shared_counts(as.matrix(W))
  S <- chua_like_norm(W)
  all_pairs <- entries(S)
  c <- shared[cbind(all_pairs$row, all_pairs$column)]
  median_weight <- sort(S@x)[length(S@x) %/% 2]
  cases <- list(list(0, 0), list(1, 0), list(2, 0), list(3, 0), list(max(c), 0), list(max(c) + 1, 0),
                list(.Machine$integer.max, 0), list(2, median_weight), list(3, 5e-324), list(0, median_weight))
  for (case in cases) {
    least_shared <- case[[1]]
    least_weight <- case[[2]]
    label <- sprintf("min_shared %d, min_weight %g", as.integer(least_shared), least_weight)
    kept <- c >= least_shared & S@x >= least_weight
    for (threads in c(1, 3)) {
      pruned <- chua_like_norm(W, n_threads = threads, min_weight = least_weight, min_shared = least_shared)
      expect_identical(pruned@x, S@x[kept], label = label)
      expect_identical(pruned@i, S@i[kept], label = label)
      expect_identical(diff(pruned@p), tabulate(all_pairs$column[kept], 300), label = label)
    }
  }
})

test_that("the full form is identical() to the upper form made general, for every shape and class", {
  shapes <- sparse_shapes()
  shapes$`asymmetric names` <- `dimnames<-`(shapes$hubs, list(letters[1:7], NULL))
  shapes$`row names only` <- `dimnames<-`(shapes$hubs, list(NULL, LETTERS[1:7]))
  for (shape in names(shapes)) {
    forms <- sparse_classes(shapes[[shape]])
    for (class in names(forms)) for (least_shared in c(0, 2)) {
      label <- paste(shape, class, "min_shared", least_shared)
      upper <- chua_like_norm(forms[[class]], min_shared = least_shared)
      full <- chua_like_norm(forms[[class]], min_shared = least_shared, form = "full", n_threads = 2)
      expect_identical(full, methods::as(upper, "generalMatrix"), label = label)
      expect_identical(chua_like_norm(forms[[class]], min_shared = least_shared, form = "upper"), upper, label = label)
    }
  }
})

test_that("a dense W gives as.matrix() of what its sparse form gives, in either form: pruned pairs 0", {
  shapes <- sparse_shapes()
  shapes$random <- graph_with_hubs(60, 4, seed = 22)
  for (shape in names(shapes)) {
    W <- as.matrix(shapes[[shape]])
    sparse <- Matrix::Matrix(W, sparse = TRUE)
    weight <- stats::median(c(0, chua_like_norm(W)[chua_like_norm(W) > 0]))
    for (case in list(list(0, 0), list(2, 0), list(3, weight), list(0, weight), list(100, 0))) {
      label <- sprintf("%s, min_shared %d, min_weight %g", shape, case[[1]], case[[2]])
      full <- as.matrix(chua_like_norm(sparse, min_shared = case[[1]], min_weight = case[[2]], form = "full"))
      dimnames(full) <- dimnames(W)
      expect_identical(chua_like_norm(W, min_shared = case[[1]], min_weight = case[[2]]), full, label = label)
      expect_identical(chua_like_norm(W, min_shared = case[[1]], min_weight = case[[2]], form = "full"), full,
                       label = label)
      upper <- as.matrix(chua_like_norm(sparse, min_shared = case[[1]], min_weight = case[[2]]))
      dimnames(upper) <- dimnames(W)
      expect_identical(upper, full, label = label)
      expect_identical(chua_like_norm(W, min_shared = case[[1]], min_weight = case[[2]], form = "upper"), full,
                       label = label)
    }
  }
})

test_that("dense min_shared is the shared count's threshold, to the bit", {
  # A pair sharing exactly min_shared weighs exactly the threshold: one
  # worked out in another order (4 m^2 over the product of the two
  # denominators, say), an ulp off for some degrees, drops some of them.
  W <- as.matrix(graph_with_hubs(120, 9, seed = 23))
  shared <- shared_counts(W)
  S <- chua_like_norm(W)
  for (least_shared in 2:6) {
    expected <- S
    expected[shared < least_shared] <- 0
    expect_identical(chua_like_norm(W, min_shared = least_shared), expected, label = paste("min_shared", least_shared))
  }
})

test_that("min_shared, form and neighbourhoods refuse what they cannot take", {
  W <- matrix(1, 3, 3)
  refused <- list(
    list(quote(chua_like_norm(W, min_shared = -1)), "^chua_like_norm: min_shared must be one whole number >= 0, not -1$"),
    list(quote(chua_like_norm(W, min_shared = 2.5)), "^chua_like_norm: min_shared must be one whole number >= 0, not 2.5$"),
    list(quote(chua_like_norm(W, min_shared = NA)), "^chua_like_norm: min_shared must be one whole number >= 0, not NA$"),
    list(quote(chua_like_norm(W, min_shared = Inf)), "^chua_like_norm: min_shared must be one whole number >= 0, not Inf$"),
    list(quote(chua_like_norm(W, min_shared = 1:2)), "^chua_like_norm: min_shared must be one whole number >= 0"),
    list(quote(chua_like_norm(W, min_shared = "3")), "^chua_like_norm: min_shared must be one whole number >= 0"),
    list(quote(chua_like_norm(W, form = "lower")), '^chua_like_norm: form must be "upper" or "full", not "lower"$'),
    list(quote(chua_like_norm(W, form = NA)), '^chua_like_norm: form must be "upper" or "full", not NA$'),
    list(quote(chua_like_norm(W, form = c("full", "upper"))), '^chua_like_norm: form must be "upper" or "full"'),
    list(quote(chua_like_norm(W, neighbourhoods = "row")),
         '^chua_like_norm: neighbourhoods must be "columns" or "rows", not "row"$'),
    list(quote(chua_like_norm(W, neighbourhoods = TRUE)), '^chua_like_norm: neighbourhoods must be "columns" or "rows"'))
  for (case in refused) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})
