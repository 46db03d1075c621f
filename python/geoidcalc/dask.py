"""Geoid heights for Dask collections, on any number of machines.

    import dask.dataframe as dd
    import geoidcalc.dask
    df = dd.read_csv("points/*.csv")
    df = geoidcalc.dask.heights(df, lat="lat", lon="lon", grid="/data/Vorlan.bin")

The grid path must be readable on every worker: each worker process opens
the grid once (its own 2 MB copy) and keeps it for all its partitions. A
worker that cannot read it raises an error naming the worker and the path.
A replaced grid file is seen by new worker processes only.
"""

import os
import socket
import threading

import numpy as np

from . import Grid

_grids = {}
_lock = threading.Lock()


def _worker_name():
    try:
        from distributed import get_worker

        return get_worker().address
    except Exception:  # not on a distributed worker
        return f"{socket.gethostname()} (pid {os.getpid()})"


def worker_grid(path):
    """The grid at path, opened once per process and shared by its threads."""
    key = os.path.abspath(os.fspath(path))
    with _lock:
        grid = _grids.get(key)
        if grid is None:
            try:
                grid = Grid(key)
            except (OSError, ValueError) as e:
                raise type(e)(f"geoidcalc on worker {_worker_name()}: {e}") from None
            _grids[key] = grid
        return grid


def _partition(frame, lat, lon, grid, radians, status, column, status_column):
    g = worker_grid(grid)
    h, s = g.heights(frame[lat].to_numpy(), frame[lon].to_numpy(), radians=radians, return_status=True)
    frame = frame.assign(**{column: h})
    if status:
        frame[status_column] = s
    return frame


def heights(df, lat="lat", lon="lon", grid="Vorlan.bin", radians=False, status=False,
            column="geoid_height", status_column="geoid_status"):
    """df with a column of geoid heights (NaN where there is none) and, with
    status=True, a column of statuses (geoidcalc.HEIGHT, OUTSIDE, NO_DATA)."""
    meta = df._meta.assign(**{column: np.array([], dtype=np.float64)})
    if status:
        meta[status_column] = np.array([], dtype=np.uint8)
    return df.map_partitions(_partition, lat, lon, os.fspath(grid), radians, status, column, status_column,
                             meta=meta)


def _block(lat, lon, grid, radians):
    return worker_grid(grid).heights(lat, lon, radians=radians)


def heights_array(lat, lon, grid="Vorlan.bin", radians=False):
    """Heights for two Dask arrays of the same chunks (degrees, or radians)."""
    import dask.array as da

    return da.map_blocks(_block, lat, lon, os.fspath(grid), radians, dtype=np.float64)
