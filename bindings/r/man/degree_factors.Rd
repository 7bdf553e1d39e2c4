\name{degree_factors}
\alias{degree_factors}
\alias{lapl_factors}
\alias{norm_2_factors}
\title{Node factors from the degrees, zero for an isolated node}
\description{
The two usual factor vectors for the scaling routines:
\code{lapl_factors(W)} gives \eqn{\mathrm{degree}^{-1/2}}{degree^(-1/2)} for
\code{\link{norm_lapl_graph}}, and \code{norm_2_factors(W)} gives
\eqn{1 / \mathrm{degree}}{1 / degree} for \code{\link{norm_2}}.
}
\usage{
lapl_factors(W)
norm_2_factors(W)
}
\arguments{
  \item{W}{a square numeric (double, integer or logical) matrix, a dense or
    sparse matrix of the Matrix package, or an igraph graph, as for
    \code{\link{norm_2}}; it is only read.}
}
\details{
The degree of node \eqn{i} is the sum of row \eqn{i}:
\code{norm_2} scales rows, so a result whose rows sum to one needs the row
sums. For a symmetric \code{W} the rows and the columns agree.

The library adds each row in one order, for a dense and a sparse \code{W}
alike: row \eqn{i} from its first column to its last, starting from 0.0,
rounding each addition to a double, as \code{Reduce(`+`, W[i, ], 0)} does.
A sparse \code{W}'s unstored entries add nothing, and its repeated entries
count as their sum, so a dense matrix and any sparse form of it give the
same factors to the last bit. (R's \code{rowSums} adds in extended
precision, and may differ from these sums in the last bits.)

The factors are \code{1 / sqrt(degree)} and \code{1 / degree}, except
that a node whose row sums to exactly zero gets the factor 0. Its row and
column of the scaled matrix are then 0 rather than \code{NaN}, which
\code{1 / sqrt(0) = Inf} times 0 would give. A negative or \code{NA} row sum
is left to the arithmetic: \code{lapl_factors} gives \code{NaN} (with R's
warning) for a negative one, and \code{NA} stays \code{NA}; the scaling
functions refuse such factors.
}
\value{
A double vector of \code{nrow(W)} factors, named by the row names of
\code{W}.
}
\seealso{\code{\link{norm_lapl_graph}}, \code{\link{norm_2}}}
\examples{
# A triangle and an isolated node 4.
W <- matrix(0, 4, 4)
W[1:3, 1:3] <- 1 - diag(3)
lapl_factors(W)
norm_2_factors(W)
rowSums(norm_2(W, norm_2_factors(W)))   # 1 1 1 0, no NaN
}
