"""Fixtures: grids written by the tests, and the installed programs.

The package is tested as installed: PYTHONPATH points into a fresh install
prefix, and GEOIDCALC_PREFIX names that prefix (its bin/ holds geoidcalc and
geoidgrid).
"""

import os
import shutil

import numpy as np
import pytest

ROWS, COLUMNS = 721, 1440
NO_DATA_SAMPLE = 32767


def program(name):
    prefix = os.environ.get("GEOIDCALC_PREFIX")
    path = os.path.join(prefix, "bin", name) if prefix else shutil.which(name)
    if not path or not os.path.exists(path):
        pytest.skip(f"{name} not installed (set GEOIDCALC_PREFIX)")
    return path


def write_grid(path, no_data=()):
    """An irregular full grid (centimetres, within the +-200 m of a geoid),
    NoData at the given (row, col)."""
    i = np.arange(ROWS * COLUMNS, dtype=np.int64)
    values = ((i * 7919 + i // COLUMNS * 31) % 39999 - 19999).astype("<i2")
    for row, col in no_data:
        values[(row - 1) * COLUMNS + col - 1] = NO_DATA_SAMPLE
    values.tofile(path)
    return str(path)


@pytest.fixture
def grid_path(tmp_path):
    # Nodes without data near (45, 10) and (-9.75, -80.25).
    return write_grid(tmp_path / "Vorlan.bin", no_data=[(181, 761), (400, 400)])
