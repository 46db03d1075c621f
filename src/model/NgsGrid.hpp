#pragma once
// NGS .bin geoid grids (GEOID18, GEOID12B, ...): a 44-byte header (south
// latitude, west longitude, latitude and longitude spacings as float64;
// rows, columns and the node kind as int32), then rows x columns float32
// heights in metres, rows from south to north, each from west to east.
// NOAA writes them in either byte order: the header's and the nodes' order
// is the one in which the header makes sense. The west is often given in
// 0 .. 360 (a grid over the USA starts near 235). Kind 1 is float32, the
// only kind read here (and the one NGS's geoid grids use). -88.8888 marks a
// node without data, as in GTX (GDAL reports no no-data value for these
// files, and gives the value as it is).
//
// Read where they lie, as GTX (GtxGrid.hpp, MappedFloatGrid).

#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

bool ClaimsNgsGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);
std::unique_ptr<const ModelGrid> OpenNgsGrid(const std::string& path, ModelFailure& failure);

}  // namespace geoidcalc::detail
