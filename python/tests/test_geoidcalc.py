"""The package against the program, its array handling and its errors."""

import math
import os
import pathlib
import pickle
import subprocess
import threading
import time
from decimal import ROUND_HALF_UP, Decimal, localcontext

import numpy as np
import pytest

import geoidcalc

from conftest import COLUMNS, ROWS, program, write_grid


def result_number(value):
    """The program's number field: the exact value rounded to 17 significant
    digits, then to 6, halves away from zero; %g-like layout, e+XXX."""
    if value == 0:
        return "0"
    with localcontext() as context:
        context.prec = 1200  # every double is exact
        exact = abs(Decimal(value))
        x = exact.adjusted()
        d17 = exact.scaleb(16 - x).quantize(Decimal(1), rounding=ROUND_HALF_UP)
        if d17 >= 10**17:
            d17, x = d17 / 10, x + 1
        six = (d17 / Decimal(10**11)).quantize(Decimal(1), rounding=ROUND_HALF_UP)
        if six >= 10**6:
            six, x = six / 10, x + 1
    digits = str(int(six))
    sign = "-" if value < 0 else ""
    if x < -4 or x >= 6:
        mantissa = (digits[0] + "." + digits[1:]).rstrip("0").rstrip(".")
        return f"{sign}{mantissa}e{'-' if x < 0 else '+'}{abs(x):03d}"
    if x >= 0:
        text = digits[: x + 1] + "." + digits[x + 1:]
    else:
        text = "0." + "0" * (-x - 1) + digits
    return sign + text.rstrip("0").rstrip(".")


def test_result_number_reference():
    cases = {500: "500", 47.123456789: "47.1235", -0.000012345: "-1.2345e-005", 12.5: "12.5",
             0.0001: "0.0001", 0.00009: "9e-005", 999999.5: "1e+006", 0.1234565: "0.123457",
             -643528.5: "-643529", 1e-300: "1e-300"}
    for value, text in cases.items():
        assert result_number(value) == text


def run_program(folder, lat, lon):
    with open(os.path.join(folder, "input.usr"), "w") as f:
        for a, b in zip(lat, lon):
            f.write(f"{a!r} {b!r}\n")
    run = subprocess.run([program("geoidcalc")], cwd=folder, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    with open(os.path.join(folder, "output.usr"), newline="") as f:
        text = f.read()
    assert text.endswith("\r\n")
    return text.split("\r\n")[:-1]


def test_same_results_as_the_program(tmp_path, grid_path):
    rng = np.random.default_rng(7)
    lat = rng.uniform(-1.58, 1.58, 100_000)
    lon = rng.uniform(-3.15, 3.15, 100_000)
    lat[::997] = math.radians(45.1)  # windows with a node without data
    lon[::997] = math.radians(10.1)
    lines = run_program(tmp_path, lat, lon)

    h, status = geoidcalc.Grid(grid_path).heights(lat, lon, radians=True, return_status=True)
    expected = []
    for value, s in zip(h.tolist(), status.tolist()):
        if s == geoidcalc.HEIGHT:
            expected.append("   " + result_number(value))
        elif s == geoidcalc.OUTSIDE:
            assert math.isnan(value)
            expected.append("   500")
        else:
            assert s == geoidcalc.NO_DATA and math.isnan(value)
    assert {geoidcalc.HEIGHT, geoidcalc.OUTSIDE, geoidcalc.NO_DATA} <= set(status.tolist())
    assert lines == expected


def test_egm96_known_heights(tmp_path):
    gtx = "/usr/share/proj/egm96_15.gtx"
    if not os.path.exists(gtx):
        pytest.skip("no EGM96 grid (Debian package proj-data)")
    subprocess.run([program("geoidgrid"), "convert", gtx, str(tmp_path / "Vorlan.bin")], check=True,
                   capture_output=True)
    grid = geoidcalc.Grid(tmp_path / "Vorlan.bin")
    assert result_number(grid.height(51.4779, -0.0015)) == "45.7999"
    assert result_number(grid.height(0, 0)) == "17.16"
    assert grid.height(0, 200) is None


def test_shapes_and_types(grid_path):
    grid = geoidcalc.Grid(grid_path)
    lat = np.array([10.5, -20.25, 33.3, 89.9])
    lon = np.array([-170.0, 0.1, 120.7])
    full = grid.heights(lat[:, None], lon[None, :])
    assert full.shape == (4, 3) and full.dtype == np.float64
    for i in range(4):
        for j in range(3):
            assert full[i, j] == grid.height(lat[i], lon[j])

    assert grid.heights(lat[:, None], 0.1).shape == (4, 1)  # a scalar broadcasts
    empty, status = grid.heights([], [], return_status=True)
    assert empty.shape == (0,) and status.dtype == np.uint8

    as32 = lat.astype(np.float32)
    assert np.array_equal(grid.heights(as32, as32), grid.heights(as32.astype(np.float64), as32.astype(np.float64)),
                          equal_nan=True)
    ints = np.array([10, -20, 33])
    assert np.array_equal(grid.heights(ints, ints), grid.heights(ints.astype(float), ints.astype(float)))
    wide = np.linspace(-80, 80, 40).reshape(8, 5)
    view = wide[::2, 1::2]  # not contiguous
    assert not view.flags.c_contiguous
    assert np.array_equal(grid.heights(view, view.T.T), grid.heights(view.copy(), view.copy()))
    radians = grid.heights(np.radians(lat), np.radians(lat), radians=True)
    assert radians.shape == (4,)


def test_outside_and_no_data_are_statuses_not_errors(grid_path):
    grid = geoidcalc.Grid(grid_path)
    lat = np.array([np.nan, 0.0, np.inf, 0.0, 45.1, 90.0])
    lon = np.array([0.0, -np.inf, 0.0, 179.7, 10.1, -179.875])
    h, status = grid.heights(lat, lon, return_status=True)
    assert status.tolist() == [geoidcalc.OUTSIDE] * 4 + [geoidcalc.NO_DATA, geoidcalc.HEIGHT]
    assert np.isnan(h[:5]).all() and np.isfinite(h[5])
    assert grid.height(float("nan"), 0) is None


def test_errors_name_the_file_and_the_reason(tmp_path, grid_path):
    missing = tmp_path / "missing.bin"
    with pytest.raises(FileNotFoundError, match="missing.bin: cannot be read"):
        geoidcalc.Grid(missing)
    with pytest.raises(IsADirectoryError, match="is a directory"):
        geoidcalc.Grid(tmp_path)
    short = tmp_path / "short.bin"
    short.write_bytes(open(grid_path, "rb").read()[:-2])
    with pytest.raises(ValueError, match="short.bin: too short: 2076478 bytes"):
        geoidcalc.Grid(short)
    gtx = tmp_path / "egm.gtx"
    header = np.array([-90, -180, 0.25, 0.25], dtype=">f8").tobytes() + np.array([721, 1440], dtype=">i4").tobytes()
    gtx.write_bytes(header + bytes(4 * 721 * 1440))
    assert geoidcalc.Grid(gtx).height(0, 179.9) == 0.0  # another format opens as a model, its nodes all 0 m

    grid = geoidcalc.Grid(grid_path)
    grid.close()
    with pytest.raises(ValueError, match="closed"):
        grid.heights([0], [0])
    with geoidcalc.Grid(grid_path) as grid:
        assert grid.height(0, 0) is not None
    with pytest.raises(ValueError, match="closed"):
        grid.height(0, 0)


def test_version():
    assert geoidcalc.__version__.count(".") == 2


class _Path:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("make", [str, os.fsencode, pathlib.Path, _Path, lambda p: _Path(os.fsencode(p))],
                         ids=["str", "bytes", "pathlib", "pathlike-str", "pathlike-bytes"])
def test_a_null_byte_in_the_path_is_refused(grid_path, make):
    # Cut at the null byte, the name would be a readable grid.
    with pytest.raises(ValueError, match="embedded null byte"):
        geoidcalc.Grid(make(grid_path + "\0.txt"))


# A node without data at (45, 10) (row 181, column 761), and at (-9.75, -80.25).
@pytest.mark.parametrize("lat, lon, status", [
    (45.1, 10.1, geoidcalc.NO_DATA),      # the node is the window's centre
    (45.24, 10.24, geoidcalc.NO_DATA),    # a corner of the window around (45.25, 10.25)
    (44.76, 9.76, geoidcalc.NO_DATA),     # the opposite corner, window around (44.75, 9.75)
    (-9.8, -80.2, geoidcalc.NO_DATA),
    (45.4, 10.0, geoidcalc.HEIGHT),       # window around (45.5, 10) stops one row short
    (45.0, 10.4, geoidcalc.HEIGHT),       # window around (45, 10.5) stops one column short
])
def test_no_data_in_the_window(grid_path, lat, lon, status):
    grid = geoidcalc.Grid(grid_path)
    h, s = grid.heights([lat], [lon], return_status=True)
    assert s.tolist() == [status]
    one = grid.height(lat, lon)
    if status == geoidcalc.NO_DATA:
        assert one is None and math.isnan(h[0])
    else:
        assert one == h[0] and math.isfinite(one)


def test_close_while_other_threads_evaluate(grid_path):
    rng = np.random.default_rng(11)
    lat = rng.uniform(-90, 90, 500_000)
    lon = rng.uniform(-180, 180, 500_000)
    expected = geoidcalc.Grid(grid_path).heights(lat, lon)
    for _ in range(4):
        grid = geoidcalc.Grid(grid_path)
        started = threading.Barrier(5)
        outcomes = [[] for _ in range(4)]

        def work(record):
            started.wait()
            while True:
                try:
                    h = grid.heights(lat, lon)
                except ValueError as e:
                    record.append(str(e))
                    return
                record.append(np.array_equal(h, expected, equal_nan=True))

        threads = [threading.Thread(target=work, args=(record,)) for record in outcomes]
        for t in threads:
            t.start()
        started.wait()
        time.sleep(0.05)
        grid.close()
        for t in threads:
            t.join()
        for record in outcomes:
            assert all(ok is True for ok in record[:-1])
            assert record[-1] == f"{grid_path}: the grid is closed"
        with pytest.raises(ValueError, match="the grid is closed"):
            grid.height(0, 0)
        grid.close()  # a second close does nothing


# Four points with heights; each argument masks another one (ints give the
# same points as integers).
POINTS = {"lat": [10.0, -20.0, 33.0, 45.0], "lon": [-170.0, 1.0, 120.0, 11.0], "h": [100.0, -5.0, 2000.0, 7.0]}
MASKS = {"lat": [False, True, False, False], "lon": [False, False, True, False], "h": [False, False, False, True]}


@pytest.mark.parametrize("method, masked, dtype", [
    ("heights", "lat", np.float64),
    ("heights", "lon", np.int32),
    ("heights", "lat lon", np.float32),
    ("heights", "lat-unmasked", np.float64),  # a masked array with nothing masked is still one
    ("orthometric", "lat", np.float64),
    ("orthometric", "h", np.int16),
    ("ellipsoidal", "lon h", np.float64),
])
def test_masked_points_get_no_height(grid_path, method, masked, dtype):
    grid = geoidcalc.Grid(grid_path)
    names = ["lat", "lon"] + (["h"] if method != "heights" else [])
    plain = [np.array(POINTS[name]).astype(dtype) for name in names]
    args = list(plain)
    mask = np.zeros(4, dtype=bool)
    for name in masked.split():
        name, _, unmasked = name.partition("-")
        i = names.index(name)
        m = np.zeros(4, dtype=bool) if unmasked else np.array(MASKS[name])
        args[i] = np.ma.MaskedArray(plain[i], mask=m)  # a valid point under the mask
        mask |= m
    got = getattr(grid, method)(*args)
    want = getattr(grid, method)(*plain)
    assert isinstance(got, np.ma.MaskedArray) and got.dtype == np.float64
    assert np.array_equal(np.ma.getmaskarray(got), mask)
    assert np.isnan(got.data[mask]).all() and np.isfinite(want).all()
    assert np.array_equal(got.data[~mask], want[~mask])


def test_masked_points_broadcast_and_get_no_status(grid_path):
    grid = geoidcalc.Grid(grid_path)
    lat = np.ma.MaskedArray([[10.0], [20.0], [30.0]], mask=[[False], [True], [False]])
    lon = np.array([1.0, 2.0])
    h, status = grid.heights(lat, lon, return_status=True)
    mask = [[False, False], [True, True], [False, False]]
    assert np.array_equal(np.ma.getmaskarray(h), mask) and np.array_equal(np.ma.getmaskarray(status), mask)
    assert status.data[1].tolist() == [geoidcalc.OUTSIDE] * 2 and np.isnan(h.data[1]).all()
    assert grid.heights(np.ma.masked, 1.0).mask.all()
    assert grid.height(np.ma.masked, 1.0) is None and grid.height(20.0, np.ma.MaskedArray(2.0, mask=True)) is None
    assert grid.height(np.ma.MaskedArray(20.0, mask=False), 2.0) == grid.height(20.0, 2.0)


NOT_NUMBERS = [
    (np.array([True, False]), "booleans"),
    (True, "booleans"),
    (np.array(["2026-12-17", "2026-12-18"], dtype="datetime64[D]"), "datetimes"),
    (np.timedelta64(1, "D"), "timedeltas"),
    (np.array([1 + 2j, 3j]), "complex numbers"),
    ("45", "strings"),
    (np.array([b"45", b"46"]), "bytes"),
    (np.array([Decimal(45), Decimal(46)], dtype=object), "objects"),
    ([None, None], "objects"),
    (np.zeros(2, dtype=[("a", "f8")]), "records"),
    (np.ma.MaskedArray([True, False], mask=[False, True]), "booleans"),
]


@pytest.mark.parametrize("value, what", NOT_NUMBERS, ids=[f"{w}-{i}" for i, (_, w) in enumerate(NOT_NUMBERS)])
@pytest.mark.parametrize("method, argument", [("heights", "lat"), ("height", "lon"), ("orthometric", "h"),
                                              ("ellipsoidal", "H")])
def test_coordinates_and_heights_that_are_no_numbers_are_refused(grid_path, value, what, method, argument):
    grid = geoidcalc.Grid(grid_path)
    args = {"lat": 45.0, "lon": 10.0} if method == "height" else {"lat": [45.0, 46.0], "lon": [10.0, 11.0]}
    if method in ("orthometric", "ellipsoidal"):
        args[argument] = [100.0, 200.0]
    if method == "height" and np.ndim(value) > 0:
        value = np.asarray(value)[:1].reshape(())
    args[argument] = value
    with pytest.raises(TypeError, match=f"^{argument} holds {what}, not numbers"):
        getattr(grid, method)(**args)


def test_integers_and_floats_of_every_width_are_numbers(grid_path):
    pd = pytest.importorskip("pandas")
    grid = geoidcalc.Grid(grid_path)
    lat, lon = np.array([10.0, -20.0, 33.0]), np.array([1.0, 120.0, -60.0])
    want = grid.heights(lat, lon)
    for dtype in np.sctypes["int"] + np.sctypes["uint"] + np.sctypes["float"]:
        if dtype().dtype.kind == "u":
            lat_, lon_ = np.abs(lat), np.abs(lon)
        else:
            lat_, lon_ = lat, lon
        with_type = grid.heights(lat_.astype(dtype), lon_.astype(dtype))
        assert np.array_equal(with_type, grid.heights(lat_.astype(dtype).astype(float), lon_.astype(dtype).astype(float))), dtype
        assert grid.height(dtype(lat_[0]), dtype(lon_[0])) == with_type[0], dtype
    assert np.array_equal(grid.heights(pd.Series(lat), pd.Series(lon)), want)
    # pandas' nullable numbers: NA is NaN.
    for dtype in ("Float64", "Float32", "Int64", "Int16"):
        got = grid.heights(pd.Series([10, None, 33], dtype=dtype), pd.Series([1, 120, None], dtype=dtype))
        assert np.isnan(got[1:]).all() and got[0] == grid.height(10, 1), dtype
    with pytest.raises(TypeError, match="^lat holds booleans"):
        grid.heights(pd.Series([True, None], dtype="boolean"), lon[:2])


def test_a_pickled_grid_is_opened_by_its_absolute_path(tmp_path, grid_path, monkeypatch):
    # The same relative name elsewhere holds another grid.
    (tmp_path / "here").mkdir()
    (tmp_path / "elsewhere").mkdir()
    write_grid(tmp_path / "here" / "g.bin")
    np.zeros(ROWS * COLUMNS, dtype="<i2").tofile(tmp_path / "elsewhere" / "g.bin")
    monkeypatch.chdir(tmp_path / "here")
    grid = geoidcalc.Grid("g.bin")
    data = pickle.dumps(grid)
    monkeypatch.chdir(tmp_path / "elsewhere")
    again = pickle.loads(data)
    lat, lon = np.linspace(-80, 80, 50), np.linspace(-170, 170, 50)
    assert np.array_equal(again.heights(lat, lon), grid.heights(lat, lon)) and again.path == str(tmp_path / "here" / "g.bin")
