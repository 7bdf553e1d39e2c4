\name{chua_like_norm}
\alias{chua_like_norm}
\title{Shared-neighbour similarity of every pair of nodes}
\description{
Returns the symmetric shared-neighbour similarity of the graph whose weighted
adjacency matrix is \code{W}. Only which off-diagonal entries are greater than
zero matters: such an entry is an edge, and every node is its own neighbour.
}
\usage{
chua_like_norm(W, n_threads = 1L, min_weight = 0, min_shared = 0,
               form = c("upper", "full"), neighbourhoods = c("columns", "rows"),
               BPPARAM = NULL, out = NULL)
}
\arguments{
  \item{W}{a square numeric (double, integer or logical) matrix, a dense
    matrix of the Matrix package (taken as \code{as.matrix(W)}), a sparse one
    (\code{dgCMatrix}, \code{dgTMatrix}, \code{dgRMatrix}, \code{dsCMatrix}
    with its other triangle implied, the pattern \code{ngCMatrix}, the
    logical \code{lgCMatrix}, and the package's other sparse classes), or an
    igraph graph. Node \eqn{k}'s neighbourhood is read from column \eqn{k}:
    the rows whose entry is greater than zero, \eqn{+\infty}{+Inf} included;
    zero, negative values, \code{NA} and \code{NaN} are not edges. The
    diagonal is ignored. Every stored entry of a pattern matrix is an edge; a
    logical one's \code{TRUE} entries are. A position stored more than
    once, in any class, counts as the sum of its entries, added in storage
    order from 0 as a loop that densifies \code{W} adds them. A neighbour index (one row per node, the
    ids of its neighbours) becomes such a matrix with
    \code{\link{knn_graph}}.}
  \item{n_threads}{for a sparse \code{W}: the number of column ranges the
    result is worked out in, each on a thread of its own (at most one range
    per column and one per processor: a larger number makes no more). The result has the
    same bits for any number. A dense \code{W} is worked out on one thread.}
  \item{min_weight}{a number \eqn{\ge 0}{>= 0}: a pair's weight is kept when
    it is at least \code{min_weight} and becomes 0 otherwise (not stored, for
    a sparse \code{W}, so that memory goes only to what is kept). Every kept
    weight has the bits it has without pruning; the default 0 keeps every
    pair that shares a neighbour. A negative or \code{NaN} value is refused.}
  \item{min_shared}{a whole number \eqn{\ge 0}{>= 0}: a pair is kept only
    when the two nodes share at least \code{min_shared} neighbours, each
    node counted as its own neighbour (as the weight counts them); 0 and 1
    keep every pair that shares a neighbour. With \code{min_weight}, a pair
    is kept when both hold. On \eqn{k} nearest neighbours per node, the node
    itself among them, \code{min_shared = ceiling(k / 8)} keeps exactly the
    pairs a shared-neighbour Jaccard index of at least 1/15 keeps (Seurat's
    default \code{prune.SNN}): \code{min_shared = 3} for \eqn{k = 20}.}
  \item{form}{for a sparse \code{W}, the result's class: \code{"upper"}
    (the default) a symmetric \code{dsCMatrix} storing its upper triangle,
    \code{"full"} a general \code{dgCMatrix} storing both triangles,
    \code{identical()} to \code{as(S, "generalMatrix")} of the upper form
    and written directly, with no conversion; take it for code that wants a
    \code{dgCMatrix}, such as \code{SeuratObject::as.Graph}.}
  \item{neighbourhoods}{where node \eqn{k}'s neighbourhood is read:
    \code{"columns"} (the default), column \eqn{k}, or \code{"rows"}, row
    \eqn{k}, which gives exactly the bits \code{t(W)} gives, without
    transposing a \code{dgRMatrix} (its rows are the columns of its
    transpose) and, for a dense \code{W}, with no memory beyond the
    result's. When the argument is left out and every row of \code{W} holds
    the same number \eqn{k \ge 2}{k >= 2} of entries greater than zero (the
    diagonal included) while its columns do not, as in a k-nearest-neighbour graph built row-wise, a warning says
    so; giving the argument silences it.}
  \item{BPPARAM}{for a sparse \code{W}: \code{NULL} (the default) works the
    result out in this process; a parameter of the BiocParallel package
    (\code{SerialParam()}, \code{MulticoreParam()}, \code{SnowParam()} for
    workers on this or other hosts, \code{BatchtoolsParam()} for a
    scheduler such as SLURM) works it out on its workers, with the same
    class and bits. See \sQuote{On a cluster}.}
  \item{out}{for a sparse \code{W}: \code{NULL} (the default) returns the
    result; the path of a folder (made if missing, and which every worker
    can write) writes it there by blocks instead and returns the path,
    invisibly; \code{\link{read_similarity_blocks}} reads it back.}
}
\details{
With \eqn{N_k} the neighbourhood of node \eqn{k} (\eqn{k} itself included),
\eqn{d_k = |N_k|} and \eqn{c = |N_k \cap N_j|}{c = |intersect(N_k, N_j)|}, the
weight of two distinct nodes is
\deqn{\frac{2c}{d_k + c + 1} \cdot \frac{2c}{d_j + c + 1}}{(2c / (d_k + c + 1)) * (2c / (d_j + c + 1))}
with each quotient rounded to a double before the two are multiplied, so the
result is exact to the last bit of that definition. Pairs with nothing in
common get 0, and the diagonal is 0.

For a directed graph the orientation matters. igraph's
\code{as_adjacency_matrix(g)} puts an edge from \eqn{i} to \eqn{j} in row
\eqn{i}, column \eqn{j}, so column \eqn{k} holds the in-neighbours of
\eqn{k}; pass \code{t(W)} to use out-neighbours instead. An igraph graph
passed as \code{W} is read the same way: its adjacency matrix, taken
sparse, with the edges' \code{weight} attribute if it has one. For a
k-nearest-neighbour graph whose neighbourhoods are each node's nearest
neighbours, put the neighbours of node \eqn{k} in column \eqn{k}, as
\code{\link{knn_graph}} does, or pass \code{neighbourhoods = "rows"} for a
graph holding them in row \eqn{k} (Seurat's \code{nn} graph, or a graph
made from an edge list of node, neighbour pairs with the node as the row).

A dense \code{W} follows the same rule as a sparse one: \code{min_weight}
and \code{min_shared} set the pairs they prune to 0, so that the result is
\code{as.matrix()} of the sparse result. That is the whole symmetric
matrix in either \code{form}, which only chooses a sparse result's class. \code{min_shared} is applied to a dense result exactly: the
weight grows strictly with the shared count \eqn{c} for given
neighbourhood sizes, so a pair is kept when its weight is at least the
weight it would have with \eqn{c} = \code{min_shared}, worked out in the
same order, each quotient rounded.

A sparse graph needs memory in proportion to its edges and the result's
entries only, never \eqn{n^2}: the similarity of two nodes is nonzero
exactly when they share a neighbour, that is, when they are at most two
steps apart. With \code{min_weight} and \code{min_shared}, the result holds only the
pairs kept, and memory goes only to them.

A long call can be interrupted (Ctrl-C, or a limit set with
\code{\link{setTimeLimit}}): it stops between blocks of columns, on every
thread, frees what it holds, and R's usual interrupt or error follows.

\subsection{On a cluster}{
With \code{BPPARAM}, the columns are split into ranges of about equal
work, four for each thread of the cluster (\code{n_threads} for each of
\code{bpnworkers(BPPARAM)} workers), dealt out to the workers in turn. The
graph (for a \code{dgCMatrix} whose rows increase in each column, the
pattern of its entries greater than zero, all the similarity reads of it)
is sent to each worker once, with its share of the ranges; each worker
reads it into its own plan once and works out its ranges on
\code{n_threads} threads. A worker's memory is that of the call on one
machine for the graph and its plan, plus the blocks of \code{n_threads}
ranges at a time when written by blocks. The blocks are joined into the
result the call on one machine gives, \code{identical()} to it; a result
of more entries than a sparse matrix of the Matrix package holds stops the
call, as it does on one machine. The workers need the Quorvel package
installed where they run.

With \code{out}, each worker writes each of its ranges to a file of its
own and nothing is gathered: \code{out/blocks-RUN/columns-FIRST-LAST.npz},
an uncompressed \code{.npz} that scipy's \code{load_npz} opens as the
compressed sparse column matrix of those columns, and, once every block is
there, \code{manifest.json}, which lists them, renamed over the previous
one; the folders of blocks of earlier results are then removed. A folder
that holds anything but such a result is refused untouched, and a call
that fails leaves the result there as it was. The same layout as Python's
\code{quorvel.distributed.chua_like_norm(A, out=)} writes: a result
written by either is read by \code{read_similarity_blocks} in R and by
\code{quorvel.distributed.load} in Python. With \code{out} and no
\code{BPPARAM}, this process writes the blocks.
}

A matrix of the Matrix package is checked before anything converts it, so
that a malformed one (its slots changed by hand, or read from a damaged
file) stops the call with a message that names the function and the slot
at fault, and is left as it was: \code{Dim} two integers, the matrix
square; the index slots (\code{p}, \code{i}, \code{j}) integer vectors
without \code{NA}, and \code{x} of the class's kind; for compressed columns
(or rows) \code{p} of \eqn{n + 1} positions, starting at 0, never
decreasing, ending at the number of entries in \code{i} (or \code{j}) and
\code{x}; every index in \eqn{0 \ldots n - 1}{0 ... n - 1}; triplets'
\code{i}, \code{j} and \code{x} of one length; a symmetric or triangular
matrix's entries on its side of the diagonal. Unsorted and repeated
indices are not faults.
}
\value{
A new \eqn{n \times n}{n x n} double matrix with the dimnames of \code{W}; it is
symmetric and every entry lies in \eqn{[0, 1)}. \code{W} is left as it was.

For a sparse \code{W} or an igraph graph, a symmetric \code{dsCMatrix}
storing its upper triangle (\code{uplo = "U"}), half the memory of both:
exactly the pairs whose similarity is not zero, each with the bits the dense
result has there. The diagonal is not stored. The dimnames of \code{W} are
kept as they are. With \code{form = "full"}, a \code{dgCMatrix} storing
both triangles, rows sorted, whose dimnames are those the Matrix package
gives the upper form turned general (both from the column names of
\code{W}, or from its row names when it has none).
}
\seealso{\code{\link{read_similarity_blocks}}, \code{\link{knn_graph}}, \code{\link{norm_lapl_graph}}, \code{\link{norm_2}}, \code{\link{karate_club}}}
\examples{
# The path 1 - 2 - 3: the ends share the middle node.
W <- matrix(c(0, 1, 0,
              1, 0, 1,
              0, 1, 0), 3, 3)
chua_like_norm(W)

# A directed graph, row = from: edges 1 -> 3 and 2 -> 3. By in-neighbours
# (columns) nodes 1 and 2 have none in common; by out-neighbours (the rows,
# so t(A)) they share node 3.
A <- matrix(0, 3, 3)
A[cbind(c(1, 2), c(3, 3))] <- 1
chua_like_norm(A)[1, 2]
chua_like_norm(t(A))[1, 2]

# Each quotient is rounded on its own: 0.8 * 0.8, not 16 / 25.
chua_like_norm(matrix(1, 2, 2))[1, 2] == 0.8 * 0.8

# A sparse graph, the same path: a sparse result, one triangle stored.
P <- Matrix::sparseMatrix(i = c(2, 1, 3, 2), j = c(1, 2, 2, 3), dims = c(3, 3))
S <- chua_like_norm(P)
S
identical(as.matrix(S), chua_like_norm(W))

# Two threads give the same bits; min_weight keeps the pairs at 0.3 or more.
identical(chua_like_norm(P, n_threads = 2), S)
chua_like_norm(P, min_weight = 0.3)

# Both triangles, as a dgCMatrix; min_shared = 2 drops the ends, which share
# only the middle node.
chua_like_norm(P, form = "full", min_shared = 2)

# A 2-nearest-neighbour index: row p lists p, then its nearest other point.
index <- rbind(c(1, 2), c(2, 1), c(3, 2), c(4, 3))
G <- knn_graph(index)   # column p: p's neighbours
chua_like_norm(G, form = "full")
# Built row-wise (row p: p's neighbours), the same graph needs "rows".
identical(chua_like_norm(Matrix::t(G), neighbourhoods = "rows"), chua_like_norm(G))

# On the workers of a BiocParallel parameter, or written by blocks.
if (requireNamespace("BiocParallel", quietly = TRUE))
  identical(chua_like_norm(G, BPPARAM = BiocParallel::SerialParam()), chua_like_norm(G))
folder <- file.path(tempdir(), "similarity")
chua_like_norm(G, form = "full", out = folder)
S <- read_similarity_blocks(folder)
unlink(folder, recursive = TRUE)
}
