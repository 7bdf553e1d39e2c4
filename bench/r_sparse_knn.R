# chua_like_norm on a directed k-nearest-neighbour graph from R: quorvel's
# sparse call on one thread and on T, against the fastest plain route R
# offers, Matrix::crossprod of the edge pattern plus the formula, in the
# same session on the same graph, with the bits of the three compared; and the
# peak resident memory of quorvel's one-thread calls against their input
# and output.
#
#   Rscript bench/r_sparse_knn.R NEIGHBOURS [n k] [--threads T] [--repeats R] [--no-baseline] [--seurat]
#
# NEIGHBOURS: an n x k matrix of 0-based int32 point indices, little-endian,
# row i the k nearest neighbours of point i (itself excluded), as
# `bench/sparse_knn.py --n N --save NEIGHBOURS --graph-only` writes for
# 10-dimensional standard normal points (n = 100000 and k = 20 by default),
# so that both hosts time the same graph. --threads sets T (default 2);
# --repeats sets R (default 3); --no-baseline times quorvel alone, for
# graphs too large for the baseline. --seurat also times the shared-neighbour
# step of Seurat's FindNeighbors, Seurat:::ComputeSNN, on the same
# neighbours (each point its own first, as FindNeighbors hands them over),
# unpruned and pruned at 1/15, its default, against quorvel's full form
# unpruned and at min_weight = 1/15: the same pairs, weighed by another
# formula, so only the times are compared.
#
# Node i's neighbourhood is its own neighbours: column i of W holds them.
#
# Each side is timed cold, its first call in this process, and hot, the
# best of R more calls, each result freed before the next call; run with
#   MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=100000000000
# so that the hot calls reuse memory the first one touched (on these
# virtual machines first-touched memory costs about 3 s a GiB). Only the
# first side timed, quorvel on one thread, starts on memory no call touched
# before; the later sides' first calls may reuse some. Times are elapsed and
# CPU seconds (user + system, every thread) of this process; the ratios are
# of both.
library(Quorvel)
library(Matrix)

args <- commandArgs(trailingOnly = TRUE)
baseline <- !("--no-baseline" %in% args)
seurat <- "--seurat" %in% args
args <- setdiff(args, c("--no-baseline", "--seurat"))
# The value after option `name` (removed from args), or `default`.
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) return(default)
  value <- as.integer(args[at + 1])
  args <<- args[-c(at, at + 1)]
  value
}
threads <- option("--threads", 2L)
repeats <- option("--repeats", 3L)
stopifnot(!is.na(threads), !is.na(repeats), repeats >= 1L)
n <- if (length(args) >= 2) as.integer(args[2]) else 100000L
k <- if (length(args) >= 3) as.integer(args[3]) else 20L
neighbours <- readBin(args[1], "integer", n = n * k, size = 4, endian = "little")
stopifnot(length(neighbours) == n * k, min(neighbours) >= 0L, max(neighbours) < n)
# Row i: point i, then its k neighbours, 1-based, as FindNeighbors ranks them.
if (seurat) ranked <- cbind(seq_len(n), matrix(neighbours + 1L, n, k, byrow = TRUE))

# Column i holds the k neighbours of i, sorted, as a dgCMatrix keeps them.
column <- rep(seq_len(n) - 1L, each = k)
rows <- neighbours[order(column, neighbours, method = "radix")]
rm(neighbours, column)
W <- new("dgCMatrix", Dim = c(n, n), p = seq.int(0L, n * k, by = k), i = rows, x = rep(1, n * k))
rm(rows)
invisible(gc())

# The baseline: C = t(B) B counts the neighbours two nodes share, B the edge
# pattern with every node its own neighbour; crossprod gives one triangle
# of it as a dsCMatrix, like quorvel's result. Then the formula on each
# stored pair off the diagonal, each quotient rounded before the product.
crossprod_route <- function(W) {
  B <- W
  diag(B) <- 1
  B@x[] <- 1
  C <- crossprod(B)
  degree <- diff(B@p)
  j <- rep.int(seq_len(n) - 1L, diff(C@p))
  off <- C@i != j
  row <- C@i[off]
  col <- j[off]
  c <- C@x[off]
  q_row <- 2 * c / (degree[row + 1L] + c + 1)
  q_col <- 2 * c / (degree[col + 1L] + c + 1)
  S <- new("dsCMatrix", Dim = c(n, n), uplo = "U", i = row, x = q_row * q_col,
           p = c(0L, cumsum(tabulate(col + 1L, nbins = n))))
  S
}

# VmHWM, the peak resident size, can be reset (Linux 4.0 on): the peak of
# the call alone, input and session included, is then read after it.
peak_bytes <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s*(\\d+) kB$", "\\1", grep("^VmHWM:", status, value = TRUE))) * 1024
}
reset_peak <- function() writeLines("5", "/proc/self/clear_refs")
bytes <- function(x) sum(vapply(c("i", "p", "x"), function(s) as.numeric(object.size(slot(x, s))), 0))
gib <- function(b) sprintf("%.2f GiB", b / 2^30)

timed <- function(expr) {
  t <- system.time(expr)
  c(elapsed = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
}
seconds <- function(t) sprintf("%.2f s (%.2f s CPU)", t[["elapsed"]], t[["cpu"]])

# The first call of f (cold) and the best, least elapsed, of `repeats` more
# (hot), with the last call's result. Each result is freed before the next
# call, so that the hot calls reuse the memory the first one touched.
cold_and_hot <- function(f) {
  cold <- timed(result <- f())
  hot <- NULL
  for (call in seq_len(repeats)) {
    rm(result)
    invisible(gc())
    t <- timed(result <- f())
    if (is.null(hot) || t[["elapsed"]] < hot[["elapsed"]]) hot <- t
  }
  list(result = result, cold = cold, hot = hot)
}
report <- function(name, t) cat(sprintf("%-34s cold %s, hot %s\n", name, seconds(t$cold), seconds(t$hot)))
ratio <- function(slow, fast, what) {
  r <- function(when, clock) slow[[when]][[clock]] / fast[[when]][[clock]]
  cat(sprintf("  %s: hot %.2fx (%.2fx CPU), cold %.2fx (%.2fx CPU)\n", what, r("hot", "elapsed"), r("hot", "cpu"),
              r("cold", "elapsed"), r("cold", "cpu")))
}
same_bits <- function(S, B) identical(S@p, B@p) && identical(S@i, B@i) && identical(S@x, B@x, num.eq = FALSE)

reset_peak()
one <- cold_and_hot(function() chua_like_norm(W, n_threads = 1))
S <- one$result
peak <- peak_bytes()
input <- bytes(W)
output <- bytes(S)
bound <- 1.5 * (input + output) + 2^30
cat(sprintf("n = %d, k = %d: %d entries in, %d stored out (one triangle)\n", n, k, length(W@x), length(S@x)))
cat(sprintf("peak resident %s (input %s, output %s; bound %s: %s)\n", gib(peak), gib(input), gib(output),
            gib(bound), if (peak <= bound) "within" else "OVER"))
report("quorvel, 1 thread:", one)
several <- cold_and_hot(function() chua_like_norm(W, n_threads = threads))
report(sprintf("quorvel, %d threads:", threads), several)
ratio(one, several, sprintf("%d threads against 1", threads))
same <- same_bits(several$result, S)

if (baseline) {
  plain <- cold_and_hot(function() crossprod_route(W))
  report("Matrix::crossprod + formula:", plain)
  ratio(plain, one, "quorvel (1 thread) against it")
  ratio(plain, several, sprintf("quorvel (%d threads) against it", threads))
  same <- same && same_bits(S, plain$result)
}
if (seurat) {
  full <- cold_and_hot(function() chua_like_norm(W, n_threads = 1, form = "full"))
  snn <- cold_and_hot(function() Seurat:::ComputeSNN(ranked, 0))
  report("quorvel full, 1 thread:", full)
  report("Seurat:::ComputeSNN, prune 0:", snn)
  ratio(snn, full, "quorvel (full, 1 thread) against it")
  rm(full, snn)
  pruned <- cold_and_hot(function() chua_like_norm(W, n_threads = 1, form = "full", min_weight = 1 / 15))
  snn <- cold_and_hot(function() Seurat:::ComputeSNN(ranked, 1 / 15))
  report("quorvel full, min_weight 1/15:", pruned)
  report("Seurat:::ComputeSNN, prune 1/15:", snn)
  ratio(snn, pruned, "quorvel (pruned, 1 thread) against it")
}
cat("identical bits:", same, "\n")
if (!same) quit(status = 1)
