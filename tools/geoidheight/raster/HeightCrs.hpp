#pragma once
// The heights of a raster: the length units a band's heights may be in, and
// the CRSes they refer to.

#include "model/Model.hpp"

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

// The vertical CRS of a model's heights: the EPSG CRS of the model that the
// metadata of every grid of the model names (Model::ModelName, among
// model/GeoidModels.hpp's: EGM96 height, EPSG:5773; EGM2008 height,
// EPSG:3855; EGM84 height, EPSG:5798); else, for grids that name none or
// name different ones, an unknown geoid: a CRS without a code named after
// the grid files, "height above geoid (FILE)".
struct GeoidHeightCrs {
    int code = 0;       // the EPSG code of the height CRS; 0: an unknown geoid
    int datumCode = 0;  // the EPSG code of its datum
    std::string datum;  // the datum's name
    std::string name;   // the CRS's name
};
GeoidHeightCrs HeightCrsOf(const Model& model);

// geoid's vertical CRS, in metres. False when PROJ cannot make it.
bool MakeHeightCrs(const GeoidHeightCrs& geoid, OGRSpatialReference& crs);

// The vertical datum a compound CRS's heights refer to is the one geoid's
// grids realise; always true for an unknown geoid, which may be any datum.
bool RefersToDatumOf(const OGRSpatialReference& crs, const GeoidHeightCrs& geoid);

}  // namespace geoidcalc::detail
