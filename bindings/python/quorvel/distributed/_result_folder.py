"""The folder a result is written to, as the client keeps it: a folder
whose manifest names a result names one this client can read, so every
block is checked to be there, as big as its worker wrote it, before the
manifest is written."""

import os

SHOWN = 3  # blocks named in an error; the others are counted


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
