skip_if_not_installed("Matrix")
loadNamespace("Matrix") # its classes, for methods::new

test_that("the similarity of every sparse class is the dense route's, one triangle stored", {
  shapes <- sparse_shapes()
  for (shape in names(shapes)) {
    forms <- sparse_classes(shapes[[shape]])
    for (form in names(forms))
      expect_sparse_similarity(chua_like_norm(forms[[form]]), forms[[form]], paste(shape, form))
  }
})

test_that("the scalings of every sparse class are the dense route's at the stored entries, in the input's class", {
  shapes <- sparse_shapes()
  returned <- c(dgTMatrix = "dgCMatrix", dgCMatrix = "dgCMatrix", dgRMatrix = "dgRMatrix",
                dsCMatrix = "dgCMatrix", ngCMatrix = "dgCMatrix", lgCMatrix = "dgCMatrix")
  for (shape in names(shapes)) {
    n <- nrow(shapes[[shape]])
    # Zero, negative and infinite factors: the stored entries take them as
    # the dense ones do.
    d <- c(3, -0.5, 0, 7, Inf, 0.1, -Inf, 2:50)[seq_len(n)]
    forms <- sparse_classes(shapes[[shape]])
    for (form in names(forms)) {
      W <- forms[[form]]
      label <- paste(shape, form)
      for (routine in list(norm_2 = norm_2, norm_lapl_graph = norm_lapl_graph)) {
        result <- routine(W, d)
        expect_s4_class(result, returned[[form]])
        expect_sparse_scaling(result, W, routine(as.matrix(W), d), label)
      }
      suppressWarnings(expect_identical(lapl_factors(W), lapl_factors(as.matrix(W)), label = label))
      expect_identical(norm_2_factors(W), norm_2_factors(as.matrix(W)), label = label)
    }
  }
})

test_that("repeated triplets count as their sum in storage order, as as.matrix adds them", {
  # Storage order decides whether 1 survives next to 1e16, and so whether
  # the position is an edge; -0.0 + -0.0 densifies to +0.0.
  W <- methods::new("dgTMatrix", Dim = c(4L, 4L),
                    i = c(1L, 1L, 1L, 2L, 2L, 2L, 3L, 3L, 0L, 3L),
                    j = c(0L, 0L, 0L, 0L, 0L, 0L, 1L, 1L, 3L, 2L),
                    x = c(1e16, 1, -1e16, -1e16, 1e16, 1, -0, -0, 2, 1))
  expect_identical(as.matrix(W)[2:3, 1], c(0, 1))
  expect_sparse_similarity(chua_like_norm(W), W, "repeats")
  d <- c(2, -3, 5, 0.25)
  expect_sparse_scaling(norm_lapl_graph(W, d), W, norm_lapl_graph(as.matrix(W), d), "repeats")
})

# The dense matrix densifying W gives: each stored entry added, in storage
# order, to a matrix of zeros (and to its mirror, off a symmetric W's
# diagonal).
densified <- function(W) {
  rows <- methods::is(W, "RsparseMatrix")
  minor <- (if (rows) W@j else W@i) + 1L
  major <- rep(seq_len(length(W@p) - 1L), diff(W@p))
  dense <- matrix(0, W@Dim[1], W@Dim[2])
  for (e in seq_along(minor)) {
    at <- if (rows) c(major[e], minor[e]) else c(minor[e], major[e])
    dense[at[1], at[2]] <- dense[at[1], at[2]] + W@x[e]
    if (methods::is(W, "symmetricMatrix") && at[1] != at[2]) dense[at[2], at[1]] <- dense[at[2], at[1]] + W@x[e]
  }
  dense
}

test_that("repeated and unsorted rows of a compressed W count as their sum in storage order, as densifying adds them", {
  # Each stores two positions three times in an order where 1 next to 1e16
  # survives at one and not at the other (`cancelling`, densified 0 and 1),
  # a position twice as -0.0 (+0.0 densified) and a line out of order.
  general <- list(p = c(0L, 6L, 8L, 10L, 11L), index = c(1L, 2L, 1L, 2L, 1L, 2L, 3L, 3L, 3L, 0L, 0L),
                  x = c(1e16, -1e16, 1, 1e16, -1e16, 1, -0, -0, 1, 2, 2))
  cases <- list(
    dgCMatrix = c(general, list(cancelling = cbind(2:3, 1))),
    dgRMatrix = c(general, list(cancelling = cbind(1, 2:3))),
    dsCMatrix = list(p = c(0L, 0L, 2L, 4L, 10L), index = c(1L, 0L, 0L, 0L, 1L, 2L, 1L, 2L, 1L, 2L),
                     x = c(1, 2, -0, -0, 1e16, -1e16, 1, 1e16, -1e16, 1), cancelling = cbind(2:3, 4)))
  d <- c(2, -3, 5, 0.25)
  returned <- c(dgCMatrix = "dgCMatrix", dgRMatrix = "dgRMatrix", dsCMatrix = "dgCMatrix")
  for (class in names(cases)) {
    case <- cases[[class]]
    W <- unchecked(class, case$p, case$index, case$x)
    before <- serialize(W, NULL)
    dense <- densified(W)
    expect_identical(dense[case$cancelling], c(0, 1), label = class)
    S <- chua_like_norm(W)
    expect_true(methods::validObject(S))
    expect_identical(as.matrix(S), chua_like_norm(dense), label = class)
    expect_identical(lapl_factors(W), lapl_factors(dense), label = class)
    # Every position W stores, stored once, with the dense routine's bits.
    stored <- which(densified(unchecked(class, case$p, case$index, rep(1, length(case$x)))) != 0)
    for (routine in list(norm_2 = norm_2, norm_lapl_graph = norm_lapl_graph)) {
      result <- routine(W, d)
      expect_s4_class(result, returned[[class]])
      expect_true(methods::validObject(result), label = class)
      entries <- methods::as(result, "TsparseMatrix")
      expect_identical(sort(entries@i + 1L + 4L * entries@j), stored, label = class)
      expect_true(same_bits(entries@x, routine(dense, d)[cbind(entries@i + 1L, entries@j + 1L)]), label = class)
    }
    expect_identical(serialize(W, NULL), before, label = class)
  }
})

test_that("stored entries stay stored when scaled to zero; unstored ones stay 0 where dense gives NaN", {
  W <- Matrix::sparseMatrix(i = c(1, 2, 3), j = c(2, 1, 3), x = c(-1, 4, 0), dims = c(3, 3))
  result <- norm_lapl_graph(W, c(0, 2, Inf))
  expect_identical(result@x, c(0, -0, NaN))
  expect_identical(result[1, 3], 0)
  expect_true(is.nan(norm_lapl_graph(as.matrix(W), c(0, 2, Inf))[1, 3]))
})

test_that("the similarity is sparse, symmetric as a whole, and keeps the dimnames", {
  W <- Matrix::sparseMatrix(i = c(2, 3), j = c(1, 1), dims = c(3, 3), dimnames = list(letters[1:3], letters[1:3]))
  S <- chua_like_norm(W)
  expect_identical(as.matrix(S), chua_like_norm(as.matrix(W)))
  expect_identical(S["a", "b"], 4 / 15)
})

test_that("an igraph graph is taken as its sparse adjacency, row = from, weights if it has them", {
  skip_if_not_installed("igraph")
  set.seed(4)
  A <- matrix(runif(400) < 0.1, 20) * matrix(sample(c(1, 2, 0.5), 400, replace = TRUE), 20)
  for (weighted in list(NULL, TRUE)) {
    g <- igraph::graph_from_adjacency_matrix(A, mode = "directed", weighted = weighted)
    dense <- as.matrix(igraph::as_adjacency_matrix(g, sparse = FALSE, attr = if (isTRUE(weighted)) "weight"))
    expect_identical(as.matrix(chua_like_norm(g)), chua_like_norm(dense))
    expect_identical(as.matrix(norm_2(g, 1:20)), norm_2(dense, 1:20))
    expect_identical(norm_2_factors(g), norm_2_factors(dense))
  }
  # Column k holds k's in-neighbours: 1 -> 3 and 2 -> 3 make 1 and 2 share
  # nothing, since neither has an in-neighbour.
  expect_identical(chua_like_norm(igraph::make_graph(c(1, 3, 2, 3)))[1, 2], 0)
})

test_that("a sparse W that is not square is refused before the library sees it", {
  W <- Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(2, 3))
  expect_error(chua_like_norm(W), "^chua_like_norm: W must be square, not 2 x 3$")
  expect_error(norm_2(Matrix::Diagonal(3), 1:2), "^norm_2: d must have one factor per node, 3, not 2$")
})

test_that("igraph weights that are not numbers are refused with our message", {
  skip_if_not_installed("igraph")
  g <- igraph::make_ring(4)
  for (weights in list(c("1", "2", "3", "4"), factor(c(1, 2, 1, 2)))) {
    g <- igraph::set_edge_attr(g, "weight", value = weights)
    expect_error(chua_like_norm(g), "^chua_like_norm: W is an igraph graph whose edge weights are a (character vector|factor); weights must be numbers$")
    expect_error(lapl_factors(g), "^lapl_factors: W is an igraph graph whose edge weights")
  }
})

# A random directed graph of n nodes with about `degree` neighbours each,
# and a hub, so that the split's ranges differ in size.
random_sparse <- function(n, degree, seed) {
  set.seed(seed)
  i <- c(sample.int(n, n * degree, replace = TRUE), rep(1L, n))
  j <- c(rep(seq_len(n), each = degree), seq_len(n))
  Matrix::sparseMatrix(i = i, j = j, x = runif(length(i)), dims = c(n, n))
}

test_that("n_threads makes no more column ranges, each a thread, than the processors and the columns", {
  processors <- .Call(Quorvel:::C_column_ranges, 1L, 1L)[2]
  expect_gte(processors, 1L)
  cases <- list(list(1L, 1000000L, 1L), list(.Machine$integer.max, 1000000L, processors),
                list(.Machine$integer.max, 3L, min(3L, processors)), list(64L, 0L, 1L), list(2L, 1L, 1L),
                list(processors + 1L, 1000000L, processors))
  for (case in cases)
    expect_identical(.Call(Quorvel:::C_column_ranges, case[[1]], case[[2]])[1], case[[3]],
                     label = sprintf("n_threads = %d on %d columns", case[[1]], case[[2]]))
})

test_that("the similarity has the same bits on any number of threads", {
  W <- random_sparse(3000, 8, seed = 12)
  one <- chua_like_norm(W)
  for (threads in c(2, 3, 7)) expect_identical(chua_like_norm(W, n_threads = threads), one, label = paste(threads, "threads"))
  tiny <- random_sparse(5, 2, seed = 1)
  expect_identical(chua_like_norm(tiny, n_threads = 64), chua_like_norm(tiny))
  expect_identical(chua_like_norm(Matrix::sparseMatrix(i = integer(), j = integer(), dims = c(0, 0)), n_threads = 3)@Dim,
                   c(0L, 0L))
})

test_that("min_weight keeps exactly the unpruned entries at or above it, with their bits", {
  W <- random_sparse(800, 6, seed = 13)
  S <- chua_like_norm(W)
  column <- rep(seq_len(800) - 1L, diff(S@p))
  for (least in c(0, 5e-324, sort(S@x)[length(S@x) %/% 2], max(S@x), 1, Inf)) {
    kept <- S@x >= least
    pruned <- chua_like_norm(W, n_threads = 2, min_weight = least)
    label <- paste("min_weight", least)
    expect_identical(pruned@x, S@x[kept], label = label)
    expect_identical(pruned@i, S@i[kept], label = label)
    expect_identical(diff(pruned@p), tabulate(column[kept] + 1L, 800), label = label)
  }
  expect_identical(as.matrix(chua_like_norm(W, min_weight = 0.2)), chua_like_norm(as.matrix(W), min_weight = 0.2))
})

test_that("degree factors are bit for bit the same for a dense W and its sparse classes", {
  set.seed(14)
  W <- matrix(rnorm(50 * 50) * 10^sample(-8:8, 2500, replace = TRUE), 50)
  W[sample(2500, 1800)] <- 0
  in_order <- apply(W, 1, function(row) Reduce(`+`, row, 0))
  for (sparse in list(methods::as(W, "CsparseMatrix"), methods::as(W, "RsparseMatrix"), methods::as(W, "TsparseMatrix"))) {
    expect_identical(norm_2_factors(sparse), 1 / in_order, label = class(sparse))
    expect_identical(suppressWarnings(lapl_factors(sparse)), suppressWarnings(lapl_factors(W)), label = class(sparse))
  }
})
