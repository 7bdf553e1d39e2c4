// Blocks of the similarity as numpy's uncompressed .npz files, which
// scipy.sparse.load_npz opens as CSC matrices: a zip archive of .npy files,
// each stored as it is (method 0) with its CRC-32, in zip64 form so that
// no size limits a block. Written and read here, with no zip program.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <cstddef>
#include <cstdint>

// The zip format's CRC-32 of `size` bytes, continuing from `crc` (0 to
// start).
uint32_t crc32_of(uint32_t crc, const void *data, size_t size);

// Writes the block (r_joined_columns.h) of an n x n result to path as an
// .npz of arrays data (float64), indices (int32), indptr (int64), format
// ("csc"), shape (int64 [n, last - first]), run (the string run) and
// columns (int64 [first, last]). Stops naming caller when the file cannot
// be written whole.
SEXP call_write_block(SEXP path, SEXP run, SEXP n, SEXP block, SEXP caller);

// The arrays of the .npz at path, as a named list: float64 as doubles,
// int32 as integers, int64 as doubles (refused past 2^53, where a double
// is no longer exact), unicode strings as a character vector; each with
// attributes "dtype" (numpy's, as "<i8") and "shape" (doubles). Stops
// naming caller, and the file, at the first fault: not a zip archive, a
// compressed or encrypted member, a bad CRC, a member that is no .npy, or
// an array of another dtype.
SEXP call_read_npz(SEXP path, SEXP caller);
