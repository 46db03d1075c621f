#pragma once
// The program's own grid, as geoidgrid convert writes it: a bare array of
// little-endian int16 centimetres, GridFileBytes long (src/geoid/
// GridGeometry.hpp). Any bytes "are" such a grid, so it takes every file
// that no other format recognises; it is last in the list. A longer file is
// used up to the full grid, a shorter one refused (CheckGridFile).

#include "formats/Format.hpp"

namespace geoidcalc::detail {

inline bool RecogniseConvertedGrid(const unsigned char*, std::uint64_t)
{
    return true;
}

inline constexpr GridFormatFace ConvertedGridFormat{
    "converted grid",
    RecogniseConvertedGrid,
    "",
    nullptr,
};

}  // namespace geoidcalc::detail
