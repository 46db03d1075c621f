#pragma once
// The grid of the geoidheight tests: irregular, one node without data at
// row 181, column 761 (latitude 45, longitude 10), written once to a file
// for all tests of a binary, and the library opened on it.

#include "geoidcalc/geoidcalc.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

namespace test {

inline std::vector<std::int16_t> GeoidHeightGridValues()
{
    return IrregularGrid({{181, 761}});
}

struct GeoidHeightGrid {
    TempDir dir;
    std::filesystem::path grid = dir / "grid.bin";
    geoidcalc::Grid library = Open();

    geoidcalc::Grid Open()
    {
        WriteFile(grid, EncodeGrid(GeoidHeightGridValues()));
        geoidcalc::OpenResult opened = geoidcalc::Grid::Open(grid.string());
        EXPECT_TRUE(opened) << opened.Error().message;
        return std::move(opened).Take();
    }
};

inline GeoidHeightGrid& Common()
{
    static GeoidHeightGrid shared;
    return shared;
}

}  // namespace test

}  // namespace geoidcalc::detail
