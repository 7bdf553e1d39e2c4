# Runs the R examples of a README (its ```r blocks, in order, as one
# program) against the installed package, so that they keep running as
# written; a warning, such as a vignette that is not there, fails them.
readme <- commandArgs(trailingOnly = TRUE)[1]
lines <- readLines(readme, encoding = "UTF-8")
starts <- which(lines == "```r")
if (length(starts) == 0) stop(readme, " has no R example")
ends <- vapply(starts, function(start) start + which(lines[-seq_len(start)] == "```")[1], 0)
code <- unlist(Map(function(start, end) lines[(start + 1):(end - 1)], starts, ends))
options(warn = 2)
invisible(source(exprs = parse(text = code, keep.source = FALSE), local = new.env()))
