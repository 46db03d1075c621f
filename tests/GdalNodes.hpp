#pragma once
// Every node of a model grid against GDAL's reading of the same file: the
// node's latitude and longitude against the pixel centre of GDAL's
// geotransform (GDAL shows a node-registered grid as pixels centred on the
// nodes; longitudes compared modulo 360), its value against GDAL's, and a
// node without data where GDAL reads its no-data value (or, noDataAlso, that
// value when GDAL reports none: NGS .bin).

#include "model/ModelGrid.hpp"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace geoidcalc::detail::test {

inline double Turns(double degrees)
{
    const double r = std::fmod(degrees, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

inline void ExpectEveryNodeAsGdal(const ModelGrid& grid, const std::string& path,
                                  std::optional<float> noDataAlso = std::nullopt)
{
    GDALAllRegister();
    GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    ASSERT_NE(ds, nullptr) << path;
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    const int width = ds->GetRasterXSize();
    const int height = ds->GetRasterYSize();
    GDALRasterBand* band = ds->GetRasterBand(1);
    int hasNoData = 0;
    const double gdalNoData = band->GetNoDataValue(&hasNoData);
    std::vector<float> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const CPLErr read =
        band->RasterIO(GF_Read, 0, 0, width, height, pixels.data(), width, height, GDT_Float32, 0, 0, nullptr);
    GDALClose(GDALDataset::ToHandle(ds));
    ASSERT_EQ(read, CE_None);
    const ModelGridInfo& info = grid.Info();
    ASSERT_EQ(width, info.cols);
    ASSERT_EQ(height, info.rows);
    int failures = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::int64_t row = info.rows - 1 - y;
            const double lat = info.south + static_cast<double>(row) * info.dlat;
            const double lon = info.west + x * info.dlon;
            const double mine = grid.ValueAt(row, x);
            const float theirs = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x)];
            const bool noData = (hasNoData && theirs == static_cast<float>(gdalNoData)) ||
                                (noDataAlso.has_value() && theirs == *noDataAlso);
            const double dlon = std::fabs(Turns(lon) - Turns(gt[0] + (x + 0.5) * gt[1]));
            const bool ok = std::fabs(lat - (gt[3] + (y + 0.5) * gt[5])) <= 1e-9 &&
                            std::min(dlon, 360.0 - dlon) <= 1e-9 &&
                            (noData ? std::isnan(mine) : static_cast<float>(mine) == theirs && mine == theirs);
            if (!ok && ++failures <= 5) {
                ADD_FAILURE() << "pixel " << x << ", " << y << ": node at " << lat << ", " << lon << " = " << mine
                              << "; GDAL's pixel centre " << gt[3] + (y + 0.5) * gt[5] << ", "
                              << gt[0] + (x + 0.5) * gt[1] << " = " << theirs;
            }
        }
    }
    EXPECT_EQ(failures, 0) << "nodes unlike GDAL's";
}

}  // namespace geoidcalc::detail::test
