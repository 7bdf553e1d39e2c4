skip_if_not_installed("Seurat")
skip_if_not_installed("SeuratObject")
skip_if_not_installed("Matrix")
loadNamespace("Matrix")

# Four Gaussian clusters of 500 points in 10 dimensions, named as Seurat
# names cells and features, and Seurat's neighbours of them (k = 20, each
# cell its own first neighbour; exact, so that both of Seurat's calls find
# the same ones).
set.seed(25)
groups <- rep(1:4, each = 500)
points <- matrix(rnorm(4 * 10, sd = 4), 4)[groups, ] + matrix(rnorm(2000 * 10), 2000)
dimnames(points) <- list(paste0("cell", 1:2000), paste0("feature", 1:10))
neighbours <- Seurat::FindNeighbors(points, k.param = 20, nn.method = "rann", return.neighbor = TRUE, verbose = FALSE)
seurat_graphs <- Seurat::FindNeighbors(points, k.param = 20, nn.method = "rann", verbose = FALSE)

# Each cluster is one planted group, and each group one cluster.
recovers <- function(clusters) {
  met <- as.matrix(table(clusters, groups)) > 0
  identical(dim(met), c(4L, 4L)) && all(rowSums(met) == 1) && all(colSums(met) == 1)
}

# Which pairs a graph joins, off the diagonal.
joined <- function(M) {
  M <- methods::as(M, "dgCMatrix")
  Matrix::diag(M) <- 0
  methods::as(Matrix::drop0(M), "nMatrix")
}

test_that("min_shared = 3 on 20 neighbours keeps exactly the pairs of Seurat's pruned shared-neighbour graph", {
  G <- knn_graph(SeuratObject::Indices(neighbours))
  S <- chua_like_norm(G, min_shared = 3, form = "full")
  expect_s4_class(S, "dgCMatrix")
  expect_identical(joined(S), joined(seurat_graphs$snn))
  # Seurat's nn graph holds the same neighbours, row-wise.
  expect_identical(methods::as(G, "nMatrix"), methods::as(Matrix::t(methods::as(seurat_graphs$nn, "dgCMatrix")), "nMatrix"))
  expect_identical(chua_like_norm(seurat_graphs$nn, neighbourhoods = "rows", min_shared = 3, form = "full"), S)
  expect_warning(chua_like_norm(seurat_graphs$nn, min_shared = 3), "neighbourhoods")
})

test_that("FindClusters takes the full form, alone and in a Seurat object, and finds the four clusters", {
  S <- chua_like_norm(knn_graph(SeuratObject::Indices(neighbours)), min_shared = 3, form = "full")
  graph <- SeuratObject::as.Graph(S)
  SeuratObject::DefaultAssay(graph) <- "RNA"
  clusters <- Seurat::FindClusters(graph, verbose = FALSE)[[1]]
  expect_true(recovers(clusters))

  cells <- SeuratObject::CreateSeuratObject(counts = Matrix::Matrix(t(abs(points)), sparse = TRUE))
  cells[["quorvel"]] <- graph
  cells <- Seurat::FindClusters(cells, graph.name = "quorvel", verbose = FALSE)
  expect_true(recovers(cells$seurat_clusters))
})
