"""Height conversion of rasters held as xarray DataArrays (rioxarray).

    import rioxarray
    import geoidcalc.xarray
    dem = rioxarray.open_rasterio("dem_wgs84.tif", chunks={"x": 1024, "y": 1024}).sel(band=1)
    egm96 = geoidcalc.xarray.to_orthometric(dem, grid="/data/Vorlan.bin")
    egm96.rio.to_raster("dem_egm96.tif")

Each pixel is taken at its centre (the x/y coordinates), transformed to
WGS 84 longitude and latitude, and N is the grid's evaluation there:
h - N or H + N in double, rounded once to the output type, as
`geoidheight raster` does. Float64 stays Float64, anything else becomes
Float32. Input no-data (rio.nodata) stays no-data, NaN stays NaN; a pixel without
a geoid height becomes no-data (NaN where the input declares none).

A band with a scale and an offset holds stored values: the height is
stored * scale_factor + add_offset. Where these stand in the attributes
(rioxarray's mask_and_scale=False) the height is computed so, in double;
where they stand in the encoding (mask_and_scale=True) the values already
are heights. Either way the result is heights, with no scale or offset in
its attributes or encoding.

Heights in feet or US survey feet (attrs["units"], the band's unit as
rioxarray reads it) get N in that unit and keep it: the result's attrs keep
the unit, and its CRS has heights in that unit. A unit that is no length is
refused, and so is a vertical CRS on another datum than the one the grid
realises, whichever the direction.

The orthometric heights are named as `geoidheight raster` names them: the
EPSG CRS of the model that every grid of the model names (Grid.model_epsg:
EGM96 height, EPSG:5773, for the project's grid; EGM2008 height,
EPSG:3855; EGM84 height, EPSG:5798), else an unknown geoid, "height above
geoid (FILES)", which takes heights of any vertical datum.

The centres are the array's x/y coordinates as they stand. rioxarray makes
them from the geotransform with a rounding of its own, which may differ in
the last bit from the centres `geoidheight raster` computes (as GDAL does):
N then differs by some 1e-13 m, which a Float64 result can show in its last
bits.

A Dask-backed array gives a lazy result: every block opens the grid from its
absolute path on the worker that computes it, so the path must be readable
there. The grid is chosen when the result is built, as geoidcalc.dask
chooses it, and opened there to name the heights' CRS; a grid that cannot
be opened there yet makes the heights an unknown geoid's, named after the
files.
"""

import os as _os
from typing import NamedTuple as _NamedTuple, Optional as _Optional

import numpy as _np
import pyproj as _pyproj
import xarray as _xr

from . import Grid as _Grid, _check_numbers
from .dask import _GridLike, _grid_file, worker_grid as _worker_grid

# The length units a band's heights may be in: names (lower case), metres in a
# unit, the unit's name in a CRS (PROJ's), the suffix of a vertical CRS's
# name. This mirrors geoidheight raster's table HeightUnits (in
# tools/geoidheight/raster/HeightCrs.cpp) entry for entry; keep the two equal (test_xarray.py
# checks every name here against the installed geoidheight raster).
_HEIGHT_UNITS = (
    (("m", "metre", "meter", "metres", "meters"), 1.0, "metre", ""),
    (("ft", "foot", "feet", "international foot", "international feet"), 0.3048, "foot", " (ft)"),
    (("us-ft", "us_ft", "ftus", "us survey foot", "us survey feet", "foot_us", "us_survey_foot", "survey foot"),
     1200.0 / 3937.0, "US survey foot", " (ftUS)"),
)

__all__ = ["to_orthometric", "to_ellipsoidal"]


class _Geoid(_NamedTuple):
    """The vertical CRS of a model's heights, as geoidheight raster makes it."""
    code: int  # the EPSG code of the height CRS; 0: an unknown geoid
    datum_id: _Optional[dict]  # its datum's id in PROJJSON
    datum: str  # the datum's name
    name: str  # the CRS's name


def _geoid(grid):
    """The vertical CRS of grid's heights: the EPSG CRS the library names
    for its model, else an unknown geoid named after its files."""
    code = grid.model_epsg
    if code:
        crs = _pyproj.CRS.from_epsg(code)
        return _Geoid(code, crs.datum.to_json_dict().get("id"), crs.datum.name, crs.name)
    return _unknown_geoid(grid.model_files)


def _unknown_geoid(files):
    return _Geoid(0, None, f"unknown geoid ({files})", f"height above geoid ({files})")


def _file_names(found):
    """The names of the files of a list of grids without their folders."""
    return ", ".join(_os.path.basename(entry.lstrip("@")) for entry in (found or "").split(","))


def _refers_to_datum_of(vertical, geoid):
    """vertical's datum is the one the grid realises (any, for an unknown
    geoid)."""
    if not geoid.code:
        return True
    datum = vertical.datum
    return datum is not None and (datum.to_json_dict().get("id") == geoid.datum_id or datum.name == geoid.datum)


def _horizontal(crs, orthometric, geoid):
    """The horizontal part of crs, refusing heights of another vertical
    datum than the grid's, and heights that already are what the conversion
    would give."""
    if crs is None:
        raise ValueError("the raster has no CRS (rio.crs); nothing converted")
    crs = _pyproj.CRS.from_user_input(crs)
    if crs.is_compound:
        vertical = crs.sub_crs_list[-1].name
        if not _refers_to_datum_of(crs.sub_crs_list[-1], geoid):
            raise ValueError(f"its heights are {vertical}, not {geoid.name} (EPSG:{geoid.code}), "
                             "which the grid realises; nothing converted")
        if orthometric:
            raise ValueError(f"its heights are already orthometric ({vertical}); nothing converted to orthometric")
        return crs.sub_crs_list[0]
    if len(crs.axis_info) == 3:
        if not orthometric:
            raise ValueError(f"its heights are already ellipsoidal ({crs.name}); nothing converted to ellipsoidal")
        return _to_2d(crs)
    return crs


def _to_2d(crs):
    """The 2D form of a 3D CRS (its EPSG one where there is one)."""
    if hasattr(crs, "to_2d"):
        return crs.to_2d()
    doc = crs.to_json_dict()
    doc.pop("id", None)
    for part in (doc, doc.get("base_crs", {})):
        cs = part.get("coordinate_system")
        if cs and len(cs.get("axis", ())) == 3:
            cs["axis"] = cs["axis"][:2]
        part.pop("id", None)
    two = _pyproj.CRS.from_json_dict(doc)
    code = two.to_epsg()
    return _pyproj.CRS.from_epsg(code) if code is not None else two


def _unit(da):
    """The unit of da's heights: an entry of _HEIGHT_UNITS (none given:
    metres); refuses a unit that is no length known there."""
    text = da.attrs.get("units", "")
    if isinstance(text, (list, tuple)):  # one a band (rioxarray), for those da holds
        band = da.coords.get("band")
        bands = _np.atleast_1d(band.values) if band is not None and band.dtype.kind in "iu" else []
        text = [text[int(b) - 1] for b in bands if 1 <= int(b) <= len(text)] or list(text)
        if len(set(text)) > 1:
            raise ValueError(f"its bands' units differ ({', '.join(map(repr, text))}); nothing converted")
        text = text[0] if text else ""
    name = str(text).lower()
    if name == "":
        return _HEIGHT_UNITS[0]
    for unit in _HEIGHT_UNITS:
        if name in unit[0]:
            return unit
    raise ValueError(f"the raster's unit is '{text}' (attrs['units']), not a length in metres, feet or "
                     "US survey feet; nothing converted")


def _with_heights_in(crs, unit, name=None):
    """crs with its last axis (the height) in unit rather than metres, and
    renamed when name is given; it then has no authority code."""
    doc = crs.to_json_dict()
    _, metres, crs_name, _ = unit
    doc["coordinate_system"]["axis"][-1]["unit"] = {"type": "LinearUnit", "name": crs_name,
                                                    "conversion_factor": metres}
    doc.pop("id", None)
    if name is not None:
        doc["name"] = name
    return _pyproj.CRS.from_json_dict(doc)


def _vertical_crs(geoid):
    """geoid's vertical CRS, in metres."""
    if geoid.code:
        return _pyproj.CRS.from_epsg(geoid.code)
    return _pyproj.CRS.from_json_dict({
        "type": "VerticalCRS", "name": geoid.name,
        "datum": {"type": "VerticalReferenceFrame", "name": geoid.datum},
        "coordinate_system": {"subtype": "vertical", "axis": [
            {"name": "Gravity-related height", "abbreviation": "H", "direction": "up", "unit": "metre"}]}})


def _result_crs(horizontal, orthometric, unit, geoid):
    in_metres = unit[1] == 1.0
    if orthometric:
        vertical = _vertical_crs(geoid)
        if not in_metres:
            vertical = _with_heights_in(vertical, unit, f"{geoid.name}{unit[3]}")
        return _pyproj.crs.CompoundCRS(f"{horizontal.name} + {geoid.name}{unit[3]}", [horizontal, vertical])
    three = horizontal.to_3d()
    return three if in_metres else _with_heights_in(three, unit)


def _output_dtype(dtype):
    return _np.dtype(_np.float64) if dtype == _np.float64 else _np.dtype(_np.float32)


def _convert(values, x, y, grid, horizontal_wkt, orthometric, nodata, scale, offset, metres_per_unit, out_dtype):
    """values (y, x) converted; x and y are the centres' coordinates, the
    heights are values * scale + offset, in units of metres_per_unit."""
    xx, yy = _np.meshgrid(_np.asarray(x, dtype=_np.float64), _np.asarray(y, dtype=_np.float64))
    transformer = _pyproj.Transformer.from_crs(_pyproj.CRS.from_wkt(horizontal_wkt), "EPSG:4326", always_xy=True)
    lon, lat = transformer.transform(xx, yy, errcheck=False)
    lon = _np.asarray(lon, dtype=_np.float64)
    lat = _np.asarray(lat, dtype=_np.float64)
    failed = ~(_np.isfinite(lon) & _np.isfinite(lat))
    lon[failed] = 0.0
    lat[failed] = _np.nan  # no height there
    g = grid if isinstance(grid, _Grid) else _worker_grid(*grid)
    n = g.heights(lat.ravel(), lon.ravel(), globe=True).reshape(lat.shape) / metres_per_unit

    v = _np.asarray(values).astype(_np.float64)
    h = v * scale + offset if (scale, offset) != (1.0, 0.0) else v
    out = (h - n if orthometric else h + n).astype(out_dtype)  # NaN where there is no N, or no input
    if nodata is not None:
        missing = v == nodata  # no-data is a stored value
        if values.dtype == _np.float32:
            missing |= _np.asarray(values) == _np.float32(nodata)
        # No-data in, and no geoid height: the raster's own no-data value.
        out[missing | _np.isnan(n)] = _np.asarray(nodata).astype(out_dtype)
    return out


def _block(block, grid, horizontal_wkt, orthometric, nodata, scale, offset, metres_per_unit, out_dtype, x_dim,
           y_dim):
    values = block.transpose(..., y_dim, x_dim)
    out = _convert(values.values, block[x_dim].values, block[y_dim].values, grid, horizontal_wkt, orthometric,
                   nodata, scale, offset, metres_per_unit, out_dtype)
    result = values.copy(data=out)
    return result.transpose(*block.dims)


def _run(da, grid, orthometric, method):
    import rioxarray  # noqa: F401  (the rio accessor)

    _check_numbers("the raster", da.dtype)
    # The grid opened here names the heights' CRS. A Dask graph's workers
    # open it themselves, from the absolute paths chosen here; where this
    # process cannot open it (yet), its heights are an unknown geoid's.
    chosen = None if isinstance(grid, _Grid) or da.chunks is None else _grid_file(grid, method)
    if isinstance(grid, _Grid):
        opened = grid
    elif chosen is None:
        opened = _Grid(grid, method)
    else:
        try:
            opened = _worker_grid(*chosen)
        except (OSError, ValueError):
            opened = None
    geoid = _geoid(opened) if opened is not None else _unknown_geoid(_file_names(chosen[0]))
    horizontal = _horizontal(da.rio.crs, orthometric, geoid)
    unit = _unit(da)  # N goes into it, and the result keeps it (attrs["units"])
    out_dtype = _output_dtype(da.dtype)
    nodata = da.rio.nodata
    if nodata is not None and _np.isnan(nodata):
        nodata = None
    # A scale and offset among the attributes are still to be applied (in the
    # encoding, rioxarray or xarray has applied them).
    scale = float(da.attrs.get("scale_factor", 1.0))
    offset = float(da.attrs.get("add_offset", 0.0))
    x_dim, y_dim = da.rio.x_dim, da.rio.y_dim
    args = (horizontal.to_wkt(), orthometric, nodata, scale, offset, unit[1], out_dtype, x_dim, y_dim)
    if da.chunks is not None:
        template = _xr.zeros_like(da, dtype=out_dtype)
        workers = chosen if chosen is not None else _grid_file(grid, method)
        result = _xr.map_blocks(_block, da, args=(workers,) + args, template=template)
    else:
        result = _block(da, opened, *args)
    result.attrs = dict(da.attrs)
    for key in ("_FillValue", "scale_factor", "add_offset"):
        result.attrs.pop(key, None)
    result.encoding = {}  # the input's dtype, scale and offset are not the result's
    result = result.rio.write_crs(_result_crs(horizontal, orthometric, unit, geoid))
    out_nodata = _np.asarray(nodata if nodata is not None else _np.nan).astype(out_dtype)[()]
    return result.rio.write_nodata(out_nodata, encoded=False)


def to_orthometric(da: _xr.DataArray, grid: _Optional[_GridLike] = None, method: str = "biquadratic") -> _xr.DataArray:
    """da's ellipsoidal heights h converted to orthometric heights h - N;
    the result's CRS is the horizontal CRS + the model's height CRS (EGM96
    height, EPSG:5773, for the project's grid; an unknown geoid for grids
    that name no model), in the heights' unit."""
    return _run(da, grid, True, method)


def to_ellipsoidal(da: _xr.DataArray, grid: _Optional[_GridLike] = None, method: str = "biquadratic") -> _xr.DataArray:
    """da's orthometric heights H converted to ellipsoidal heights H + N; the
    result's CRS is the 3D form of the horizontal CRS (heights in their
    unit)."""
    return _run(da, grid, False, method)
