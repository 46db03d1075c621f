#pragma once
// ISG (1.0 and 2.0) and NGA text grids written from their published
// layouts, for the readers' tests and the fuzz seeds: nodes given from the
// north-west, values as text from north to south, each row west to east.

#include "model/ModelFormats.hpp"

#include "ModelFields.hpp"
#include "TestSupport.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace geoidcalc::detail::test {

struct TextNodes {
    double north, west;  // the first row's latitude, the first column's longitude (nodes)
    double dlat, dlon;
    int rows, cols;
};

// How an ISG file states its grid.
struct IsgForm {
    const char* version;  // "1.0" or "2.0"
    bool cells;           // the extent bounds cells centred on the nodes, else runs through them
    bool dms;             // coordinates as D°M'S" (2.0 only)
};

// "2.0, cells, dms", for the tests' names and messages.
inline std::string FormName(const IsgForm& form)
{
    return std::string(form.version) + (form.cells ? ", cells" : ", nodes") + (form.dms ? ", dms" : ", deg");
}
inline void PrintTo(const IsgForm& form, std::ostream* os)
{
    *os << FormName(form);
}

inline std::string Decimal(double value, const char* format = "%.6f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// count irregular values with four decimals; the one at noDataAt, if any,
// is ISG's no-data -9999.0000.
inline std::vector<std::string> IrregularValues(int count, int noDataAt = -1)
{
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(i == noDataAt ? "-9999.0000" : Decimal(((i * 7919) % 2003) / 17.0 - 40.0, "%.4f"));
    }
    return values;
}

// Degrees as D°MM'SS" (whole seconds), the degree sign in UTF-8.
inline std::string Dms(double degrees)
{
    const long seconds = std::lround(std::fabs(degrees) * 3600.0);
    char text[64];
    std::snprintf(text, sizeof text, "%s%ld\xC2\xB0%02ld'%02ld\"", degrees < 0 ? "-" : "", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

// The values' lines: cols a line.
inline std::string ValueLines(const std::vector<std::string>& values, int cols)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += ' ';
        out += values[i];
        if ((i + 1) % static_cast<std::size_t>(cols) == 0) {
            out += '\n';
        }
    }
    return out;
}

// An ISG file of the nodes n in form, with nodata -9999.0000; extra lines
// go at the end of the header.
inline std::string IsgText(const IsgForm& form, const TextNodes& n, const std::vector<std::string>& values,
                           const std::string& extra = "")
{
    const double half = form.cells ? 0.5 : 0.0;
    const double bounds[6] = {n.north - (n.rows - 1 + half) * n.dlat, n.north + half * n.dlat,
                              n.west - half * n.dlon, n.west + (n.cols - 1 + half) * n.dlon, n.dlat, n.dlon};
    const char* const keys[6] = {"lat min", "lat max", "lon min", "lon max", "delta lat", "delta lon"};
    const bool two = std::string(form.version) == "2.0";
    std::string out = "A model of the tests\n  written from the published layout\nbegin_of_head ================\n";
    out += two ? "model name     : TESTGEOID\nmodel year     : 2026\nmodel type     : gravimetric\n"
                 "data type      : geoid\ndata units     : meters\ndata format    : grid\n"
                 "data ordering  : N-to-S, W-to-E\nref ellipsoid  : GRS80\nref frame      : ITRF2014\n"
                 "height datum   : ---\ntide system    : tide-free\ncoord type     : geodetic\n"
                 "coord units    : " + std::string(form.dms ? "dms" : "deg") +
                     "\nmap projection : ---\nEPSG code      : 7912\n"
               : "model name = TESTGEOID\nmodel type = gravimetric\nunits = meters\nreference = GRS80\n";
    for (int i = 0; i < 6; ++i) {
        out += std::string(keys[i]) + " = " + (form.dms ? Dms(bounds[i]) : Decimal(bounds[i])) + "\n";
    }
    out += "nrows = " + std::to_string(n.rows) + "\nncols = " + std::to_string(n.cols) + "\nnodata = -9999.0000\n";
    if (two) {
        out += "creation date  : 17/12/2026\n";
    }
    out += "ISG format = " + std::string(form.version) + "\n" + extra + "end_of_head ================\n";
    return out + ValueLines(values, n.cols);
}

// NGA's text grid: "south north west east dlat dlon", then the rows.
inline std::string NgaText(const TextNodes& n, const std::vector<std::string>& values)
{
    std::string out;
    for (const double v : {n.north - (n.rows - 1) * n.dlat, n.north, n.west, n.west + (n.cols - 1) * n.dlon, n.dlat,
                           n.dlon}) {
        out += ' ';
        out += Decimal(v);
    }
    return out + "\n" + ValueLines(values, n.cols);
}

// The strong check (ModelFields.hpp) of a text format on one layout: each
// field's nodes written with all their digits by text(nodes, values) into a
// file, opened, and checked with its method.
template <class Text>
void CheckTextFields(const NamedLayout& named, Text text)
{
    const FieldLayout& l = named.layout;
    for (const FieldKind kind : {FieldKind::Biquadratic, FieldKind::Bilinear}) {
        SCOPED_TRACE(std::string(named.name) + (kind == FieldKind::Bilinear ? ", bilinear" : ", biquadratic"));
        const Field field = FieldFor(kind, l);
        const std::vector<double> nodes = FieldNodes(l, field);
        std::vector<std::string> values;
        values.reserve(nodes.size());
        for (std::int64_t r = l.rows - 1; r >= 0; --r) {  // from the north
            for (std::int64_t c = 0; c < l.cols; ++c) {
                values.push_back(Decimal(nodes[static_cast<std::size_t>(r * l.cols + c)], "%.17g"));
            }
        }
        TempDir dir;
        const std::string path = (dir / "field.txt").string();
        WriteFile(path, text(TextNodes{l.North(), l.west, l.dlat, l.dlon, static_cast<int>(l.rows),
                                       static_cast<int>(l.cols)},
                             values));
        ModelFailure failure;
        auto grid = OpenModelGrid(path, failure);
        ASSERT_NE(grid, nullptr) << failure.message;
        CheckField(std::move(grid), kind == FieldKind::Bilinear ? Method::Bilinear : Method::Biquadratic, l, field,
                   FieldTolerance(Float64Nodes));
    }
}

}  // namespace geoidcalc::detail::test
