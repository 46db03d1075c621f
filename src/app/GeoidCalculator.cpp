#include "app/GeoidCalculator.hpp"

#include "formats/GridFormat.hpp"
#include "io/PointReader.hpp"
#include "io/ResultFile.hpp"

namespace geoidcalc::detail {

GeoidCalculator::GeoidCalculator()
{
    // The geometry, the zeroed kernel and the empty arrays are set by the
    // member initialisers above, in declaration order.
    // Room for the first points; short of memory, the arrays grow later.
    latitudes.Reserve(InitialPointCapacity);
    longitudes.Reserve(InitialPointCapacity);

    std::string reason;
    gridView = gridFile.Open(ReadOnly, GridFileName, &gridOpenError, &reason);
    if (gridView == nullptr) {
        // Code 0 comes only with the empty-file refusal; every other failure
        // carries the system's code.
        if (gridOpenError == 0) {
            CheckGridFile(nullptr, 0, gridFailure);
        } else if (reason == MappedFile::NotRegularFileText) {
            gridFailure = reason;
        } else {
            gridFailure = "cannot be mapped: " + reason;
        }
    } else {
        // A file of another grid format, or a short one, is refused whole: no
        // node past its end is ever read and no partial grid is used. A
        // longer grid is accepted.
        std::uint32_t high = 0;
        const std::uint32_t low = gridFile.GetSize(&high);
        const std::int64_t size = static_cast<std::int64_t>(std::uint64_t{high} << 32 | low);
        if (CheckGridFile(gridView, static_cast<std::uint64_t>(size), gridFailure) != GridRefusal::None) {
            gridFile.Close();
            gridView = nullptr;
        }
    }

    PrepareKernel();
    OpenResultFile(ResultFileName);
}

GeoidCalculator::~GeoidCalculator()
{
    gridFile.Close();
    CloseResultFile();
}

void GeoidCalculator::PrepareKernel()
{
    detail::PrepareKernel(geometry, design, designT, normalInv);
}

double GeoidCalculator::Interpolate(double lat0, double lon0, std::int32_t index)
{
    const double x = latitudes[static_cast<std::size_t>(index)] - lat0;
    const double y = longitudes[static_cast<std::size_t>(index)] - lon0;
    return EvaluateKernel(design, normalInv, samples, projected, coeffs, x, y);
}

bool GeoidCalculator::ReadPoints()
{
    const PointFileResult result = ReadPointFile(PointFileName, latitudes, longitudes, pointCount);
    pointFileFailure = result.failure;
    return result.opened;
}

bool GeoidCalculator::UsePoints(const double* lat, const double* lon, std::int32_t count)
{
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (!latitudes.Assign(lat, lat + n) || !longitudes.Assign(lon, lon + n)) {
        pointCount = 0;
        return false;
    }
    pointCount = static_cast<std::int32_t>(n);
    return true;
}

void GeoidCalculator::CollectFailures(std::vector<std::string>& messages) const
{
    if (!pointFileFailure.empty()) {
        messages.push_back(std::string(PointFileName) + ": " + pointFileFailure);
    }
    if (gridCutAt >= 0) {
        messages.push_back(std::string(GridFileName) + ": changed during the run; no result line for the last " +
                           std::to_string(pointCount - gridCutAt) + " points (from point " +
                           std::to_string(gridCutAt + 1) + " on)");
    } else if (gridChanged) {
        messages.push_back(std::string(GridFileName) + ": changed during the run; the results may mix the old grid "
                           "and the new");
    }
    if (gridMisses > 0) {
        messages.push_back(std::string(GridFileName) + ": " + gridFailure + "; " +
                           "no result line for " + std::to_string(gridMisses) + " of the points inside the grid area");
    }
}

}  // namespace geoidcalc::detail
