#pragma once
// The project's own converted grid (geoid/GridGeometry.hpp: EGM96 at 0.25
// degrees, int16 centimetres, rows north to south, no header) as a model
// grid. It has no signature: a file of its size or longer is taken for it
// (its first GridFileBytes bytes, as the library's reader takes it), so it
// is the last format asked.

#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

// The model the project's grid holds.
inline constexpr const char* ProjectGridModel = "EGM96";

// A file of GridFileBytes bytes or more.
bool ClaimsProjectGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);

// Reads the file as the library reads its grid (ReadGridCopy, io/GridCopy.hpp),
// its refusals included, into a grid that keeps the bytes for evaluation's
// own road (ProjectGridBytes).
std::unique_ptr<const ModelGrid> OpenProjectGrid(const std::string& path, ModelFailure& failure);

}  // namespace geoidcalc::detail
