"""The README's Python and Dask examples run as written."""

import os
import re
import subprocess
import sys

import numpy as np
import pytest

from conftest import write_grid

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def examples():
    text = open(README, encoding="utf-8").read()
    section = text[text.index("## Python and Dask"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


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
