"""The whole globe, the height conversions, the default grid and the
package's public face."""

import os
import pickle
import subprocess
import typing

import numpy as np
import pytest

import geoidcalc

from conftest import program


def random_points(n, west=-179.875, east=179.625, seed=1):
    rng = np.random.default_rng(seed)
    return rng.uniform(-90, 90, n), rng.uniform(west, east, n)


def test_globe_keeps_the_programs_doubles_inside_its_area(grid_path):
    grid = geoidcalc.Grid(grid_path)
    lat, lon = random_points(100_000)
    area = grid.heights(lat, lon)
    globe = grid.heights(lat, lon, globe=True)
    assert np.array_equal(np.isnan(area), np.isnan(globe))
    assert np.array_equal(area[~np.isnan(area)].view(np.uint64), globe[~np.isnan(globe)].view(np.uint64))


@pytest.mark.parametrize("lat, lon, status", [
    (0.0, 179.9, geoidcalc.HEIGHT),    # east of the program's area
    (0.0, -180.0, geoidcalc.HEIGHT),   # west of it
    (12.5, 350.0, geoidcalc.HEIGHT),   # 0-360
    (90.0, 179.99, geoidcalc.HEIGHT),  # a pole in the strip
    (90.5, 0.0, geoidcalc.OUTSIDE),
    (np.nan, 0.0, geoidcalc.OUTSIDE),
    (0.0, np.inf, geoidcalc.OUTSIDE),
])
def test_globe_statuses(grid_path, lat, lon, status):
    grid = geoidcalc.Grid(grid_path)
    n, got = grid.heights(lat, lon, globe=True, return_status=True)
    assert got == status
    assert np.isnan(n) == (status != geoidcalc.HEIGHT)
    assert (grid.height(lat, lon, globe=True) is None) == (status != geoidcalc.HEIGHT)


def test_plus_and_minus_180_are_one_meridian(grid_path):
    grid = geoidcalc.Grid(grid_path)
    lat = np.linspace(-90, 90, 721)
    assert np.array_equal(grid.heights(lat, 180.0, globe=True), grid.heights(lat, -180.0, globe=True))


@pytest.mark.parametrize("radians", [False, True])
def test_conversions_are_h_minus_n_and_h_plus_n(grid_path, radians):
    grid = geoidcalc.Grid(grid_path)
    lat, lon = random_points(10_000, -180, 360, seed=2)
    lat[:3], lon[:3] = [90.0, -95.0, 45.0], [0.0, 0.0, 10.0]
    if radians:
        lat, lon = np.radians(lat), np.radians(lon)
    h = np.random.default_rng(3).uniform(-100, 9000, lat.size)
    n = grid.heights(lat, lon, radians=radians, globe=True)
    H = grid.orthometric(lat, lon, h, radians=radians)
    assert np.array_equal((h - n).view(np.uint64), H.view(np.uint64))
    back = grid.ellipsoidal(lat, lon, H, radians=radians)
    assert np.array_equal((H + n).view(np.uint64), back.view(np.uint64))
    assert np.isnan(H[1]) and np.isnan(back[1])
    # Broadcasting: one height for many points, one point for many heights.
    assert grid.orthometric(lat[:5], lon[:5], 100.0).shape == (5,)
    assert grid.ellipsoidal(lat[5], lon[5], [1.0, 2.0]).shape == (2,)


def test_default_grid_from_the_environment(grid_path, monkeypatch):
    monkeypatch.setenv("GEOIDCALC_GRID", grid_path)
    named = geoidcalc.Grid(grid_path)
    default = geoidcalc.Grid()
    lat, lon = random_points(1000)
    assert np.array_equal(named.heights(lat, lon), default.heights(lat, lon), equal_nan=True)
    again = pickle.loads(pickle.dumps(default))
    assert again.path is None and np.array_equal(again.heights(lat, lon), default.heights(lat, lon), equal_nan=True)
    monkeypatch.setenv("GEOIDCALC_GRID", grid_path + ".missing")
    with pytest.raises(FileNotFoundError, match="missing"):
        geoidcalc.Grid()


def installed_default():
    path = geoidcalc.default_grid_path()
    if not os.path.exists(path):
        pytest.skip(f"no default grid installed ({path})")
    return path


def test_installed_default_grid_right_after_installation(monkeypatch):
    path = installed_default()
    monkeypatch.delenv("GEOIDCALC_GRID", raising=False)
    grid = geoidcalc.Grid()
    assert round(grid.height(51.4779, -0.0015), 4) == 45.7999  # EGM96 at Greenwich
    assert np.array_equal(grid.heights([10.0], [20.0]), geoidcalc.Grid(path).heights([10.0], [20.0]))
    env = {k: v for k, v in os.environ.items() if k != "GEOIDCALC_GRID"}
    run = subprocess.run([program("geoidheight"), "points", "--to", "orthometric"], input="51.4779 -0.0015 100\n",
                         capture_output=True, text=True, env=env)
    assert (run.returncode, run.stdout, run.stderr) == (0, "51.4779 -0.0015 54.2001\n", "")


def test_without_a_default_grid_the_message_names_the_places(monkeypatch, tmp_path):
    monkeypatch.delenv("GEOIDCALC_GRID", raising=False)
    if os.path.exists(geoidcalc.default_grid_path()):
        pytest.skip("a default grid is installed")
    with pytest.raises(FileNotFoundError, match="GEOIDCALC_GRID"):
        geoidcalc.Grid()


def test_the_namespaces_show_only_the_api():
    import geoidcalc.dask
    import geoidcalc.xarray

    for module, submodules in ((geoidcalc, {"dask", "xarray"}), (geoidcalc.dask, set()), (geoidcalc.xarray, set())):
        public = {name for name in dir(module) if not name.startswith("_")} - submodules
        assert public == set(module.__all__) - {"__version__"}, module.__name__
        for name in module.__all__:
            value = getattr(module, name)
            if callable(value) and not isinstance(value, type):
                assert "return" in typing.get_type_hints(value), f"{module.__name__}.{name}"
    package = os.path.dirname(geoidcalc.__file__)
    assert os.path.exists(os.path.join(package, "py.typed"))
    # A scalar in, an array out, as the hints say.
    grid = geoidcalc.Grid(geoidcalc.default_grid_path()) if os.path.exists(geoidcalc.default_grid_path()) else None
    if grid is not None:
        assert isinstance(grid.orthometric(10.0, 20.0, 5.0), np.ndarray)
        assert isinstance(grid.ellipsoidal(10.0, 20.0, 5.0), np.ndarray)
