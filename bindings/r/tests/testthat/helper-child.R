# Runs R code in a fresh R process that loads this package from the library
# the tests use, so that a crash fails the one test that caused it instead
# of the whole run. `inputs` are saved for the child as `inputs`; the child
# saves what it assigns to `outputs`. Returns that, or stops with the
# child's output when it saved nothing (it crashed or stopped). With
# `memory_mb`, the child's address space is limited to that many MiB (a
# POSIX shell's ulimit), so that what needs more fails at once, as it would
# on any machine.
in_child <- function(code, inputs = NULL, memory_mb = NULL) {
  files <- c(script = tempfile(fileext = ".R"), inputs = tempfile(fileext = ".rds"),
             outputs = tempfile(fileext = ".rds"))
  on.exit(unlink(files))
  saveRDS(inputs, files[["inputs"]])
  writeLines(c("library(Quorvel)", sprintf("inputs <- readRDS(%s)", deparse(files[["inputs"]])),
               deparse(code), sprintf("saveRDS(outputs, %s)", deparse(files[["outputs"]]))), files[["script"]])
  library_path <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  rscript <- file.path(R.home("bin"), "Rscript")
  arguments <- c("--vanilla", shQuote(files[["script"]]))
  if (!is.null(memory_mb)) {
    arguments <- c("-c", shQuote(paste("ulimit -v", memory_mb * 1024, "&& exec", shQuote(rscript), paste(arguments, collapse = " "))))
    rscript <- "/bin/sh"
  }
  printed <- suppressWarnings(system2(rscript, arguments, stdout = TRUE, stderr = TRUE, env = library_path))
  if (!file.exists(files[["outputs"]]))
    stop("the child R process ended without its outputs (status ", attr(printed, "status"), "):\n",
         paste(printed, collapse = "\n"), call. = FALSE)
  readRDS(files[["outputs"]])
}
