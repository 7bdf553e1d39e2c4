"""Which pairs of the similarity a call keeps: its form (both triangles or
the strict upper one), and the pairs that weigh at least min_weight and
share at least min_shared neighbours (each node counted as its own
neighbour). Checked here once, for every route: the sparse one hands them to
the companion library, the dense one applies them to the whole matrix."""

from __future__ import annotations

import numbers
from typing import NamedTuple

import numpy as np

from ._sparse_checks import INT32_MAX

FORMS = {"upper": 0, "full": 1}  # QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL


class Selection(NamedTuple):
    """The checked form, min_weight (a float) and min_shared (an int)."""
    form: str = "full"
    min_weight: float = 0.0
    min_shared: int = 0

    @property
    def code(self):
        """The library's code for the form."""
        return FORMS[self.form]

    @property
    def keeps_everything(self):
        """Whether every pair that shares a neighbour is kept, in both triangles."""
        return self.form == "full" and self.min_weight == 0 and self.min_shared <= 1


def selection(form, min_weight, min_shared, caller):
    """The three, checked, as a Selection; a refusal names caller."""
    form_code(form, caller)
    return Selection(form, checked_min_weight(min_weight, caller), checked_min_shared(min_shared, caller))


def form_code(form, caller):
    """The library's code for the form "full" (both triangles) or "upper"
    (the strict upper triangle)."""
    if not isinstance(form, str) or form not in FORMS:
        raise ValueError(f"{caller}: form must be 'full' or 'upper', not {form!r}")
    return FORMS[form]


def checked_min_weight(min_weight, caller):
    """min_weight as a float: a real number >= 0, not NaN."""
    if isinstance(min_weight, bool) or not isinstance(min_weight, (int, float, np.integer, np.floating)):
        raise TypeError(f"{caller}: min_weight must be a real number, not {type(min_weight).__name__}")
    if not min_weight >= 0:  # NaN too
        raise ValueError(f"{caller}: min_weight must be 0 or more, not {min_weight!r}")
    try:
        return float(min_weight)
    except OverflowError:  # an int past the largest double
        raise ValueError(f"{caller}: min_weight must be a number a double can hold, not an integer of "
                         f"{len(str(min_weight))} digits (+inf keeps no pair)") from None


def checked_min_shared(min_shared, caller):
    """min_shared as an int: a whole number of neighbours from 0 up to what
    the library's int32 holds (no node has more neighbours than that)."""
    if isinstance(min_shared, (bool, np.bool_)) or not isinstance(min_shared, numbers.Integral):
        raise TypeError(f"{caller}: min_shared must be a whole number of shared neighbours, not "
                        f"{type(min_shared).__name__}")
    if not 0 <= min_shared <= INT32_MAX:
        raise ValueError(f"{caller}: min_shared must lie in 0 .. {INT32_MAX}, not {min_shared!r}")
    return int(min_shared)
