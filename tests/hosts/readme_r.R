# Runs each R example of a README (its ```r blocks) on its own, as a reader
# would copy it into a file: written to a file of its own in an empty
# temporary folder, and run there by Rscript in a fresh R session, so that
# a block leaning on a name or a library() of an earlier one fails. A
# warning, such as a vignette that is not there, fails a block too (a
# profile that only sets options(warn = 2) stands in for the user's). Every
# block runs; the ones that failed are named, by number and README line,
# with what R printed.
readme <- normalizePath(commandArgs(trailingOnly = TRUE)[1])
lines <- readLines(readme, encoding = "UTF-8")
starts <- which(lines == "```r")
if (length(starts) == 0) stop(readme, " has no R example")
ends <- vapply(starts, function(start) start + which(lines[-seq_len(start)] == "```")[1], 0)
rscript <- file.path(R.home("bin"), "Rscript")
profile <- tempfile(fileext = ".R")
writeLines("options(warn = 2)", profile)

run_block <- function(number) {
  folder <- tempfile(paste0("readme_block_", number, "_"))
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  script <- file.path(folder, sprintf("block_%d.R", number))
  writeLines(lines[(starts[number] + 1):(ends[number] - 1)], script)
  home <- setwd(folder)
  on.exit(setwd(home), add = TRUE, after = FALSE)
  printed <- suppressWarnings(system2(rscript, basename(script), stdout = TRUE, stderr = TRUE,
                                      env = paste0("R_PROFILE_USER=", shQuote(profile))))
  status <- attr(printed, "status")
  if (is.null(status) || status == 0) return(NULL)
  sprintf("block %d (README line %d) failed with status %d:\n%s", number, starts[number], status,
          paste(printed, collapse = "\n"))
}

failures <- unlist(lapply(seq_along(starts), run_block))
if (length(failures)) stop(length(failures), " of ", length(starts), " R examples of ", readme, " failed\n",
                           paste(failures, collapse = "\n\n"), call. = FALSE)
cat(length(starts), "R examples of", readme, "ran, each on its own\n")
