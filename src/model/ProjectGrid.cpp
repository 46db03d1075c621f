/*
 * Loads the project's own grid whole into memory and offers it both node by node and as raw bytes.
 * The positions and counts come from compile-time constants and the default geometry, not from the
 * file, so the bytes have to follow that layout. Reading and checking belong to ReadGridCopy,
 * whose failures are translated here into the model's own codes.
 */
#include "model/ProjectGrid.hpp"

#include "geoid/GridGeometry.hpp"
#include "io/GridCopy.hpp"

#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

namespace {

class ProjectGrid final : public ModelGrid {
public:
    ProjectGrid(const std::string& path, std::vector<unsigned char> gridBytes)
        : ModelGrid(InfoOf(path)), bytes(std::move(gridBytes))
    {
    }

    double ValueAt(std::int64_t row, std::int64_t col) const override
    {
        // The file's rows run north to south.
        const std::int64_t fileRow = GridRows - 1 - row;
        // Nodes are two bytes each, stored row after row, so the node's number in the file is
        // doubled to give its byte offset.
        const std::int16_t node = DecodeNode(bytes.data() + 2 * (fileRow * GridColumns + col));
        // The marker is compared as stored, before conversion to metres, so it cannot come out as
        // a height.
        return node == NoDataSample ? std::numeric_limits<double>::quiet_NaN() : MetresFromNode(node);
    }

    // The pointer is into this object's vector and is good only while the grid lives.
    const unsigned char* ProjectGridBytes() const override { return bytes.data(); }

private:
    // Static because it runs for the base class's constructor, before bytes exists.
    static ModelGridInfo InfoOf(const std::string& path)
    {
        const GridGeometry geometry;
        ModelGridInfo info;
        info.path = path;
        info.format = "geoidcalc grid";
        info.south = geometry.southLat;
        info.west = -180.0;
        info.dlat = geometry.latSpacing;
        info.dlon = geometry.lonSpacing;
        info.rows = GridRows;
        info.cols = GridColumns;
        info.nodeType = "int16, scale 0.01, offset 0";
        info.noData = std::to_string(NoDataSample);
        info.model = ProjectGridModel;
        return info;
    }

    std::vector<unsigned char> bytes;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one. Cases that break out, and values outside the enumeration, become BadGrid.
ModelError ErrorOf(GridCopyError error)
{
    switch (error) {
    case GridCopyError::NotFound:
        return ModelError::NotFound;
    case GridCopyError::IsDirectory:
        return ModelError::IsDirectory;
    case GridCopyError::Unreadable:
        return ModelError::Unreadable;
    case GridCopyError::Empty:
        return ModelError::Empty;
    case GridCopyError::OutOfMemory:
        return ModelError::OutOfMemory;
    case GridCopyError::OtherFormat:
        return ModelError::Unsupported;
    case GridCopyError::TooShort:
    case GridCopyError::NotAGeoid:
    case GridCopyError::None:
        break;
    }
    return ModelError::BadGrid;
}

}  // namespace

bool ClaimsProjectGrid(const unsigned char*, std::size_t, std::uint64_t fileSize)
{
    // Size is the only evidence used, and the head is ignored; a longer file is claimed as well,
    // and its content is judged on opening.
    return fileSize >= static_cast<std::uint64_t>(GridFileBytes);
}

std::unique_ptr<const ModelGrid> OpenProjectGrid(const std::string& path, ModelFailure& failure)
{
    std::vector<unsigned char> bytes;
    GridCopyFailure copyFailure;
    // The reason text is kept as given, with the path put in front; the vector is handed on only
    // after success.
    if (!ReadGridCopy(path.c_str(), bytes, copyFailure)) {
        failure.error = ErrorOf(copyFailure.error);
        failure.message = path + ": " + copyFailure.reason;
        return nullptr;
    }
    // Building the grid allocates the object and its strings, after ReadGridCopy has finished
    // reporting its own lack of memory.
    try {
        return std::make_unique<ProjectGrid>(path, std::move(bytes));
    } catch (const std::bad_alloc&) {
        failure.error = ModelError::OutOfMemory;
        failure.message = path + ": out of memory";
        return nullptr;
    }
}

}  // namespace geoidcalc::detail
