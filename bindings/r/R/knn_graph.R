# A neighbour index, as nearest-neighbour searches give it (an m x k matrix
# of 1-based ids, row p: p's neighbours), as the graph the routines read:
# an n x n dgCMatrix whose column p holds p's neighbours with value 1, rows
# sorted. 0 and NA mark a missing neighbour; an id repeated in a row is one
# neighbour; p's own id is stored as given (the routines ignore the
# diagonal and count every node as its own neighbour anyway).
knn_graph <- function(index, n = NULL) {
  fault <- function(...) stop("knn_graph: ", ..., call. = FALSE)
  if (!requireNamespace("Matrix", quietly = TRUE)) fault("needs the Matrix package, for the dgCMatrix it returns")
  index <- checked_index(index, fault)
  m <- nrow(index)
  n <- if (is.null(n)) m else node_count(n, m, fault)
  within_nodes(index, n, fault)
  if (as.double(m) * ncol(index) > .Machine$integer.max) fault("index holds more ids than a dgCMatrix can hold")
  names <- if (n == m) rownames(index)
  .Call(C_knn_graph, index, n, list(names, names))
}

# index as a numeric matrix of whole numbers, NA allowed; what users
# commonly hold instead is named with the call that gives the matrix.
checked_index <- function(index, fault) {
  if (is.data.frame(index)) fault("index is a data.frame; pass as.matrix(index), its ids as numbers")
  if (inherits(index, "Neighbor")) fault("index is a Neighbor object; pass SeuratObject::Indices(index)")
  if (is.list(index) && !is.null(index$nn.idx)) fault("index is a list; pass its neighbour ids, index$nn.idx")
  if (is.list(index) && !is.null(index$index)) fault("index is a list; pass its neighbour ids, index$index")
  if (!is.matrix(index) || !(is.integer(index) || is.double(index)) || is.object(index))
    fault("index is ", described(index), "; pass a matrix of neighbour ids (row p: p's neighbours)")
  if (is.double(index)) {
    odd <- which(is.nan(index) | (!is.na(index) & (!is.finite(index) | index != trunc(index))))
    if (length(odd)) fault(sprintf("%s is %s; ids must be whole numbers (0 or NA for a missing neighbour)",
                                   entry_name(nrow(index), odd[1]), shown(index[odd[1]])))
  }
  index
}

node_count <- function(n, m, fault) {
  if (!is.numeric(n) || length(n) != 1 || is.na(n) || n != trunc(n) || n < m || n > .Machine$integer.max)
    fault("n must be one whole number at least the ", m, " rows of index, not ", deparse1(n))
  as.integer(n)
}

# Every id of a checked index, but 0 and NA, in 1 .. n: ids are whole, so
# none lies in (0, 1).
within_nodes <- function(index, n, fault) {
  outside <- which(index < 0 | index > n)
  if (!length(outside)) return()
  k <- outside[1]
  what <- if (index[k] > n && n == nrow(index)) sprintf(", but the graph has %d nodes, one per row (pass n for more)", n)
          else sprintf("; ids must lie in 1 .. %d (0 or NA for a missing neighbour)", n)
  fault(sprintf("%s is %s%s", entry_name(nrow(index), k), shown(index[k]), what))
}

# "index[3, 2]" for the element at position `at` (1-based, column-major) of
# an index of m rows.
entry_name <- function(m, at) sprintf("index[%.0f, %.0f]", (at - 1) %% m + 1, (at - 1) %/% m + 1)

shown <- function(id) format(id, digits = 15)
