\name{knn_graph}
\alias{knn_graph}
\title{The graph of a neighbour index}
\description{
Turns a neighbour index, the matrix of neighbour ids a nearest-neighbour
search returns (one row per node), into the sparse graph
\code{\link{chua_like_norm}} reads: column \eqn{p} holds the neighbours of
node \eqn{p}.
}
\usage{
knn_graph(index, n = NULL)
}
\arguments{
  \item{index}{an \eqn{m \times k}{m x k} integer matrix, or a double one of
    whole numbers, of 1-based node ids: row \eqn{p} lists the neighbours of
    node \eqn{p}, as \code{RANN::nn2(data, k = k)$nn.idx}, BiocNeighbors'
    \code{findKNN(...)$index} and Seurat's \code{Indices()} give them. A
    node's own id may be among them (most tools list it first) and is
    stored as given; an id repeated within a row is stored once. 0 or
    \code{NA} marks a missing neighbour and is skipped. Any other id must
    lie in \eqn{1 \ldots n}{1 ... n}. A data.frame, a non-numeric matrix and
    ids that are not whole numbers are refused.}
  \item{n}{the number of nodes: \code{NULL} (the default) for one per row of
    \code{index}, or a whole number \eqn{\ge m}{>= m}, for an index whose
    rows are the first \eqn{m} of \eqn{n} nodes (ids may then reach
    \eqn{n}).}
}
\details{
The orientation is the one that gives each node its own neighbourhood in
\code{\link{chua_like_norm}}, which reads node \eqn{p}'s neighbourhood from
column \eqn{p}: the graph is the transpose of the usual adjacency matrix
of the directed edges from each node to its neighbours. The diagonal, where
a node's own id puts an entry, is ignored there, since every node counts as
its own neighbour anyway.

On \eqn{k} neighbours per node, the node itself among them, the pairs a
shared-neighbour Jaccard index of at least 1/15 keeps (Seurat's default
\code{prune.SNN}) are exactly those sharing at least
\eqn{\lceil k / 8 \rceil}{ceiling(k / 8)} neighbours: \code{min_shared = 3}
in \code{chua_like_norm} for \eqn{k = 20}.
}
\value{
An \eqn{n \times n}{n x n} \code{dgCMatrix} whose column \eqn{p} holds a 1
in the row of each of \eqn{p}'s neighbours, rows sorted. When \eqn{n = m}
and \code{index} has row names (Seurat's \code{Indices()} names the
cells), they name both the rows and the columns; otherwise it has no
dimnames. \code{index} is left as it was.
}
\seealso{\code{\link{chua_like_norm}}}
\examples{
# Four points on a line, at 0, 1, 3 and 7: each lists itself, then its
# nearest other point.
index <- rbind(c(1, 2), c(2, 1), c(3, 2), c(4, 3))
G <- knn_graph(index)
G
chua_like_norm(G, form = "full")

# A missing neighbour (0 or NA) is skipped; n adds nodes without a row.
knn_graph(rbind(c(2, 0), c(1, NA)), n = 3)

if (requireNamespace("RANN", quietly = TRUE)) {
  set.seed(1)
  x <- matrix(rnorm(200 * 5), 200)
  nn <- RANN::nn2(x, k = 10)$nn.idx          # row p: p, then its 9 nearest
  S <- chua_like_norm(knn_graph(nn), min_shared = 2, form = "full")
  dim(S)
}
}
