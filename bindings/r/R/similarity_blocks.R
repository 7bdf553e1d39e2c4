# A similarity written by blocks, as both this package and Python's
# quorvel.distributed write it: in a folder, one uncompressed .npz per
# range of columns, which scipy.sparse.load_npz opens as a CSC matrix of
# those columns (arrays data, indices, indptr, format, shape, with the run
# that wrote it and its columns), and manifest.json, written once every
# block is there. Each file is written under a temporary name and renamed,
# so that none is ever seen half written.

manifest_kind <- "quorvel similarity by column blocks"

block_file <- function(first, last) sprintf("columns-%010.0f-%010.0f.npz", first, last)

# Makes the folder if missing and removes the manifest of an earlier result
# there, so that a call that fails leaves none behind. Returns its
# absolute path, which every worker can use.
start_blocks <- function(out, caller) {
  if (!is.character(out) || length(out) != 1 || is.na(out) || !nzchar(out))
    stop(caller, ": out must be the path of a folder, not ", deparse1(out), call. = FALSE)
  if (file.exists(out) && !dir.exists(out))
    stop(caller, ": out, '", out, "', is a file, not a folder", call. = FALSE)
  if (!dir.exists(out) && !dir.create(out, recursive = TRUE))
    stop(caller, ": the folder '", out, "' cannot be made", call. = FALSE)
  unlink(file.path(out, "manifest.json"))
  normalizePath(out)
}

# Writes a block of the call `run` to its file in out; the block as the
# manifest lists it, list(first, last, file, entries).
write_block <- function(out, run, n, block, caller) {
  name <- block_file(block$first, block$last)
  written <- replacing(out, name, function(path) .Call(C_write_block, path, run, n, block, caller), caller)
  list(first = block$first, last = block$last, file = name, entries = length(block$x))
}

# The manifest of the blocks of the call `run`: those Python writes, its
# flavour that of a matrix load_npz gives.
write_manifest <- function(out, run, n, kept, rows, blocks, caller) {
  listed <- vapply(blocks, function(block) json_object(list(
    first = json_text(block$first), last = json_text(block$last), file = json_text(block$file),
    entries = json_text(block$entries)), indent = "  "), "")
  entries <- sum(vapply(blocks, function(block) as.double(block$entries), 0))
  text <- json_object(list(
    kind = json_text(manifest_kind), run = json_text(run), shape = sprintf("[%d, %d]", n, n),
    form = json_text(if (kept$full) "full" else "upper"), min_weight = json_text(kept$min_weight),
    min_shared = json_text(kept$min_shared), neighbourhoods = json_text(if (rows) "rows" else "columns"),
    flavour = json_text("matrix"), entries = json_text(entries),
    blocks = paste0("[\n", paste0("  ", listed, collapse = ",\n"), if (length(listed)) "\n", " ]")))
  replacing(out, "manifest.json", function(path) writeLines(text, path, useBytes = TRUE), caller)
}

# Runs write(path) on a temporary path in out, then renames it to `name`.
replacing <- function(out, name, write, caller) {
  temporary <- tempfile(paste0(".", name, "."), tmpdir = out, fileext = ".partial")
  on.exit(unlink(temporary))
  write(temporary)
  if (!file.rename(temporary, file.path(out, name)))
    stop(caller, ": '", file.path(out, name), "' cannot be written", call. = FALSE)
}

# The similarity written to a folder by blocks, by chua_like_norm(W, out =)
# or by Python's quorvel.distributed.chua_like_norm(A, out=), as one matrix.
read_similarity_blocks <- function(dir) {
  caller <- "read_similarity_blocks"
  if (!is.character(dir) || length(dir) != 1 || is.na(dir))
    stop(caller, ": dir must be the path of a folder, not ", deparse1(dir), call. = FALSE)
  manifest <- read_manifest(dir, caller)
  n <- manifest$shape[[1]]
  if (manifest$entries > .Machine$integer.max)
    stop(caller, ": '", dir, "' holds ", sprintf("%.0f", manifest$entries), " entries, more than a sparse matrix ",
         "of the Matrix package can hold (", .Machine$integer.max, ")", call. = FALSE)
  # Each block is copied into the result as soon as it is read and checked,
  # so that no more than the result and one block are kept at once.
  p <- numeric(n + 1)
  i <- integer(manifest$entries)
  x <- numeric(manifest$entries)
  entry <- 0
  for (block in manifest$blocks) {
    read <- read_block(dir, block, n, manifest$run, caller)
    p[read$first + 1 + seq_len(read$last - read$first)] <- entry + read$p[-1]
    at <- entry + seq_along(read$i)
    i[at] <- read$i
    x[at] <- read$x
    entry <- entry + length(read$i)
  }
  loadNamespace("Matrix")
  whole <- list(first = 0L, last = as.integer(n), p = p, i = i, x = x)
  .Call(C_joined_columns, as.integer(n), list(whole), manifest$form == "full", list(NULL, NULL), caller)
}

read_manifest <- function(dir, caller) {
  path <- file.path(dir, "manifest.json")
  if (!file.exists(path))
    stop(caller, ": '", dir, "' holds no manifest.json: it is not a finished similarity written by blocks",
         call. = FALSE)
  text <- paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  manifest <- json_value(text, function(fault) stop(caller, ": '", path, "' ", fault, call. = FALSE))
  check_manifest(manifest, path, caller)
  manifest
}
