# chua_like_norm from R on BiocParallel workers, written by blocks, against
# the call in one process with as many threads as the cluster has workers,
# in the same session on the same graph, pruned and unpruned.
#
#   Rscript bench/r_distributed_knn.R [--n N] [--k K] [--dims D] [--copies C] [--workers 1,2,4]
#                                     [--repeats R] [--min-shared S] [--min-weight W] [--no-check]
#                                     [--graph FILE]
#
# The graph: the exact k-nearest-neighbour graph (RANN's k-d tree) of N
# standard normal points in D dimensions (N = 100000, K = 20, D = 10 by
# default), node p's neighbours in column p; with --copies C, C copies of it
# side by side under one random relabelling of all C N nodes, a stand-in for
# the graph of C N points whose exact tree would take long (C = 10 gives
# 10^6 nodes). --graph FILE keeps the graph in FILE (saveRDS) for later
# runs with the same options, which read it instead of searching again.
#
# Each side writes the result by blocks to a folder of its own (out =):
# the single process with n_threads = T, and SnowParam(T) workers of one
# thread each, started once for all their calls, for each T in --workers.
# Each is timed on its first call (cold: for the workers, their first call
# after starting, which loads the package there) and hot, the best of R
# more calls; unpruned, pruned by common count (min_shared = S, default 3)
# and pruned by weight (min_weight = W, default 1/15). Reported:
# elapsed seconds, the ratio of the cluster to the single process at equal
# cores, the speed-up of T workers over one, and the peak resident memory
# of each worker and of this process during the first call (the peaks are
# reset before it through /proc/self/clear_refs; Linux). Then, unless
# --no-check, each cluster's result is read back and compared bit for bit
# with the single process's. Run with
#   MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=100000000000
# so that hot calls reuse the memory the first one touched; SnowParam's
# workers inherit the variables.
library(Quorvel)
library(Matrix)
library(BiocParallel)

args <- commandArgs(trailingOnly = TRUE)
# The value after option `name`, or `default`.
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) default else args[at + 1]
}
n <- as.integer(option("--n", 100000))
k <- as.integer(option("--k", 20))
dims <- as.integer(option("--dims", 10))
copies <- as.integer(option("--copies", 1))
workers <- as.integer(strsplit(option("--workers", "1,2,4"), ",")[[1]])
repeats <- as.integer(option("--repeats", 2))
min_shared <- as.integer(option("--min-shared", 3))
min_weight <- eval(parse(text = option("--min-weight", "1/15")))
check <- !("--no-check" %in% args)

# The kNN graph of the points, node p's k neighbours (itself excluded) in
# column p; with copies, C of them under one relabelling.
knn_of_points <- function() {
  set.seed(1)
  points <- matrix(rnorm(n * dims), n, dims)
  t <- system.time(index <- RANN::nn2(points, k = k + 1)$nn.idx[, -1])
  cat(sprintf("kNN of %d points in %d dimensions, k = %d: %.1f s\n", n, dims, k, t[["elapsed"]]))
  rm(points)
  rows <- as.vector(t(index)) - 1L
  label <- sample.int(n * copies) - 1L
  rows <- unlist(lapply(seq_len(copies) - 1L, function(c) label[rows + c * n + 1L]))
  column <- label[rep(seq_len(n * copies) - 1L, each = k) + 1L]
  sparseMatrix(i = rows + 1L, j = column + 1L, x = 1, dims = c(n * copies, n * copies))
}
graph_file <- option("--graph", NA)
W <- if (!is.na(graph_file) && file.exists(graph_file)) readRDS(graph_file) else knn_of_points()
if (!is.na(graph_file) && !file.exists(graph_file)) saveRDS(W, graph_file, compress = FALSE)
invisible(gc())
cat(sprintf("graph: %d nodes, %d edges\n", nrow(W), length(W@x)))

# VmHWM, the peak resident size, reset to the current size (Linux 4.0 on).
peak_bytes <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s*(\\d+) kB$", "\\1", grep("^VmHWM:", status, value = TRUE))) * 1024
}
reset_peak <- function() writeLines("5", "/proc/self/clear_refs")
gib <- function(b) sprintf("%.2f", b / 2^30)

# The first call and the best of `repeats` more, elapsed seconds; the
# peaks of this process and of each worker (param) during the first.
cold_and_hot <- function(f, param = NULL) {
  reset_peak()
  if (!is.null(param)) bplapply(seq_len(bpnworkers(param)), function(i) reset_peak(), BPPARAM = param)
  cold <- system.time(f())[["elapsed"]]
  peaks <- c(session = peak_bytes())
  if (!is.null(param))
    peaks <- c(peaks, unlist(bplapply(seq_len(bpnworkers(param)), function(i) peak_bytes(), BPPARAM = param)))
  hot <- min(vapply(seq_len(repeats), function(r) system.time(f())[["elapsed"]], 0))
  list(cold = cold, hot = hot, peaks = peaks)
}

folder <- tempfile("r_distributed_knn")
cases <- list(unpruned = list(min_weight = 0, min_shared = 0),
              by_count = list(min_weight = 0, min_shared = min_shared),
              by_weight = list(min_weight = min_weight, min_shared = 0))
results <- list()
for (case in names(cases)) {
  cut <- cases[[case]]
  cat(sprintf("\n%s (min_weight = %.4g, min_shared = %d), written by blocks, form upper:\n", case, cut$min_weight,
              cut$min_shared))
  for (t in workers) {
    single_out <- file.path(folder, sprintf("%s-single-%d", case, t))
    single <- cold_and_hot(function() chua_like_norm(W, n_threads = t, min_weight = cut$min_weight,
                                                     min_shared = cut$min_shared, out = single_out))
    param <- SnowParam(t)
    bpstart(param)
    cluster_out <- file.path(folder, sprintf("%s-cluster-%d", case, t))
    cluster <- cold_and_hot(function() chua_like_norm(W, min_weight = cut$min_weight, min_shared = cut$min_shared,
                                                      BPPARAM = param, out = cluster_out), param)
    bpstop(param)
    results[[paste(case, t)]] <- cluster
    one <- results[[paste(case, workers[1])]]
    cat(sprintf(paste0("  T = %d: one process %.2f s hot, %.2f s first (peak %s GiB); %d workers %.2f s hot, ",
                       "%.2f s first: %.2fx / %.2fx the process; %.2fx / %.2fx %d worker(s); ",
                       "peak per worker %s GiB, session %s GiB\n"),
                t, single$hot, single$cold, gib(single$peaks[["session"]]), t, cluster$hot, cluster$cold,
                cluster$hot / single$hot, cluster$cold / single$cold, one$hot / cluster$hot, one$cold / cluster$cold,
                workers[1], paste(gib(cluster$peaks[-1]), collapse = " "), gib(cluster$peaks[["session"]])))
    if (check) {
      same <- identical(read_similarity_blocks(cluster_out), read_similarity_blocks(single_out))
      invisible(gc())
      cat("    identical bits:", same, "\n")
      if (!same) quit(status = 1)
    }
    entries <- sum(file.size(list.files(cluster_out, recursive = TRUE, full.names = TRUE)))
    cat(sprintf("    blocks: %s GiB\n", gib(entries)))
    unlink(c(single_out, cluster_out), recursive = TRUE)
  }
}
unlink(folder, recursive = TRUE)
