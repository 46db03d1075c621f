/*
 * Matches a band's unit text to a known length, and makes and compares the vertical CRSes that go
 * with a geoid model. HeightCrsOf describes the model's CRS, MakeHeightCrs builds it in metres,
 * and WithHeightsIn then rewrites its height unit where the band's is another. A code of 0 marks
 * an unknown geoid throughout.
 */
#include "raster/HeightCrs.hpp"

#include "model/GeoidModels.hpp"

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

GeoidHeightCrs HeightCrsOf(const Model& model)
{
    if (const GeoidModelCrs* known = GeoidModelNamed(model.ModelName())) {
        return {known->heightCode, known->datumCode, known->datum, known->heightName};
    }
    const std::string files = model.FileNames();
    return {0, 0, "unknown geoid (" + files + ")", "height above geoid (" + files + ")"};
}

bool MakeHeightCrs(const GeoidHeightCrs& geoid, OGRSpatialReference& crs)
{
    if (geoid.code != 0) {
        return crs.importFromEPSG(geoid.code) == OGRERR_NONE;
    }
    // 2005: a geoid model's datum (the OGC's code for it).
    return crs.SetVertCS(geoid.name.c_str(), geoid.datum.c_str(), 2005) == OGRERR_NONE;
}

const HeightUnit* UnitOfHeights(const char* text)
{
    // Bars around the lower-cased text make the search match whole names only: "Feet" becomes
    // "|feet|", while "fee" becomes "|fee|" and finds nothing.
    std::string name = "|";
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    // Without this, "m|metre" would match across two neighbouring names of the list.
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
    // A CPLJSONObject refers to its node in the document, so changes to height show up when root
    // is formatted.
    CPLJSONObject height = axes[axes.Size() - 1];
    CPLJSONObject linear;
    linear.Add("type", "LinearUnit");
    linear.Add("name", unit.crsName);
    linear.Add("conversion_factor", unit.metres);
    height.Delete("unit");
    height.Add("unit", linear);
    // The identifier stands for the definition with its former unit, which no longer holds.
    root.Delete("id");
    if (!name.empty()) {
        root.Set("name", name);
    }
    // Parsed into a separate object, so crs stays as it was when PROJ refuses the text.
    OGRSpatialReference changed;
    if (changed.SetFromUserInput(root.Format(CPLJSONObject::PrettyFormat::Plain).c_str()) != OGRERR_NONE) {
        return false;
    }
    crs = changed;
    return true;
}

bool RefersToDatumOf(const OGRSpatialReference& crs, const GeoidHeightCrs& geoid)
{
    if (geoid.code == 0) {
        return true;
    }
    // Either the datum's code or its exact name is enough; a CRS that gives neither does not match
    // a known geoid.
    const char* code = crs.GetAuthorityCode("COMPD_CS|VERT_CS|VERT_DATUM");
    const char* datum = crs.GetAttrValue("COMPD_CS|VERT_CS|VERT_DATUM");
    return (code != nullptr && std::to_string(geoid.datumCode) == code) || (datum != nullptr && geoid.datum == datum);
}

}  // namespace geoidcalc::detail
