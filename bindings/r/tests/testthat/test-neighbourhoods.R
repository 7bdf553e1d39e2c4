skip_if_not_installed("Matrix")
loadNamespace("Matrix")

test_that('neighbourhoods = "rows" gives the bits of t(W), dense and sparse, in every form', {
  shapes <- sparse_shapes()
  for (shape in names(shapes)) {
    W <- shapes[[shape]]
    dense <- list(double = W, integer = `storage.mode<-`(replace(W, is.nan(W) | !is.finite(W), 0), "integer"),
                  logical = !is.na(W) & W > 0)
    forms <- c(dense, sparse_classes(W), list(dgRMatrix_pattern = methods::as(sparse_classes(W)$dgRMatrix, "nMatrix")))
    for (class in names(forms)) for (arguments in list(list(), list(form = "full", min_shared = 2))) {
      G <- forms[[class]]
      label <- paste(shape, class, length(arguments))
      by_rows <- do.call(chua_like_norm, c(list(G, neighbourhoods = "rows"), arguments))
      expect_identical(by_rows, do.call(chua_like_norm, c(list(if (isS4(G)) Matrix::t(G) else t(G), neighbourhoods = "columns"), arguments)),
                       label = label)
    }
  }
  named <- matrix(c(0, 1, 0, 0), 2, dimnames = list(from = c("a", "b"), to = c("A", "B")))
  expect_identical(dimnames(chua_like_norm(named, neighbourhoods = "rows")), list(to = c("A", "B"), from = c("a", "b")))
})

test_that("a graph read by columns that looks built row-wise warns once, naming neighbourhoods", {
  set.seed(24)
  index <- t(replicate(40, sample.int(40, 6)))                # row p: 6 random neighbours of p
  by_columns <- knn_graph(index)
  row_wise <- list(`a dgCMatrix` = Matrix::t(by_columns), `a dgRMatrix` = methods::as(Matrix::t(by_columns), "RsparseMatrix"),
                   `a dense matrix` = as.matrix(Matrix::t(by_columns)))
  for (name in names(row_wise)) {
    warnings <- list()
    withCallingHandlers(chua_like_norm(row_wise[[name]]), warning = function(w) {
      warnings[[length(warnings) + 1]] <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
    expect_length(warnings, 1)
    expect_match(warnings[[1]], '^chua_like_norm: every row of W holds \\d entries .*neighbourhoods = "rows"', label = name)
    expect_silent(chua_like_norm(row_wise[[name]], neighbourhoods = "columns"))
    expect_silent(chua_like_norm(row_wise[[name]], neighbourhoods = "rows"))
  }
  # Neither a graph of equal columns, a symmetric one, nor one of a single
  # neighbour per row looks row-wise.
  quiet <- list(by_columns = by_columns, symmetric = by_columns + Matrix::t(by_columns),
                `one per row` = Matrix::t(knn_graph(matrix(c(2:40, 1), 40))),
                `rows alike, columns alike` = Matrix::sparseMatrix(i = 1:4, j = c(2:4, 1), dims = c(4, 4)),
                empty = matrix(0, 0, 0))
  for (name in names(quiet)) expect_silent(chua_like_norm(quiet[[name]]))
})

test_that("a dgRMatrix read by rows reaches the library in its own vectors, uncopied", {
  skip_if_not(capabilities("profmem"), "R without memory profiling: tracemem cannot tell addresses")
  set.seed(26)
  R <- methods::as(Matrix::rsparsematrix(50, 50, 0.1), "RsparseMatrix")
  columns <- Quorvel:::routine_matrix(R, "chua_like_norm", rows = TRUE)
  address <- function(x) {
    on.exit(untracemem(x))
    tracemem(x)
  }
  expect_identical(address(columns@p), address(R@p))
  expect_identical(address(columns@i), address(R@j))
  expect_identical(address(columns@x), address(R@x))
})
