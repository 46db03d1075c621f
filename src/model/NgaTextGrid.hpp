#pragma once
// NGA's text grids (WW15MGH.GRD and the like, formats/NgaText.hpp) as model
// grids at their own resolution: the header "south north west east dlat
// dlon", then the heights in metres from north to south. The nodes lie on
// the header's extent, its first and last rows and columns included.

#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

// A first line of six numbers (RecogniseNgaText).
bool ClaimsNgaTextGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);
std::unique_ptr<const ModelGrid> OpenNgaTextGrid(const std::string& path, ModelFailure& failure);

}  // namespace geoidcalc::detail
