"""geoidcalc.dask on a local cluster of two worker processes."""

import numpy as np
import pandas as pd
import pytest

import geoidcalc

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=40)
    client = distributed.Client(cluster)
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
