\name{Quorvel-package}
\alias{Quorvel-package}
\alias{Quorvel}
\docType{package}
\title{Normalisation routines for the weighted adjacency matrix of a graph}
\description{
\code{\link{chua_like_norm}} turns a weighted adjacency matrix into a
symmetric shared-neighbour similarity; \code{\link{norm_lapl_graph}} and
\code{\link{norm_2}} scale it by per-node factors from both sides or from
the left; \code{\link{lapl_factors}} and \code{\link{norm_2_factors}} give
their usual factors from the degrees, 0 for an isolated node. Every result is
exact to the last bit of its definition. \code{\link{knn_graph}} turns a
neighbour index (the ids a nearest-neighbour search returns, one row per
node) into the sparse graph the similarity reads.
Each function returns a new matrix and leaves its argument as it was.
Sparse matrices of the Matrix package and igraph graphs give sparse
results, in memory proportional to their entries; the sparse similarity
runs on as many threads as \code{n_threads} asks, with the same bits, and
on the workers of a BiocParallel parameter (\code{BPPARAM}), or written
by blocks to a folder (\code{out}) that \code{\link{read_similarity_blocks}}
reads, as it reads those Python's \code{quorvel.distributed} writes.
A matrix of the Matrix package has its slots checked before anything
converts it, and a long call stops on an interrupt or a time limit.

The package's shared object is the Quorvel library itself, so C code may
also call its exports. \code{\link{karate_club}} gives a small graph to try
them on; \code{vignette("karate-club", package = "Quorvel")} walks through it.
}
\keyword{package}
