"""Any file of the right size was taken for a grid: Grid() refuses a file
whose nodes are no geoid's, by path and through GEOIDCALC_GRID."""

import re

import numpy as np
import pytest

import geoidcalc

from conftest import COLUMNS, ROWS


def test_a_file_of_the_right_size_that_is_no_geoid_is_refused(tmp_path, monkeypatch):
    values = np.full(ROWS * COLUMNS, 1750, dtype="<i2")
    values[COLUMNS + 2] = 20001  # row 2, column 3: 200.01 m
    path = tmp_path / "not-a-geoid.bin"
    values.tofile(path)
    node = "the node at row 2, column 3 (latitude 89.75, longitude -179.5) is 200.01 m"
    with pytest.raises(ValueError, match=re.escape(f"not-a-geoid.bin: not a geoid grid: {node}")):
        geoidcalc.Grid(path)
    monkeypatch.setenv("GEOIDCALC_GRID", str(path))
    with pytest.raises(ValueError, match=r"not a geoid grid: .* \(the grid from GEOIDCALC_GRID\)"):
        geoidcalc.Grid()
    values[COLUMNS + 2] = 20000  # exactly 200 m is a geoid's
    values.tofile(path)
    assert geoidcalc.Grid().height(0.0, 0.0) == geoidcalc.Grid(path).height(0.0, 0.0)
