#include "raster/HeightCrs.hpp"

#include <cpl_conv.h>
#include <cpl_json.h>

#include <cctype>
#include <cstring>

namespace geoidcalc::detail {

namespace {

// geoidcalc.xarray holds the same table (_HEIGHT_UNITS, python/geoidcalc/
// xarray.py); its tests compare the two through this program.
constexpr HeightUnit HeightUnits[] = {
    {"|m|metre|meter|metres|meters|", 1.0, "metre", ""},
    {"|ft|foot|feet|international foot|international feet|", 0.3048, "foot", " (ft)"},
    {"|us-ft|us_ft|ftus|us survey foot|us survey feet|foot_us|us_survey_foot|survey foot|", 1200.0 / 3937.0,
     "US survey foot", " (ftUS)"},
};

}  // namespace

const HeightUnit* UnitOfHeights(const char* text)
{
    std::string name = "|";
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    if (name.find('|', 1) != std::string::npos) {
        return nullptr;  // no name, but the list's separator
    }
    name += '|';
    if (name == "||") {
        return &HeightUnits[0];
    }
    for (const HeightUnit& unit : HeightUnits) {
        if (std::strstr(unit.names, name.c_str()) != nullptr) {
            return &unit;
        }
    }
    return nullptr;
}

bool WithHeightsIn(OGRSpatialReference& crs, const HeightUnit& unit, const std::string& name)
{
    char* json = nullptr;
    if (crs.exportToPROJJSON(&json, nullptr) != OGRERR_NONE || json == nullptr) {
        CPLFree(json);
        return false;
    }
    CPLJSONDocument document;
    const bool loaded = document.LoadMemory(std::string(json));
    CPLFree(json);
    if (!loaded) {
        return false;
    }
    CPLJSONObject root = document.GetRoot();
    CPLJSONArray axes = root.GetArray("coordinate_system/axis");
    if (!axes.IsValid() || axes.Size() == 0) {
        return false;
    }
    CPLJSONObject height = axes[axes.Size() - 1];
    CPLJSONObject linear;
    linear.Add("type", "LinearUnit");
    linear.Add("name", unit.crsName);
    linear.Add("conversion_factor", unit.metres);
    height.Delete("unit");
    height.Add("unit", linear);
    root.Delete("id");
    if (!name.empty()) {
        root.Set("name", name);
    }
    OGRSpatialReference changed;
    if (changed.SetFromUserInput(root.Format(CPLJSONObject::PrettyFormat::Plain).c_str()) != OGRERR_NONE) {
        return false;
    }
    crs = changed;
    return true;
}

bool RefersToEgm96(const OGRSpatialReference& crs)
{
    const char* code = crs.GetAuthorityCode("COMPD_CS|VERT_CS|VERT_DATUM");
    const char* datum = crs.GetAttrValue("COMPD_CS|VERT_CS|VERT_DATUM");
    return (code != nullptr && std::strcmp(code, "5171") == 0) ||
           (datum != nullptr && std::strcmp(datum, "EGM96 geoid") == 0);
}

}  // namespace geoidcalc::detail
