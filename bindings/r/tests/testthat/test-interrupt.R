# A long call must stop when R asks it to: the library stops between blocks
# of columns, frees its scratch, and R's own error follows. setTimeLimit
# takes the path of an interrupt (R's check for one raises it), in a child
# process, so that a call that will not stop fails this test alone.

# Times `call` once in a child, then runs it three times under an elapsed
# time limit of 0.5 s (a quarter of the call's time on a machine fast
# enough to finish it in under 2 s). Each must stop with R's message, in
# much less than the call's time, and leave the process no larger than
# after the first time: what the library and the glue held is freed.
expect_interrupted <- function(make, call) {
  outputs <- in_child(inputs = list(make = make, call = call), quote({
    W <- eval(inputs$make)
    resident <- function() {
      invisible(gc())
      status <- if (file.exists("/proc/self/status")) readLines("/proc/self/status") else "VmRSS: 0 kB"
      as.numeric(sub("^VmRSS:\\s*(\\d+) kB$", "\\1", grep("^VmRSS:", status, value = TRUE))) / 1024
    }
    whole <- system.time(eval(inputs$call))[["elapsed"]]
    limit <- min(0.5, whole / 4)
    limited <- function() {
      setTimeLimit(elapsed = limit, transient = TRUE)
      on.exit(setTimeLimit())
      eval(inputs$call)
    }
    outputs <- lapply(1:3, function(time) {
      seconds <- system.time(said <- tryCatch({ limited(); "finished" }, error = conditionMessage))[["elapsed"]]
      list(said = said, seconds = seconds, whole = whole, megabytes = resident())
    })
  }))
  label <- deparse(call)
  for (output in outputs) {
    expect_match(output$said, "reached elapsed time limit", label = label)
    expect_lt(output$seconds, output$whole * 0.75, label = paste(label, "seconds"))
  }
  expect_lt(outputs[[3]]$megabytes - outputs[[1]]$megabytes, 4, label = paste(label, "growth in MiB"))
}

test_that("a long dense call stops at a time limit", {
  expect_interrupted(quote({ set.seed(1); n <- 6000; matrix(runif(n * n) < 0.5, n) + 0 }), quote(chua_like_norm(W)))
})

test_that("a long sparse call stops at a time limit, on one thread and on several", {
  skip_if_not_installed("Matrix")
  make <- quote({
    set.seed(1)
    n <- 60000
    Matrix::sparseMatrix(i = sample.int(n, 30 * n, replace = TRUE), j = rep(seq_len(n), each = 30), x = 1, dims = c(n, n))
  })
  # min_weight = 0.5 keeps next to nothing (random neighbourhoods of 31
  # share a few nodes, and weigh about 0.01), but every neighbourhood is
  # large enough to reach it, so every pair is counted and weighed. (A
  # weight no pair can reach, such as 1, ends the call at once.)
  expect_interrupted(make, quote(chua_like_norm(W, min_weight = 0.5)))
  expect_interrupted(make, quote(chua_like_norm(W, n_threads = 2, min_weight = 0.5)))
})
