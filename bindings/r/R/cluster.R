# The similarity of a sparse W on the workers of a BiocParallel parameter
# (SerialParam, MulticoreParam, SnowParam, BatchtoolsParam), or written by
# blocks (out) in this process. The columns are split into ranges of about
# equal work, parts_per_thread for each of a worker's n_threads, and each
# worker takes one share of them, sent with the graph, so the graph goes to
# each worker once. Each worker makes the plan and the split itself from
# the graph: the split depends on the graph alone, so every worker finds
# the same ranges and no plan is made or sent by this process. The shares
# come back as blocks, joined into the matrix the call on one machine
# gives, or are written by blocks to out, with a manifest that Python's
# quorvel.distributed.load reads too.

# kept: list(min_weight, min_shared, full), checked. rows: whether W is the
# transpose of the graph given (neighbourhoods = "rows"), for the manifest.
cluster_chua_like_norm <- function(W, n_threads, kept, rows, dimnames, BPPARAM, out, caller) {
  workers <- if (is.null(BPPARAM)) 1L else cluster_workers(BPPARAM, caller)
  n <- W@Dim[1]
  ranges <- as.integer(max(1, min(workers * n_threads * parts_per_thread, n)))
  # The ranges are dealt out in rounds of one each, the order reversed
  # every other round (0, 1, 2, 2, 1, 0, ...): the split's estimate of a
  # range's work errs alike for ranges close together, which then fall on
  # different workers, and a drift along the columns evens out.
  dealt <- seq_len(ranges) - 1L
  round <- dealt %/% workers
  position <- dealt %% workers
  worker <- ifelse(round %% 2L == 0L, position, workers - 1L - position)
  shares <- unname(split(dealt, worker))
  given <- out
  run <- NULL
  if (!is.null(out)) {
    claim <- claimed_folder(out, caller)
    run <- .Call(C_run_id)
    out <- begin_blocks(claim, run, caller)
    finished <- FALSE
    on.exit(if (!finished) abandon_blocks(claim, out))
  }
  arguments <- list(W = edges_of(W), ranges = ranges, n_threads = n_threads, kept = kept, out = out, run = run,
                    caller = caller)
  blocks <- if (is.null(BPPARAM)) lapply(shares, function(share) do.call(similarity_share, c(list(share), arguments)))
            else on_workers(shares, arguments, BPPARAM, caller)
  blocks <- unlist(blocks, recursive = FALSE)
  blocks <- blocks[order(vapply(blocks, function(block) as.double(block$first), 0))]
  if (is.null(out)) return(.Call(C_joined_columns, n, blocks, kept$full, dimnames, caller))
  switch_result(claim$folder, run, n, kept, rows, blocks, caller)
  finished <- TRUE
  invisible(given)
}

# Ranges for each thread of the cluster: enough for an even finish, few
# enough to keep each block large.
parts_per_thread <- 4L

# What one worker does with its parts of the split: their blocks (the empty
# ones left out), or, with out (the call's folder of blocks), the blocks
# written there, as the manifest lists them. The plan is made once for all
# the parts; with out, the parts are worked out n_threads at a time, each
# block written and let go of before the next are made.
similarity_share <- function(parts, W, ranges, n_threads, kept, out, run, caller) {
  plan <- .Call(C_similarity_plan, W, kept$full, ranges)
  on.exit(.Call(C_release_similarity_plan, plan))
  blocks_of <- function(parts) {
    made <- .Call(C_similarity_parts, plan, n_threads, kept$min_weight, kept$min_shared, kept$full, parts,
                  is.null(out))
    Filter(function(block) block$first < block$last, made)
  }
  if (is.null(out)) return(blocks_of(parts))
  groups <- split(parts, ceiling(seq_along(parts) / n_threads))
  unlist(lapply(groups, function(group) lapply(blocks_of(group), function(block)
    write_block(out, run, W@Dim[1], block, caller))), recursive = FALSE, use.names = FALSE)
}

# The graph as the workers get it: for a dgCMatrix whose rows increase in
# every column, the pattern of its edges (the entries > 0, which is all the
# similarity reads of it), a third of its size to send; any other W as it
# is, since its repeated rows count as their sum.
edges_of <- function(W) {
  pattern <- if (methods::is(W, "dgCMatrix")) .Call(C_edge_pattern, W@p, W@i, W@x)
  if (is.null(pattern)) return(W)
  methods::new("ngCMatrix", Dim = W@Dim, p = pattern[[1]], i = pattern[[2]])
}

cluster_workers <- function(BPPARAM, caller) {
  if (!requireNamespace("BiocParallel", quietly = TRUE))
    stop(caller, ": BPPARAM needs the BiocParallel package (BiocManager::install(\"BiocParallel\"))", call. = FALSE)
  if (!methods::is(BPPARAM, "BiocParallelParam"))
    stop(caller, ": BPPARAM must be a BiocParallel parameter, such as BiocParallel::SnowParam(4), not ",
         described(BPPARAM), call. = FALSE)
  max(1L, as.integer(BiocParallel::bpnworkers(BPPARAM)))
}

# One share for each worker; a worker's error stops the call, naming it.
on_workers <- function(shares, arguments, BPPARAM, caller) {
  tryCatch(do.call(BiocParallel::bplapply, c(list(shares, similarity_share), arguments, list(BPPARAM = BPPARAM))),
           error = function(error) {
             # A worker without the package runs the function in its global
             # environment, where the package's routines are not found.
             hint <- if (grepl("C_similarity_", conditionMessage(error), fixed = TRUE))
               " (is the Quorvel package installed where the workers run?)"
             stop(caller, ": a worker stopped: ", conditionMessage(error), hint, call. = FALSE)
           })
}
