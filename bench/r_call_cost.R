# What a call from R costs beyond the routine: each function's time against
# `W + 0` (one R-level copy of the matrix) in the same session on the same
# data, and how far gc()'s "max used" rises during the call, in matrices.
#
#   Rscript bench/r_call_cost.R            # with the package installed
#
# R takes each large vector fresh from the system, so both sides pay for
# first-touch page faults; to see the calls on warm memory instead, keep
# freed memory in the process:
#
#   MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=100000000000 Rscript bench/r_call_cost.R
library(Quorvel)

n <- 3000
degree <- 20
set.seed(1)
edges <- matrix(runif(n * n) < degree / (2 * (n - 1)), n, n)
edges <- edges | t(edges)  # symmetric, about `degree` edges a node
W <- edges * runif(n * n)
d <- lapl_factors(W)
matrix_mb <- n * n * 8 / 2^20

# The median of several rounds of several calls each: one call on warm
# memory takes a few milliseconds, near the timer's resolution.
seconds <- function(f, rounds = 7, calls = 10) {
  times <- vapply(seq_len(rounds), function(i) system.time(for (k in seq_len(calls)) f())[["elapsed"]], 0)
  median(times) / calls
}

max_used_rise <- function(f) {
  gc(reset = TRUE)
  before <- sum(gc()[, 6])  # "max used" in Mb: cons cells and vector cells
  result <- f()
  (sum(gc()[, 6]) - before) / matrix_mb
}

copy <- function() W + 0
calls <- list(chua_like_norm = function() chua_like_norm(W),
              norm_lapl_graph = function() norm_lapl_graph(W, d),
              norm_2 = function() norm_2(W, d))

cat(sprintf("n = %d, average degree %.1f; one matrix is %.0f MB\n", n, mean(rowSums(edges)), matrix_mb))
cat(sprintf("%-16s %10s %12s %14s\n", "call", "seconds", "/ (W + 0)", "max used rise"))
for (name in names(calls)) {
  copy_time <- seconds(copy)
  call_time <- seconds(calls[[name]])
  cat(sprintf("%-16s %10.4f %12.2f %14.2f\n", name, call_time, call_time / copy_time, max_used_rise(calls[[name]])))
}
cat(sprintf("%-16s %10.4f %12.2f %14.2f\n", "W + 0", seconds(copy), 1, max_used_rise(copy)))
