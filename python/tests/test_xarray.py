"""geoidcalc.xarray: DataArray rasters converted eagerly, lazily and on a cluster."""

import subprocess

import numpy as np
import pytest

import geoidcalc
from conftest import program, write_grid

xr = pytest.importorskip("xarray")
pytest.importorskip("rioxarray")
pyproj = pytest.importorskip("pyproj")

NODATA = -9999.0


def make_dem(dtype=np.float32, crs="EPSG:4326", nodata=NODATA):
    """40 x 48 pixels of 0.25 degrees over 40..50 N, 5..17 E (the grid's
    node without data at (45, 10) lies among them), one pixel no-data."""
    x = 5.0 + 0.25 * (np.arange(48) + 0.5)
    y = 50.0 - 0.25 * (np.arange(40) + 0.5)
    rng = np.random.default_rng(11)
    values = rng.uniform(-400.0, 4000.0, (40, 48)).astype(dtype)
    if nodata is not None:
        values[3, 5] = nodata
    da = xr.DataArray(values, dims=("y", "x"), coords={"y": y, "x": x}, name="height")
    da = da.rio.write_crs(crs)
    return da.rio.write_nodata(nodata) if nodata is not None else da


def expected(dem, grid_path, sign):
    lon, lat = np.meshgrid(dem["x"].values, dem["y"].values)
    n = geoidcalc.Grid(grid_path).heights(lat, lon, globe=True)
    assert np.isnan(n).any() and not np.isnan(n).all()  # some pixels have no geoid height
    out_dtype = np.float64 if dem.dtype == np.float64 else np.float32
    out = (dem.values.astype(np.float64) + sign * n).astype(out_dtype)
    if dem.rio.nodata is not None:  # no-data in, and no geoid height: no-data out
        out[(dem.values == dem.rio.nodata) | np.isnan(n)] = out_dtype(dem.rio.nodata)
    return out


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("dtype, out_dtype", [(np.float32, np.float32), (np.float64, np.float64),
                                              (np.int16, np.float32)])
@pytest.mark.parametrize("convert, sign", [("to_orthometric", -1.0), ("to_ellipsoidal", 1.0)])
def test_eager_is_h_minus_n_at_pixel_centres(grid_path, dtype, out_dtype, convert, sign):
    import geoidcalc.xarray

    dem = make_dem(dtype)
    got = getattr(geoidcalc.xarray, convert)(dem, grid=grid_path)
    assert isinstance(got.data, np.ndarray) and got.dtype == out_dtype
    assert same_bits(got.values, expected(dem, grid_path, sign))
    assert got.rio.nodata == NODATA and got.dims == dem.dims
    assert np.array_equal(got["x"], dem["x"]) and np.array_equal(got["y"], dem["y"])


def test_nan_input_stays_nan_and_grid_object_is_taken(grid_path):
    import geoidcalc.xarray

    dem = make_dem(nodata=None)
    dem[7, 9] = np.nan
    got = geoidcalc.xarray.to_orthometric(dem, grid=geoidcalc.Grid(grid_path))
    want = expected(dem, grid_path, -1.0)
    assert np.isnan(got.values[7, 9]) and same_bits(got.values, want)


@pytest.mark.parametrize("nodata", [None, NODATA])
def test_same_bytes_as_geoidheight_raster(grid_path, tmp_path, nodata):
    import rioxarray

    import geoidcalc.xarray

    geoidheight = program("geoidheight")
    dem = make_dem(nodata=nodata)
    dem.rio.to_raster(tmp_path / "in.tif")
    subprocess.run([geoidheight, "raster", "--to", "orthometric", "--grid", grid_path, str(tmp_path / "in.tif"),
                    str(tmp_path / "out.tif")], capture_output=True)  # exit 1: pixels without a height
    with rioxarray.open_rasterio(tmp_path / "out.tif") as out:
        theirs = out.sel(band=1).values
    ours = geoidcalc.xarray.to_orthometric(dem, grid=grid_path).values
    assert np.isnan(ours).any() if nodata is None else (ours == NODATA).sum() > 1
    assert same_bits(ours, theirs)


def test_lazy_result_waits_for_compute(tmp_path):
    import dask.array

    import geoidcalc.xarray

    dem = make_dem()
    grid_path = str(tmp_path / "later.bin")  # written only after the graph is built
    lazy = geoidcalc.xarray.to_orthometric(dem.chunk({"x": 16, "y": 16}), grid=grid_path)
    assert isinstance(lazy.data, dask.array.Array)
    write_grid(grid_path, no_data=[(181, 761)])
    eager = geoidcalc.xarray.to_orthometric(dem, grid=grid_path)
    assert same_bits(lazy.compute().values, eager.values)
    assert lazy.rio.nodata == eager.rio.nodata
    # The grid could not name its model when the graph was built.
    assert pyproj.CRS(lazy.rio.crs.to_wkt()).sub_crs_list[1].name == "height above geoid (later.bin)"
    assert pyproj.CRS(eager.rio.crs.to_wkt()).sub_crs_list[1].name == "EGM96 height"


def test_lazy_on_two_worker_processes(grid_path):
    distributed = pytest.importorskip("distributed")
    import geoidcalc.xarray

    dem = make_dem()
    eager = geoidcalc.xarray.to_ellipsoidal(dem, grid=grid_path)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=40)
    with cluster, distributed.Client(cluster):
        got = geoidcalc.xarray.to_ellipsoidal(dem.chunk({"x": 16, "y": 16}), grid=grid_path).compute()
    assert same_bits(got.values, eager.values)


def test_crs_of_results_and_round_trip(grid_path):
    import geoidcalc.xarray

    dem = make_dem(crs="EPSG:4979")
    ortho = geoidcalc.xarray.to_orthometric(dem, grid=grid_path)
    crs = pyproj.CRS.from_user_input(ortho.rio.crs.to_wkt())
    assert crs.is_compound and [c.to_epsg() for c in crs.sub_crs_list] == [4326, 5773]
    assert crs.sub_crs_list[1].name == "EGM96 height"

    back = geoidcalc.xarray.to_ellipsoidal(ortho, grid=grid_path)
    crs = pyproj.CRS.from_user_input(back.rio.crs.to_wkt())
    assert not crs.is_compound and len(crs.axis_info) == 3 and crs.is_geographic
    valid = ortho.values != NODATA  # no-data where there is no geoid height, and where it came in
    assert (~valid).sum() > 1 and np.array_equal(valid, back.values != NODATA)
    assert back.values[3, 5] == NODATA and back.rio.nodata == NODATA
    np.testing.assert_allclose(back.values[valid], dem.values[valid], rtol=0, atol=1e-3)


@pytest.mark.parametrize("convert, crs", [("to_orthometric", "EPSG:4326+5773"), ("to_ellipsoidal", "EPSG:4979"),
                                          ("to_orthometric", "EPSG:32632+5773")])
def test_heights_already_converted_are_refused(grid_path, convert, crs):
    import geoidcalc.xarray

    with pytest.raises(ValueError, match="already"):
        getattr(geoidcalc.xarray, convert)(make_dem(crs=crs), grid=grid_path)


def scaled_raster(path, gdal_type, scale, offset, nodata):
    """make_dem's pixels as a GeoTIFF band of stored values with a scale and
    an offset (set by GDAL), one pixel no-data; returns the stored values."""
    gdal = pytest.importorskip("osgeo.gdal")
    from osgeo import gdal_array

    dem = make_dem(nodata=None)
    dtype = gdal_array.GDALTypeCodeToNumericTypeCode(gdal_type)
    stored = np.random.default_rng(5).uniform(0, 30000, dem.shape).astype(dtype)
    stored[0, :2] = 300  # with scale 0.1 and offset 100, 130 m
    stored[3, 5] = nodata
    ds = gdal.GetDriverByName("GTiff").Create(str(path), dem.shape[1], dem.shape[0], 1, gdal_type)
    ds.SetGeoTransform([5.0, 0.25, 0.0, 50.0, 0.0, -0.25])
    ds.SetProjection(pyproj.CRS.from_epsg(4326).to_wkt())
    band = ds.GetRasterBand(1)
    band.SetScale(scale)
    band.SetOffset(offset)
    band.SetNoDataValue(nodata)
    band.WriteArray(stored)
    ds = None
    return stored


@pytest.mark.parametrize("gdal_type, scale, offset, chunks", [
    ("Int16", 0.1, 100.0, None),
    ("UInt16", 0.5, -1000.0, None),
    ("Float32", 1.0, -50.0, None),
    ("Int32", 0.01, 0.0, {"x": 16, "y": 16}),
])
@pytest.mark.parametrize("mask_and_scale", [False, True])
@pytest.mark.parametrize("convert, sign", [("to_orthometric", -1.0), ("to_ellipsoidal", 1.0)])
def test_a_scaled_band_is_converted_as_heights_and_comes_out_unscaled(grid_path, tmp_path, gdal_type, scale,
                                                                      offset, chunks, mask_and_scale, convert, sign):
    import rioxarray
    from osgeo import gdal

    import geoidcalc.xarray

    nodata = 7.0  # a stored value
    stored = scaled_raster(tmp_path / "in.tif", getattr(gdal, f"GDT_{gdal_type}"), scale, offset, nodata)
    dem = rioxarray.open_rasterio(tmp_path / "in.tif", mask_and_scale=mask_and_scale, chunks=chunks).sel(band=1)
    got = getattr(geoidcalc.xarray, convert)(dem, grid=grid_path)
    got.load()

    # By hand: the height is stored * scale + offset, in double, then +- N.
    lon, lat = np.meshgrid(dem["x"].values, dem["y"].values)
    n = geoidcalc.Grid(grid_path).heights(lat, lon, globe=True)
    heights = stored.astype(np.float64) * scale + offset
    out_dtype = np.float64 if dem.dtype == np.float64 else np.float32  # xarray decodes Int32 to Float64
    want = (heights + sign * n).astype(out_dtype)
    missing = (stored == nodata) | np.isnan(n)
    assert missing.sum() > 1 and heights[0, 0] == pytest.approx(130.0 if scale == 0.1 else heights[0, 0])
    assert got.dtype == out_dtype
    if mask_and_scale:  # the heights as rioxarray decoded them: within their rounding
        assert np.isnan(got.values[missing]).all() and np.isnan(got.rio.nodata)
        ulps = np.spacing(np.abs(heights[~missing]).astype(out_dtype))
        assert (np.abs(got.values[~missing] - want[~missing]) <= 2 * ulps).all()
    else:
        assert (got.values[missing] == nodata).all() and got.rio.nodata == nodata
        assert same_bits(got.values[~missing], want[~missing])
    for place in (got.attrs, got.encoding):
        assert not {"scale_factor", "add_offset"} & set(place)

    got.rio.to_raster(tmp_path / "out.tif")
    written = gdal.Open(str(tmp_path / "out.tif"))
    band = written.GetRasterBand(1)
    assert band.GetScale() in (None, 1.0) and band.GetOffset() in (None, 0.0)
    assert same_bits(band.ReadAsArray(), got.values)


@pytest.mark.parametrize("dtype, what", [(bool, "booleans"), (np.complex64, "complex numbers")])
def test_a_raster_of_no_numbers_is_refused(grid_path, dtype, what):
    import geoidcalc.xarray

    dem = make_dem(nodata=None)
    dem = dem.copy(data=(dem.values > 1000).astype(dtype))
    with pytest.raises(TypeError, match=f"^the raster holds {what}, not numbers"):
        geoidcalc.xarray.to_orthometric(dem, grid=grid_path)


def unit_raster(path, units, crs="EPSG:4326"):
    """make_dem's pixels as a GeoTIFF written by GDAL, one band a unit type
    in units (the same pixels in each), its CRS given (a compound one as
    WKT from PROJ); returns the stored values."""
    gdal = pytest.importorskip("osgeo.gdal")

    dem = make_dem()
    ds = gdal.GetDriverByName("GTiff").Create(str(path), dem.shape[1], dem.shape[0], len(units), gdal.GDT_Float32)
    ds.SetGeoTransform([5.0, 0.25, 0.0, 50.0, 0.0, -0.25])
    ds.SetProjection(pyproj.CRS.from_user_input(crs).to_wkt())
    for i, unit in enumerate(units, 1):
        band = ds.GetRasterBand(i)
        band.SetUnitType(unit)
        band.SetNoDataValue(NODATA)
        band.WriteArray(dem.values)
    ds = None
    return dem.values


def height_unit(crs):
    """The name and metres of the unit of crs's heights (its last axis)."""
    crs = pyproj.CRS.from_user_input(crs)
    axis = (crs.sub_crs_list[-1] if crs.is_compound else crs).axis_info[-1]
    return axis.unit_name, axis.unit_conversion_factor


# Band units, as GDAL writes and rioxarray reads them into attrs["units"]:
# N in that unit, and the unit kept (attrs, and the CRS's heights).
@pytest.mark.parametrize("units, band, metres, crs_unit, chunks", [
    (["ft"], 1, 0.3048, "foot", None),
    (["US survey foot"], 1, 1200.0 / 3937.0, "US survey foot", None),
    (["us-ft"], 1, 1200.0 / 3937.0, "US survey foot", {"x": 16, "y": 16}),
    (["Feet"], 1, 0.3048, "foot", None),
    (["metre", "ft"], 2, 0.3048, "foot", None),  # rioxarray: the units of all bands, whichever is selected
])
@pytest.mark.parametrize("convert, sign", [("to_orthometric", -1.0), ("to_ellipsoidal", 1.0)])
def test_heights_in_feet_get_n_in_feet_and_keep_the_unit(grid_path, tmp_path, units, band, metres, crs_unit,
                                                        chunks, convert, sign):
    import rioxarray

    import geoidcalc.xarray

    stored = unit_raster(tmp_path / "in.tif", units)
    dem = rioxarray.open_rasterio(tmp_path / "in.tif", mask_and_scale=False, chunks=chunks).sel(band=band)
    got = getattr(geoidcalc.xarray, convert)(dem, grid=grid_path)
    got.load()

    lon, lat = np.meshgrid(dem["x"].values, dem["y"].values)
    n = geoidcalc.Grid(grid_path).heights(lat, lon, globe=True) / metres
    want = (stored.astype(np.float64) + sign * n).astype(np.float32)
    want[(stored == NODATA) | np.isnan(n)] = NODATA
    assert same_bits(got.values, want)
    assert got.attrs["units"] == dem.attrs["units"]
    unit_name, factor = height_unit(got.rio.crs.to_wkt())
    assert unit_name == crs_unit and factor == pytest.approx(metres, rel=1e-15)


@pytest.mark.parametrize("crs, units, band, convert, message", [
    ("EPSG:4326+5703", [""], 1, "to_ellipsoidal",
     "its heights are NAVD88 height, not EGM96 height (EPSG:5773), which the grid realises; nothing converted"),
    ("EPSG:4326+3855", [""], 1, "to_orthometric",
     "its heights are EGM2008 height, not EGM96 height (EPSG:5773), which the grid realises; nothing converted"),
    ("EPSG:32632+5703", ["m"], 1, "to_orthometric",
     "its heights are NAVD88 height, not EGM96 height (EPSG:5773), which the grid realises; nothing converted"),
    ("EPSG:4326", ["degree"], 1, "to_orthometric",
     "the raster's unit is 'degree' (attrs['units']), not a length in metres, feet or US survey feet; "
     "nothing converted"),
    ("EPSG:4326", ["ft", "metre"], None, "to_ellipsoidal",
     "its bands' units differ ('ft', 'metre'); nothing converted"),
])
def test_heights_of_another_datum_or_no_length_are_refused(grid_path, tmp_path, crs, units, band, convert,
                                                           message):
    import rioxarray

    import geoidcalc.xarray

    unit_raster(tmp_path / "in.tif", units, crs=crs)
    dem = rioxarray.open_rasterio(tmp_path / "in.tif", mask_and_scale=False)
    dem = dem.sel(band=band) if band is not None else dem
    with pytest.raises(ValueError) as refused:
        getattr(geoidcalc.xarray, convert)(dem, grid=grid_path)
    assert str(refused.value) == message


def _unit_names():
    from geoidcalc.xarray import _HEIGHT_UNITS

    return [name for names, _, _, _ in _HEIGHT_UNITS for name in names]


# geoidcalc.xarray's table of units mirrors geoidheight raster's: every name
# in it gives the same bits and the same CRS there, and a name that is no
# length is refused by both.
@pytest.mark.parametrize("unit", _unit_names() + ["US Survey Foot", "degree"])
@pytest.mark.parametrize("convert, to, crs", [("to_orthometric", "orthometric", "EPSG:4326"),
                                              ("to_ellipsoidal", "ellipsoidal", "EPSG:32632")])
def test_units_are_those_of_geoidheight_raster(grid_path, tmp_path, unit, convert, to, crs):
    import rioxarray
    from osgeo import gdal

    import geoidcalc.xarray

    geoidheight = program("geoidheight")
    unit_raster(tmp_path / "in.tif", [unit], crs=crs)
    run = subprocess.run([geoidheight, "raster", "--to", to, "--grid", grid_path, str(tmp_path / "in.tif"),
                          str(tmp_path / "out.tif")], capture_output=True, text=True)
    dem = rioxarray.open_rasterio(tmp_path / "in.tif", mask_and_scale=False).sel(band=1)
    if unit == "degree":
        assert "not a length in metres, feet or US survey feet" in run.stderr
        with pytest.raises(ValueError, match="not a length in metres, feet or US survey feet"):
            getattr(geoidcalc.xarray, convert)(dem, grid=grid_path)
        return
    assert (tmp_path / "out.tif").exists(), run.stderr  # exit 1 where pixels have no height
    ours = getattr(geoidcalc.xarray, convert)(dem, grid=grid_path)
    theirs = gdal.Open(str(tmp_path / "out.tif"))
    assert same_bits(ours.values, theirs.GetRasterBand(1).ReadAsArray())
    assert ours.attrs["units"] == theirs.GetRasterBand(1).GetUnitType() == unit
    their_crs = pyproj.CRS.from_wkt(theirs.GetSpatialRef().ExportToWkt(["FORMAT=WKT2_2019"]))
    our_crs = pyproj.CRS.from_user_input(ours.rio.crs.to_wkt())
    assert our_crs == their_crs and our_crs.name == their_crs.name  # heights in the same unit


@pytest.fixture
def model_grids(tmp_path):
    """Grids over the DEM: a GeoTIFF whose CRS names EGM2008 height, a GTX
    that names no model, and the project's grid (EGM96)."""
    from osgeo import gdal, osr

    from test_models import write_gtx

    values = np.random.default_rng(4).uniform(40.0, 50.0, (45, 57))
    tif = gdal.GetDriverByName("GTiff").Create(str(tmp_path / "egm08.tif"), 57, 45, 1, gdal.GDT_Float32)
    tif.SetGeoTransform((4.0, 0.25, 0.0, 51.0, 0.0, -0.25))
    crs = osr.SpatialReference()
    crs.SetFromUserInput("EPSG:4326+3855")
    tif.SetProjection(crs.ExportToWkt())
    tif.GetRasterBand(1).WriteArray(values)
    tif = None
    gtx = write_gtx(tmp_path / "regional.gtx", 39.0, 4.0, 0.25, values[::-1])
    return {"tif": str(tmp_path / "egm08.tif"), "gtx": gtx, "bin": write_grid(tmp_path / "Vorlan.bin")}


MODEL_CASES = {  # grids: model, EPSG code, files, the raster's vertical CRS
    "{tif}": ("EGM2008", 3855, "egm08.tif", "EGM2008 height"),
    "{gtx}": ("", 0, "regional.gtx", "height above geoid (regional.gtx)"),
    "{bin}": ("EGM96", 5773, "", "EGM96 height"),
    "{tif},{gtx}": ("", 0, "egm08.tif, regional.gtx", "height above geoid (egm08.tif, regional.gtx)"),
    "{tif},{tif}": ("EGM2008", 3855, "egm08.tif, egm08.tif", "EGM2008 height"),
    "{tif},{bin}": ("", 0, "egm08.tif, Vorlan.bin", "height above geoid (egm08.tif, Vorlan.bin)"),
}


# The model a grid's metadata names gives the orthometric heights' CRS, as
# geoidheight raster names it (the same name, datum and code); grids that
# name none, or different ones, are an unknown geoid named after the files.
@pytest.mark.parametrize("grids", MODEL_CASES)
def test_heights_are_named_after_the_model_as_geoidheight_raster_names_them(model_grids, tmp_path, grids):
    from osgeo import gdal

    import geoidcalc.xarray

    model, code, files, vertical = MODEL_CASES[grids]
    grids = grids.format(**model_grids)
    grid = geoidcalc.Grid(grids)
    assert (grid.model, grid.model_epsg, grid.model_files) == (model, code, files)

    dem = make_dem(crs="EPSG:4979")
    eager = geoidcalc.xarray.to_orthometric(dem, grid=grids)
    lazy = geoidcalc.xarray.to_orthometric(dem.chunk({"x": 16, "y": 16}), grid=grids)
    assert lazy.rio.crs == eager.rio.crs
    ours = pyproj.CRS(eager.rio.crs.to_wkt()).sub_crs_list[1]
    assert ours.name == vertical and ours.to_epsg() == (code or None)
    # As a GeoTIFF stores them (the name and code; no datum of an unknown geoid).
    dem.rio.to_raster(tmp_path / "in.tif")
    eager.rio.to_raster(tmp_path / "ours.tif")
    run = subprocess.run([program("geoidheight"), "raster", "--to", "orthometric", "--grid", grids,
                          str(tmp_path / "in.tif"), str(tmp_path / "out.tif")], capture_output=True, text=True)
    assert (tmp_path / "out.tif").exists(), run.stderr
    stored = [pyproj.CRS(gdal.Open(str(tmp_path / f)).GetProjection()).sub_crs_list[1] for f in ("ours.tif", "out.tif")]
    assert stored[0] == stored[1] and stored[1].name == vertical


# Heights on another datum than the model's are refused (EGM96 heights by an
# EGM2008 model); an unknown geoid takes any.
@pytest.mark.parametrize("grids, crs, message", [
    ("{tif}", "EPSG:4326+5773",
     "its heights are EGM96 height, not EGM2008 height (EPSG:3855), which the grid realises; nothing converted"),
    ("{gtx}", "EPSG:4326+5773", None),
    ("{gtx}", "EPSG:4326+5703", None),
    ("{tif}", "EPSG:4326+3855", None),
])
def test_heights_of_the_models_datum_are_taken(model_grids, grids, crs, message):
    import geoidcalc.xarray

    dem = make_dem(crs=crs)
    grids = grids.format(**model_grids)
    if message is None:
        got = geoidcalc.xarray.to_ellipsoidal(dem, grid=grids)
        assert len(pyproj.CRS(got.rio.crs.to_wkt()).axis_info) == 3
        return
    with pytest.raises(ValueError) as refused:
        geoidcalc.xarray.to_ellipsoidal(dem, grid=grids)
    assert str(refused.value) == message
