karate_club <- function() {
  file <- system.file("extdata", "karate_club.txt", package = "Quorvel", mustWork = TRUE)
  edges <- utils::read.table(file, comment.char = "#", col.names = c("from", "to", "weight"))
  W <- matrix(0, 34, 34, dimnames = list(1:34, 1:34))
  W[cbind(edges$from, edges$to)] <- edges$weight
  W[cbind(edges$to, edges$from)] <- edges$weight
  W
}
