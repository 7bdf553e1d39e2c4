# Sparse graphs for the differential tests: each is a matrix of the Matrix
# package whose dense form, as.matrix(W), is the oracle's input.

# The stored entries of W as triplets, keeping W's zeros and special values:
# a dense matrix whose positions outside `stored` are not stored at all.
stored_triplets <- function(W, stored = W != 0 | is.na(W)) {
  at <- which(stored, arr.ind = TRUE)
  methods::new("dgTMatrix", i = at[, 1] - 1L, j = at[, 2] - 1L, x = W[at], Dim = dim(W))
}

# The shapes the dense tests meet, as dense matrices with some explicit
# zeros and special values stored.
sparse_shapes <- function() {
  set.seed(11)
  n <- 7
  none <- matrix(0, n, n)
  hub <- none; hub[1, ] <- hub[, 1] <- 1; hub[3, 5] <- 2
  asymmetric <- none; asymmetric[cbind(c(2, 3, 4, 6), c(1, 1, 2, 5))] <- c(1, 0.5, 3, Inf)
  isolated <- asymmetric; isolated[, 7] <- isolated[7, ] <- 0
  full_row <- none; full_row[2, ] <- 1
  full_column <- none; full_column[, 2] <- 4
  nothing <- none; nothing[cbind(1:4, c(2, 3, 1, 1))] <- c(-1, NaN, NA, -Inf)
  special <- random_weights(40, 0.08, seed = 2)
  special[matrix(runif(1600) < 0.7, 40)] <- 0 # unstored, apart from a few explicit zeros
  list(hubs = hub, asymmetric = asymmetric, `isolated nodes` = isolated, `a full row` = full_row,
       `a full column` = full_column, `no edge` = nothing, `all positive` = matrix(2.5, 5, 5),
       `n = 1` = matrix(NaN, 1, 1), `n = 2` = matrix(c(-0, 5e-324, 1, 0), 2), `n = 0` = matrix(0, 0, 0),
       `special values` = special, named = `dimnames<-`(hub, list(letters[1:n], LETTERS[1:n])))
}

# Each shape in each class the functions take, with a few explicit zeros
# stored beside its nonzeros.
sparse_classes <- function(W) {
  explicit <- W != 0 | is.na(W)
  explicit[seq_along(W) %% 5 == 1] <- TRUE
  T <- stored_triplets(W, explicit)
  if (!is.null(dimnames(W))) dimnames(T) <- dimnames(W)
  C <- methods::as(T, "CsparseMatrix")
  list(dgTMatrix = T, dgCMatrix = C, dgRMatrix = methods::as(C, "RsparseMatrix"),
       dsCMatrix = Matrix::forceSymmetric(C, "U"), ngCMatrix = methods::as(C, "nMatrix"),
       lgCMatrix = methods::as(C, "lMatrix"))
}

# The similarity S of a sparse W against the dense route on as.matrix(W):
# one triangle, each stored entry the dense bits, every nonzero stored, no
# zero stored.
expect_sparse_similarity <- function(S, W, label) {
  dense <- chua_like_norm(as.matrix(W))
  expect_s4_class(S, "dsCMatrix")
  expect_identical(S@uplo, "U", label = label)
  expect_true(methods::validObject(S), label = label)
  column <- rep(seq_len(ncol(S)) - 1L, diff(S@p))
  expect_true(all(S@i < column), label = paste(label, "holds the upper triangle only"))
  expect_identical(S@x, dense[cbind(S@i + 1L, column + 1L)], label = label)
  expect_true(all(S@x != 0), label = paste(label, "stores no zero"))
  expect_identical(length(S@x), sum(dense[upper.tri(dense)] != 0), label = paste(label, "stores every nonzero"))
  expect_true(same_dimnames(S, dense), label = label)
}

# A scaled sparse matrix: exactly W's stored positions, each with the bits
# the dense routine writes there.
expect_sparse_scaling <- function(result, W, dense, label) {
  stored <- methods::as(methods::as(methods::as(W, "CsparseMatrix"), "generalMatrix"), "TsparseMatrix")
  entries <- methods::as(result, "TsparseMatrix")
  order_of <- function(T) order(T@j, T@i)
  expect_identical(cbind(entries@i, entries@j)[order_of(entries), , drop = FALSE],
                   cbind(stored@i, stored@j)[order_of(stored), , drop = FALSE], label = paste(label, "positions"))
  expect_true(same_bits(entries@x, dense[cbind(entries@i + 1L, entries@j + 1L)]), label = label)
  expect_true(same_dimnames(result, dense), label = label)
}

# A sparse result keeps the dimnames as they are, where as.matrix would make
# a symmetric one's row names its column names.
same_dimnames <- function(sparse, dense) {
  identical(sparse@Dimnames, if (is.null(dimnames(dense))) list(NULL, NULL) else dimnames(dense))
}

# A compressed matrix as a user's code or a file may leave it, past the
# Matrix package's validity: rows repeated and out of order within a major
# line (a dsCMatrix storing its upper triangle).
unchecked <- function(class, p, index, x) {
  W <- methods::new(class)
  slots <- list(Dim = c(length(p) - 1L, length(p) - 1L), p = p, x = x)
  slots[[if (class == "dgRMatrix") "j" else "i"]] <- index
  for (name in names(slots)) methods::slot(W, name, check = FALSE) <- slots[[name]]
  W
}
