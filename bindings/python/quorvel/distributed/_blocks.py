"""A similarity written by blocks: the files of a result folder, as the
package writes them and load() and other tools read them.

    FOLDER/manifest.json                                 the result, once finished
    FOLDER/blocks-RUN/columns-FIRST-LAST.npz             one block a column range

A block is an uncompressed .npz that scipy.sparse.load_npz opens as the
csc_matrix of shape (n, LAST - FIRST) holding columns [FIRST, LAST) of the
result: the arrays data (float64), indices (int32 rows, increasing within
each column), indptr (int64, from 0), format (the string "csc", dtype <U3)
and shape (int64 [n, LAST - FIRST]), and two more that scipy leaves
alone: run (the string RUN) and columns (int64 [FIRST, LAST]). FIRST and
LAST are written with ten digits, zeros in front.

manifest.json is a JSON object of these fields, none of them optional:
    kind            "quorvel similarity by column blocks"
    run             RUN, the id of the call that wrote the result: 1 to 64
                    of A-Z a-z 0-9 _ - (this package: 32 hexadecimal digits)
    shape           [n, n]
    form            "full" or "upper"
    min_weight      the number given, min_shared the whole number given
    neighbourhoods  "columns" or "rows"
    flavour         "array" or "matrix": what load() makes, csc_array or
                    csc_matrix
    entries         the stored entries of the whole result
    blocks          a list of {"first", "last", "file", "entries"}: column
                    ranges [first, last) following each other from 0 to n,
                    each in the file "blocks-RUN/columns-FIRST-LAST.npz"
                    (relative to FOLDER, "/" between its parts), whose
                    entries add up to the manifest's

A result folder holds nothing else but folders blocks-OTHER of calls that
were cut short (the next call there removes them) and files
.manifest.json.*.partial of a manifest being written. Each file appears
whole or not at all: it is written under a temporary name in its folder,
then renamed over its final name, so a block written twice (a task run
again after its worker was lost) is never seen half written, and the
manifest is switched from one result to the next in one rename."""

import json
import os
import socket
import sys
import tempfile

import numpy as np

from .. import _sparse, _sparse_checks
from . import _files, _flushes
from ._block_checks import LOADER, check_block, check_manifest
from ._plans import CALLER

MANIFEST = "manifest.json"
KIND = "quorvel similarity by column blocks"


def run_folder(run):
    """The folder, within a result's, of the blocks of the call `run`."""
    return f"blocks-{run}"


def block_name(first, last):
    return f"columns-{first:010d}-{last:010d}.npz"


def block_file(run, first, last):
    """Where a result's manifest says the block of columns [first, last)
    of the call `run` is, from the result's folder."""
    return f"{run_folder(run)}/{block_name(first, last)}"


def write_block(directory, run, n, first, last, column_start, rows, values):
    """Writes columns [first, last) of the call `run` to their file in
    directory, the run's folder, which the client made; returns the file's
    name, its number of entries and its size in bytes, by which the client
    knows it sees the same file. The file is renamed into place whole, but
    not yet flushed to disk: _flushes does that, behind the call's work."""
    if not os.path.isdir(directory):
        raise FileNotFoundError(f"{CALLER}: the folder {directory!r} that the client made for the blocks is not "
                                f"there on the worker at {socket.gethostname()}: out must be a folder that the "
                                "client and every worker share, at the same path")
    name = block_name(first, last)
    with _replacing(directory, name, flushed=False) as file:
        np.savez(file, data=values, indices=rows, indptr=column_start, format=np.array("csc"),
                 shape=np.array([n, last - first], dtype=np.int64), run=np.array(run),
                 columns=np.array([first, last], dtype=np.int64))
        size = file.tell()
    return name, len(values), size


def write_manifest(directory, manifest):
    with _replacing(directory, MANIFEST) as file:
        file.write(json.dumps(manifest, indent=1).encode())


def read_manifest(directory):
    """The manifest of the result in directory, checked to describe one."""
    path = os.path.join(directory, MANIFEST)
    try:
        with _files.reading(path, LOADER, "the manifest of a similarity written by blocks"), \
                open(path, encoding="utf-8") as file:
            manifest = json.load(file)
    except FileNotFoundError:
        raise FileNotFoundError(f"{LOADER}: {directory!r} holds no {MANIFEST}: it is not a finished similarity "
                                "written by quorvel.distributed.chua_like_norm(..., out=...)") from None
    check_manifest(manifest, path, KIND, block_file)
    return manifest


class _replacing:
    """A binary file opened under a temporary name in directory, renamed
    to `name` when the with-block ends without an error (flushed to disk
    before, and its new name with the folder after, if `flushed`); removed
    when it ends with one."""

    def __init__(self, directory, name, flushed=True):
        self._directory, self._name, self._flushed = directory, name, flushed

    def __enter__(self):
        descriptor, self._temporary = tempfile.mkstemp(prefix=f".{self._name}.", suffix=".partial",
                                                       dir=self._directory)
        self._file = os.fdopen(descriptor, "wb")
        return self._file

    def __exit__(self, error_type, error, traceback):
        try:
            if error_type is None and self._flushed:
                self._file.flush()
                os.fsync(self._file.fileno())
            self._file.close()
            if error_type is None:
                os.replace(self._temporary, os.path.join(self._directory, self._name))
                if self._flushed:
                    _flushes.flush_folder(self._directory)
        finally:
            if os.path.exists(self._temporary):
                os.unlink(self._temporary)


def load(directory, columns=None):
    """The similarity written to directory by
    quorvel.distributed.chua_like_norm(A, out=directory), as one scipy
    sparse matrix in compressed sparse columns, of the flavour
    (csc_array or csc_matrix) of the result the call would have gathered.

    columns=None reads every block and gives the whole n x n result,
    identical to the gathered one: same indptr, indices and data, same
    dtypes. Otherwise columns is a slice, a range, or a sequence of column
    indices (negative ones count from the end, as in numpy; repeats and
    any order allowed), and the result is the n x m matrix of those
    columns in that order, with the values and structure of
    gathered[:, columns]; only the blocks holding them are read.

    Every block read is checked against the manifest first (the run that
    wrote it, its columns and entries, its column starts, its rows within
    0 .. n - 1 and increasing in each column): a block tampered with, cut
    short or left by another run is refused with a ValueError naming the
    file, and no matrix is made."""
    directory = os.fspath(directory)
    manifest = read_manifest(directory)
    n = manifest["shape"][0]
    blocks = manifest["blocks"]
    bounds = np.array([block["first"] for block in blocks] + [n], dtype=np.int64)
    made_as = flavour(manifest["flavour"])
    if columns is None:
        read = [_read_block(directory, manifest, block) for block in blocks]
        column_start, rows, values = joined(read)
        return _sparse.result(made_as((0, 0)), n, column_start, rows, values)
    wanted = _column_indices(columns, n)
    owner = np.searchsorted(bounds, wanted, side="right") - 1
    read = {t: _read_block(directory, manifest, blocks[t]) for t in np.unique(owner).tolist()}
    counts = np.zeros(len(wanted) + 1, dtype=np.int64)
    for t, (starts, _, _) in read.items():
        local = wanted[owner == t] - bounds[t]
        counts[1:][owner == t] = starts[local + 1] - starts[local]
    column_start = np.cumsum(counts)
    total = int(column_start[-1])
    index = np.int32 if total <= _sparse_checks.INT32_MAX else np.int64
    rows, values = np.empty(total, dtype=index), np.empty(total, dtype=np.float64)
    for t, (starts, block_rows, block_values) in read.items():
        mine = np.flatnonzero(owner == t)
        local = wanted[mine] - bounds[t]
        source = _positions(starts[local], counts[1:][mine])
        target = _positions(column_start[mine], counts[1:][mine])
        rows[target], values[target] = block_rows[source], block_values[source]
    made = made_as((values, rows, column_start.astype(index)), shape=(n, len(wanted)), copy=False)
    made.has_canonical_format = True
    return made


def _read_block(directory, manifest, block):
    """The column starts, rows and values of a block the manifest lists,
    checked against it."""
    path = os.path.join(directory, block["file"])
    names = ("run", "columns", "format", "shape", "indptr", "indices", "data")
    with _files.reading(path, LOADER, "a block written by quorvel.distributed.chua_like_norm"), \
            np.load(path) as file:
        arrays = {name: file[name] for name in names}
    check_block(arrays, block, manifest["shape"][0], manifest["run"], path)
    return arrays["indptr"], arrays["indices"], arrays["data"]


def joined(blocks):
    """One set of compressed columns from a list of consecutive blocks,
    each (column starts from 0, rows, values); each block is let go of as
    soon as it is copied, so the whole result and one block are all that
    is held at once."""
    column_start = np.zeros(sum(len(starts) - 1 for starts, _, _ in blocks) + 1, dtype=np.int64)
    total = sum(len(values) for _, _, values in blocks)
    rows, values = np.empty(total, dtype=np.int32), np.empty(total, dtype=np.float64)
    column, entry = 0, 0
    for t in range(len(blocks)):
        starts, block_rows, block_values = blocks[t]
        blocks[t] = None
        width, size = len(starts) - 1, len(block_values)
        column_start[column + 1:column + width + 1] = starts[1:] + entry
        rows[entry:entry + size], values[entry:entry + size] = block_rows, block_values
        column, entry = column + width, entry + size
    return column_start, rows, values


def _positions(starts, lengths):
    """The positions starts[i] ... starts[i] + lengths[i] - 1, for every i in turn."""
    total = int(lengths.sum())
    offsets = np.repeat(starts - np.concatenate(([0], np.cumsum(lengths)[:-1])), lengths)
    return offsets + np.arange(total, dtype=np.int64)


def _column_indices(columns, n):
    if isinstance(columns, slice):
        return np.arange(*columns.indices(n), dtype=np.int64)
    wanted = np.asarray(columns)
    if wanted.ndim != 1 or (wanted.size and wanted.dtype.kind not in "iu"):
        raise TypeError(f"{LOADER}: columns must be None, a slice, a range or a sequence of column indices")
    wanted = wanted.astype(np.int64)
    if wanted.size and (wanted.min() < -n or wanted.max() >= n):
        raise IndexError(f"{LOADER}: a column index is out of range for a matrix of {n} columns")
    return np.where(wanted < 0, wanted + n, wanted)


def flavour(name):
    """csc_array for "array", csc_matrix for "matrix"."""
    sparse = sys.modules.get("scipy.sparse")
    if sparse is None:
        import scipy.sparse as sparse
    return sparse.csc_array if name == "array" else sparse.csc_matrix
