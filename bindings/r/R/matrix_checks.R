# The one door through which a matrix of the Matrix package enters the
# package: its slots are checked here, before the Matrix package converts
# anything (its conversions trust the slots, and read or write out of
# bounds when they are corrupt) and before the library sees them. The rules
# are the Python package's, in the order they are checked; the first fault
# found stops the call with a message that starts with the function called
# and names the slot at fault:
#  1. Dim holds two integers >= 0, and W is square (n x n); Dimnames is a
#     list of two, each NULL or a character vector of n names; uplo, where
#     the class has it, is "U" or "L", and diag "N" or "U";
#  2. x holds numbers of the class's kind: doubles for the d classes,
#     logicals for the l and n classes (a sparse n class holds no x);
#  3. the index slots (p, i, j, perm) are integer vectors without NA;
#  compressed classes (C: p over the columns, i the rows; R: p over the
#  rows, j the columns):
#  4. p holds n + 1 positions;
#  5. p[1] is 0;
#  6. p never decreases;
#  7. the last element of p, the length of the index slot and that of x
#     agree: no spare entries;
#  8. every index lies in 0 .. n - 1;
#  triplets (T):
#  4. i, j and x have one length;
#  8. i and j lie in 0 .. n - 1;
#  and the slots the other classes keep: a symmetric or triangular matrix
#  stores entries on its side of the diagonal only (uplo "U": row <=
#  column), none on the diagonal when that is a unit one (diag "U"); a
#  diagonal one n values in x (none for diag "U"); an index or permutation
#  one n positions in perm, each in 1 .. n; a dense one n * n values in x
#  (n * (n + 1) / 2 when packed).
# Unsorted indices, repeated entries and explicit zeros are not faults:
# repeats count as their sum, added in storage order from 0.0, as a loop
# that densifies W adds them (the Matrix package's as.matrix of a
# compressed W need not: 1.5 keeps the last repeat). Values are not
# checked: NaN and infinities are the values they are. Every check is one
# vectorised pass at most, and nothing of W is changed.
checked_matrix <- function(W, caller) {
  fault <- function(...) stop(caller, ": W", ..., call. = FALSE)
  dim <- W@Dim
  if (!is.integer(dim) || length(dim) != 2L || anyNA(dim) || any(dim < 0L))
    fault("@Dim must hold two integers >= 0, not ", paste(format(dim), collapse = " and "))
  if (dim[1] != dim[2]) fault(sprintf(" must be square, not %d x %d", dim[1], dim[2]))
  n <- dim[1]
  names_of_nodes(W@Dimnames, n, fault)
  if (methods::.hasSlot(W, "uplo")) one_of_two(W@uplo, "@uplo", c("U", "L"), fault)
  if (methods::.hasSlot(W, "diag")) one_of_two(W@diag, "@diag", c("N", "U"), fault)
  value_kind(W, fault)
  if (methods::is(W, "CsparseMatrix")) {
    compressed(W, "i", "columns", n, fault)
  } else if (methods::is(W, "RsparseMatrix")) {
    compressed(W, "j", "rows", n, fault)
  } else if (methods::is(W, "TsparseMatrix")) {
    triplets(W, n, fault)
  } else if (methods::is(W, "diagonalMatrix")) {
    counted(W@x, "@x", if (W@diag == "U") 0 else n, fault)
  } else if (methods::is(W, "indMatrix")) {
    indices(W@perm, "@perm", fault)
    counted(W@perm, "@perm", n, fault)
    within(W@perm, 1L, n, "@perm", fault)
  } else if (methods::is(W, "denseMatrix")) {
    if (methods::is(W, "packedMatrix")) counted(W@x, "@x", n * (n + 1) / 2, fault)
    else counted(W@x, "@x", as.double(n) * n, fault, sprintf("%d x %d", n, n))
  }
  if (methods::is(W, "sparseMatrix") && !methods::is(W, "diagonalMatrix") && !methods::is(W, "indMatrix"))
    one_side(W, fault)
  invisible(W)
}

# `expr`, which makes something of W's size (Matrix's conversions of a
# checked W, the routines' copies of its column positions), or the reason it
# could not, by name: a sparse W's compressed columns take n + 1 positions
# whatever its entries (a triplet or unit-diagonal W of the largest @Dim
# holds few), and R's own message for a block it cannot allocate names no
# function. Errors that name the caller already pass as they are.
sized <- function(W, caller, made, expr) {
  tryCatch(expr, error = function(e) {
    said <- conditionMessage(e)
    if (startsWith(said, paste0(caller, ":"))) stop(e)
    n <- nrow(W)
    stop(sprintf("%s: W@Dim is %d x %d, and %s cannot be made: %s", caller, n, n, made, said), call. = FALSE)
  })
}

# What `sized` says cannot be made of W: its compressed sparse columns
# (n + 1 positions), or its dense copy (n * n values).
sparse_made <- function(W) sprintf("W's compressed sparse columns (%.0f column positions)", nrow(W) + 1)
dense_made <- function(W) sprintf("W's dense copy (%.0f values)", as.double(nrow(W)) * nrow(W))

# Rule 1: Matrix's conversions index both names without a check.
names_of_nodes <- function(dimnames, n, fault) {
  if (!is.list(dimnames) || length(dimnames) != 2L)
    fault("@Dimnames must be a list of two, not ", if (is.list(dimnames)) sprintf("a list of %d", length(dimnames))
          else described(dimnames))
  for (k in 1:2) {
    names <- dimnames[[k]]
    slot <- sprintf("@Dimnames[[%d]]", k)
    if (is.null(names)) next
    if (!is.character(names) || !is.null(dim(names)))
      fault(slot, " must be NULL or a character vector, not ", described(names))
    if (length(names) != n)
      fault(sprintf("%s must hold %d names, one per %s, not %.0f", slot, n, c("row", "column")[k], length(names)))
  }
}

# Rule 1: a slot that is one of two strings.
one_of_two <- function(value, slot, choices, fault) {
  if (!is.character(value) || length(value) != 1L || !(value %in% choices))
    fault(sprintf('%s must be "%s" or "%s", not %s', slot, choices[1], choices[2], deparse1(value)))
}

# Rule 2.
value_kind <- function(W, fault) {
  if (!methods::.hasSlot(W, "x")) return()
  kind <- if (methods::is(W, "dMatrix")) "double" else if (methods::is(W, "lMatrix") || methods::is(W, "nMatrix")) "logical"
  if (is.null(kind)) fault(" is a ", class(W)[1], ", which holds no real numbers")
  if (typeof(W@x) != kind) fault("@x must be a ", kind, " vector, not ", described(W@x))
}

# Rule 3.
indices <- function(x, slot, fault) {
  if (!is.integer(x) || !is.null(dim(x))) fault(slot, " must be an integer vector, not ", described(x))
  if (anyNA(x)) fault(slot, " must not hold NA, as W", slot, "[", which(is.na(x))[1], "] does")
}

# Rules 3 to 8 for the C and R classes: p over the `major` dimension
# ("columns" or "rows"), `index` the minor indices.
compressed <- function(W, index, major, n, fault) {
  p <- W@p
  at <- methods::slot(W, index)
  slot <- paste0("@", index)
  indices(p, "@p", fault)
  indices(at, slot, fault)
  if (length(p) != n + 1)
    fault(sprintf("@p must hold %.0f positions, one more than W's %d %s, not %.0f", n + 1, n, major, length(p)))
  if (p[1] != 0L) fault(sprintf("@p must start at 0, not %d", p[1]))
  falls <- which(diff(p) < 0L)
  if (length(falls)) {
    k <- falls[1]
    fault(sprintf("@p must never decrease, but W@p[%d] is %d and W@p[%d] is %d", k, p[k], k + 1, p[k + 1]))
  }
  values <- if (methods::.hasSlot(W, "x")) length(W@x) else length(at)
  if (p[n + 1] != length(at) || values != length(at)) {
    held <- if (methods::.hasSlot(W, "x")) sprintf(" and W@x %d: the three", values) else ": the two"
    fault(sprintf("@p ends at %d, but W%s holds %d entries%s must agree", p[n + 1], slot, length(at), held))
  }
  within(at, 0L, n - 1L, slot, fault)
}

# Rules 3, 4 and 8 for the T classes.
triplets <- function(W, n, fault) {
  indices(W@i, "@i", fault)
  indices(W@j, "@j", fault)
  lengths <- c(length(W@i), length(W@j), if (methods::.hasSlot(W, "x")) length(W@x))
  if (any(lengths != lengths[1])) {
    names <- if (length(lengths) == 3) "@i, W@j and W@x" else "@i and W@j"
    fault(sprintf("%s must have one length, not %s", names, paste(lengths, collapse = ", ")))
  }
  within(W@i, 0L, n - 1L, "@i", fault)
  within(W@j, 0L, n - 1L, "@j", fault)
}

# Rule 8: every element of x in low .. high.
within <- function(x, low, high, slot, fault) {
  if (length(x) == 0L) return()
  if (high < low) fault(slot, " must be empty, W being 0 x 0")
  bounds <- range(x)
  if (bounds[1] < low || bounds[2] > high) {
    k <- which(x < low | x > high)[1]
    fault(sprintf("%s must lie in %d .. %d, but W%s[%d] is %d", slot, low, high, slot, k, x[k]))
  }
}

# `spelled`: the expected length in words, for a length past 2^53, which a
# double need not hold exactly (n * n at the largest n).
counted <- function(x, slot, expected, fault, spelled = NULL) {
  if (length(x) == expected) return()
  if (expected < 2^53 || is.null(spelled)) spelled <- sprintf("%.0f", expected)
  fault(sprintf("%s must hold %s elements, not %.0f", slot, spelled, length(x)))
}

# A symmetric or triangular sparse W stores entries on its side of the
# diagonal only, and a unit-triangular one none on the diagonal.
one_side <- function(W, fault) {
  if (!methods::.hasSlot(W, "uplo")) return()
  unit <- methods::.hasSlot(W, "diag") && W@diag == "U"
  at <- stored_positions(W)
  wrong <- if (W@uplo == "U") at$row > at$column else at$row < at$column
  if (any(wrong)) {
    k <- which(wrong)[1]
    fault(sprintf('@uplo is "%s", but W stores an entry %s the diagonal, W[%d, %d]', W@uplo,
                  if (W@uplo == "U") "below" else "above", at$row[k] + 1L, at$column[k] + 1L))
  }
  if (unit && any(at$row == at$column)) {
    k <- which(at$row == at$column)[1]
    fault(sprintf('@diag is "U", a unit diagonal that is not stored, but W stores W[%d, %d]',
                  at$row[k] + 1L, at$row[k] + 1L))
  }
}

# The 0-based row and column of every stored entry of a checked C, R or T
# matrix.
stored_positions <- function(W) {
  if (methods::is(W, "TsparseMatrix")) return(list(row = W@i, column = W@j))
  major <- rep.int(seq_len(length(W@p) - 1L) - 1L, diff(W@p))
  if (methods::is(W, "CsparseMatrix")) list(row = W@i, column = major) else list(row = major, column = W@j)
}
