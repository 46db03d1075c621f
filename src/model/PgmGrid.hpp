#pragma once
// GeographicLib's PGM geoid grids (formats/Pgm.hpp has the header and the
// layout): global, node (0, 0) of the file at 90N 0E, rows from north to
// south, columns 360 / width degrees apart with no repeated column; height
// = offset + scale x sample, 16-bit big-endian samples, 0 for no data.
// Read where they lie, mapped as GTX is (GtxGrid.hpp says what a file cut
// short while mapped does).

#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

bool ClaimsPgmGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);
std::unique_ptr<const ModelGrid> OpenPgmGrid(const std::string& path, ModelFailure& failure);

// The model a description names ("WGS84 EGM2008, 1-minute grid" names
// EGM2008): its first word that is "EGM" and digits, else "".
std::string ModelNamedIn(const std::string& description);

}  // namespace geoidcalc::detail
