#pragma once
// The geoid models whose heights have an EPSG CRS, by the name a grid's
// metadata gives its model (ModelGridInfo::model): the one table that the
// GeoTIFF reader names models by and the library and the raster command
// name a model's heights by.

#include <string_view>

namespace geoidcalc::detail {

struct GeoidModelCrs {
    const char* model;       // "EGM2008"
    int heightCode;          // the EPSG code of its height CRS
    const char* heightName;  // that CRS's name, "EGM2008 height"
    int datumCode;           // the EPSG code of its vertical datum
    const char* datum;       // the datum's name
};

inline constexpr GeoidModelCrs GeoidModelCrses[] = {
    {"EGM96", 5773, "EGM96 height", 5171, "EGM96 geoid"},
    {"EGM2008", 3855, "EGM2008 height", 1027, "EGM2008 geoid"},
    {"EGM84", 5798, "EGM84 height", 5203, "EGM84 geoid"},
};

// The entry of the model named model, or null.
inline const GeoidModelCrs* GeoidModelNamed(std::string_view model)
{
    for (const GeoidModelCrs& known : GeoidModelCrses) {
        if (model == known.model) {
            return &known;
        }
    }
    return nullptr;
}

// The entry whose height CRS has the EPSG code code, or null.
inline const GeoidModelCrs* GeoidModelOfHeightCode(long code)
{
    for (const GeoidModelCrs& known : GeoidModelCrses) {
        if (code == known.heightCode) {
            return &known;
        }
    }
    return nullptr;
}

// The entry whose height CRS is named name, or null.
inline const GeoidModelCrs* GeoidModelOfHeightName(std::string_view name)
{
    for (const GeoidModelCrs& known : GeoidModelCrses) {
        if (name == known.heightName) {
            return &known;
        }
    }
    return nullptr;
}

}  // namespace geoidcalc::detail
