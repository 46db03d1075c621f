#pragma once
// The grid as geoidgrid holds it, and the layout of a source it is read
// from: the types that the reading faces of the formats, the node picker
// and geoidgrid's grid files share.

#include "geoid/GridGeometry.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace geoidcalc::detail {

// The program's layout: GridRows x GridColumns values in centimetres, row 1
// (north pole) first, each row from -180 to 179.75.
struct Grid {
    std::vector<std::int16_t> values;  // row-major, (row - 1) * GridColumns + (col - 1)
    std::int64_t noData = 0;           // nodes set to NoDataSample by the conversion
    std::string source;                // the source's layout, when converted from one

    std::int16_t At(int row, int col) const
    {
        return values[static_cast<std::size_t>(row - 1) * GridColumns + static_cast<std::size_t>(col - 1)];
    }
};

// Metres to centimetres, rounded to the nearest with halves away from zero.
// NaN and values outside -32768 .. 32766 cm become NoDataSample.
std::int16_t CentimetresFromMetres(double metres, bool& noData);

// Where a source's nodes lie, in degrees.
struct SourceLayout {
    double firstLat;   // latitude of the first row delivered
    bool southFirst;   // rows run south to north (GTX) rather than north to south
    double firstLon;   // longitude of the first column
    double dlat, dlon; // node spacings, positive
    long rows, cols;
};

}  // namespace geoidcalc::detail
