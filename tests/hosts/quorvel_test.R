# Runs the R example's wrappers against the module and compares every result,
# bit for bit, with the same values computed in plain R.
# Usage: Rscript quorvel_test.R path/to/examples/quorvel.R path/to/module

args <- commandArgs(trailingOnly = TRUE)
source(args[1])
quorvel_load(args[2])

failures <- 0
check <- function(what, ok) {
  if (!isTRUE(ok)) {
    cat("FAILED:", what, "\n")
    failures <<- failures + 1
  }
}
same_bits <- function(a, b) identical(a, b, num.eq = FALSE)

set.seed(7)
n <- 12
W <- matrix(sample(c(0, 0, 0, -1, NaN, 1, 2.5, Inf), n * n, replace = TRUE), n, n)
d <- c(rnorm(n - 2), 0, -Inf)

# Diagonal scaling: R recycles d down each column, so W * d scales rows.
check("norm_2", same_bits(norm_2(W, d), W * d))
check("norm_lapl_graph", same_bits(norm_lapl_graph(W, d), (W * d) * rep(d, each = n)))
check("rounding order", same_bits(norm_lapl_graph(matrix(c(1, 0.1, 0.1, 1), 2), c(3, 7))[1, 2],
                                  2.1000000000000005))

# Shared-neighbour weights, written out plainly.
edges <- !is.na(W) & W > 0
neighbours <- lapply(seq_len(n), function(k) union(which(edges[, k]), k))
expected <- matrix(0, n, n)
for (k in seq_len(n)) for (j in seq_len(n)) if (j != k) {
  c <- length(intersect(neighbours[[k]], neighbours[[j]]))
  expected[j, k] <- (2 * c / (length(neighbours[[k]]) + c + 1)) * (2 * c / (length(neighbours[[j]]) + c + 1))
}
check("chua_like_norm", same_bits(chua_like_norm(W), expected))
before <- W
invisible(chua_like_norm(W))
check("caller's matrix untouched", same_bits(W, before))

# Arguments the wrappers refuse, with a message naming what is wrong.
refuses <- function(what, expression, says) {
  message <- tryCatch({ force(expression); "" }, error = function(e) conditionMessage(e))
  check(what, grepl(says, message, fixed = TRUE))
}
refuses("not square", chua_like_norm(matrix(1, 2, 3)), "square")
refuses("not a matrix", chua_like_norm(c(1, 2, 3, 4)), "numeric matrix")
refuses("text", chua_like_norm(matrix("a", 2, 2)), "numeric matrix")
refuses("short factors", norm_2(W, d[-1]), "one factor per node")
refuses("text factors", norm_lapl_graph(W, as.character(d)), "numeric vector")

cat(if (failures == 0) "R host: all checks passed\n" else sprintf("R host: %d checks failed\n", failures))
quit(status = if (failures == 0) 0 else 1)
