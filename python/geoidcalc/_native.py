"""The C API of libgeoidcalc through ctypes.

ctypes releases the GIL around every foreign call, so a batch runs without
it; arrays are handed over as pointers, with no Python object per point.
"""

import ctypes
import os

from . import _build

HEIGHT, OUTSIDE, NO_DATA, INVALID = 0, 1, 2, 3

OPEN_OK = 0
OPEN_NOT_FOUND = 1
OPEN_IS_DIRECTORY = 2
OPEN_UNREADABLE = 3
OPEN_EMPTY = 4
OPEN_TOO_SHORT = 5
OPEN_OTHER_FORMAT = 6
OPEN_OUT_OF_MEMORY = 7
OPEN_BAD_GRID = 9
OPEN_UNSUPPORTED = 10
OPEN_BAD_ARGUMENT = 11

BIQUADRATIC = 0
BILINEAR = 1

RADIANS = 1
GLOBE = 2


def _load():
    # GEOIDCALC_LIBRARY names a library to use instead; otherwise the one
    # installed beside this package, then whatever the loader finds.
    override = os.environ.get("GEOIDCALC_LIBRARY")
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [override] if override else [
        os.path.normpath(os.path.join(here, _build.LIBRARY_DIR, _build.LIBRARY_NAME)),
        _build.LIBRARY_NAME,
    ]
    error = None
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate)
        except OSError as e:
            error = e
    raise ImportError(f"geoidcalc: cannot load the library {_build.LIBRARY_NAME}: {error}")


lib = _load()

_double_p = ctypes.POINTER(ctypes.c_double)
_uchar_p = ctypes.POINTER(ctypes.c_ubyte)

lib.geoidcalc_open_ex.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_size_t]
lib.geoidcalc_open_ex.restype = ctypes.c_void_p
lib.geoidcalc_close.argtypes = [ctypes.c_void_p]
lib.geoidcalc_close.restype = None
lib.geoidcalc_height.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double, ctypes.c_int, _double_p]
lib.geoidcalc_height.restype = ctypes.c_int
lib.geoidcalc_heights.argtypes = [ctypes.c_void_p, ctypes.c_size_t, _double_p, _double_p, ctypes.c_int, _double_p,
                                  _uchar_p]
lib.geoidcalc_heights.restype = ctypes.c_size_t
lib.geoidcalc_version.argtypes = []
lib.geoidcalc_version.restype = ctypes.c_char_p
lib.geoidcalc_open_default.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_size_t]
lib.geoidcalc_open_default.restype = ctypes.c_void_p
lib.geoidcalc_default_path.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
lib.geoidcalc_default_path.restype = ctypes.c_size_t
lib.geoidcalc_open_default_path.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
lib.geoidcalc_open_default_path.restype = ctypes.c_size_t
lib.geoidcalc_heights_ex.argtypes = [ctypes.c_void_p, ctypes.c_size_t, _double_p, _double_p, ctypes.c_int, _double_p,
                                     _uchar_p]
lib.geoidcalc_heights_ex.restype = ctypes.c_size_t
lib.geoidcalc_height_ex.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double, ctypes.c_int, _double_p]
lib.geoidcalc_height_ex.restype = ctypes.c_int
lib.geoidcalc_open_model.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p,
                                     ctypes.c_size_t]
lib.geoidcalc_open_model.restype = ctypes.c_void_p
lib.geoidcalc_open_grids.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p,
                                     ctypes.c_size_t]
lib.geoidcalc_open_grids.restype = ctypes.c_void_p
lib.geoidcalc_find_grids.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
lib.geoidcalc_find_grids.restype = ctypes.c_size_t
lib.geoidcalc_model_name.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
lib.geoidcalc_model_name.restype = ctypes.c_size_t
lib.geoidcalc_model_epsg.argtypes = [ctypes.c_void_p]
lib.geoidcalc_model_epsg.restype = ctypes.c_int
lib.geoidcalc_model_files.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
lib.geoidcalc_model_files.restype = ctypes.c_size_t
