// A build without libtiff (model/TiffGrid.cpp compiled without
// GEOIDCALC_HAVE_TIFF): a TIFF is still recognised by its signature, so that
// no other format takes it, and refused as a format this build cannot read.

#include "model/TiffGrid.hpp"

#include <gtest/gtest.h>

#include <string>

namespace geoidcalc::detail {
namespace {

TEST(TiffAbsent, RecognisedAndRefusedAsUnsupported)
{
    for (const std::string& head : {std::string("II*\0\x08\0\0\0", 8), std::string("MM\0*\0\0\0\x08", 8),
                                   std::string("II+\0\x08\0\0\0", 8)}) {
        EXPECT_TRUE(ClaimsTiffGrid(reinterpret_cast<const unsigned char*>(head.data()), head.size(), 4096));
    }
    const std::string gtx(40, '\0');
    EXPECT_FALSE(ClaimsTiffGrid(reinterpret_cast<const unsigned char*>(gtx.data()), gtx.size(), 4096));
    ModelFailure failure;
    EXPECT_EQ(OpenTiffGrid("us_nga_egm08_25.tif", failure), nullptr);
    EXPECT_EQ(failure.error, ModelError::Unsupported);
    EXPECT_EQ(failure.message,
              "us_nga_egm08_25.tif: a GeoTIFF grid, and this build has no GeoTIFF support (libtiff)");
}

}  // namespace
}  // namespace geoidcalc::detail
