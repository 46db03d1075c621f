#pragma once
// GTX grids (formats/Gtx.hpp has the layout), read where they lie: the file
// is mapped and its nodes are read from the mapping, so opening costs the
// same whatever the size (a 1' global grid is 933 MB) and only the pages
// that points fall on are ever read.
//
// A file cut short while it is mapped. Reading a node beyond the new end
// raises SIGBUS, which ends the process unless the read runs inside
// RunGuarded: a caller that may see its grid files cut under it (a
// long-running service) runs its evaluation through RunGuarded and treats
// a false return as "the grid file changed". Nothing is copied to avoid
// this: a copy would cost the whole file's size in memory and time.

#include "io/MappedFile.hpp"
#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

// Rows of float32 nodes from south to north, each from west to east, after a
// header of some bytes, in either byte order, -88.8888 marking a node
// without data (formats/Gtx.hpp's IsGtxNoData): GTX and NGS .bin.
class MappedFloatGrid final : public ModelGrid {
public:
    // view is the file's mapping (MappedFile::Open's address), the nodes
    // headerBytes further on; the caller has checked the file's size.
    MappedFloatGrid(ModelGridInfo info, std::unique_ptr<MappedFile> file, const unsigned char* view,
                    std::size_t headerBytes, bool bigEndian);

    double ValueAt(std::int64_t row, std::int64_t col) const override;
    void Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const override;

    // body(context) with reads of a file cut short caught: MappedFile::RunGuarded.
    bool RunGuarded(void (*body)(void*), void* context) const { return file->RunGuarded(body, context); }

private:
    double Node(const unsigned char* p) const;

    std::unique_ptr<MappedFile> file;
    const unsigned char* nodes;  // node (0, 0)
    std::size_t rowBytes;
    bool bigEndian;
};

// Maps path whole for MappedFloatGrid: the file, its view and its size; null
// with failure set (Unreadable, naming the file) when it cannot be mapped.
struct MappedGridFile {
    std::unique_ptr<MappedFile> file;
    const unsigned char* view = nullptr;
    std::uint64_t size = 0;
};
MappedGridFile MapGridFile(const std::string& path, ModelFailure& failure);

bool ClaimsGtxGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);
std::unique_ptr<const ModelGrid> OpenGtxGrid(const std::string& path, ModelFailure& failure);

}  // namespace geoidcalc::detail
