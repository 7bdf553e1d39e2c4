# What a W that is no adjacency matrix may be instead, and the call that
# makes a graph of it, for the routines' messages: users hold neighbour
# indices (an n x k matrix of ids, row p: p's neighbours) and edge lists
# far more often than they hold a square matrix.

data_frame_hint <- function(W) {
  edge_list <- any(tolower(names(W)) %in% c("from", "to")) || (ncol(W) %in% 2:3 && nrow(W) != ncol(W))
  if (!edge_list && nrow(W) == ncol(W)) return("pass as.matrix(W)")
  paste("for an edge list (from, to), build the graph, e.g. with Matrix::sparseMatrix(i = to, j = from,",
        "dims = c(n, n)), which puts each node's neighbours in its column, or igraph::graph_from_data_frame(W);",
        "for a neighbour index (row p: the ids of p's neighbours), pass knn_graph(as.matrix(W))")
}

not_square_hint <- function(W) {
  if (!(is.integer(W) || is.double(W)) || nrow(W) <= ncol(W)) return("")
  ids <- W[!is.na(W)]
  whole <- all(is.finite(ids) & ids == trunc(ids))
  hints <- c(if (whole && all(ids >= 0 & ids <= nrow(W)))
               "a neighbour index (row p: the ids of p's neighbours) becomes a graph with knn_graph(W)",
             if (whole && ncol(W) == 2 && all(ids >= 1))
               "an edge list (a row per edge: from, to) with Matrix::sparseMatrix(i = W[, 2], j = W[, 1], dims = c(n, n))")
  if (length(hints)) paste0("; ", paste(hints, collapse = "; ")) else ""
}
