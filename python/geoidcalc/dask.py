"""Geoid heights for Dask collections, on any number of machines.

    import dask.dataframe as dd
    import geoidcalc.dask
    df = dd.read_csv("points/*.csv")
    df = geoidcalc.dask.heights(df, lat="lat", lon="lon", grid="/data/Vorlan.bin")

The grid is chosen where the graph is built, as Grid() chooses it: the path
given (a relative one taken from the current folder), else the file that
GEOIDCALC_GRID names, else the default grid installed with the package. The
workers get its absolute path, which must be readable on every worker: each
worker process opens the grid once (its own 2 MB copy) and keeps it for all
its partitions. A worker that cannot read it raises an error naming the
worker and the path. A replaced grid file is seen by new worker processes
only.
"""

import os as _os
import socket as _socket
import threading as _threading
from typing import Any as _Any, Dict as _Dict, Optional as _Optional, Union as _Union

import numpy as _np

from . import Grid as _Grid, _check_numbers, _chosen_grid_path

__all__ = ["heights", "heights_array", "worker_grid"]

# A grid: an open one, or the path of one.
_GridLike = _Union[_Grid, str, "_os.PathLike[str]"]

_grids: _Dict[_Optional[str], _Grid] = {}
_lock = _threading.Lock()


def _worker_name():
    try:
        from distributed import get_worker

        return get_worker().address
    except Exception:  # not on a distributed worker
        return f"{_socket.gethostname()} (pid {_os.getpid()})"


def worker_grid(path: _Optional[_Union[str, "_os.PathLike[str]"]]) -> _Grid:
    """The grid at path (None: Grid()'s default), opened once per process
    and shared by its threads."""
    key = _os.path.abspath(_os.fspath(path)) if path is not None else None
    with _lock:
        grid = _grids.get(key)
        if grid is None:
            try:
                grid = _Grid(key)
            except (OSError, ValueError) as e:
                raise type(e)(f"geoidcalc on worker {_worker_name()}: {e}") from None
            _grids[key] = grid
        return grid


def _grid_file(grid: _Optional[_GridLike]) -> _Optional[str]:
    """The absolute path of the grid that workers open, chosen here as
    Grid() chooses: the grid's file, else GEOIDCALC_GRID's, else the
    installed default. None only when the package's place is unknown, and
    then each worker looks for the default itself."""
    if isinstance(grid, _Grid):
        grid = grid._file
    if grid is None:
        grid = _chosen_grid_path() or None
    return _os.path.abspath(_os.fspath(grid)) if grid is not None else None


def _partition(frame, lat, lon, grid, radians, globe, status, column, status_column):
    g = worker_grid(grid)
    h, s = g.heights(frame[lat], frame[lon], radians=radians, return_status=True, globe=globe)
    frame = frame.assign(**{column: h})
    if status:
        frame[status_column] = s
    return frame


def heights(df: _Any, lat: str = "lat", lon: str = "lon", grid: _Optional[_GridLike] = None, radians: bool = False,
            status: bool = False, column: str = "geoid_height", status_column: str = "geoid_status",
            globe: bool = False) -> _Any:
    """df with a column of geoid heights (NaN where there is none) and, with
    status=True, a column of statuses (geoidcalc.HEIGHT, OUTSIDE, NO_DATA);
    with globe=True over the whole globe, as Grid.heights. grid is a Grid
    or a path; None: Grid()'s default, chosen here."""
    for name in (lat, lon):
        _check_numbers(f"column {name!r}", df._meta[name].dtype)
    meta = df._meta.assign(**{column: _np.array([], dtype=_np.float64)})
    if status:
        meta[status_column] = _np.array([], dtype=_np.uint8)
    return df.map_partitions(_partition, lat, lon, _grid_file(grid), radians, globe, status, column, status_column,
                             meta=meta)


def _block(lat, lon, grid, radians, globe):
    return worker_grid(grid).heights(lat, lon, radians=radians, globe=globe)


def heights_array(lat: _Any, lon: _Any, grid: _Optional[_GridLike] = None, radians: bool = False,
                  globe: bool = False) -> _Any:
    """Heights for two Dask arrays of the same chunks (degrees, or radians),
    NaN where there is none; with globe=True over the whole globe. grid as
    for heights."""
    import dask.array as da

    _check_numbers("lat", lat.dtype)
    _check_numbers("lon", lon.dtype)
    masked = isinstance(lat._meta, _np.ma.MaskedArray) or isinstance(lon._meta, _np.ma.MaskedArray)
    meta = (_np.ma.masked_array if masked else _np.array)(_np.empty((0,) * max(lat.ndim, lon.ndim)))
    return da.map_blocks(_block, lat, lon, _grid_file(grid), radians, globe, dtype=_np.float64, meta=meta)
