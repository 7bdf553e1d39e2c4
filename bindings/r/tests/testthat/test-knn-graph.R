skip_if_not_installed("Matrix")
loadNamespace("Matrix")

# The graph written out plainly: column p holds a 1 in the row of each
# distinct id of index[p, ], 0 and NA left out.
knn_graph_by_hand <- function(index, n = nrow(index)) {
  G <- matrix(0, n, n)
  for (p in seq_len(nrow(index))) for (id in index[p, ]) if (!is.na(id) && id != 0) G[id, p] <- 1
  methods::as(methods::as(G, "CsparseMatrix"), "generalMatrix")
}

test_that("knn_graph puts each row's ids in its column, once each, rows sorted", {
  cases <- list(
    `self first` = list(rbind(c(1, 3, 2), c(2, 1, 3), c(3, 2, 4), c(4, 3, 1))),
    `self absent` = list(rbind(c(2L, 3L), c(3L, 1L), c(1L, 2L))),
    `ids unsorted, repeated` = list(rbind(c(3, 1, 3, 3), c(2, 2, 1, 1), c(1, 2, 3, 2))),
    `0 and NA missing` = list(rbind(c(1, 0, NA), c(2, NA, 1), c(0, 0, 0))),
    `integer NA` = list(rbind(c(2L, NA), c(NA, 1L))),
    `more nodes than rows` = list(rbind(c(1, 5), c(2, 4)), n = 5),
    `one neighbour` = list(matrix(c(2, 1, 1), 3)),
    `no neighbour column` = list(matrix(integer(), 3, 0)),
    `no node` = list(matrix(integer(), 0, 4)))
  if (requireNamespace("RANN", quietly = TRUE)) {
    set.seed(3)
    cases$RANN <- list(RANN::nn2(matrix(rnorm(300), 100), k = 7)$nn.idx)
  }
  for (name in names(cases)) {
    case <- cases[[name]]
    G <- knn_graph(case[[1]], n = case$n)
    expected <- knn_graph_by_hand(case[[1]], n = if (is.null(case$n)) nrow(case[[1]]) else case$n)
    expect_s4_class(G, "dgCMatrix")
    expect_true(methods::validObject(G), label = name)
    expect_identical(G, expected, label = name)
  }
})

test_that("knn_graph names rows and columns by the index's row names, one row per node", {
  index <- rbind(a = c(1, 2), b = c(2, 1), c = c(3, 1))
  expect_identical(knn_graph(index)@Dimnames, list(c("a", "b", "c"), c("a", "b", "c")))
  expect_identical(knn_graph(index, n = 4)@Dimnames, list(NULL, NULL))
  expect_identical(knn_graph(unname(index))@Dimnames, list(NULL, NULL))
})

test_that("knn_graph gives each node its own neighbourhood in chua_like_norm", {
  # 2 and 3 list each other; 1 lists 2 and 3, and nobody lists 1.
  index <- rbind(c(1, 2, 3), c(2, 3, 0), c(3, 2, 0))
  S <- chua_like_norm(knn_graph(index), form = "full")
  # N_1 = {1, 2, 3}, N_2 = N_3 = {2, 3}: 1 shares two with each, 2 and 3 share two.
  expect_identical(S[1, 2], (4 / 6) * (4 / 5))
  expect_identical(S[2, 3], (4 / 5) * (4 / 5))
})

test_that("knn_graph refuses what is not a matrix of ids, and names the fault", {
  index <- rbind(c(1, 2), c(2, 3), c(3, 1))
  refused <- list(
    list(quote(knn_graph(as.data.frame(index))), "^knn_graph: index is a data.frame; pass as.matrix\\(index\\)"),
    list(quote(knn_graph(list(nn.idx = index, nn.dists = index))),
         "^knn_graph: index is a list; pass its neighbour ids, index\\$nn.idx$"),
    list(quote(knn_graph(list(index = index, distance = index))),
         "^knn_graph: index is a list; pass its neighbour ids, index\\$index$"),
    list(quote(knn_graph(c(1, 2, 3))), "^knn_graph: index is a double vector; pass a matrix of neighbour ids"),
    list(quote(knn_graph(index > 1)), "^knn_graph: index is a logical matrix"),
    list(quote(knn_graph(matrix("1", 2, 2))), "^knn_graph: index is a character matrix"),
    list(quote(knn_graph(Matrix::Matrix(index))), "^knn_graph: index is a dgeMatrix"),
    list(quote(knn_graph(replace(index, 4, 2.5))),
         "^knn_graph: index\\[1, 2\\] is 2.5; ids must be whole numbers \\(0 or NA for a missing neighbour\\)$"),
    list(quote(knn_graph(replace(index, 6, NaN))), "^knn_graph: index\\[3, 2\\] is NaN; ids must be whole numbers"),
    list(quote(knn_graph(replace(index, 2, Inf))), "^knn_graph: index\\[2, 1\\] is Inf; ids must be whole numbers"),
    list(quote(knn_graph(replace(index, 5, 4))),
         "^knn_graph: index\\[2, 2\\] is 4, but the graph has 3 nodes, one per row \\(pass n for more\\)$"),
    list(quote(knn_graph(replace(index, 5, 6), n = 5)),
         "^knn_graph: index\\[2, 2\\] is 6; ids must lie in 1 \\.\\. 5 \\(0 or NA for a missing neighbour\\)$"),
    list(quote(knn_graph(replace(index, 3, -1L))), "^knn_graph: index\\[3, 1\\] is -1; ids must lie in 1 \\.\\. 3"),
    list(quote(knn_graph(index, n = 2)), "^knn_graph: n must be one whole number at least the 3 rows of index, not 2$"),
    list(quote(knn_graph(index, n = 3.5)), "^knn_graph: n must be one whole number at least the 3 rows of index"),
    list(quote(knn_graph(index, n = c(3, 4))), "^knn_graph: n must be one whole number"),
    list(quote(knn_graph(index, n = NA)), "^knn_graph: n must be one whole number"))
  before <- index + 0
  for (case in refused) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  expect_identical(index, before)
  # The registered routine, called past those checks, refuses on its own.
  for (id in list(5, 2.5, 1e300, -3L))
    expect_error(.Call(Quorvel:::C_knn_graph, matrix(c(1, id), 2), 2L, list(NULL, NULL)),
                 "^knn_graph: index holds an id that is no whole number in 1 \\.\\. n$", label = format(id))
})

test_that("the routines point a neighbour index or an edge list at the call that makes a graph of it", {
  index <- rbind(c(1, 2, 3), c(2, 1, 3), c(3, 1, 2), c(4, 3, 2))
  pointed <- list(
    list(quote(chua_like_norm(index)), "^chua_like_norm: W must be square, not 4 x 3; a neighbour index .* knn_graph\\(W\\)$"),
    list(quote(norm_2_factors(replace(index, 1, NA))), "^norm_2_factors: W must be square, not 4 x 3; .*knn_graph\\(W\\)$"),
    list(quote(chua_like_norm(index[, 1:2])), "knn_graph\\(W\\); an edge list .*Matrix::sparseMatrix\\(i = W\\[, 2\\], j = W\\[, 1\\]"),
    list(quote(chua_like_norm(rbind(index, 9))), "^chua_like_norm: W must be square, not 5 x 3$"),
    list(quote(chua_like_norm(index + 0.5)), "^chua_like_norm: W must be square, not 4 x 3$"),
    list(quote(chua_like_norm(data.frame(from = c(1, 2), to = c(2, 1)))),
         "^chua_like_norm: W is a data.frame; for an edge list \\(from, to\\), build the graph, e.g. with Matrix::sparseMatrix\\(i = to, j = from, .*igraph::graph_from_data_frame\\(W\\); for a neighbour index .*knn_graph\\(as.matrix\\(W\\)\\)$"),
    list(quote(norm_lapl_graph(as.data.frame(index), 1:4)), "^norm_lapl_graph: W is a data.frame; for an edge list"),
    list(quote(chua_like_norm(data.frame(a = 1:2, b = 3:4))), "^chua_like_norm: W is a data.frame; pass as.matrix\\(W\\)$"))
  for (case in pointed) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})
