#pragma once
// The grid's nodes as raw 32-bit or 64-bit floats, as other tools dump
// them: recognised by size alone, a file of exactly two or four times the
// converted grid's. The size tells only the bytes per node of the converted
// grid's node count, so the reasons name both likely layouts. Not read as a
// source: it holds no layout.

#include "formats/Format.hpp"

#include "geoid/GridGeometry.hpp"

namespace geoidcalc::detail {

inline bool RecogniseFloat32Grid(const unsigned char*, std::uint64_t size)
{
    return size == 2 * static_cast<std::uint64_t>(GridFileBytes);
}

inline bool RecogniseFloat64Grid(const unsigned char*, std::uint64_t size)
{
    return size == 4 * static_cast<std::uint64_t>(GridFileBytes);
}

inline constexpr GridFormatFace Float32Format{
    "32-bit floats",
    RecogniseFloat32Grid,
    "twice the size of a converted grid: 32-bit floats, or 16-bit values of twice the nodes, not a converted "
    "grid of 16-bit centimetres (make a GTX of it, then convert that with geoidgrid convert)",
    nullptr,
};

inline constexpr GridFormatFace Float64Format{
    "64-bit floats",
    RecogniseFloat64Grid,
    "four times the size of a converted grid: 64-bit floats, or 32-bit floats of twice the nodes, not a "
    "converted grid of 16-bit centimetres (make a GTX of it, then convert that with geoidgrid convert)",
    nullptr,
};

}  // namespace geoidcalc::detail
