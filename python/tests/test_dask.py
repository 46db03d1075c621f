"""geoidcalc.dask on a local cluster of two worker processes, which run in
a folder of their own."""

import importlib.util
import os
import pathlib

import numpy as np
import pandas as pd
import pytest

import geoidcalc
from conftest import COLUMNS, ROWS, write_grid

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def workers_folder(tmp_path_factory):
    """The workers' folder, where the names that the tests give relative to
    their own folder (and the name Vorlan.bin) hold another grid: zeros."""
    folder = tmp_path_factory.mktemp("workers")
    for name in ("Vorlan.bin", "g.bin"):
        np.zeros(ROWS * COLUMNS, dtype="<i2").tofile(folder / name)
    return folder


@pytest.fixture(scope="module")
def client(workers_folder):
    here = os.getcwd()
    os.chdir(workers_folder)  # the worker processes start, and stay, here
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                           dashboard_address=None, silence_logs=40)
    finally:
        os.chdir(here)
    client = distributed.Client(cluster)
    assert set(client.run(os.getcwd).values()) == {str(workers_folder)}
    yield client
    client.close()
    cluster.close()


def test_frame_gets_the_in_process_heights(client, grid_path):
    import geoidcalc.dask

    rng = np.random.default_rng(3)
    n = 1_000_000
    frame = pd.DataFrame({"lat": rng.uniform(-91, 91, n), "lon": rng.uniform(-181, 181, n)})
    df = dd.from_pandas(frame, npartitions=8)
    result = geoidcalc.dask.heights(df, grid=grid_path, status=True).compute()

    expected, status = geoidcalc.Grid(grid_path).heights(frame["lat"], frame["lon"], return_status=True)
    assert np.array_equal(result["geoid_height"].to_numpy(), expected, equal_nan=True)
    assert np.array_equal(result["geoid_status"].to_numpy(), status)
    assert list(result.columns) == ["lat", "lon", "geoid_height", "geoid_status"]


def test_unreadable_grid_names_the_worker_and_the_path(client, tmp_path):
    import geoidcalc.dask

    df = dd.from_pandas(pd.DataFrame({"lat": [1.0, 2.0], "lon": [3.0, 4.0]}), npartitions=2)
    missing = str(tmp_path / "not-on-the-workers.bin")
    with pytest.raises(FileNotFoundError) as error:
        geoidcalc.dask.heights(df, grid=missing).compute()
    text = str(error.value)
    assert "worker tcp://127.0.0.1:" in text and missing in text


def test_dask_arrays(client, grid_path):
    import dask.array as da

    import geoidcalc.dask

    lat = da.linspace(-80, 80, 10_000, chunks=2_500)
    lon = da.linspace(-170, 170, 10_000, chunks=2_500)
    got = geoidcalc.dask.heights_array(lat, lon, grid=grid_path).compute()
    assert np.array_equal(got, geoidcalc.Grid(grid_path).heights(lat.compute(), lon.compute()))


@pytest.mark.parametrize("given", ["GEOIDCALC_GRID", "path", "pathlib", "Grid", "installed default"])
def test_the_grid_is_the_clients_file_not_one_in_the_workers_folder(client, tmp_path, monkeypatch, given):
    import dask.array as da

    import geoidcalc.dask

    monkeypatch.chdir(tmp_path)
    monkeypatch.delenv("GEOIDCALC_GRID", raising=False)  # on the client; the workers never see it
    write_grid(tmp_path / "g.bin")
    path = "g.bin"
    if given == "installed default":
        path = geoidcalc.default_grid_path()
        if not os.path.exists(path):
            pytest.skip(f"no default grid installed ({path})")
        given = {}  # no grid named
    elif given == "GEOIDCALC_GRID":
        monkeypatch.setenv("GEOIDCALC_GRID", path)
        given = {}
    else:
        given = {"grid": {"path": path, "pathlib": pathlib.Path(path), "Grid": geoidcalc.Grid(path)}[given]}
    lat, lon = np.linspace(-80, 80, 1000), np.linspace(-170, 170, 1000)
    want = geoidcalc.Grid(path).heights(lat, lon)
    assert np.isfinite(want).all() and (want != 0).all()  # not the workers' grid

    frame = dd.from_pandas(pd.DataFrame({"lat": lat, "lon": lon}), npartitions=2)
    got = geoidcalc.dask.heights(frame, **given).compute()
    assert np.array_equal(got["geoid_height"].to_numpy(), want)
    got = geoidcalc.dask.heights_array(da.from_array(lat, chunks=500), da.from_array(lon, chunks=500),
                                       **given).compute()
    assert np.array_equal(got, want)

    if importlib.util.find_spec("rioxarray") is not None:  # lazy rasters choose the grid the same way
        import rioxarray  # noqa: F401  (the rio accessor)
        import xarray as xr

        import geoidcalc.xarray

        dem = xr.DataArray(np.full((4, 6), 100.0), dims=("y", "x"),
                           coords={"y": [45.5, 44.5, 43.5, 42.5], "x": [1.5, 2.5, 3.5, 4.5, 5.5, 6.5]})
        dem = dem.rio.write_crs("EPSG:4326")
        eager = geoidcalc.xarray.to_orthometric(dem, grid=geoidcalc.Grid(path))
        lazy = geoidcalc.xarray.to_orthometric(dem.chunk({"x": 3, "y": 2}), **given).compute()
        assert np.array_equal(lazy.values, eager.values) and (eager.values != 100.0).all()


@pytest.mark.parametrize("collection", ["frame", "array"])
def test_the_whole_globe_on_the_workers(client, grid_path, collection):
    import dask.array as da

    import geoidcalc.dask

    lat = np.linspace(-90, 90, 1000)
    lon = np.linspace(179.0, 541.0, 1000)  # east of the program's area, and beyond 360
    want, status = geoidcalc.Grid(grid_path).heights(lat, lon, globe=True, return_status=True)
    assert np.isfinite(want).sum() > 990
    if collection == "frame":
        frame = dd.from_pandas(pd.DataFrame({"lat": lat, "lon": lon}), npartitions=4)
        got = geoidcalc.dask.heights(frame, grid=grid_path, status=True, globe=True).compute()
        assert np.array_equal(got["geoid_height"].to_numpy(), want, equal_nan=True)
        assert np.array_equal(got["geoid_status"].to_numpy(), status)
    else:
        got = geoidcalc.dask.heights_array(da.from_array(lat, chunks=250), da.from_array(lon, chunks=250),
                                           grid=grid_path, globe=True).compute()
        assert np.array_equal(got, want, equal_nan=True)


@pytest.mark.parametrize("method", ["biquadratic", "bilinear"])
def test_a_model_of_bare_names_reaches_the_workers_as_the_clients_files(client, tmp_path, monkeypatch, method):
    """A list of names found from the client (PROJ_DATA, which the workers
    lack) reaches them as the same files, with its method: frames, arrays
    and lazy rasters alike."""
    import dask.array as da

    import geoidcalc.dask

    data = tmp_path / "proj"
    data.mkdir()
    write_grid(data / "w.bin", no_data=[(181, 761)])
    monkeypatch.setenv("PROJ_DATA", str(data))
    monkeypatch.delenv("PROJ_LIB", raising=False)
    monkeypatch.chdir(tmp_path)
    text = "@missing.gtx,w.bin"
    lat, lon = np.linspace(-89, 89, 1000), np.linspace(-200, 300, 1000)
    want = geoidcalc.Grid(text, method=method).heights(lat, lon)
    assert np.isfinite(want).sum() > 990  # a model's own coverage: the whole globe

    frame = dd.from_pandas(pd.DataFrame({"lat": lat, "lon": lon}), npartitions=2)
    got = geoidcalc.dask.heights(frame, grid=text, method=method).compute()
    assert np.array_equal(got["geoid_height"].to_numpy(), want, equal_nan=True)
    got = geoidcalc.dask.heights_array(da.from_array(lat, chunks=500), da.from_array(lon, chunks=500), grid=text,
                                       method=method).compute()
    assert np.array_equal(got, want, equal_nan=True)

    if importlib.util.find_spec("rioxarray") is not None:
        import rioxarray  # noqa: F401  (the rio accessor)
        import xarray as xr

        import geoidcalc.xarray

        dem = xr.DataArray(np.full((4, 6), 100.0), dims=("y", "x"),
                           coords={"y": [45.5, 44.5, 43.5, 42.5], "x": [1.5, 2.5, 3.5, 4.5, 5.5, 6.5]})
        dem = dem.rio.write_crs("EPSG:4326")
        eager = geoidcalc.xarray.to_orthometric(dem, grid=text, method=method)
        lazy = geoidcalc.xarray.to_orthometric(dem.chunk({"x": 3, "y": 2}), grid=text, method=method).compute()
        assert np.array_equal(lazy.values, eager.values) and (eager.values != 100.0).all()


@pytest.mark.parametrize("values, what", [([True, False], "booleans"),
                                          (pd.to_datetime(["2026-12-17", "2026-12-18"]), "datetimes"),
                                          (["45.0", "46.0"], "objects")])
def test_columns_that_are_no_numbers_are_refused_before_any_compute(grid_path, values, what):
    import dask.array as da

    import geoidcalc.dask

    frame = dd.from_pandas(pd.DataFrame({"lat": [45.0, 46.0], "lon": values}), npartitions=1)
    with pytest.raises(TypeError, match=f"^column 'lon' holds {what}, not numbers"):
        geoidcalc.dask.heights(frame, grid=grid_path)
    lon = da.from_array(np.asarray(values), chunks=1)
    with pytest.raises(TypeError, match=f"^lon holds {what if what != 'objects' else 'strings'}, not numbers"):
        geoidcalc.dask.heights_array(da.from_array(np.array([45.0, 46.0]), chunks=1), lon, grid=grid_path)
