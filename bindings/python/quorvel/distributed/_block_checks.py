"""What load() trusts of a result written by blocks: nothing it has not
checked. scipy builds a matrix around the arrays it is given and trusts
them (a row past n reads and writes out of bounds on first use), so the
manifest and every block read are checked here, against each other, before
any matrix is made. The first fault found is reported as a ValueError that
names load and the file."""

import re

import numpy as np

from .._sparse_checks import INDEX_KINDS

LOADER = "quorvel.distributed.load"
RUN = re.compile(r"[0-9A-Za-z_-]{1,64}")  # a run names a folder: nothing that could lead out of the result's


def _whole(value, low=0):
    return isinstance(value, int) and not isinstance(value, bool) and value >= low


def check_manifest(manifest, path, kind, block_file):
    """manifest (as read from path) describes one finished result: its kind,
    an n x n shape, a run, a flavour, and blocks of consecutive column
    ranges [first, last) from 0 to n, each in the file block_file(run,
    first, last), whose entries add up to the manifest's."""
    def refuse(fault):
        raise ValueError(f"{LOADER}: {path!r} {fault}")

    if not isinstance(manifest, dict) or manifest.get("kind") != kind:
        refuse("is not the manifest of a similarity written by blocks")
    shape, blocks = manifest.get("shape"), manifest.get("blocks")
    if not (isinstance(shape, list) and len(shape) == 2 and _whole(shape[0]) and shape[0] == shape[1]):
        refuse(f"gives no square shape: {shape!r}")
    run = manifest.get("run")
    if not (isinstance(run, str) and RUN.fullmatch(run)) or manifest.get("flavour") not in ("array", "matrix"):
        refuse("gives no run or no flavour")
    if not isinstance(blocks, list) or not _whole(manifest.get("entries")):
        refuse("gives no list of blocks or no number of entries")
    column = 0
    for block in blocks:
        if not (isinstance(block, dict) and block.get("first") == column and _whole(block.get("last"), column + 1)
                and _whole(block.get("entries")) and block.get("file") == block_file(run, column, block["last"])):
            refuse(f"lists a block that does not follow column {column}: {block!r}")
        column = block["last"]
    if column != shape[0]:
        refuse(f"lists blocks up to column {column}, not {shape[0]}")
    if sum(block["entries"] for block in blocks) != manifest["entries"]:
        refuse(f"gives {manifest['entries']} entries, but its blocks hold others")


def check_block(arrays, block, n, run, path):
    """The arrays of one block file (run, columns, format, shape, indptr,
    indices, data) are those of the block the manifest lists: written by
    the same run, of its columns, in CSC of shape (n, its columns), its
    number of entries, column starts from 0 never decreasing, and, within
    each column, rows increasing within 0 .. n - 1."""
    def refuse(fault):
        raise ValueError(f"{LOADER}: {path!r} {fault}")

    first, last, entries = block["first"], block["last"], block["entries"]
    written_by = arrays["run"]
    if written_by.shape != () or written_by.dtype.kind != "U" or str(written_by) != run:
        refuse(f"was not written by the run its manifest.json records ({run})")
    columns = arrays["columns"]
    if columns.dtype.kind not in INDEX_KINDS or columns.tolist() != [first, last]:
        refuse(f"does not hold the columns [{first}, {last}) its manifest gives it")
    layout, shape = arrays["format"], arrays["shape"]
    if layout.shape != () or layout.dtype.kind != "U" or str(layout) != "csc":
        refuse(f"holds a format other than 'csc': {layout!r}")
    if shape.dtype.kind not in INDEX_KINDS or shape.tolist() != [n, last - first]:
        refuse(f"gives a shape other than [{n}, {last - first}]: {shape.tolist()!r}")
    starts, rows, values = arrays["indptr"], arrays["indices"], arrays["data"]
    for name, array in [("indptr", starts), ("indices", rows)]:
        if array.ndim != 1 or array.dtype.kind not in INDEX_KINDS:
            refuse(f"holds {name} of shape {array.shape} and dtype {array.dtype}, not a vector of integers")
    if values.ndim != 1 or values.dtype.type is not np.float64:
        refuse(f"holds data of shape {values.shape} and dtype {values.dtype}, not a vector of float64")
    if len(starts) != last - first + 1:
        refuse(f"holds {len(starts) - 1} columns, not the {last - first} of [{first}, {last})")
    if len(rows) != entries or len(values) != entries:
        refuse(f"holds {len(rows)} indices and {len(values)} data, not the {entries} entries its manifest gives it")
    if starts[0] != 0 or starts[-1] != entries or np.any(starts[1:] < starts[:-1]):
        refuse(f"holds an indptr that does not run from 0 to {entries} without decreasing")
    if entries and (rows.min() < 0 or rows.max() >= n):
        refuse(f"holds a row outside 0 .. {n - 1}")
    increasing = rows[1:] > rows[:-1]
    boundaries = starts[(starts > 0) & (starts < entries)]
    increasing[boundaries - 1] = True  # a column's first row follows the column before it in any order
    if not increasing.all():
        refuse("holds rows that do not increase within a column")
