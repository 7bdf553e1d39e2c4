\name{read_similarity_blocks}
\alias{read_similarity_blocks}
\title{Read a similarity written by blocks}
\description{
Reads the shared-neighbour similarity that \code{\link{chua_like_norm}(W,
out = dir)} wrote to the folder \code{dir}, or that Python's
\code{quorvel.distributed.chua_like_norm(A, out=dir)} wrote there, as one
sparse matrix, or only some of its columns.
}
\usage{
read_similarity_blocks(dir, columns = NULL)
}
\arguments{
  \item{dir}{the path of the folder: its \code{manifest.json} and the block
    files it lists.}
  \item{columns}{\code{NULL} for the whole result, or the numbers of the
    columns wanted (within \eqn{1 \ldots n}{1 ... n}, in any order,
    repeats allowed).}
}
\details{
Every block is checked against the manifest before any matrix is made:
written by the run the manifest records, holding the columns, shape and
number of entries it gives the block, column starts from 0 that never
decrease, and within each column rows that increase within
\eqn{0 \ldots n - 1}{0 ... n - 1}; each file's CRC-32 is checked as it is
read. A block tampered with, cut short, missing or left by another run
stops the call with a message that names the function and the file. The
blocks are read by the package itself (no zip program is needed).
}
\value{
The \eqn{n \times n}{n x n} result, with the class and bits that the call
written by blocks would have returned (a \code{dsCMatrix} storing its upper
triangle for \code{form = "upper"}, a \code{dgCMatrix} for \code{"full"}),
without dimnames: the blocks do not keep them.

With \code{columns}, the \code{dgCMatrix} that \code{S[, columns, drop =
FALSE]} gives of that result \code{S}, made without making \code{S}: for
\code{form = "full"} only the blocks holding the columns are read; for
\code{"upper"}, whose blocks hold each column down to the diagonal only,
the blocks past the first column asked for are read too, one at a time,
for the rest of each column.
}
\seealso{\code{\link{chua_like_norm}}}
\examples{
P <- Matrix::sparseMatrix(i = c(2, 1, 3, 2), j = c(1, 2, 2, 3), dims = c(3, 3))
folder <- file.path(tempdir(), "path-similarity")
chua_like_norm(P, out = folder)
identical(read_similarity_blocks(folder), chua_like_norm(P))
read_similarity_blocks(folder, columns = c(3, 1))
unlink(folder, recursive = TRUE)
}
