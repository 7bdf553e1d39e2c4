# The similarity of a sparse W on the workers of a BiocParallel parameter
# (SerialParam, MulticoreParam, SnowParam, BatchtoolsParam), or written by
# blocks (out) in this process. The columns are split into ranges of about
# equal work, n_threads for each worker, and each worker takes one
# consecutive share of them, so the graph is sent to each worker once.
# Each worker makes the plan and the split itself from the graph: the
# split depends on the graph alone, so every worker finds the same ranges
# and no plan is made or sent by this process. The shares come back as
# blocks, joined into the matrix the call on one machine gives, or are
# written by blocks to out, with a manifest that Python's
# quorvel.distributed.load reads too.

# kept: list(min_weight, min_shared, full), checked. rows: whether W is the
# transpose of the graph given (neighbourhoods = "rows"), for the manifest.
cluster_chua_like_norm <- function(W, n_threads, kept, rows, dimnames, BPPARAM, out, caller) {
  workers <- if (is.null(BPPARAM)) 1L else cluster_workers(BPPARAM, caller)
  n <- W@Dim[1]
  parts <- workers * n_threads
  shares <- lapply(seq_len(workers) - 1L, function(w) c(parts, w * n_threads, (w + 1L) * n_threads))
  run <- if (!is.null(out)) .Call(C_run_id)
  if (!is.null(out)) out <- start_blocks(out, caller)
  arguments <- list(W = W, n_threads = n_threads, kept = kept, out = out, run = run, caller = caller)
  blocks <- if (is.null(BPPARAM)) lapply(shares, function(share) do.call(similarity_share, c(list(share), arguments)))
            else on_workers(shares, arguments, BPPARAM, caller)
  if (is.null(out)) return(.Call(C_joined_columns, n, blocks, kept$full, dimnames, caller))
  write_manifest(out, run, n, kept, rows, Filter(Negate(is.null), blocks), caller)
  invisible(out)
}

# What one worker does with its share: the block, or, with out, the block
# written there (nothing for an empty share, which the manifest leaves out).
similarity_share <- function(share, W, n_threads, kept, out, run, caller) {
  block <- .Call(C_similarity_share, W, n_threads, kept$min_weight, kept$min_shared, kept$full, share, is.null(out))
  if (is.null(out)) return(block)
  if (block$first < block$last) write_block(out, run, W@Dim[1], block, caller)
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
           error = function(error) stop(caller, ": a worker stopped: ", conditionMessage(error), call. = FALSE))
}
