#pragma once
// geoidheight raster's block job: the pixels converted window by window, the
// rows of a window shared among threads while the window before is written,
// with the progress on a terminal and the estimate of a long run.

#include "geoid/Evaluator.hpp"
#include "model/Model.hpp"
#include "raster/RasterOptions.hpp"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace geoidcalc::detail {

// What every thread shares: the pixel geometry, the values' meaning and the
// model.
struct Job {
    double gt[6];
    bool direct;  // the centres are already WGS 84 longitudes and latitudes
    bool toOrthometric;
    bool hasNoData;
    double noData;       // the input's
    bool floatInput;     // no-data compared as float32
    double outNoData;    // what a pixel without a value gets
    bool scaled;         // the height is stored * scale + offset
    double scale, offset;
    double metresPerUnit;  // the heights' unit
    bool countLowest;    // count the stored -32768s (Int16 without no-data)
    const Model* model;
};

// One thread's transformation and rows of scratch.
struct Worker {
    std::unique_ptr<OGRCoordinateTransformation> transform;
    std::vector<double> x, y;
    std::vector<int> ok;
    std::vector<PointResult> results;
    std::uint64_t noGrid = 0;   // pixels whose window holds a node without data
    std::uint64_t outside = 0;  // pixels outside the model's grids, or not transformed
    std::uint64_t lowest = 0;   // stored -32768s (Job::countLowest)
};


// Converts band inBand of the input, of type inType, into the first band of
// out, of type outType, with one thread for each worker. False, with message
// saying why, when a window cannot be read or written.
bool ConvertBlocks(const RasterOptions& options, const Job& job, std::vector<Worker>& workers, GDALRasterBand* inBand,
                   GDALDataType inType, GDALDataset& out, GDALDataType outType, std::string& message);

}  // namespace geoidcalc::detail
