#pragma once
// The grid's nodes as raw 32-bit or 64-bit floats, as other tools dump
// them: recognised by size alone, a file of exactly two or four times the
// converted grid's. Not read as a source: it holds no layout.

#include "formats/Format.hpp"

#include "geoid/GridGeometry.hpp"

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
    "a grid of 32-bit floats, not a converted grid of 16-bit centimetres (make a GTX of it, then convert that "
    "with geoidgrid convert)",
    nullptr,
};

inline constexpr GridFormatFace Float64Format{
    "64-bit floats",
    RecogniseFloat64Grid,
    "a grid of 64-bit floats, not a converted grid of 16-bit centimetres (make a GTX of it, then convert that "
    "with geoidgrid convert)",
    nullptr,
};
