# A k-nearest-neighbour graph of n random points, node p's neighbours in
# column p, with names, as the cluster tests take it.
small_knn_graph <- function(n = 240, k = 8, seed = 5) {
  set.seed(seed)
  points <- matrix(runif(n * 3), n, 3)
  distances <- as.matrix(stats::dist(points))
  index <- t(apply(distances, 1, function(d) order(d)[seq_len(k)]))
  G <- knn_graph(index)
  dimnames(G) <- list(paste0("cell", seq_len(n)), paste0("cell", seq_len(n)))
  G
}

# A block file rewritten with the package's own writer: its arrays as read,
# changed by `change`, so that the file is a well-formed .npz whose content
# is at fault.
rewrite_block <- function(path, run, n, change) {
  arrays <- .Call(Quorvel:::C_read_npz, path, "test")
  block <- list(first = as.integer(arrays$columns[1]), last = as.integer(arrays$columns[2]),
                p = as.double(arrays$indptr), i = as.integer(arrays$indices), x = as.double(arrays$data))
  block <- change(block)
  .Call(Quorvel:::C_write_block, path, run, as.integer(n), block, "test")
}

# The blocks in the result folder dir, by their columns.
block_paths <- function(dir) {
  paths <- list.files(dir, pattern = "^columns-.*[.]npz$", full.names = TRUE, recursive = TRUE)
  paths[order(basename(paths))]
}

# A copy of the result folder `from`, its folders of blocks included.
copied_result <- function(from) {
  dir <- tempfile()
  dir.create(dir)
  file.copy(list.files(from, full.names = TRUE), dir, recursive = TRUE)
  dir
}
