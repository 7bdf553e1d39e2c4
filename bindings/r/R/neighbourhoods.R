# Which way a graph's neighbourhoods run. The library reads node k's
# neighbourhood from column k; a graph built row-wise (row i: i's
# neighbours, as a nearest-neighbour search's output and Seurat's nn graph
# come) is read from its rows with neighbourhoods = "rows", which is
# passing t(W).

# A checked sparse W as the matrix whose columns are W's rows. A general
# row-compressed one is already that matrix, compressed by columns: its
# slots are reused as they are, so nothing is copied; any other class is
# transposed by the Matrix package (cheaply for triplets and symmetric
# matrices, which need only their slots swapped).
rows_as_columns <- function(W) {
  if (!methods::is(W, "RsparseMatrix") || !methods::is(W, "generalMatrix")) return(Matrix::t(W))
  slots <- list(Dim = rev(W@Dim), Dimnames = rev(W@Dimnames), p = W@p, i = W@j)
  if (methods::.hasSlot(W, "x")) slots$x <- W@x
  do.call(methods::new, c(sub("R", "C", class(W)[1], fixed = TRUE), slots))
}

# The entries that are edges where they lie off the diagonal (a value > 0,
# or any stored entry of a pattern), the diagonal included, in each row and
# each column of what routine_matrix made: a dense base matrix or a general
# CSC matrix. Counted in C, so that nothing of W's size is allocated.
positive_counts <- function(W) {
  if (isS4(W)) .Call(C_sparse_positive_counts, W) else .Call(C_positive_counts, W)
}

# Every row holding the same number of entries, k >= 2, while the columns
# hold different numbers, is how a k-nearest-neighbour graph built row-wise
# looks (a search that lists each node among its own neighbours, or lists
# a duplicate point in its place, puts k in every row either way); read by
# columns, it would give each node its in-neighbours.
warn_if_row_wise <- function(counts, caller) {
  rows <- counts$rows
  columns <- counts$columns
  if (length(rows) == 0 || rows[1] < 2 || any(rows != rows[1]) || all(columns == columns[1])) return()
  warning(caller, ": every row of W holds ", rows[1], " entries while its columns hold from ", min(columns),
          " to ", max(columns), ": W looks built row-wise (row i: i's neighbours), but neighbourhoods are read ",
          'from columns. Pass neighbourhoods = "rows" to read them from rows, or neighbourhoods = "columns" ',
          "to keep the columns and silence this warning", call. = FALSE)
}
