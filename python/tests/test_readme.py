"""The README's Python examples run as written."""

import math
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import geoidcalc
from conftest import program, write_grid

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def examples():
    text = open(README, encoding="utf-8").read()
    section = text[text.index("## Python and Dask"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def calling_example():
    text = open(README, encoding="utf-8").read()
    section = text[text.index("## Calling geoidcalc from another program"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


@pytest.fixture
def geoid_heights(monkeypatch):
    """The README's geoid_heights, calling the installed geoidcalc."""
    monkeypatch.setenv("PATH", os.path.dirname(program("geoidcalc")) + os.pathsep + os.environ["PATH"])
    namespace = {}
    exec(calling_example(), namespace)
    return namespace["geoid_heights"]


def test_calling_example(tmp_path, geoid_heights):
    grid = write_grid(tmp_path / "Vorlan.bin")
    points = [(45.0, 10.0), (-33.9249, 18.4241), (10.0, -180.0)]  # -180 lies outside the grid area
    expected = geoidcalc.Grid(grid).heights(np.array([p[0] for p in points[:2]]), np.array([p[1] for p in points[:2]]))
    assert geoid_heights(points, grid=grid) == pytest.approx([*expected, 500.0], rel=1e-5)


@pytest.mark.parametrize("point", [(math.nan, 0.0), (0.0, math.inf), (-math.inf, 1.0)])
def test_calling_example_refuses_non_finite_points(tmp_path, geoid_heights, point):
    grid = write_grid(tmp_path / "Vorlan.bin")
    with pytest.raises(ValueError, match="not a finite point"):
        geoid_heights([(45.0, 10.0), point], grid=grid)


def run(code, folder):
    result = subprocess.run([sys.executable, "-c", code], cwd=folder, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_numpy_example(tmp_path):
    write_grid(tmp_path / "Vorlan.bin")
    out = run(examples()[0], tmp_path)
    assert "1.0" in out or "." in out


def test_dask_example(tmp_path):
    pytest.importorskip("distributed")
    grid = write_grid(tmp_path / "Vorlan.bin")
    (tmp_path / "points").mkdir()
    (tmp_path / "out").mkdir()
    rng = np.random.default_rng(1)
    for i in range(3):
        rows = ["lat,lon,h"] + [f"{a},{b},{c}" for a, b, c in
                                zip(rng.uniform(-80, 80, 50), rng.uniform(-170, 170, 50), rng.uniform(0, 500, 50))]
        (tmp_path / "points" / f"p{i}.csv").write_text("\n".join(rows) + "\n")
    code = examples()[1].replace("/data/Vorlan.bin", grid)
    run(code, tmp_path)
    written = sorted(os.listdir(tmp_path / "out"))
    assert written and all(name.endswith(".csv") for name in written)
    header = (tmp_path / "out" / written[0]).read_text().splitlines()[0]
    assert header == "lat,lon,h,geoid_height,geoid_status,H"
