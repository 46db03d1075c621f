#pragma once
// One grid of a geoid model at its own extent and spacing, whatever its
// file format: the nodes' positions (ModelGridInfo) and their values in
// metres (ValueAt, Window). One class per format derives from ModelGrid;
// each reads its header, validates it, then constructs (OpenModelGrid,
// ModelFormats.hpp). Evaluation (Model.hpp) sees only this interface.
//
// Nodes are indexed from the south-west: row 0 is the southernmost row,
// column 0 the westernmost column, whatever order the file stores them in.
// Node (r, c) lies at latitude south + r * dlat, longitude west + c * dlon:
// the node itself, so a file that registers its values as pixel areas
// (PixelIsArea) has its origin moved by half a pixel into these terms by its
// reader.
//
// Every member is const and thread-safe: any number of threads may read one
// grid at once (a format that decodes on demand, such as a tiled GeoTIFF,
// guards its cache itself).

#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

struct ModelGridInfo {
    std::string path;      // the file, as opened
    std::string format;    // "GTX", "GeoTIFF", "ISG 2.0", "NGS binary (big-endian)", "PGM", ...
    double south = 0.0;    // latitude of row 0, degrees
    double west = 0.0;     // longitude of column 0, degrees (may lie beyond +-180: NOAA's 0..360)
    double dlat = 0.0;     // node spacings, degrees, > 0
    double dlon = 0.0;
    std::int64_t rows = 0;  // >= 2 each (a window needs them); the readers refuse fewer
    std::int64_t cols = 0;
    bool pixelIsArea = false;  // as the file registers its values (information only: see above)
    std::string nodeType;      // as stored: "float32", "int16, scale 0.01, offset 0", ...
    std::string noData;        // the format's no-data marker as text ("-88.8888", "NaN", "32767"), or ""
    std::string model;         // the model its metadata names ("EGM2008", "EGM96"), or "" when it says none
};

class ModelGrid {
public:
    explicit ModelGrid(ModelGridInfo info);
    virtual ~ModelGrid() = default;
    ModelGrid(const ModelGrid&) = delete;
    ModelGrid& operator=(const ModelGrid&) = delete;

    const ModelGridInfo& Info() const { return info; }

    // Whether the columns go round the globe: cols * dlon is 360 degrees (no
    // repeated column), or (cols - 1) * dlon is (the last column repeats the
    // first), within 1e-9 degrees. Columns of a global grid wrap; of a
    // regional one they end.
    bool Global() const { return global; }
    // The number of distinct columns round the globe: cols, or cols - 1 when
    // the last repeats the first. Only for a global grid.
    std::int64_t TurnColumns() const { return turnColumns; }

    // The value of node (row, col) in metres, NaN when it has no data;
    // 0 <= row < rows, 0 <= col < cols (not checked).
    virtual double ValueAt(std::int64_t row, std::int64_t col) const = 0;

    // nr x nc nodes (nr, nc <= 3): rows row0 .. row0 + nr - 1 (south to
    // north), and the columns cols[0 .. nc - 1] (each in 0 .. cols - 1: the
    // caller has wrapped them), into out[i * nc + j] = ValueAt(row0 + i,
    // cols[j]). The default calls ValueAt; a format overrides it where it
    // can find the nodes once per window.
    virtual void Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const;

    // The project's own grid (GridGeometry.hpp's layout) keeps its bytes
    // here, so that evaluation can take GridEvaluator's road on it; null for
    // every other format.
    virtual const unsigned char* ProjectGridBytes() const { return nullptr; }

private:
    ModelGridInfo info;
    bool global = false;
    std::int64_t turnColumns = 0;
};

// How a grid was refused, for the C and C++ API's codes.
enum class ModelError {
    None,
    NotFound,      // no such file (after the name lookup)
    IsDirectory,
    Unreadable,
    Empty,
    BadGrid,       // truncated, inconsistent or absurd header or data
    Unsupported,   // of no format known here, or of one this build cannot read (named)
    BadArgument,   // an empty list or entry, an unknown method
    OutOfMemory,
};

struct ModelFailure {
    ModelError error = ModelError::None;
    std::string message;  // the whole message: "PATH: reason"
};

}  // namespace geoidcalc::detail
