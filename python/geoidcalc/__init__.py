"""Geoid heights (metres) from a global 0.25-degree grid, on numpy arrays.

    import geoidcalc
    grid = geoidcalc.Grid("Vorlan.bin")
    n = grid.heights(lat, lon)                      # degrees -> float64, NaN where no height
    n, status = grid.heights(lat, lon, radians=True, return_status=True)
    grid.height(45.0, 10.0)                         # one point -> float, or None

The heights are the very doubles that the geoidcalc program writes to
output.usr, for the same coordinates (radians converted the same way).
A status is HEIGHT, OUTSIDE (the program's 500; NaN and infinities too) or
NO_DATA (the program writes no line).
"""

import ctypes
import os
import threading

import numpy as np

from . import _native

HEIGHT = _native.HEIGHT
OUTSIDE = _native.OUTSIDE
NO_DATA = _native.NO_DATA

__version__ = _native.lib.geoidcalc_version().decode()

__all__ = ["Grid", "HEIGHT", "OUTSIDE", "NO_DATA", "__version__"]

_OPEN_ERRORS = {
    _native.OPEN_NOT_FOUND: FileNotFoundError,
    _native.OPEN_IS_DIRECTORY: IsADirectoryError,
    _native.OPEN_UNREADABLE: OSError,
    _native.OPEN_EMPTY: ValueError,
    _native.OPEN_TOO_SHORT: ValueError,
    _native.OPEN_OTHER_FORMAT: ValueError,
    _native.OPEN_OUT_OF_MEMORY: MemoryError,
}


class Grid:
    """A grid file in the layout of "Vorlan.bin", read once into memory.

    The grid is the object's own copy: a later change to the file does not
    reach it. Evaluation is read-only; threads may share one Grid, and calls
    run side by side. close() from one thread waits for the calls that
    others have in progress.
    """

    def __init__(self, path):
        self.path = os.fspath(path)
        self._handle = None
        # Calls in progress on the handle; close() waits until none is left.
        self._users = 0
        self._idle = threading.Condition(threading.Lock())
        encoded = os.fsencode(self.path)
        if b"\0" in encoded:
            raise ValueError("embedded null byte")
        code = ctypes.c_int(0)
        message = ctypes.create_string_buffer(1024)
        handle = _native.lib.geoidcalc_open_ex(encoded, ctypes.byref(code), message, len(message))
        if not handle:
            raise _OPEN_ERRORS.get(code.value, OSError)(message.value.decode(errors="replace"))
        self._handle = handle

    def close(self):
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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def __reduce__(self):
        # A pickled grid is opened again from its path where it is unpickled.
        return (Grid, (self.path,))

    def __repr__(self):
        return f"geoidcalc.Grid({self.path!r})"

    def _acquire(self):
        with self._idle:
            if not self._handle:
                raise ValueError(f"{self.path}: the grid is closed")
            self._users += 1
            return self._handle

    def _release(self):
        with self._idle:
            self._users -= 1
            if not self._users:
                self._idle.notify_all()

    def height(self, lat, lon, radians=False):
        """The height at one point, or None where there is none."""
        lat, lon, radians = float(lat), float(lon), int(bool(radians))
        out = ctypes.c_double()
        handle = self._acquire()
        try:
            status = _native.lib.geoidcalc_height(handle, lat, lon, radians, ctypes.byref(out))
        finally:
            self._release()
        return out.value if status == HEIGHT else None

    def heights(self, lat, lon, radians=False, return_status=False):
        """Heights for arrays of latitudes and longitudes (any shape; they
        broadcast), in degrees or, with radians=True, in radians.

        Returns a float64 array of the broadcast shape, NaN where there is no
        height, and with return_status=True also a uint8 array of statuses.
        Input of another type or layout is converted once.
        """
        a, b = np.broadcast_arrays(np.asarray(lat), np.asarray(lon))
        shape = a.shape
        a = np.ascontiguousarray(a, dtype=np.float64).reshape(-1)
        b = np.ascontiguousarray(b, dtype=np.float64).reshape(-1)
        out = np.empty(a.size, dtype=np.float64)
        status = np.empty(a.size, dtype=np.uint8) if return_status else None
        handle = self._acquire()
        try:
            _native.lib.geoidcalc_heights(
                handle, a.size,
                a.ctypes.data_as(_native._double_p), b.ctypes.data_as(_native._double_p),
                int(bool(radians)), out.ctypes.data_as(_native._double_p),
                status.ctypes.data_as(_native._uchar_p) if status is not None else None)
        finally:
            self._release()
        if return_status:
            return out.reshape(shape), status.reshape(shape)
        return out.reshape(shape)
