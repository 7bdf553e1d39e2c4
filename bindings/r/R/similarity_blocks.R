# A similarity written by blocks, as both this package and Python's
# quorvel.distributed write it, to a result folder:
#   FOLDER/manifest.json                          the result, once finished
#   FOLDER/blocks-RUN/columns-FIRST-LAST.npz      one block a column range
# A block is an uncompressed .npz that scipy.sparse.load_npz opens as the
# CSC matrix of its columns (arrays data, indices, indptr, format, shape),
# with the run that wrote it and its columns. The manifest is written once
# every block is there and renamed over the last one, so a call that fails
# leaves the folder's result as it was; the folders of blocks it no longer
# names are then removed. Each file is written under a temporary name and
# renamed, so that none is ever seen half written.

manifest_kind <- "quorvel similarity by column blocks"
run_pattern <- "^[0-9A-Za-z_-]{1,64}$" # a run names a folder: nothing that leads out of the result's
run_folder_pattern <- "^blocks-[0-9A-Za-z_-]{1,64}$"

run_folder <- function(run) paste0("blocks-", run)

# Where the manifest says the block of columns [first, last) of the call
# `run` is, from the result's folder.
block_file <- function(run, first, last) sprintf("%s/columns-%010.0f-%010.0f.npz", run_folder(run), first, last)

# The result folder, checked at the door to hold nothing but what a call
# writing by blocks wrote there (a manifest of a result, folders of blocks,
# a manifest half written), which the call then replaces; anything else is
# refused untouched. list(folder, existed), the folder absolute.
claimed_folder <- function(out, caller) {
  if (!is.character(out) || length(out) != 1 || is.na(out) || !nzchar(out))
    stop(caller, ": out must be the path of a folder, not ", deparse1(out), call. = FALSE)
  if (file.exists(out) && !dir.exists(out))
    stop(caller, ": out, '", out, "', is a file, not a folder", call. = FALSE)
  existed <- dir.exists(out)
  names <- if (existed) list.files(out, all.files = TRUE, no.. = TRUE) else character()
  ours <- (grepl(run_folder_pattern, names) & dir.exists(file.path(out, names))) |
    grepl("^[.]manifest[.]json[.].*[.]partial$", names)
  ours[names == "manifest.json"] <- is_our_manifest(file.path(out, "manifest.json"))
  if (!all(ours)) {
    foreign <- names[!ours]
    stop(caller, ": out, '", out, "', holds files not written by blocks (", toString(foreign[seq_len(min(3, length(foreign)))]),
         "); give a new or empty folder, or one that holds a result written by blocks, which the call replaces",
         call. = FALSE)
  }
  list(folder = normalizePath(out, mustWork = FALSE), existed = existed)
}

is_our_manifest <- function(path) {
  if (!file.exists(path)) return(FALSE)
  text <- tryCatch(paste(readLines(path, warn = FALSE), collapse = "\n"), error = function(error) "")
  manifest <- tryCatch(json_value(text, function(fault) stop(fault)), error = function(error) NULL)
  is.list(manifest) && identical(manifest$kind, manifest_kind)
}

# Makes the folder of the blocks of the call `run`; returns its absolute
# path, which every worker can use.
begin_blocks <- function(claim, run, caller) {
  blocks <- file.path(claim$folder, run_folder(run))
  if (!dir.create(blocks, recursive = TRUE, showWarnings = FALSE))
    stop(caller, ": the folder '", blocks, "' cannot be made", call. = FALSE)
  blocks
}

# Removes what a call that failed wrote: its blocks, and the result folder
# if the call made it and nothing else is there.
abandon_blocks <- function(claim, blocks) {
  unlink(blocks, recursive = TRUE)
  if (!claim$existed && !length(list.files(claim$folder, all.files = TRUE, no.. = TRUE)))
    unlink(claim$folder, recursive = TRUE)
}

# Writes a block of the call `run` to its file in the run's folder of
# blocks; the block as the manifest lists it, list(first, last, file,
# entries).
write_block <- function(blocks, run, n, block, caller) {
  file <- block_file(run, block$first, block$last)
  replacing(blocks, basename(file), function(path) .Call(C_write_block, path, run, n, block, caller), caller)
  list(first = block$first, last = block$last, file = file, entries = length(block$x))
}

# Makes the blocks of the call `run` the folder's result, in one rename of
# its manifest, then removes the folders of blocks it does not name.
switch_result <- function(folder, run, n, kept, rows, blocks, caller) {
  write_manifest(folder, run, n, kept, rows, blocks, caller)
  others <- list.files(folder, pattern = run_folder_pattern)
  unlink(file.path(folder, setdiff(others, run_folder(run))), recursive = TRUE)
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

# Runs write(path) on a temporary path in out, flushes it to disk, then
# renames it to `name` and flushes that name with the folder: the manifest
# names only files on disk, so a result a crash interrupts after its switch
# is still whole.
replacing <- function(out, name, write, caller) {
  temporary <- tempfile(paste0(".", name, "."), tmpdir = out, fileext = ".partial")
  on.exit(unlink(temporary))
  write(temporary)
  .Call(C_flush_to_disk, temporary, FALSE, caller)
  if (!file.rename(temporary, file.path(out, name)))
    stop(caller, ": '", file.path(out, name), "' cannot be written", call. = FALSE)
  .Call(C_flush_to_disk, out, TRUE, caller)
}

# The similarity written to a folder by blocks, by chua_like_norm(W, out =)
# or by Python's quorvel.distributed.chua_like_norm(A, out=), as one matrix,
# or only the given columns of it (block_columns.R).
read_similarity_blocks <- function(dir, columns = NULL) {
  caller <- "read_similarity_blocks"
  if (!is.character(dir) || length(dir) != 1 || is.na(dir))
    stop(caller, ": dir must be the path of a folder, not ", deparse1(dir), call. = FALSE)
  manifest <- read_manifest(dir, caller)
  n <- manifest$shape[[1]]
  if (!is.null(columns))
    return(read_block_columns(dir, manifest, checked_columns(columns, n, caller), caller))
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
