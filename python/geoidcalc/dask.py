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

import os as _os
import socket as _socket
import threading as _threading
from typing import Any as _Any, Dict as _Dict, Union as _Union

import numpy as _np

from . import Grid as _Grid

__all__ = ["heights", "heights_array", "worker_grid"]

# A grid's path.
_Path = _Union[str, "_os.PathLike[str]"]

_grids: _Dict[str, _Grid] = {}
_lock = _threading.Lock()


def _worker_name():
    try:
        from distributed import get_worker

        return get_worker().address
    except Exception:  # not on a distributed worker
        return f"{_socket.gethostname()} (pid {_os.getpid()})"


def worker_grid(path: _Path) -> _Grid:
    """The grid at path, opened once per process and shared by its threads."""
    key = _os.path.abspath(_os.fspath(path))
    with _lock:
        grid = _grids.get(key)
        if grid is None:
            try:
                grid = _Grid(key)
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


def heights(df: _Any, lat: str = "lat", lon: str = "lon", grid: _Path = "Vorlan.bin", radians: bool = False,
            status: bool = False, column: str = "geoid_height", status_column: str = "geoid_status") -> _Any:
    """df with a column of geoid heights (NaN where there is none) and, with
    status=True, a column of statuses (geoidcalc.HEIGHT, OUTSIDE, NO_DATA)."""
    meta = df._meta.assign(**{column: _np.array([], dtype=_np.float64)})
    if status:
        meta[status_column] = _np.array([], dtype=_np.uint8)
    return df.map_partitions(_partition, lat, lon, _os.fspath(grid), radians, status, column, status_column,
                             meta=meta)


def _block(lat, lon, grid, radians):
    return worker_grid(grid).heights(lat, lon, radians=radians)


def heights_array(lat: _Any, lon: _Any, grid: _Path = "Vorlan.bin", radians: bool = False) -> _Any:
    """Heights for two Dask arrays of the same chunks (degrees, or radians)."""
    import dask.array as da

    return da.map_blocks(_block, lat, lon, _os.fspath(grid), radians, dtype=_np.float64)
