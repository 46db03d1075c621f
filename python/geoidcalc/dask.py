"""Geoid heights for Dask collections, on any number of machines.

    import dask.dataframe as dd
    import geoidcalc.dask
    df = dd.read_csv("points/*.csv")
    df = geoidcalc.dask.heights(df, lat="lat", lon="lon", grid="/data/Vorlan.bin")
    df = geoidcalc.dask.heights(df, grid="national.tif,egm96_15.gtx", method="bilinear")

The grid is chosen where the graph is built, as Grid() chooses it: the
grids given (a path, a comma list or a list of paths; names found from the
current folder as the library finds them, PROJ_DATA and the rest), else what
GEOIDCALC_GRID names, else the default grid installed with the package. The
workers get the absolute paths of those files, which must be readable on
every worker: each worker process opens the grid once and keeps it for all
its partitions. A worker that cannot read it raises an error naming the
worker and the path. A replaced grid file is seen by new worker processes
only.
"""

import os as _os
import socket as _socket
import threading as _threading
from typing import (Any as _Any, Dict as _Dict, Optional as _Optional, Sequence as _Sequence, Tuple as _Tuple,
                    Union as _Union)

import numpy as _np

from . import Grid as _Grid, _check_numbers, _chosen_grid_path, _found_grids, _grids_text, _method_code

__all__ = ["heights", "heights_array", "worker_grid"]

# A grid: an open one, or grids as Grid() takes them.
_GridLike = _Union[_Grid, str, "_os.PathLike[str]", _Sequence[_Union[str, "_os.PathLike[str]"]]]

_grids: _Dict[_Tuple[_Optional[str], str], _Grid] = {}
_lock = _threading.Lock()


def _worker_name():
    try:
        from distributed import get_worker

        return get_worker().address
    except Exception:  # not on a distributed worker
        return f"{_socket.gethostname()} (pid {_os.getpid()})"


def worker_grid(path: _Optional[_Union[str, "_os.PathLike[str]"]], method: str = "biquadratic") -> _Grid:
    """The grid of path (grids as Grid() takes them, their files found from
    this process's folder; None: Grid()'s default) and method, opened once
    per process and shared by its threads."""
    key = (_found_grids(_grids_text(path)) if path is not None else None, method)
    with _lock:
        grid = _grids.get(key)
        if grid is None:
            try:
                grid = _Grid(*key)
            except (OSError, ValueError) as e:
                raise type(e)(f"geoidcalc on worker {_worker_name()}: {e}") from None
            _grids[key] = grid
        return grid


def _grid_file(grid: _Optional[_GridLike], method: str = "biquadratic") -> _Tuple[_Optional[str], str]:
    """The grids that workers open, with absolute paths, and the method,
    chosen here as Grid() chooses: the grid's own files and method, else
    the grids given, else GEOIDCALC_GRID's, else the installed default.
    None only when the package's place is unknown, and then each worker
    looks for the default itself."""
    if isinstance(grid, _Grid):
        grid, method = grid._file, grid.method
    _method_code(method)  # an unknown one is refused here, before any compute
    text = _grids_text(grid) if grid is not None else _chosen_grid_path()
    return (_found_grids(text) if text else None), method


def _partition(frame, lat, lon, grid, radians, globe, status, column, status_column):
    g = worker_grid(*grid)
    h, s = g.heights(frame[lat], frame[lon], radians=radians, return_status=True, globe=globe)
    frame = frame.assign(**{column: h})
    if status:
        frame[status_column] = s
    return frame


def heights(df: _Any, lat: str = "lat", lon: str = "lon", grid: _Optional[_GridLike] = None, radians: bool = False,
            status: bool = False, column: str = "geoid_height", status_column: str = "geoid_status",
            globe: bool = False, method: str = "biquadratic") -> _Any:
    """df with a column of geoid heights (NaN where there is none) and, with
    status=True, a column of statuses (geoidcalc.HEIGHT, OUTSIDE, NO_DATA);
    with globe=True over the whole globe, as Grid.heights. grid is a Grid
    or grids as Grid() takes them, with method; None: Grid()'s default,
    chosen here."""
    for name in (lat, lon):
        _check_numbers(f"column {name!r}", df._meta[name].dtype)
    meta = df._meta.assign(**{column: _np.array([], dtype=_np.float64)})
    if status:
        meta[status_column] = _np.array([], dtype=_np.uint8)
    return df.map_partitions(_partition, lat, lon, _grid_file(grid, method), radians, globe, status, column,
                             status_column, meta=meta)


def _block(lat, lon, grid, radians, globe):
    return worker_grid(*grid).heights(lat, lon, radians=radians, globe=globe)


def heights_array(lat: _Any, lon: _Any, grid: _Optional[_GridLike] = None, radians: bool = False,
                  globe: bool = False, method: str = "biquadratic") -> _Any:
    """Heights for two Dask arrays of the same chunks (degrees, or radians),
    NaN where there is none; with globe=True over the whole globe. grid and
    method as for heights."""
    import dask.array as da

    _check_numbers("lat", lat.dtype)
    _check_numbers("lon", lon.dtype)
    masked = isinstance(lat._meta, _np.ma.MaskedArray) or isinstance(lon._meta, _np.ma.MaskedArray)
    meta = (_np.ma.masked_array if masked else _np.array)(_np.empty((0,) * max(lat.ndim, lon.ndim)))
    return da.map_blocks(_block, lat, lon, _grid_file(grid, method), radians, globe, dtype=_np.float64, meta=meta)
