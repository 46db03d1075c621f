/*
 * Works out once, at construction, whether a grid's columns close round the globe, and supplies
 * the node-by-node window for formats that have no faster one.
 */
#include "model/ModelGrid.hpp"

#include <cmath>
#include <utility>

namespace geoidcalc::detail {

namespace {

// Columns that go round the globe within this many degrees make a global grid.
constexpr double TurnTolerance = 1e-9;

}  // namespace

ModelGrid::ModelGrid(ModelGridInfo gridInfo) : info(std::move(gridInfo))
{
    const double span = static_cast<double>(info.cols) * info.dlon;
    if (std::fabs(span - 360.0) <= TurnTolerance) {
        global = true;
        turnColumns = info.cols;
    } else if (info.cols > 1 && std::fabs(static_cast<double>(info.cols - 1) * info.dlon - 360.0) <= TurnTolerance) {
        // 721 columns 0.5 degrees apart span 360.5, but (721 - 1) * 0.5 is 360: the grid is global
        // with 720 distinct columns.
        global = true;
        turnColumns = info.cols - 1;
    }
}

void ModelGrid::Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const
{
    for (int i = 0; i < nr; ++i) {
        for (int j = 0; j < nc; ++j) {
            out[i * nc + j] = ValueAt(row0 + i, cols[j]);
        }
    }
}

}  // namespace geoidcalc::detail
