# Some columns of a similarity written by blocks, S[, columns, drop = FALSE]
# of the whole result S, without making S: only what the columns need is
# kept, one block read at a time.

# The columns as whole numbers within 1 .. n, or a refusal naming the fault.
checked_columns <- function(columns, n, caller) {
  fault <- function(...) stop(caller, ": columns ", ..., call. = FALSE)
  if (!is.numeric(columns) || !is.null(dim(columns))) fault("must be a vector of column numbers, not ", class(columns)[1])
  if (anyNA(columns)) fault("holds NA")
  if (any(columns != trunc(columns))) fault("holds numbers that are not whole")
  if (length(columns) && (min(columns) < 1 || max(columns) > n)) fault("holds numbers outside 1 .. ", n)
  as.integer(columns)
}

# The blocks of the full form hold every entry of their columns. Those of
# the upper form hold a column's entries down to the diagonal only; the rest
# of column j is row j of the later columns, so every block past the first
# column asked for is read for them too.
read_block_columns <- function(dir, manifest, columns, caller) {
  loadNamespace("Matrix")
  n <- manifest$shape[[1]]
  wanted <- sort(unique(columns)) - 1L # 0-based, as the blocks count
  upper <- manifest$form != "full"
  found <- list()
  for (block in manifest$blocks) {
    holds <- any(wanted >= block$first & wanted < block$last)
    if (!holds && !(upper && length(wanted) && block$last - 1 > wanted[1])) next
    read <- read_block(dir, block, n, manifest$run, caller)
    column <- rep.int(seq.int(read$first, length.out = read$last - read$first), diff(read$p))
    own <- column %in% wanted
    found[[length(found) + 1]] <- list(i = read$i[own], j = column[own], x = read$x[own])
    if (upper) {
      mirrored <- read$i %in% wanted & read$i < column
      found[[length(found) + 1]] <- list(i = column[mirrored], j = read$i[mirrored], x = read$x[mirrored])
    }
  }
  i <- as.integer(unlist(lapply(found, `[[`, "i")))
  j <- as.integer(unlist(lapply(found, `[[`, "j")))
  x <- as.double(unlist(lapply(found, `[[`, "x")))
  in_order <- order(j, i)
  kept <- methods::new("dgCMatrix", Dim = c(as.integer(n), length(wanted)), i = i[in_order], x = x[in_order],
                       p = c(0L, cumsum(tabulate(match(j, wanted), nbins = length(wanted)))))
  kept[, match(columns - 1L, wanted), drop = FALSE]
}
