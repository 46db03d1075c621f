"""Models through the package: lists of grids and methods, against the C
library and geoidheight points (the same doubles); names found as PROJ
finds grids, and a pickled model that opens the same files elsewhere."""

import ctypes
import os
import pickle
import struct
import subprocess

import numpy as np
import pytest

import geoidcalc
from geoidcalc import _native
from conftest import program, write_grid


def write_gtx(path, south, west, step, values):
    """A GTX: its big-endian header, then float32 nodes from the south-west,
    row by row."""
    rows, cols = values.shape
    with open(path, "wb") as f:
        f.write(struct.pack(">4d2i", south, west, step, step, rows, cols))
        f.write(np.asarray(values, dtype=">f4").tobytes())
    return str(path)


@pytest.fixture
def grids(tmp_path):
    """A regional GTX with a node without data (-88.8888), and the project's
    global grid to stand behind it."""
    values = np.random.default_rng(32).uniform(-50, 50, (21, 31))
    values[10, 15] = -88.8888
    regional = write_gtx(tmp_path / "regional.gtx", 40.0, 5.0, 0.25, values)
    world = write_grid(tmp_path / "world.bin", no_data=[(181, 761)])
    return regional, world


def points():
    rng = np.random.default_rng(5)
    lat = np.concatenate([rng.uniform(39.9, 45.1, 3000), rng.uniform(-90, 90, 2000), [42.5, 40.0, 45.0, 91.0]])
    lon = np.concatenate([rng.uniform(4.9, 12.6, 3000), rng.uniform(-200, 400, 2000), [8.75, 5.0, 12.5, 0.0]])
    return lat, lon


def c_library(text, method):
    """Heights and statuses straight from the C library's model open."""
    code = ctypes.c_int(-1)
    message = ctypes.create_string_buffer(512)
    handle = _native.lib.geoidcalc_open_model(text.encode(), method, ctypes.byref(code), message, len(message))
    assert handle, message.value
    lat, lon = points()
    heights = np.empty(lat.size)
    status = np.empty(lat.size, dtype=np.uint8)
    try:
        _native.lib.geoidcalc_heights_ex(handle, lat.size, lat.ctypes.data_as(_native._double_p),
                                         lon.ctypes.data_as(_native._double_p), 0,
                                         heights.ctypes.data_as(_native._double_p),
                                         status.ctypes.data_as(_native._uchar_p))
    finally:
        _native.lib.geoidcalc_close(handle)
    return heights, status


@pytest.mark.parametrize("method", ["biquadratic", "bilinear"])
@pytest.mark.parametrize("form", ["comma list", "list", "tuple of paths", "optional missing first", "one GTX"])
def test_a_model_gives_the_c_librarys_doubles(grids, method, form):
    regional, world = grids
    given, text = {
        "comma list": (f"{regional},{world}", f"{regional},{world}"),
        "list": ([regional, world], f"{regional},{world}"),
        "tuple of paths": ((regional, world), f"{regional},{world}"),
        "optional missing first": (f"@missing.gtx,{regional},{world}", f"@missing.gtx,{regional},{world}"),
        "one GTX": (regional, regional),
    }[form]
    grid = geoidcalc.Grid(given, method=method)
    lat, lon = points()
    got, status = grid.heights(lat, lon, return_status=True)
    want, want_status = c_library(text, geoidcalc._METHODS[method])
    assert np.array_equal(status, want_status)
    assert np.array_equal(got.view(np.uint64), want.view(np.uint64))  # to the bit, NaN included
    assert (status == geoidcalc.HEIGHT).sum() > 2500 and (status == geoidcalc.NO_DATA).any()


def test_geoidheight_points_writes_the_same_doubles(grids, tmp_path):
    geoidheight = program("geoidheight")
    usage = subprocess.run([geoidheight, "points", "--help"], capture_output=True, text=True)
    if "--method" not in usage.stdout + usage.stderr:
        pytest.skip("this geoidheight has no --method yet")
    regional, world = grids
    lat, lon = points()
    lat, lon = lat[:-1], lon[:-1]  # no latitude beyond 90
    (tmp_path / "in.txt").write_text("".join(f"{a!r} {b!r}\n" for a, b in zip(lat, lon)))
    text = f"@missing.gtx,{regional},{world}"
    for method in ("biquadratic", "bilinear"):
        run = subprocess.run([geoidheight, "points", "--grid", text, "--method", method, "--decimals", "17",
                              str(tmp_path / "in.txt")], capture_output=True, text=True, cwd=tmp_path)
        assert run.returncode in (0, 1), run.stderr
        written = [line.split()[2] for line in run.stdout.splitlines()]
        n = geoidcalc.Grid(text, method=method).heights(lat, lon)
        # 17 decimals, correctly rounded: one text for each double of these sizes.
        assert written == [format(v, ".17f") if np.isfinite(v) else "nan" for v in n], method


@pytest.mark.parametrize("grids_given, error, words", [
    ("missing.gtx,{world}", FileNotFoundError, "missing.gtx: no such file; looked for missing.gtx, "),
    ("@missing.gtx,@gone.gtx", FileNotFoundError, "no grid of the list is there"),
    ("{world},", ValueError, "grid 2 of the list has no name"),
    (["{world}", "a,b.gtx"], ValueError, "'a,b.gtx': a grid of a list cannot hold ','"),
    ([], ValueError, "no grid given: the list of grids is empty"),
    ("{folder}", IsADirectoryError, "is a directory"),
])
def test_refusals(grids, tmp_path, monkeypatch, grids_given, error, words):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "folder").mkdir()
    names = {"world": grids[1], "folder": str(tmp_path / "folder")}
    given = [g.format(**names) for g in grids_given] if isinstance(grids_given, list) else grids_given.format(**names)
    with pytest.raises(error) as raised:
        geoidcalc.Grid(given)
    assert words in str(raised.value)


def test_an_unknown_method_is_refused(grids):
    with pytest.raises(ValueError, match="unknown method 'bicubic': biquadratic or bilinear"):
        geoidcalc.Grid(grids[0], method="bicubic")


def test_bare_names_are_found_as_proj_finds_them_and_pickled_as_files(grids, tmp_path, monkeypatch):
    """A list of bare names found in PROJ_DATA opens, pickled, the same files
    from another folder without PROJ_DATA: the same heights."""
    regional, world = grids
    monkeypatch.setenv("PROJ_DATA", str(tmp_path))
    monkeypatch.delenv("PROJ_LIB", raising=False)
    monkeypatch.chdir(tmp_path / "..")
    grid = geoidcalc.Grid("regional.gtx,world.bin", method="bilinear")
    lat, lon = points()
    want = grid.heights(lat, lon)
    assert np.array_equal(want, geoidcalc.Grid([regional, world], method="bilinear").heights(lat, lon),
                          equal_nan=True)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    monkeypatch.delenv("PROJ_DATA")
    again = pickle.loads(pickle.dumps(grid))
    assert again.method == "bilinear" and again.path == f"{regional},{world}"
    assert np.array_equal(again.heights(lat, lon), want, equal_nan=True)


def test_one_file_of_the_projects_layout_keeps_the_programs_area(grids):
    """The project's grid alone with the biquadratic method is read as it
    was: the program's area unless globe=True; as a model (bilinear, or in a
    list) it covers the globe."""
    world = grids[1]
    assert geoidcalc.Grid(world).height(0.0, 179.7) is None
    assert geoidcalc.Grid(world).height(0.0, 179.7, globe=True) is not None
    assert geoidcalc.Grid(f"@missing.gtx,{world}").height(0.0, 179.7) == \
        geoidcalc.Grid(world).height(0.0, 179.7, globe=True)
    assert geoidcalc.Grid(world, method="bilinear").height(0.0, 179.7) is not None
    assert os.path.isabs(pickle.loads(pickle.dumps(geoidcalc.Grid(world))).path)
