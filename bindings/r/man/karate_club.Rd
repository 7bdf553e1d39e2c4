\name{karate_club}
\alias{karate_club}
\title{Zachary's karate club}
\description{
The friendships among the 34 members of a university karate club, observed
from 1970 to 1972, as a weighted adjacency matrix.
}
\usage{
karate_club()
}
\value{
A symmetric \eqn{34 \times 34}{34 x 34} double matrix with dimnames
\code{1:34}. Entry \eqn{(i, j)} is the number of settings in which members
\eqn{i} and \eqn{j} met (78 friendships in all), or 0. Member 1 is the
instructor and member 34 the club's administrator, whose quarrel split the
club in two.
}
\details{
The edge list ships with the package as
\code{system.file("extdata", "karate_club.txt", package = "Quorvel")}:
one friendship a line, member, member, weight.
}
\source{
W. W. Zachary (1977). An information flow model for conflict and fission in
small groups. \emph{Journal of Anthropological Research} \bold{33}, 452--473.
}
\examples{
W <- karate_club()
sum(W > 0) / 2     # friendships
sort(rowSums(W > 0), decreasing = TRUE)[1:5]
}
