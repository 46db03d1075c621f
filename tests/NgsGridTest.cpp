// NGS .bin model grids (model/NgsGrid.hpp): refused headers in either byte
// order. Their nodes against GDAL's NGSGEOID driver and the strong check
// are GtxGridTest.cpp's tables, which hold both byte orders.

#include "RawGridFiles.hpp"
#include "TestSupport.hpp"

#include "model/NgsGrid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

using test::RawHeader;

// Hands broken NGS .bin images straight to OpenNgsGrid and expects a null grid, BadGrid and the
// exact reason. The cases take turns in one file of one temporary directory, each overwriting the
// last. Both byte orders appear, since the reader has to find the order from the header before it
// can judge the numbers in it.
TEST(NgsGrid, RefusesBadHeadersSayingWhy)
{
    // A whole file of this header is 92 bytes: 44 of header and 3 x 4 nodes of 4 bytes.
    const RawHeader good{24.0, 235.0, 0.25, 0.5, 3, 4};
    const std::vector<float> twelve(12, 1.0f);
    // The 0xff header reads the same in either order and its file has the full 92 bytes, so length
    // cannot be the reason given.
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"header cut", test::NgsBytes(good, {}, false).substr(0, 40), "truncated header (40 bytes)"},
        {"nodes cut, big-endian", test::NgsBytes(good, twelve, true).substr(0, 60),
         "60 bytes for 3 x 4 nodes: expected 92 (truncated)"},
        {"kind 2", test::NgsBytes(good, twelve, false, 2), "node kind 2: only kind 1 (float32) is read"},
        {"no order", std::string(44, '\xff') + std::string(48, '\0'), "a header that makes sense in neither byte order"},
        {"negative spacing, big-endian", test::NgsBytes({24.0, 235.0, -0.25, 0.5, 3, 4}, twelve, true),
         "spacing -0.25 x 0.5 degrees: not within 0 .. 180 x 0 .. 360"},
        {"beyond the pole", test::NgsBytes({89.75, 235.0, 0.25, 0.5, 3, 4}, twelve, false),
         "rows from latitude 89.75 to 90.25: beyond the poles"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "bad.bin").string();
        test::WriteFile(path, c.bytes);
        ModelFailure failure;
        EXPECT_EQ(OpenNgsGrid(path, failure), nullptr);
        EXPECT_EQ(failure.error, ModelError::BadGrid);
        EXPECT_EQ(failure.message, path + ": NGS .bin: " + c.reason);
    }
}

}  // namespace

}  // namespace geoidcalc::detail
