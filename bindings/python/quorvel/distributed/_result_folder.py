"""The folder a result is written to, as the client keeps it. A folder
holds a result only once its manifest names one, and then the manifest is
switched in one rename, so a call that fails or is cut short leaves the
result there before it loadable, as it was:

- at the door, the folder is claimed: it may be missing or empty, or hold
  only what an earlier call wrote (a manifest of a result, folders of
  blocks, a manifest half written); anything else (a user's own
  manifest.json, any other file) is refused untouched;
- the blocks of a call go into a folder of their own, blocks-<run>;
- once every block is there, as big as its worker wrote it, the manifest
  is written under a temporary name and renamed over manifest.json; the
  folders of blocks it does not name (the replaced result's, those of
  calls cut short) are then removed;
- a call that fails removes its own folder of blocks, and the result
  folder too if the call made it and it is empty again."""

import json
import os
import re
import shutil

from . import _blocks
from ._block_checks import RUN

SHOWN = 3  # files named in an error; the others are counted
_RUN_FOLDER = re.compile(re.escape(_blocks.run_folder("")) + RUN.pattern)
_HALF_WRITTEN = re.compile(re.escape(f".{_blocks.MANIFEST}.") + r".*\.partial")


class Claim:
    """A result folder a call may write to: its absolute path, whether it
    was there before the call, and, once begun, the call's blocks folder."""

    def __init__(self, folder, existed):
        self.folder, self.existed, self.blocks = folder, existed, None


def claimed(folder, caller):
    """folder (absolute), checked to hold nothing the package did not write."""
    if os.path.lexists(folder) and not os.path.isdir(folder):
        raise NotADirectoryError(f"{caller}: out {folder!r} is a file, not a folder")
    existed = os.path.isdir(folder)
    names = sorted(os.listdir(folder)) if existed else []
    foreign = [name for name in names if not _written_by_us(folder, name)]
    if foreign:
        more = f" and {len(foreign) - SHOWN} more" if len(foreign) > SHOWN else ""
        raise ValueError(f"{caller}: out {folder!r} holds files quorvel.distributed did not write "
                         f"({', '.join(foreign[:SHOWN])}{more}); give a new or empty folder, or one that holds "
                         "a result written by blocks, which the call then replaces")
    return Claim(folder, existed)


def begin(claim, run):
    """Makes the folder of the blocks of the call `run`; returns its path."""
    os.makedirs(claim.folder, exist_ok=True)
    claim.blocks = os.path.join(claim.folder, _blocks.run_folder(run))
    os.mkdir(claim.blocks)
    return claim.blocks


def check_arrived(folder, written, caller):
    """written lists, for each block, (path within folder, entries, size in
    bytes, worker address) as the worker that wrote it saw it; a
    FileNotFoundError names those this client does not see so, and where
    they went."""
    astray = []
    for name, _, size, worker in written:
        try:
            seen = os.stat(os.path.join(folder, name)).st_size
        except OSError:
            seen = None
        if seen != size:
            here = "missing here" if seen is None else f"{seen} bytes here"
            astray.append(f"{name} (written by the worker at {worker}, {size} bytes; {here})")
    if astray:
        more = f" and {len(astray) - SHOWN} more" if len(astray) > SHOWN else ""
        raise FileNotFoundError(
            f"{caller}: {len(astray)} of the {len(written)} blocks written are not in {folder!r} as this client "
            f"sees it: {', '.join(astray[:SHOWN])}{more}; out must be a folder that this client and every worker "
            "share, at the same path; no manifest was written")


def switch(claim, manifest):
    """Makes manifest the folder's, in one rename, then removes every folder
    of blocks it does not name."""
    _blocks.write_manifest(claim.folder, manifest)
    kept = _blocks.run_folder(manifest["run"])
    for name in os.listdir(claim.folder):
        if name != kept and _RUN_FOLDER.fullmatch(name):
            shutil.rmtree(os.path.join(claim.folder, name), ignore_errors=True)


def abandon(claim):
    """Removes what a call that failed wrote: its blocks, and the folder it
    made for the result if nothing else is there."""
    if claim.blocks is not None:
        shutil.rmtree(claim.blocks, ignore_errors=True)
    if not claim.existed:
        try:
            os.rmdir(claim.folder)
        except OSError:
            pass


def _written_by_us(folder, name):
    path = os.path.join(folder, name)
    if name == _blocks.MANIFEST:
        try:
            with open(path, encoding="utf-8") as file:
                return json.load(file).get("kind") == _blocks.KIND
        except (OSError, ValueError, AttributeError):
            return False
    if _RUN_FOLDER.fullmatch(name):
        return os.path.isdir(path) and not os.path.islink(path)
    return bool(_HALF_WRITTEN.fullmatch(name)) and os.path.isfile(path)
