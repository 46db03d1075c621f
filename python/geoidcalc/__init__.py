"""Geoid heights (metres) from a global 0.25-degree grid, on numpy arrays.

    import geoidcalc
    grid = geoidcalc.Grid("Vorlan.bin")
    n = grid.heights(lat, lon)                      # degrees -> float64, NaN where no height
    n, status = grid.heights(lat, lon, radians=True, return_status=True)
    grid.height(45.0, 10.0)                         # one point -> float, or None
    grid = geoidcalc.Grid()                         # the default grid (GEOIDCALC_GRID, else installed)
    grid = geoidcalc.Grid("national.tif,egm96_15.gtx", method="bilinear")  # a model: a list of grids
    H = grid.orthometric(lat, lon, h)               # H = h - N, whole globe
    h = grid.ellipsoidal(lat, lon, H)               # h = H + N

The heights are the very doubles that the geoidcalc program writes to
output.usr, for the same coordinates (radians converted the same way).
A status is HEIGHT, OUTSIDE (the program's 500; NaN and infinities too) or
NO_DATA (the program writes no line). With globe=True every latitude in
[-90, 90] and every longitude (modulo 360) gets a height: windows that cross
the antimeridian wrap, and inside the program's area the doubles are the same.

A model (a list of grids, a file of another format such as GTX, GeoTIFF or
ISG, or the bilinear method) has its own coverage, whatever globe says: each
point takes its height from the first grid of the list that covers it with
data. Bare names are looked for as PROJ looks for grids; "@NAME" may be
missing.

Coordinates and heights are integers or floats of any width (pandas'
nullable ones too, NA as NaN); booleans, datetimes, timedeltas, complex
numbers, strings and other objects raise TypeError. A masked array in
(numpy.ma) gives a masked array out: a point masked in any argument is
masked in the result, with NaN under the mask.
"""

import ctypes as _ctypes
import os as _os
import threading as _threading
from typing import Any as _Any, Optional as _Optional, Sequence as _Sequence, Tuple as _Tuple, Union as _Union

import numpy as _np
import numpy.typing as _npt

from . import _native

HEIGHT = _native.HEIGHT
OUTSIDE = _native.OUTSIDE
NO_DATA = _native.NO_DATA

__version__ = _native.lib.geoidcalc_version().decode()

__all__ = ["Grid", "HEIGHT", "OUTSIDE", "NO_DATA", "__version__", "default_grid_path"]

_ArrayLike = _npt.ArrayLike
_Path = _Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]

_OPEN_ERRORS = {
    _native.OPEN_NOT_FOUND: FileNotFoundError,
    _native.OPEN_IS_DIRECTORY: IsADirectoryError,
    _native.OPEN_UNREADABLE: OSError,
    _native.OPEN_EMPTY: ValueError,
    _native.OPEN_TOO_SHORT: ValueError,
    _native.OPEN_OTHER_FORMAT: ValueError,
    _native.OPEN_OUT_OF_MEMORY: MemoryError,
    _native.OPEN_BAD_GRID: ValueError,
    _native.OPEN_UNSUPPORTED: ValueError,
    _native.OPEN_BAD_ARGUMENT: ValueError,
}

_METHODS = {"biquadratic": _native.BIQUADRATIC, "bilinear": _native.BILINEAR}

# Grids: a path, a comma list of them, or a list of paths.
_Grids = _Union[_Path, _Sequence[_Path]]


# What each kind of numpy array holds, for the refusal of what is no number.
_NOT_NUMBERS = {"b": "booleans", "M": "datetimes", "m": "timedeltas", "c": "complex numbers", "U": "strings",
                "S": "bytes", "O": "objects", "V": "records"}


def _check_numbers(name: str, dtype: _Any) -> None:
    """Raises TypeError, naming the argument, unless dtype (numpy's or
    pandas') holds integers or floats."""
    kind = getattr(dtype, "kind", "O")
    if kind not in "iuf":
        what = _NOT_NUMBERS.get(kind, f"values of type {dtype}")
        raise TypeError(f"{name} holds {what}, not numbers (integers or floats of any width)")


def _numbers(name: str, value: _ArrayLike) -> _Tuple[_npt.NDArray[_Any], _Optional[_npt.NDArray[_np.bool_]]]:
    """value as an array of numbers, with NaN where it is masked, and its
    mask (None when value is no masked array)."""
    dtype = getattr(value, "dtype", None)
    if dtype is not None and not isinstance(dtype, _np.dtype) and hasattr(value, "to_numpy"):
        # pandas' nullable integers and floats: NA is NaN.
        _check_numbers(name, dtype)
        return value.to_numpy(dtype=_np.float64, na_value=_np.nan), None
    array = _np.asanyarray(value)
    _check_numbers(name, array.dtype)
    if not isinstance(array, _np.ma.MaskedArray):
        return array, None
    mask = _np.ma.getmaskarray(array)
    data = _np.array(array.data, dtype=_np.float64)
    data[mask] = _np.nan
    return data, mask


def _masked(out: _npt.NDArray[_Any], *masks: _Optional[_npt.NDArray[_np.bool_]]) -> _Any:
    """out as it is when no mask is given, else a masked array: masked
    where any mask (broadcast to out's shape) is."""
    given = [m for m in masks if m is not None]
    if not given:
        return out
    mask = _np.zeros(out.shape, dtype=bool)
    for m in given:
        mask |= m
    return _np.ma.MaskedArray(out, mask=mask)


def _library_path(function, *args) -> str:
    size = function(*args, None, 0)
    buffer = _ctypes.create_string_buffer(size + 1)
    function(*args, buffer, len(buffer))
    return _os.fsdecode(buffer.value)


def _grids_text(grids: _Grids) -> str:
    """grids as the library's comma list."""
    if isinstance(grids, (list, tuple)):
        names = [_os.fsdecode(_os.fspath(g)) for g in grids]
        for name in names:
            if "," in name:
                raise ValueError(f"{name!r}: a grid of a list cannot hold ',' (it separates the grids)")
        return ",".join(names)
    return _os.fsdecode(_os.fspath(grids))


def _encoded(text: str) -> bytes:
    encoded = _os.fsencode(text)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _found_grids(text: str) -> str:
    """text with each grid named by the absolute path of the file that the
    library finds for it from here, so that another process or folder opens
    the same files."""
    return _library_path(_native.lib.geoidcalc_find_grids, _encoded(text))


def _method_code(method: str) -> int:
    if method not in _METHODS:
        raise ValueError(f"unknown method {method!r}: biquadratic or bilinear")
    return _METHODS[method]


def default_grid_path() -> str:
    """Where the default grid installed with the library lies (the file need
    not exist); "" when the library's place is unknown."""
    return _library_path(_native.lib.geoidcalc_default_path)


def _chosen_grid_path() -> str:
    """The file that Grid() opens now (GEOIDCALC_GRID's, else the installed
    default), as the library chooses it; "" when neither is known."""
    return _library_path(_native.lib.geoidcalc_open_default_path)


class Grid:
    """A grid file in the layout of "Vorlan.bin", read once into memory, or a
    model: a list of grid files of any format the library reads, and a
    method.

    The project's grid is the object's own copy: a later change to the file
    does not reach it. Evaluation is read-only; threads may share one Grid,
    and calls run side by side. close() from one thread waits for the calls
    that others have in progress.
    """

    path: _Optional[_Union[str, bytes]]
    method: str

    def __init__(self, grids: _Optional[_Grids] = None, method: str = "biquadratic") -> None:
        """Opens grids: a path, a comma list of them as PROJ writes it
        ("national.tif,@optional.gtx,egm96_15.gtx"), or a list of paths; a
        file of this project's grid layout with the biquadratic method is
        read as it is, anything else opens as a model. Without grids, the
        grid that GEOIDCALC_GRID names, else the default grid installed with
        the library (default_grid_path()). method: "biquadratic" or
        "bilinear"."""
        code_of_method = _method_code(method)
        self.method = method
        if isinstance(grids, (list, tuple)):
            self.path = _grids_text(grids)
        else:
            self.path = _os.fspath(grids) if grids is not None else None
        self._handle = None
        # Calls in progress on the handle; close() waits until none is left.
        self._users = 0
        self._idle = _threading.Condition(_threading.Lock())
        # The files as found from the folder of this call, for a pickled grid.
        self._file = _found_grids(_grids_text(self.path)) if self.path is not None else None
        code = _ctypes.c_int(0)
        message = _ctypes.create_string_buffer(1024)
        if self.path is None and method == "biquadratic":
            handle = _native.lib.geoidcalc_open_default(_ctypes.byref(code), message, len(message))
        else:
            text = _grids_text(self.path) if self.path is not None else _chosen_grid_path()
            handle = _native.lib.geoidcalc_open_grids(_encoded(text), code_of_method, _ctypes.byref(code), message,
                                                      len(message))
        if not handle:
            raise _OPEN_ERRORS.get(code.value, OSError)(message.value.decode(errors="replace"))
        self._handle = handle

    def close(self) -> None:
        """Releases the grid once the calls in progress have returned; later
        calls raise ValueError. Closing twice does nothing."""
        idle = getattr(self, "_idle", None)
        if idle is None:  # __init__ stopped before there was a handle
            return
        with idle:
            handle, self._handle = self._handle, None
            while self._users:
                idle.wait()
        if handle:
            _native.lib.geoidcalc_close(handle)

    def __enter__(self) -> "Grid":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __reduce__(self) -> _Tuple[_Any, ...]:
        # A pickled grid is opened again from the absolute paths of its files
        # where it is unpickled (the default grid: the default where it is
        # unpickled).
        return (Grid, (self._file, self.method))

    def __repr__(self) -> str:
        given = [repr(self.path)] if self.path is not None else []
        if self.method != "biquadratic":
            given.append(f"method={self.method!r}")
        return f"geoidcalc.Grid({', '.join(given)})"

    def _acquire(self) -> int:
        with self._idle:
            if not self._handle:
                raise ValueError(f"{self.path}: the grid is closed")
            self._users += 1
            return self._handle

    def _release(self) -> None:
        with self._idle:
            self._users -= 1
            if not self._users:
                self._idle.notify_all()

    @property
    def model(self) -> str:
        """The geoid model of the heights: the one every grid's metadata
        names ("EGM2008", "EGM96"; the project's grid is EGM96), or "" when a
        grid names none or they name different ones."""
        return self._told(_native.lib.geoidcalc_model_name)

    @property
    def model_epsg(self) -> int:
        """The EPSG code of the height CRS of model (5773 EGM96 height, 3855
        EGM2008 height, 5798 EGM84 height), or 0 when there is none."""
        handle = self._acquire()
        try:
            return int(_native.lib.geoidcalc_model_epsg(handle))
        finally:
            self._release()

    @property
    def model_files(self) -> str:
        """The names of a model's grid files without their folders, ", "
        between them ("" for a grid of the project's layout read as it is)."""
        return self._told(_native.lib.geoidcalc_model_files)

    def _told(self, function) -> str:
        handle = self._acquire()
        try:
            return _library_path(function, handle)
        finally:
            self._release()

    def height(self, lat: float, lon: float, radians: bool = False, globe: bool = False) -> _Optional[float]:
        """The height at one point, or None where there is none (or where
        lat or lon is masked)."""
        flags = _flags(radians, globe)
        (lat, lat_mask), (lon, lon_mask) = _numbers("lat", lat), _numbers("lon", lon)
        if (lat_mask is not None and lat_mask.any()) or (lon_mask is not None and lon_mask.any()):
            return None
        lat, lon = float(lat), float(lon)
        out = _ctypes.c_double()
        handle = self._acquire()
        try:
            status = _native.lib.geoidcalc_height_ex(handle, lat, lon, flags, _ctypes.byref(out))
        finally:
            self._release()
        return out.value if status == HEIGHT else None

    def heights(self, lat: _ArrayLike, lon: _ArrayLike, radians: bool = False, return_status: bool = False,
                globe: bool = False) -> _Union[_npt.NDArray[_np.float64],
                                               _Tuple[_npt.NDArray[_np.float64], _npt.NDArray[_np.uint8]]]:
        """Heights for arrays of latitudes and longitudes (any shape; they
        broadcast), in degrees or, with radians=True, in radians; with
        globe=True over the whole globe (longitudes modulo 360, windows
        wrapping at the antimeridian).

        Returns a float64 array of the broadcast shape, NaN where there is no
        height, and with return_status=True also a uint8 array of statuses
        (OUTSIDE where a point is NaN). Input of another type or layout is
        converted once. A masked lat or lon gives masked arrays.
        """
        (lat, lat_mask), (lon, lon_mask) = _numbers("lat", lat), _numbers("lon", lon)
        out, status = self._heights(lat, lon, _flags(radians, globe), return_status)
        if return_status:
            return _masked(out, lat_mask, lon_mask), _masked(status, lat_mask, lon_mask)
        return _masked(out, lat_mask, lon_mask)

    def _heights(self, lat: _npt.NDArray[_Any], lon: _npt.NDArray[_Any], flags: int, return_status: bool
                 ) -> _Tuple[_npt.NDArray[_np.float64], _Optional[_npt.NDArray[_np.uint8]]]:
        """The heights (and statuses) of numbers broadcast to one shape."""
        a, b = _np.broadcast_arrays(lat, lon)
        shape = a.shape
        a = _np.ascontiguousarray(a, dtype=_np.float64).reshape(-1)
        b = _np.ascontiguousarray(b, dtype=_np.float64).reshape(-1)
        out = _np.empty(a.size, dtype=_np.float64)
        status = _np.empty(a.size, dtype=_np.uint8) if return_status else None
        handle = self._acquire()
        try:
            _native.lib.geoidcalc_heights_ex(
                handle, a.size,
                a.ctypes.data_as(_native._double_p), b.ctypes.data_as(_native._double_p),
                flags, out.ctypes.data_as(_native._double_p),
                status.ctypes.data_as(_native._uchar_p) if status is not None else None)
        finally:
            self._release()
        return out.reshape(shape), (status.reshape(shape) if status is not None else None)

    def orthometric(self, lat: _ArrayLike, lon: _ArrayLike, h: _ArrayLike,
                    radians: bool = False) -> _npt.NDArray[_np.float64]:
        """Orthometric heights H = h - N from ellipsoidal heights h (metres),
        N over the whole globe; NaN where there is no height. The arrays
        broadcast; a masked one gives a masked result."""
        return self._convert(lat, lon, ("h", h), radians, _np.subtract)

    def ellipsoidal(self, lat: _ArrayLike, lon: _ArrayLike, H: _ArrayLike,
                    radians: bool = False) -> _npt.NDArray[_np.float64]:
        """Ellipsoidal heights h = H + N from orthometric heights H (metres),
        N over the whole globe; NaN where there is no height. The arrays
        broadcast; a masked one gives a masked result."""
        return self._convert(lat, lon, ("H", H), radians, _np.add)

    def _convert(self, lat: _ArrayLike, lon: _ArrayLike, height: _Tuple[str, _ArrayLike], radians: bool,
                 operation: _Any) -> _Any:
        (lat, lat_mask), (lon, lon_mask) = _numbers("lat", lat), _numbers("lon", lon)
        value, value_mask = _numbers(*height)
        n, _ = self._heights(lat, lon, _flags(radians, True), False)
        out = _np.asarray(operation(_np.asarray(value, dtype=_np.float64), n))
        return _masked(out, lat_mask, lon_mask, value_mask)


def _flags(radians: bool, globe: bool) -> int:
    return (_native.RADIANS if radians else 0) | (_native.GLOBE if globe else 0)
