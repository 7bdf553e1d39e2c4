\name{norm_lapl_graph}
\alias{norm_lapl_graph}
\title{Scale a matrix by node factors from both sides}
\description{
Returns \eqn{\mathrm{diag}(d) \, W \, \mathrm{diag}(d)}{diag(d) W diag(d)}: each
entry multiplied by the factor of its row, then by the factor of its column.
}
\usage{
norm_lapl_graph(W, d)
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
Entry \eqn{(i, k)} becomes \eqn{(W_{ik} \, d_i) \, d_k}{(W[i, k] * d[i]) * d[k]},
rounded to a double after each of the two multiplications in that order; the
product \eqn{d_i d_k}{d[i] * d[k]} is never formed. So the two entries of a
symmetric pair may differ in their last bit. Zero and infinite factors are
multiplied in under the ordinary rules of floating-point arithmetic.

With \code{d = lapl_factors(W)}, the degrees to the power \eqn{-1/2} (0 for
an isolated node), this is the symmetric normalisation used by the
normalised graph Laplacian.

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
\seealso{\code{\link{lapl_factors}}, \code{\link{norm_2}}, \code{\link{chua_like_norm}}}
\examples{
W <- karate_club()
L <- norm_lapl_graph(W, lapl_factors(W))
L[1:4, 1:4]

# The order of the two multiplications shows in the last bit:
# (0.1 * 3) * 7 and (0.1 * 7) * 3 round differently.
L <- norm_lapl_graph(matrix(c(1, 0.1, 0.1, 1), 2), c(3, 7))
sprintf("\%.17g", c(L[2, 1], L[1, 2]))
}
