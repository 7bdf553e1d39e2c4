# What read_similarity_blocks trusts of a result written by blocks: nothing
# it has not checked. The manifest, and every block against it, before any
# matrix is made: a block tampered with, cut short or left by another run
# stops the call with a message naming the function and the file.

whole <- function(value, least = 0) {
  is.numeric(value) && length(value) == 1 && !is.na(value) && value == trunc(value) && value >= least &&
    value <= .Machine$integer.max
}

# The manifest describes one finished result: its kind, an n x n shape, a
# run, a form, and blocks of consecutive column ranges [first, last) from
# 0 to n, each in its file, whose entries add up to the manifest's.
check_manifest <- function(manifest, path, caller) {
  refuse <- function(...) stop(caller, ": '", path, "' ", ..., call. = FALSE)
  if (!is.list(manifest) || !identical(manifest$kind, manifest_kind))
    refuse("is not the manifest of a similarity written by blocks")
  shape <- manifest$shape
  if (!is.list(shape) || length(shape) != 2 || !whole(shape[[1]]) || !identical(shape[[1]], shape[[2]]))
    refuse("gives no square shape")
  if (!is.character(manifest$run) || length(manifest$run) != 1 || !grepl(run_pattern, manifest$run) ||
      !(identical(manifest$form, "upper") || identical(manifest$form, "full")))
    refuse("gives no run or no form (\"upper\" or \"full\")")
  blocks <- manifest$blocks
  entries <- manifest$entries
  if (!is.list(blocks) || !is.numeric(entries) || length(entries) != 1 || is.na(entries) || entries < 0)
    refuse("gives no list of blocks or no number of entries")
  column <- 0
  for (block in blocks) {
    if (!is.list(block) || !identical(block$first, column) || !whole(block$last, column + 1) ||
        !is.numeric(block$entries) || length(block$entries) != 1 || !(block$entries >= 0) ||
        block$entries != trunc(block$entries) || !identical(block$file, block_file(manifest$run, column, block$last)))
      refuse("lists a block that does not follow column ", column)
    column <- block$last
  }
  if (column != shape[[1]]) refuse("lists blocks up to column ", column, ", not ", shape[[1]])
  if (sum(vapply(blocks, function(block) block$entries, 0)) != entries)
    refuse("gives ", entries, " entries, but its blocks hold others")
}

# The block the manifest lists, read from its file and checked against it:
# written by the same run, of its columns and shape, its number of
# entries, column starts from 0 never decreasing, and, within each column,
# rows increasing within 0 .. n - 1. As a block that joined_columns takes.
read_block <- function(dir, block, n, run, caller) {
  path <- file.path(dir, block$file)
  refuse <- function(...) stop(caller, ": '", path, "' ", ..., call. = FALSE)
  if (!file.exists(path)) refuse("is missing")
  arrays <- .Call(C_read_npz, path, caller)
  missing <- setdiff(c("data", "indices", "indptr", "format", "shape", "run", "columns"), names(arrays))
  if (length(missing)) refuse("lacks ", paste(missing, collapse = ", "), ": it is not a block")
  integers <- function(name, length) {
    a <- arrays[[name]]
    if (!(attr(a, "dtype") %in% c("<i4", "<i8")) || length(attr(a, "shape")) != 1 ||
        (!is.null(length) && length(a) != length))
      refuse("holds ", name, " of dtype ", attr(a, "dtype"), " and shape (", toString(attr(a, "shape")), "), not ",
             if (is.null(length)) "a vector" else paste("a vector of", length), " integers")
    a
  }
  text <- function(name) {
    a <- arrays[[name]]
    if (!startsWith(attr(a, "dtype"), "<U") || length(attr(a, "shape")) != 0) refuse("holds no string ", name)
    a[[1]]
  }
  first <- block$first
  last <- block$last
  entries <- block$entries
  if (text("run") != run) refuse("was not written by the run its manifest.json records (", run, ")")
  if (text("format") != "csc") refuse("does not hold compressed columns (its format is ", text("format"), ")")
  if (!identical(as.double(integers("columns", 2)), c(first, last)))
    refuse("does not hold the columns [", first, ", ", last, ") its manifest gives it")
  if (!identical(as.double(integers("shape", 2)), c(n, last - first)))
    refuse("holds a matrix of shape (", toString(arrays$shape), "), not (", n, ", ", last - first, ")")
  starts <- as.double(integers("indptr", last - first + 1))
  rows <- integers("indices", entries)
  values <- arrays$data
  if (attr(values, "dtype") != "<f8" || length(attr(values, "shape")) != 1 || length(values) != entries)
    refuse("holds data that are not a vector of ", entries, " float64 values")
  if (starts[1] != 0 || starts[length(starts)] != entries || is.unsorted(starts))
    refuse("holds column starts that do not run from 0 to ", entries, " without decreasing")
  if (entries && (min(rows) < 0 || max(rows) >= n)) refuse("holds a row outside 0 .. ", n - 1)
  rows <- as.integer(rows)
  if (!.Call(C_rows_increase, rows, starts)) refuse("holds rows that do not increase within a column")
  attributes(values) <- NULL
  list(first = as.integer(first), last = as.integer(last), p = starts, i = rows, x = values)
}

