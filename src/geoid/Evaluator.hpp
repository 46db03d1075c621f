#pragma once
// Geoid height at a point from grid bytes in memory: the range gate, the
// window rule, the nine node values and the kernel, as one const operation.
//
// Evaluate reads only the grid bytes and the shared kernel, and keeps its
// samples and sums on the stack: any number of threads may call it at once.
// It does no I/O; where the bytes come from is the caller's business.

#include "geoid/GridGeometry.hpp"
#include "geoid/Kernel.hpp"

#include <cstddef>

enum class PointStatus : unsigned char {
    Height = 0,   // metres holds the height
    Outside = 1,  // outside the valid area (NaN and infinities included)
    NoData = 2,   // a node of the window holds NoDataSample
};

struct PointResult {
    PointStatus status;
    double metres;  // the height for PointStatus::Height, else 0
};

class GridEvaluator {
public:
    // grid: the first GridFileBytes bytes of a grid file, which the caller
    // keeps alive and unchanged while the evaluator is used.
    explicit GridEvaluator(const unsigned char* grid) : grid(grid), kernel(GridKernel()) {}

    // lat, lon in degrees.
    PointResult Evaluate(double lat, double lon) const;
    // Evaluate for n points; out[i] is what Evaluate(lat[i], lon[i]) gives,
    // to the bit. The kernel runs on KernelLanes windows at a time.
    void EvaluateMany(std::size_t n, const double* lat, const double* lon, PointResult* out) const;

private:
    // The nine nodes of the window centred on (row, col), in the kernel's
    // order: false when a node has no data.
    bool ReadNodes(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) const;

    const unsigned char* grid;
    const Kernel& kernel;
    GridGeometry geometry;
};
