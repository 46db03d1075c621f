#pragma once
// A geoid model: an ordered list of grids (ModelGrid.hpp) and a method.
//
// Coverage. A grid covers a point that lies within its outermost nodes,
// inclusive: south <= lat <= south + (rows - 1) * dlat, and, for a regional
// grid, the longitude taken modulo 360 into [west, west + 360) no further
// east than its last column; a global grid covers every longitude.
//
// Methods.
//   Biquadratic  the 3 x 3 least-squares fit of the program (Kernel.hpp),
//                on the window centred on the nearest node, with window
//                offsets in units of the spacings. On a border row or column
//                of a regional grid (and on the first and last rows of a
//                global one) the window moves inward by one node; columns
//                of a global grid wrap instead.
//   Bilinear     the four nodes round the point, as PROJ's vgridshift
//                interpolates them.
//
// Lists. A point takes its height from the first grid that gives one: one
// that covers it with no no-data node in its window. A point no grid gives
// a height is PointStatus::NoData when some grid covered it (its window held
// no data), else PointStatus::Outside.
//
// The project's own grid (the converted 0.25-degree grid), alone in a
// list and with Biquadratic, evaluates through GridEvaluator's whole-globe
// road: the same doubles as geoidcalc::Grid with Coverage::Globe.
//
// Every member is const and thread-safe.

#include "geoid/Evaluator.hpp"
#include "model/ModelGrid.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace geoidcalc::detail {

enum class Method : unsigned char { Biquadratic = 0, Bilinear = 1 };

// "biquadratic" or "bilinear" to a Method; false for anything else.
bool ParseMethod(std::string_view word, Method& method);
const char* MethodName(Method method);

// One entry of a list as written: "NAME" or "@NAME" (optional: may be missing).
struct GridEntry {
    std::string name;
    bool optional = false;
};

// "A,B,@C" into its entries; false (with failure set to BadArgument and a
// message) for an empty list or an empty entry.
bool SplitGridList(std::string_view list, std::vector<GridEntry>& entries, ModelFailure& failure);

class Model {
public:
    // Opens every grid of entries in order (names found by FindGridFile,
    // GridNames.hpp, with projectShare the caller's share folder; files read
    // by OpenModelGrid, ModelFormats.hpp). A
    // missing optional grid is left out; any other failure refuses the whole
    // model with one message naming the grid. A list whose grids are all
    // missing optional ones is refused too (nothing to evaluate).
    static std::unique_ptr<const Model> Open(const std::vector<GridEntry>& entries, Method method,
                                             const std::string& projectShare, ModelFailure& failure);
    // SplitGridList, then Open.
    static std::unique_ptr<const Model> Open(std::string_view list, Method method, const std::string& projectShare,
                                             ModelFailure& failure);
    // A model over grids already open (tests, and grids made in memory).
    Model(std::vector<std::unique_ptr<const ModelGrid>> grids, Method method);
    ~Model();

    Method GetMethod() const { return method; }
    std::size_t GridCount() const { return grids.size(); }
    const ModelGrid& GridAt(std::size_t i) const { return *grids[i]; }
    // The model every grid's metadata names (ModelGridInfo::model), or ""
    // when one names none or they name different ones.
    std::string ModelName() const;
    // The grids' file names without their folders, ", " between them.
    std::string FileNames() const;

    // lat, lon in degrees (lon any finite value: it is taken modulo 360).
    PointResult Evaluate(double lat, double lon) const;
    // Evaluate for n points; out[i] is what Evaluate(lat[i], lon[i]) gives, to the bit.
    void EvaluateMany(std::size_t n, const double* lat, const double* lon, PointResult* out) const;
    // EvaluateMany for points in order along a line, such as a raster's row
    // of pixels: the same doubles; on the project grid's road each window's
    // fit is computed once for the run of points that share it
    // (GridEvaluator::EvaluateAlongGlobe).
    void EvaluateAlong(std::size_t n, const double* lat, const double* lon, PointResult* out) const;

private:
    std::vector<std::unique_ptr<const ModelGrid>> grids;
    Method method;
    struct Prepared;                           // per-grid constants and the project grid's road
    std::unique_ptr<const Prepared> prepared;
};

}  // namespace geoidcalc::detail
