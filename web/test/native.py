#!/usr/bin/env python3
"""The native library's answers for the package's tests, through its C API.

  native.py LIBRARY heights GRIDS METHOD POINTS OUT
      POINTS holds float64 pairs (lat, lon, in degrees); OUT gets a float64
      height a point (NaN without one): geoidcalc_open_model and
      geoidcalc_heights_ex over the whole globe.
  native.py LIBRARY open GRIDS METHOD
      prints geoidcalc_open_model's message, or nothing when it opens.

METHOD is biquadratic or bilinear. Names are as given, relative to the
current folder, as the WebAssembly build sees its files.
"""
import ctypes
import sys

import numpy as np

GLOBE = 2
METHODS = {"biquadratic": 0, "bilinear": 1}


def main() -> int:
    library, command, grids, method = sys.argv[1:5]
    lib = ctypes.CDLL(library)
    lib.geoidcalc_open_model.restype = ctypes.c_void_p
    lib.geoidcalc_open_model.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                         ctypes.c_char_p, ctypes.c_size_t]
    lib.geoidcalc_heights_ex.restype = ctypes.c_size_t
    lib.geoidcalc_heights_ex.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    lib.geoidcalc_close.argtypes = [ctypes.c_void_p]
    error = ctypes.c_int()
    message = ctypes.create_string_buffer(4096)
    grid = lib.geoidcalc_open_model(grids.encode(), METHODS[method], ctypes.byref(error), message, len(message))
    if command == "open":
        if not grid:
            sys.stdout.write(message.value.decode())
        lib.geoidcalc_close(grid)
        return 0
    if not grid:
        sys.stderr.write(message.value.decode() + "\n")
        return 1
    points = np.fromfile(sys.argv[5], dtype="<f8").reshape(-1, 2)
    lat = np.ascontiguousarray(points[:, 0])
    lon = np.ascontiguousarray(points[:, 1])
    heights = np.empty(len(lat), dtype="<f8")
    lib.geoidcalc_heights_ex(grid, len(lat), lat.ctypes.data, lon.ctypes.data, GLOBE, heights.ctypes.data, None)
    heights.tofile(sys.argv[6])
    lib.geoidcalc_close(grid)
    return 0


if __name__ == "__main__":
    sys.exit(main())
