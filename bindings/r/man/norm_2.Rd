\name{norm_2}
\alias{norm_2}
\title{Scale the rows of a matrix by node factors}
\description{
Returns \eqn{\mathrm{diag}(d) \, W}{diag(d) W}: each entry multiplied by the
factor of its row.
}
\usage{
norm_2(W, d)
}
\arguments{
  \item{W}{a square numeric (double, integer or logical) matrix, a dense
    matrix of the Matrix package, a sparse one (\code{dgCMatrix},
    \code{dgTMatrix}, \code{dgRMatrix}, \code{dsCMatrix}, \code{ngCMatrix},
    \code{lgCMatrix} and the package's other sparse classes), or an igraph
    graph (its adjacency matrix, with weights if it has them; see
    \code{\link{chua_like_norm}}).}
  \item{d}{a numeric (double, integer or logical) vector of \code{nrow(W)}
    factors, one per node. A factor (R's class for categories), text, and
    \code{NA} or \code{NaN} among the factors are refused.}
}
\details{
Entry \eqn{(i, k)} becomes \eqn{W_{ik} \, d_i}{W[i, k] * d[i]}, rounded once,
which is what \code{W * d} gives in R. Zero and infinite factors are multiplied in
under the ordinary rules of floating-point arithmetic.

With \code{d = norm_2_factors(W)}, one over the row sums (0 for an isolated
node), each row of the result sums to one: the transition matrix of a random
walk on the graph.

A long dense call can be interrupted (Ctrl-C, or a limit set with
\code{\link{setTimeLimit}}): it stops between blocks of columns, frees what
it holds, and R's usual interrupt or error follows. A sparse \code{W} is
checked as \code{\link{chua_like_norm}} describes before anything converts
it.
}
\value{
A new double matrix with the dimnames of \code{W}; \code{W} is left as it was.

For a sparse \code{W}, a sparse matrix with the stored positions of
\code{W}, each once and in order, a valid object (a symmetric \code{W}
with both its triangles; a position stored more than once holds the sum of
its entries, added in storage order from 0 as a loop that densifies
\code{W} adds them, and is scaled once): a \code{dgRMatrix} for a
\code{dgRMatrix}, a \code{dgCMatrix} for every other class (a
\code{dsCMatrix} too, since its scaled triangles need not agree to the
last bit). Each stored entry is scaled as above, to the bits the dense
result has at its position, and stays stored even when it becomes zero; an
entry that is not stored stays 0, even where the dense result is
\code{NaN} (0 times an infinite factor).
}
\seealso{\code{\link{norm_2_factors}}, \code{\link{norm_lapl_graph}}, \code{\link{chua_like_norm}}}
\examples{
W <- karate_club()
P <- norm_2(W, norm_2_factors(W))
range(rowSums(P))

# A sparse graph gives a sparse result, its stored entries scaled.
A <- Matrix::sparseMatrix(i = c(2, 3, 1), j = c(1, 1, 2), x = c(1, 3, 2), dims = c(3, 3))
norm_2(A, norm_2_factors(A))
}
