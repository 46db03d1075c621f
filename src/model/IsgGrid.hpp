#pragma once
// Grids of the International Service for the Geoid (ISG 1.0, 1.01 and 2.0
// text), the format of most national models, at their own resolution.
//
// A file holds free comment lines, then a header between a line starting
// "begin_of_head" and one starting "end_of_head", one "key : value" or
// "key = value" a line, then nrows x ncols values in the data units, from
// north to south, each row from west to east. Read here:
//   lat min, lat max, lon min, lon max, delta lat, delta lon (all needed):
//                  decimal degrees, or with "coord units : dms" as 40°30'00"
//                  (the degree sign in UTF-8 or Latin-1);
//   nrows, ncols   (needed), nodata (the value of a node without data);
//   model name, ISG format (1.0, 1.01, 2.0), and in 2.0 data format (grid),
//   data ordering (N-to-S, W-to-E), coord type (geodetic), coord units (deg,
//   dms), data units (meters), as 1.0's units: anything else is refused.
// Every other key is left alone.
//
// Registration. The extent either runs through the outermost nodes (nrows - 1
// spacings from lat min to lat max) or bounds cells centred on the nodes
// (nrows spacings, as GDAL reads it); which one the extent tells, and both
// axes must tell the same.

#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

// A line starting "begin_of_head" within the head; or, as the comment before
// the header may be longer than the head, a head of text alone (no NUL or
// other control bytes but tab, CR and LF) from a longer file whose first line
// is no NGA text header.
bool ClaimsIsgGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);
std::unique_ptr<const ModelGrid> OpenIsgGrid(const std::string& path, ModelFailure& failure);

}  // namespace geoidcalc::detail
