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
  \item{W}{a square numeric (double, integer or logical) matrix, or a dense
    matrix of the Matrix package.}
  \item{d}{a numeric vector of \code{nrow(W)} factors, one per node.}
}
\details{
Entry \eqn{(i, k)} becomes \eqn{W_{ik} \, d_i}{W[i, k] * d[i]}, rounded once,
which is what \code{W * d} gives in R. Zero, infinite, \code{NA} and \code{NaN}
factors are multiplied in under the ordinary rules of floating-point
arithmetic.

With \code{d = norm_2_factors(W)}, one over the row sums (0 for an isolated
node), each row of the result sums to one: the transition matrix of a random
walk on the graph.
}
\value{
A new double matrix with the dimnames of \code{W}; \code{W} is left as it was.
}
\seealso{\code{\link{norm_2_factors}}, \code{\link{norm_lapl_graph}}, \code{\link{chua_like_norm}}}
\examples{
W <- karate_club()
P <- norm_2(W, norm_2_factors(W))
range(rowSums(P))
}
