"""Speed of the Python package: Grid.heights on 1e7 points in one process,
and geoidcalc.dask on the same number of points with two local workers.

    PYTHONPATH=PREFIX/lib/python3/dist-packages /usr/bin/python3 bench/python_bench.py GRID

The Dask points are made on the workers and only a sum comes back, so the
figure is the package's work, not the transfer of the frame.
"""

import sys
import time

import numpy as np

import geoidcalc
import geoidcalc.dask

POINTS = 10_000_000


def best(f, rounds=3):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def points(seed, n):
    rng = np.random.default_rng(seed)
    return rng.uniform(-90, 90, n), rng.uniform(-179.875, 179.625, n)


def dask_partition(seed, n, grid):
    import pandas as pd

    lat, lon = points(seed, n)
    return pd.DataFrame({"lat": lat, "lon": lon})


def main(grid_path):
    grid = geoidcalc.Grid(grid_path)
    lat, lon = points(1, POINTS)
    one = best(lambda: grid.heights(lat, lon))
    print(f"Grid.heights, {POINTS:.0e} points, one process: {one / POINTS * 1e9:.1f} ns per point")

    import dask
    import dask.dataframe as dd
    import distributed

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        parts = 20
        meta = dask_partition(0, 0, grid_path)
        frame = dd.from_delayed([dask.delayed(dask_partition)(s, POINTS // parts, grid_path) for s in range(parts)],
                                meta=meta)
        frame = frame.persist()  # the points exist on the workers before the clock starts
        distributed.wait(frame)
        client.run(lambda: geoidcalc.dask.worker_grid(grid_path) is not None)  # each worker opens the grid first
        check = geoidcalc.Grid(grid_path)
        expected = sum(np.nansum(check.heights(*points(s, POINTS // parts))) for s in range(parts))
        times = []
        for r in range(3):  # a new column name each round: nothing is taken from an earlier round
            total = geoidcalc.dask.heights(frame, grid=grid_path, column=f"height{r}")[f"height{r}"].sum()
            start = time.perf_counter()
            got = total.compute()
            times.append(time.perf_counter() - start)
            assert abs(got - expected) < 1e-6 * abs(expected), (got, expected)
        elapsed = min(times)
    ideal = one / 2
    print(f"geoidcalc.dask, {POINTS:.0e} points, 2 workers: {elapsed / POINTS * 1e9:.1f} ns per point "
          f"({elapsed / ideal:.2f} x the ideal of one process / 2)")


if __name__ == "__main__":
    main(sys.argv[1])
