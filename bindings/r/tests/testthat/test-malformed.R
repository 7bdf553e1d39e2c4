skip_if_not_installed("Matrix")
loadNamespace("Matrix")

# Matrices of the Matrix package broken by hand, each with the message every
# function must stop with. Each case is built in the child from a valid
# 10 x 10 matrix W of the class it names: `broken` replaces one slot, with
# no check, as a user's C code or a bad file could.
malformed <- list(
  list("p not monotone", quote(C), "p", quote({p <- C@p; p[4] <- p[6] + 1L; p}),
       "W@p must never decrease, but W@p\\[4\\] is \\d+ and W@p\\[5\\] is \\d+$"),
  list("p not starting at 0", quote(C), "p", quote({p <- C@p; p[1] <- 1L; p}), "W@p must start at 0, not 1$"),
  list("p ending short of i", quote(C), "p", quote({p <- C@p; p[11] <- p[11] - 1L; p}),
       "W@p ends at 29, but W@i holds 30 entries and W@x 30: the three must agree$"),
  list("p one short", quote(C), "p", quote(C@p[-11]),
       "W@p must hold 11 positions, one more than W's 10 columns, not 10$"),
  list("p of doubles", quote(C), "p", quote(as.double(C@p)), "W@p must be an integer vector, not a double vector$"),
  list("row index 99", quote(C), "i", quote({i <- C@i; i[1] <- 99L; i}),
       "W@i must lie in 0 \\.\\. 9, but W@i\\[1\\] is 99$"),
  list("row index -1", quote(C), "i", quote({i <- C@i; i[2] <- -1L; i}), "W@i must lie in 0 \\.\\. 9, but W@i\\[2\\] is -1$"),
  list("row index n", quote(C), "i", quote({i <- C@i; i[30] <- 10L; i}), "W@i must lie in 0 \\.\\. 9, but W@i\\[30\\] is 10$"),
  list("row index NA", quote(C), "i", quote({i <- C@i; i[3] <- NA; i}), "W@i must not hold NA, as W@i\\[3\\] does$"),
  list("one value too few", quote(C), "x", quote(C@x[-1]),
       "W@p ends at 30, but W@i holds 30 entries and W@x 29: the three must agree$"),
  list("values as text", quote(C), "x", quote(as.character(C@x)), "W@x must be a double vector, not a character vector$"),
  list("not square", quote(C), "Dim", quote(c(10L, 11L)), "W must be square, not 10 x 11$"),
  list("Dim of one", quote(C), "Dim", quote(10L), "W@Dim must hold two integers >= 0"),
  list("Dim negative", quote(C), "Dim", quote(c(-1L, -1L)), "W@Dim must hold two integers >= 0"),
  list("pattern p past i", quote(methods::as(C, "nMatrix")), "p", quote({p <- C@p; p[11] <- 31L; p}),
       "W@p ends at 31, but W@i holds 30 entries: the two must agree$"),
  list("column index 10 by rows", quote(methods::as(C, "RsparseMatrix")), "j",
       quote({j <- methods::as(C, "RsparseMatrix")@j; j[5] <- 10L; j}), "W@j must lie in 0 \\.\\. 9, but W@j\\[5\\] is 10$"),
  list("rows' p not monotone", quote(methods::as(C, "RsparseMatrix")), "p",
       quote({p <- methods::as(C, "RsparseMatrix")@p; p[3] <- 40L; p}), "W@p must never decrease"),
  list("triplets of two lengths", quote(methods::as(C, "TsparseMatrix")), "j",
       quote(methods::as(C, "TsparseMatrix")@j[-1]), "W@i, W@j and W@x must have one length, not 30, 29, 30$"),
  list("triplet row -1", quote(methods::as(C, "TsparseMatrix")), "i",
       quote({i <- methods::as(C, "TsparseMatrix")@i; i[7] <- -1L; i}), "W@i must lie in 0 \\.\\. 9, but W@i\\[7\\] is -1$"),
  list("triplet column 10", quote(methods::as(C, "TsparseMatrix")), "j",
       quote({j <- methods::as(C, "TsparseMatrix")@j; j[7] <- 10L; j}), "W@j must lie in 0 \\.\\. 9, but W@j\\[7\\] is 10$"),
  list("upper triangle storing a lower entry", quote(Matrix::forceSymmetric(C, "U")), "i",
       quote({i <- Matrix::forceSymmetric(C, "U")@i; i[length(i)] <- 9L; i[1] <- 5L; i}),
       "W@uplo is \"U\", but W stores an entry below the diagonal, W\\[6, \\d+\\]$"),
  list("uplo neither U nor L", quote(Matrix::forceSymmetric(C, "U")), "uplo", quote("X"),
       "W@uplo must be \"U\" or \"L\", not \"X\"$"),
  list("unit triangle storing its diagonal", quote(Matrix::triu(C) + Matrix::Diagonal(10)), "diag", quote("U"),
       "W@diag is \"U\", a unit diagonal that is not stored, but W stores W\\[1, 1\\]$"),
  list("diagonal of nine", quote(Matrix::Diagonal(10, 1:10 + 0)), "x", quote(1:9 + 0), "W@x must hold 10 elements, not 9$"),
  list("permutation to 0", quote(methods::as(10:1, "pMatrix")), "perm", quote(c(0L, 9:1)),
       "W@perm must lie in 1 \\.\\. 10, but W@perm\\[1\\] is 0$"),
  list("dense of five values", quote(methods::as(as.matrix(C), "unpackedMatrix")), "x", quote(1:5 + 0),
       "W@x must hold 100 elements, not 5$"),
  list("packed of five values", quote(Matrix::pack(Matrix::forceSymmetric(as.matrix(C)))), "x", quote(1:5 + 0),
       "W@x must hold 55 elements, not 5$"),
  list("largest Dim, columns' p of 11", quote(C), "Dim", quote(rep(.Machine$integer.max, 2L)),
       "W@p must hold 2147483648 positions, one more than W's 2147483647 columns, not 11$"),
  list("largest Dim, rows' p of 11", quote(methods::as(C, "RsparseMatrix")), "Dim", quote(rep(.Machine$integer.max, 2L)),
       "W@p must hold 2147483648 positions, one more than W's 2147483647 rows, not 11$"),
  list("largest Dim, dense of 100 values", quote(methods::as(as.matrix(C), "unpackedMatrix")), "Dim",
       quote(rep(.Machine$integer.max, 2L)), "W@x must hold 2147483647 x 2147483647 elements, not 100$"),
  list("largest Dim, packed of 55 values", quote(Matrix::pack(Matrix::forceSymmetric(as.matrix(C)))), "Dim",
       quote(rep(.Machine$integer.max, 2L)), "W@x must hold 2305843008139952128 elements, not 55$"),
  list("largest Dim, triplets of two lengths", quote(largest(methods::as(C, "TsparseMatrix"))), "j",
       quote(methods::as(C, "TsparseMatrix")@j[-1]), "W@i, W@j and W@x must have one length, not 30, 29, 30$"),
  list("largest Dim, triplet row -1", quote(largest(methods::as(C, "TsparseMatrix"))), "i",
       quote({i <- methods::as(C, "TsparseMatrix")@i; i[7] <- -1L; i}),
       "W@i must lie in 0 \\.\\. 2147483646, but W@i\\[7\\] is -1$"),
  list("largest Dim, unit diagonal with a value", quote(largest(Matrix::Diagonal(10))), "x", quote(1),
       "W@x must hold 0 elements, not 1$"))

# Every class keeps Dimnames, and the Matrix package's conversions read both
# of its elements unchecked: each class below once with each broken form.
named_classes <- list(
  dgCMatrix = quote(C), dsCMatrix = quote(Matrix::forceSymmetric(C, "U")),
  dgRMatrix = quote(methods::as(C, "RsparseMatrix")), dgTMatrix = quote(methods::as(C, "TsparseMatrix")),
  dtCMatrix = quote(Matrix::triu(C)), dgeMatrix = quote(methods::as(as.matrix(C), "unpackedMatrix")),
  dsyMatrix = quote(Matrix::forceSymmetric(as.matrix(C))),
  dspMatrix = quote(Matrix::pack(Matrix::forceSymmetric(as.matrix(C)))),
  dtrMatrix = quote(Matrix::triu(methods::as(as.matrix(C), "unpackedMatrix"))),
  ddiMatrix = quote(Matrix::Diagonal(10, 1:10 + 0)), pMatrix = quote(methods::as(10:1, "pMatrix")))
broken_names <- list(
  list("Dimnames of one", quote(list(NULL)), "W@Dimnames must be a list of two, not a list of 1$"),
  list("Dimnames NULL", quote(NULL), "W@Dimnames must be a list of two, not NULL$"),
  list("Dimnames a character vector", quote(c("a", "b")), "W@Dimnames must be a list of two, not a character vector$"),
  list("nine row names", quote(list(letters[1:9], NULL)),
       "W@Dimnames\\[\\[1\\]\\] must hold 10 names, one per row, not 9$"),
  list("column names as numbers", quote(list(NULL, 1:10)),
       "W@Dimnames\\[\\[2\\]\\] must be NULL or a character vector, not an integer vector$"))
for (class in names(named_classes)) for (names in broken_names)
  malformed[[length(malformed) + 1]] <- list(paste(names[[1]], "of a", class), named_classes[[class]], "Dimnames",
                                             names[[2]], names[[3]])

# uplo and diag, in every class that has them, dense and sparse.
sided_classes <- named_classes[c("dsCMatrix", "dtCMatrix", "dsyMatrix", "dspMatrix", "dtrMatrix")]
sided_classes$dtpMatrix <- quote(Matrix::pack(Matrix::triu(methods::as(as.matrix(C), "unpackedMatrix"))))
broken_sides <- list(list(quote(NA_character_), "NA_character_"), list(quote("X"), "\"X\""),
                     list(quote(character(0)), "character\\(0\\)"), list(quote(NA), "NA"))
for (class in names(sided_classes)) for (side in broken_sides)
  malformed[[length(malformed) + 1]] <- list(paste("uplo", side[[2]], "of a", class), sided_classes[[class]], "uplo",
                                             side[[1]], paste0("W@uplo must be \"U\" or \"L\", not ", side[[2]], "$"))
diagonal_classes <- c(sided_classes[c("dtCMatrix", "dtrMatrix", "dtpMatrix")], named_classes["ddiMatrix"])
for (class in names(diagonal_classes)) for (side in broken_sides)
  malformed[[length(malformed) + 1]] <- list(paste("diag", side[[2]], "of a", class), diagonal_classes[[class]], "diag",
                                             side[[1]], paste0("W@diag must be \"N\" or \"U\", not ", side[[2]], "$"))

test_that("malformed sparse and dense matrices are refused by every function, before any conversion, and left alone", {
  outputs <- in_child(inputs = malformed, quote({
    set.seed(1)
    C <- Matrix::rsparsematrix(10, 10, nnz = 30)
    largest <- function(W) { methods::slot(W, "Dim", check = FALSE) <- rep(.Machine$integer.max, 2L); W }
    functions <- list(chua_like_norm = chua_like_norm, norm_2 = function(W) norm_2(W, rep(1, 10)),
                      norm_lapl_graph = function(W) norm_lapl_graph(W, rep(1, 10)),
                      lapl_factors = lapl_factors, norm_2_factors = norm_2_factors)
    outputs <- list()
    for (case in inputs) for (name in names(functions)) {
      W <- eval(case[[2]])
      methods::slot(W, case[[3]], check = FALSE) <- eval(case[[4]])
      before <- serialize(W, NULL)
      said <- tryCatch({ functions[[name]](W); "no error" }, error = conditionMessage)
      outputs[[length(outputs) + 1]] <- list(case = case[[1]], routine = name, said = said, expected = case[[5]],
                                             unchanged = identical(serialize(W, NULL), before))
    }
  }))
  expect_length(outputs, 5 * length(malformed))
  for (output in outputs) {
    label <- paste(output$case, "in", output$routine)
    expect_match(output$said, paste0("^", output$routine, ": ", output$expected), label = label)
    expect_true(output$unchanged, label = label)
  }
})

test_that("a malformed dgCMatrix handed to the registered routines past the R checks is refused too", {
  # The routines read no names: Dimnames are the R functions' to check.
  columns <- Filter(function(case) identical(case[[2]], quote(C)) && case[[3]] != "Dimnames", malformed)
  outputs <- in_child(inputs = columns, quote({
    set.seed(1)
    C <- Matrix::rsparsematrix(10, 10, nnz = 30)
    routines <- list(
      chua_like_norm = function(W) .Call(Quorvel:::C_sparse_chua_like_norm, W, 2L, 0, 0L, FALSE, list(NULL, NULL)),
      norm_2 = function(W) .Call(Quorvel:::C_sparse_norm_2, W, rep(1, 10)),
      norm_lapl_graph = function(W) .Call(Quorvel:::C_sparse_norm_lapl_graph, W, rep(1, 10)),
      lapl_factors = function(W) .Call(Quorvel:::C_sparse_row_sums, W, "lapl_factors"))
    outputs <- list()
    for (case in inputs) for (name in names(routines)) {
      W <- C
      methods::slot(W, case[[3]], check = FALSE) <- eval(case[[4]])
      said <- tryCatch({ routines[[name]](W); "no error" }, error = conditionMessage)
      outputs[[length(outputs) + 1]] <- list(case = case[[1]], routine = name, said = said)
    }
  }))
  expect_length(outputs, 4 * length(columns))
  for (output in outputs)
    expect_match(output$said, paste0("^", output$routine, ": W"), label = paste(output$case, "in", output$routine))
})

# Valid matrices of the largest @Dim that hold few entries: a triplet or
# unit-diagonal W needs no slot of its size, but its compressed columns
# need 2^31 positions, which the child's address space (limited, so that
# every machine refuses them) cannot hold. Each function names itself and
# the slot, whatever R's allocator says after it.
test_that("a valid W of the largest Dim too large to convert is refused by name and left alone", {
  skip_on_os("windows")
  large <- list(dgTMatrix = quote(made("dgTMatrix", Dim = n, i = c(0L, 4L), j = c(3L, 0L), x = c(1, 2))),
                dsTMatrix = quote(made("dsTMatrix", Dim = n, uplo = "U", i = 0L, j = 5L, x = 1)),
                ngTMatrix = quote(made("ngTMatrix", Dim = n, i = 7L, j = 2L)),
                ddiMatrix = quote(made("ddiMatrix", Dim = n, diag = "U")))
  outputs <- in_child(inputs = large, memory_mb = 4096, quote({
    made <- function(class, ...) methods::new(methods::getClass(class, where = asNamespace("Matrix")), ...)
    n <- rep(.Machine$integer.max, 2L)
    d <- 1
    functions <- list(chua_like_norm = chua_like_norm, norm_2 = function(W) norm_2(W, d),
                      norm_lapl_graph = function(W) norm_lapl_graph(W, d),
                      lapl_factors = lapl_factors, norm_2_factors = norm_2_factors)
    outputs <- list()
    for (class in names(inputs)) for (name in names(functions)) {
      W <- eval(inputs[[class]])
      before <- serialize(W, NULL)
      said <- tryCatch({ functions[[name]](W); "no error" }, error = conditionMessage)
      outputs[[length(outputs) + 1]] <- list(case = class, routine = name, said = said,
                                             unchanged = identical(serialize(W, NULL), before))
    }
  }))
  expect_length(outputs, 5 * length(large))
  for (output in outputs) {
    label <- paste(output$case, "in", output$routine)
    expect_match(output$said, paste0("^", output$routine, ": W@Dim is 2147483647 x 2147483647, and W's compressed ",
                                     "sparse columns \\(2147483648 column positions\\) cannot be made: "), label = label)
    expect_true(output$unchanged, label = label)
  }
})
