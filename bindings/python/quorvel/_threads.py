"""How many threads a sparse call runs on."""

import os

import numpy as np


def cores():
    """The cores this process may run on."""
    counted = getattr(os, "process_cpu_count", None)  # Python 3.13
    if counted is not None:
        return counted() or 1
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


def threads(n_jobs, columns, caller):
    """n_jobs as a number of threads, as scikit-learn and joblib read it:
    None is 1, k > 0 is k, -1 every core, -2 every core but one, and so on
    (at least 1); 0 is refused. Never more than the cores, nor more than
    the columns to share out: another thread would only wait."""
    if n_jobs is None:
        wanted = 1
    elif isinstance(n_jobs, bool) or not isinstance(n_jobs, (int, np.integer)) or n_jobs == 0:
        raise ValueError(f"{caller}: n_jobs must be a positive number of threads, or -1 for every core, -2 for "
                         f"every core but one (and so on), not {n_jobs!r}")
    else:
        wanted = int(n_jobs) if n_jobs > 0 else cores() + 1 + int(n_jobs)
    return max(1, min(wanted, cores(), columns))
