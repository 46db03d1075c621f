#pragma once
// The heights of a raster: the length units a band's heights may be in, and
// the CRSes they refer to.

#include <ogr_spatialref.h>

#include <string>

namespace geoidcalc::detail {

// The length units a band's heights may be in (GDAL's unit type, as the
// formats and gdal_edit -units write it), each in metres; N, in metres, is
// converted into the band's unit.
struct HeightUnit {
    const char* names;  // lower case, '|' between them
    double metres;
    const char* crsName;  // the unit in a CRS (PROJ's name)
    const char* suffix;   // appended to a vertical CRS's name
};

// The unit of a band whose unit type is text (empty: metres), or null for
// one that is no length known here.
const HeightUnit* UnitOfHeights(const char* text);

// crs with its last axis (the height) in unit rather than metres, and
// renamed when name is given; it then has no authority code. False when
// PROJ cannot say or take it.
bool WithHeightsIn(OGRSpatialReference& crs, const HeightUnit& unit, const std::string& name);

// The vertical datum a compound CRS's heights refer to is EGM96, the one
// this program's grids realise (EPSG:5171, the datum of EGM96 height,
// EPSG:5773).
bool RefersToEgm96(const OGRSpatialReference& crs);

}  // namespace geoidcalc::detail
