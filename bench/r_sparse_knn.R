# chua_like_norm on a directed k-nearest-neighbour graph from R: quorvel's
# sparse call against the fastest plain route R offers, Matrix::crossprod of
# the edge pattern plus the formula, in the same session on the same graph,
# with the bits of the two compared. Also the call's peak resident memory
# against its input and output.
#
#   Rscript bench/r_sparse_knn.R NEIGHBOURS [n k] [--no-baseline]
#
# NEIGHBOURS: an n x k matrix of 0-based int32 point indices, little-endian,
# row i the k nearest neighbours of point i (itself excluded), as
# `bench/sparse_knn.py --n N --save NEIGHBOURS --graph-only` writes for
# 10-dimensional standard normal points (n = 100000 and k = 20 by default),
# so that both hosts time the same graph. --no-baseline times
# quorvel alone, for graphs too large for the baseline.
#
# Node i's neighbourhood is its own neighbours: column i of W holds them.
#
# Both sides run on one thread. Each is reported in elapsed and in CPU
# seconds (user + system) of this process; the ratio is taken of CPU
# seconds, which on a shared machine leave out the time other processes
# held the cores.
library(Quorvel)
library(Matrix)

args <- commandArgs(trailingOnly = TRUE)
baseline <- !("--no-baseline" %in% args)
args <- setdiff(args, "--no-baseline")
n <- if (length(args) >= 2) as.integer(args[2]) else 100000L
k <- if (length(args) >= 3) as.integer(args[3]) else 20L
neighbours <- readBin(args[1], "integer", n = n * k, size = 4, endian = "little")
stopifnot(length(neighbours) == n * k, min(neighbours) >= 0L, max(neighbours) < n)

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

reset_peak()
quorvel_seconds <- timed(S <- chua_like_norm(W))
peak <- peak_bytes()
input <- bytes(W)
output <- bytes(S)
bound <- 1.5 * (input + output) + 2^30
cat(sprintf("n = %d, k = %d: %d entries in, %d stored out (one triangle)\n", n, k, length(W@x), length(S@x)))
cat(sprintf("quorvel chua_like_norm: %s; peak resident %s (input %s, output %s; bound %s: %s)\n",
            seconds(quorvel_seconds), gib(peak), gib(input), gib(output), gib(bound),
            if (peak <= bound) "within" else "OVER"))

if (baseline) {
  baseline_seconds <- timed(B <- crossprod_route(W))
  cat(sprintf("Matrix::crossprod + formula: %s; ratio %.1fx in CPU seconds, %.1fx elapsed (goal >= 10x)\n",
              seconds(baseline_seconds), baseline_seconds[["cpu"]] / quorvel_seconds[["cpu"]],
              baseline_seconds[["elapsed"]] / quorvel_seconds[["elapsed"]]))
  same <- identical(S@p, B@p) && identical(S@i, B@i) && identical(S@x, B@x, num.eq = FALSE)
  cat("identical bits:", same, "\n")
  if (!same) quit(status = 1)
}
