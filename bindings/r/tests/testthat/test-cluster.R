skip_if_not_installed("Matrix")
skip_if_not_installed("BiocParallel")
loadNamespace("Matrix")

selections <- list(
  "upper, everything" = list(form = "upper", min_weight = 0, min_shared = 0),
  "full, everything" = list(form = "full", min_weight = 0, min_shared = 0),
  "upper, pruned" = list(form = "upper", min_weight = 0.05, min_shared = 3),
  "full, pruned" = list(form = "full", min_weight = 0.05, min_shared = 3),
  "full, nothing kept" = list(form = "full", min_weight = Inf, min_shared = 0)
)

with_selection <- function(selection, ...)
  chua_like_norm(form = selection$form, min_weight = selection$min_weight, min_shared = selection$min_shared, ...)

test_that("workers give the single call's class and bits, gathered, for any number of threads", {
  G <- small_knn_graph()
  snow <- BiocParallel::SnowParam(2)
  BiocParallel::bpstart(snow)
  on.exit(BiocParallel::bpstop(snow))
  params <- list(serial = BiocParallel::SerialParam(), snow = snow)
  if (.Platform$OS.type == "unix") params$multicore <- BiocParallel::MulticoreParam(2)
  for (name in names(selections)) {
    single <- with_selection(selections[[name]], W = G)
    for (param in names(params)) for (n_threads in c(1L, 3L))
      expect_identical(with_selection(selections[[name]], W = G, n_threads = n_threads, BPPARAM = params[[param]]),
                       single, label = paste(name, param, n_threads, "threads"))
  }
})

test_that("batchtools workers, as a scheduler such as SLURM runs them, give the single call's bits", {
  skip_if_not_installed("batchtools")
  G <- small_knn_graph()
  # Its "multicore" cluster runs the jobs as a scheduler's would, from a
  # registry on disk, on this host.
  jobs <- BiocParallel::BatchtoolsParam(workers = 2, cluster = "multicore", saveregistry = FALSE)
  expect_identical(chua_like_norm(G, min_shared = 3, BPPARAM = jobs), chua_like_norm(G, min_shared = 3))
})

test_that("a result written by blocks reads back as the single call's class and bits, names aside", {
  G <- small_knn_graph()
  snow <- BiocParallel::SnowParam(2)
  BiocParallel::bpstart(snow)
  on.exit(BiocParallel::bpstop(snow))
  set.seed(2)
  stream <- .Random.seed # the user's: a run id is not drawn from it
  for (name in names(selections)) for (param in list(NULL, snow)) {
    dir <- tempfile()
    expect_identical(with_selection(selections[[name]], W = G, n_threads = 2L, BPPARAM = param, out = dir), dir)
    expect_identical(.Random.seed, stream)
    single <- with_selection(selections[[name]], W = G)
    single@Dimnames <- list(NULL, NULL)
    expect_identical(read_similarity_blocks(dir), single, label = name)
    unlink(dir, recursive = TRUE)
  }
})

test_that("columns of a result written by blocks read back as the whole result's columns", {
  G <- small_knn_graph()
  dimnames(G) <- NULL
  picks <- list(scattered = c(200L, 3L, 3L, 240L, 1L, 117L), one = 57L, none = integer(0), every = 240:1)
  for (name in c("upper, pruned", "full, pruned", "upper, everything", "full, nothing kept")) {
    dir <- tempfile()
    with_selection(selections[[name]], W = G, n_threads = 3L, BPPARAM = BiocParallel::SerialParam(), out = dir)
    single <- with_selection(selections[[name]], W = G)
    for (pick in names(picks))
      expect_identical(read_similarity_blocks(dir, columns = picks[[pick]]), single[, picks[[pick]], drop = FALSE],
                       label = paste(name, pick))
    unlink(dir, recursive = TRUE)
  }
  dir <- tempfile()
  chua_like_norm(G, out = dir)
  for (bad in list(list(c(1, NA), "holds NA"), list(c(0, 2), "holds numbers outside 1 .. 240"), list(241, "holds numbers outside"),
                   list(1.5, "holds numbers that are not whole"), list("cell1", "must be a vector of column numbers, not character")))
    expect_error(read_similarity_blocks(dir, columns = bad[[1]]), paste0("^read_similarity_blocks: columns ", bad[[2]]))
  unlink(dir, recursive = TRUE)
})

test_that("workers read the edges the single call reads: values > 0, repeated rows as their sum", {
  specials <- methods::as(stored_triplets(random_weights(40, 0.3, seed = 4)), "CsparseMatrix")
  repeats <- unchecked("dgCMatrix", p = c(0L, 6L, 8L, 10L, 11L), index = c(1L, 2L, 1L, 2L, 1L, 2L, 3L, 3L, 3L, 0L, 0L),
                       x = c(1e16, -1e16, 1, 1e16, -1e16, 1, -0, -0, 1, 2, 2))
  for (W in list(specials = specials, repeats = repeats))
    expect_identical(chua_like_norm(W, form = "full", BPPARAM = BiocParallel::SerialParam()),
                     chua_like_norm(W, form = "full"))
})

test_that("graphs of no node and of one are written and read back as the single call gives them", {
  for (n in 0:1) {
    W <- methods::new("dgCMatrix", Dim = c(n, n), p = integer(n + 1))
    dir <- tempfile()
    chua_like_norm(W, form = "full", out = dir)
    expect_identical(read_similarity_blocks(dir), chua_like_norm(W, form = "full"), label = paste(n, "nodes"))
    expect_identical(chua_like_norm(W, BPPARAM = BiocParallel::SerialParam()), chua_like_norm(W))
  }
})

test_that("the rows of a graph built row-wise are read as the single call reads them", {
  G <- Matrix::t(small_knn_graph(n = 120, k = 6))
  single <- chua_like_norm(G, neighbourhoods = "rows", form = "full")
  expect_identical(chua_like_norm(G, neighbourhoods = "rows", form = "full", BPPARAM = BiocParallel::SerialParam()),
                   single)
  dir <- tempfile()
  chua_like_norm(G, neighbourhoods = "rows", form = "full", out = dir)
  expect_match(paste(readLines(file.path(dir, "manifest.json")), collapse = ""), '"neighbourhoods": "rows"')
  unlink(dir, recursive = TRUE)
})

test_that("a block tampered with, cut short or left by another run is refused, naming the function and file", {
  G <- small_knn_graph(n = 160)
  snow <- BiocParallel::SnowParam(2)
  BiocParallel::bpstart(snow)
  on.exit(BiocParallel::bpstop(snow))
  first_run <- tempfile()
  chua_like_norm(G, form = "full", BPPARAM = snow, out = first_run)
  other_run <- tempfile()
  chua_like_norm(G, form = "full", BPPARAM = snow, out = other_run)
  manifest <- readLines(file.path(first_run, "manifest.json"))
  run <- sub('.*"run": "([0-9a-f]+)".*', "\\1", grep('"run"', manifest, value = TRUE))
  n <- 160
  swap_rows <- function(block) { at <- which(diff(block$p) >= 2)[1]; k <- block$p[at] + 1:2; block$i[k] <- block$i[rev(k)]; block }
  tamperings <- list(
    "left by another run" = list(function(path) {
      file.copy(block_paths(other_run)[basename(block_paths(other_run)) == basename(path)], path, overwrite = TRUE)
    },
                                 "was not written by the run its manifest.json records"),
    "cut short" = list(function(path) writeBin(readBin(path, "raw", file.size(path) - 100), path),
                       "is not a zip archive|damaged|cut short|past its end"),
    "a value's bit flipped" = list(function(path) {
      bytes <- readBin(path, "raw", file.size(path))
      bytes[400] <- xor(bytes[400], as.raw(1))
      writeBin(bytes, path)
    }, "fails its CRC check"),
    "a row past n" = list(function(path) rewrite_block(path, run, n, function(b) { b$i[1] <- as.integer(n); b }),
                          "holds a row outside 0 \\.\\. 159"),
    "rows out of order" = list(function(path) rewrite_block(path, run, n, swap_rows),
                               "holds rows that do not increase within a column"),
    "an entry dropped" = list(function(path) rewrite_block(path, run, n, function(b) {
      b$p[-1] <- pmax(0, b$p[-1] - 1); b$i <- b$i[-1]; b$x <- b$x[-1]; b
    }), "holds indices of dtype <i4 and shape \\([0-9]+\\), not a vector of [0-9]+ integers"),
    "missing" = list(function(path) unlink(path), "is missing")
  )
  for (name in names(tamperings)) {
    dir <- copied_result(first_run)
    path <- block_paths(dir)[2]
    tamperings[[name]][[1]](path)
    expect_error(read_similarity_blocks(dir),
                 paste0("^read_similarity_blocks: '", path, "' (", tamperings[[name]][[2]], ")"), label = name)
    unlink(dir, recursive = TRUE)
  }
})

test_that("a manifest that does not describe its blocks is refused by name", {
  G <- small_knn_graph(n = 100)
  written <- tempfile()
  chua_like_norm(G, n_threads = 2L, out = written)
  manifest <- readLines(file.path(written, "manifest.json"))
  edits <- list(
    "entries" = list(function(m) sub('^ "entries": [0-9]+', ' "entries": 1', m), "gives 1 entries, but its blocks hold others"),
    "kind" = list(function(m) sub("quorvel similarity", "another", m), "is not the manifest of a similarity"),
    "not JSON" = list(function(m) c(m, "}"), "is not JSON"),
    "shape" = list(function(m) sub('"shape": \\[100, 100\\]', '"shape": [100, 99]', m), "gives no square shape"))
  for (name in names(edits)) {
    dir <- copied_result(written)
    writeLines(edits[[name]][[1]](manifest), file.path(dir, "manifest.json"))
    expect_error(read_similarity_blocks(dir), paste0("^read_similarity_blocks: '.*manifest.json' ", edits[[name]][[2]]),
                 label = name)
    unlink(dir, recursive = TRUE)
  }
  expect_error(read_similarity_blocks(tempfile()), "^read_similarity_blocks: '.*' holds no manifest.json")
})

test_that("what a cluster call cannot take is refused at the door", {
  G <- small_knn_graph(n = 50)
  file <- tempfile()
  writeLines("", file)
  expect_error(chua_like_norm(G, BPPARAM = list(workers = 2)),
               "^chua_like_norm: BPPARAM must be a BiocParallel parameter, such as BiocParallel::SnowParam\\(4\\), not a list$")
  expect_error(chua_like_norm(as.matrix(G), BPPARAM = BiocParallel::SerialParam()),
               "^chua_like_norm: BPPARAM and out take a sparse W")
  expect_error(chua_like_norm(G, out = file), "^chua_like_norm: out, '.*', is a file, not a folder$")
  expect_error(chua_like_norm(G, out = c("a", "b")), "^chua_like_norm: out must be the path of a folder")
  foreign <- tempfile()
  dir.create(foreign)
  writeLines("mine", file.path(foreign, "notes.txt"))
  expect_error(chua_like_norm(G, out = foreign), "^chua_like_norm: out, '.*', holds files not written by blocks \\(notes.txt\\)")
  expect_identical(list.files(foreign), "notes.txt")
})

test_that("a call into a result folder replaces its result, and one that fails leaves it as it was", {
  G <- small_knn_graph(n = 80)
  dir <- tempfile()
  chua_like_norm(G, form = "full", out = dir)
  first <- read_similarity_blocks(dir)
  expect_error(chua_like_norm(G, n_threads = 0, out = dir), "^chua_like_norm: n_threads")
  expect_error(chua_like_norm(G, out = dir, BPPARAM = BiocParallel::SerialParam(),
                              min_weight = NA), "^chua_like_norm: min_weight")
  expect_identical(read_similarity_blocks(dir), first)
  chua_like_norm(G, out = dir, min_shared = 3)
  second <- chua_like_norm(G, min_shared = 3)
  second@Dimnames <- list(NULL, NULL)
  expect_identical(read_similarity_blocks(dir), second)
  expect_length(list.files(dir, pattern = "^blocks-"), 1)
})

test_that("a block or manifest that cannot be flushed to disk stops the call, naming it", {
  # A result is switched only once what it names is on disk; a flush that
  # fails must not pass for one that did.
  missing <- file.path(tempfile(), "block.npz")
  expect_error(.Call(Quorvel:::C_flush_to_disk, missing, FALSE, "chua_like_norm"),
               "^chua_like_norm: could not flush '.*block[.]npz' to disk: ")
})

# A Python that imports quorvel.distributed (QUORVEL_PYTHON), or the reason
# there is none.
python_with_quorvel <- function() {
  python <- Sys.getenv("QUORVEL_PYTHON")
  if (!nzchar(python)) return(list(reason = "QUORVEL_PYTHON names no Python with the quorvel package"))
  imported <- suppressWarnings(system2(python, c("-c", shQuote("import quorvel.distributed, scipy.sparse")),
                                       stdout = TRUE, stderr = TRUE))
  if (!is.null(attr(imported, "status")))
    return(list(reason = paste("QUORVEL_PYTHON cannot import quorvel.distributed and scipy:", tail(imported, 1))))
  list(python = python)
}

test_that("a result written by either host is read by the other with the same bits", {
  found <- python_with_quorvel()
  skip_if(is.null(found$python), found$reason)
  script <- test_path("blocks_in_python.py")
  run_python <- function(...) {
    printed <- suppressWarnings(system2(found$python, c(shQuote(script), ...), stdout = TRUE, stderr = TRUE))
    if (!is.null(attr(printed, "status"))) stop("Python failed:\n", paste(printed, collapse = "\n"))
    printed
  }
  G <- small_knn_graph(n = 200)
  G@Dimnames <- list(NULL, NULL)
  graph <- tempfile(fileext = ".npz")
  .Call(Quorvel:::C_write_block, graph, "graph", 200L,
        list(first = 0L, last = 200L, p = as.double(G@p), i = G@i, x = G@x), "test")
  for (selection in selections[c("upper, everything", "full, pruned")]) {
    arguments <- c(selection$form, selection$min_weight, selection$min_shared)
    from_python <- tempfile()
    run_python("write", shQuote(graph), shQuote(from_python), arguments)
    expect_gt(length(block_paths(from_python)), 1)
    expect_identical(read_similarity_blocks(from_python), with_selection(selection, W = G), label = selection$form)
    from_r <- tempfile()
    with_selection(selection, W = G, n_threads = 3L, out = from_r)
    expect_identical(run_python("check", shQuote(graph), shQuote(from_r), arguments), "identical")
  }
})
