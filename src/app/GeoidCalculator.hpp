#pragma once
// The engine: one object owns the whole working state of a run.
//
// Construction sets the grid geometry, maps "Vorlan.bin", prepares the
// least-squares kernel and empties "output.usr"; ReadPoints reads
// "input.usr" (or UsePoints hands the points in); EvaluateAll writes one
// line per point; destruction closes the grid and then "output.usr".
// Failures are returned or recorded, never thrown; CollectFailures says
// which results a run lost. The state is the calculator's own: what the
// evaluation needs comes in through ReadPoints or UsePoints, and what a
// caller may look at goes out through the const functions.

#include "app/RunFiles.hpp"
#include "geoid/GridGeometry.hpp"
#include "geoid/Kernel.hpp"
#include "io/MappedFile.hpp"
#include "io/PointArray.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace geoidcalc::detail {

inline constexpr std::size_t InitialPointCapacity = 2000;

// Where the values of the result lines go, in line order: the result file in
// a run (ResultFileSink); a collector of its own where a test needs the
// doubles themselves.
struct ResultSink {
    void (*take)(const double* values, int n, void* context);
    void* context;
};
// Each value becomes a line of the result file (WriteResultLine).
ResultSink ResultFileSink();

class GeoidCalculator {
public:
    GeoidCalculator();
    virtual ~GeoidCalculator();
    GeoidCalculator(const GeoidCalculator&) = delete;
    GeoidCalculator& operator=(const GeoidCalculator&) = delete;

    // Reads "input.usr" (created empty when missing) into the point arrays.
    // False when it could be neither opened nor created.
    bool ReadPoints();
    // The points given here in place of "input.usr": count latitudes and
    // longitudes in degrees. False, with no points, when memory runs short.
    bool UsePoints(const double* latitudes, const double* longitudes, std::int32_t count);

    // Every point's line, in input order: what EvaluatePoint writes for each,
    // with the points evaluated side by side, a batch before its lines.
    void EvaluateAll(ResultSink sink = ResultFileSink());
    std::int32_t PointCount() const { return pointCount; }
    // Writes the point's line: OutsideValue outside the valid area, else the
    // interpolated height in metres. False, with no line, when a window node
    // has no data or the grid is unavailable. 0 <= index < pointCount.
    bool EvaluatePoint(std::int32_t index, ResultSink sink = ResultFileSink());

    // Lost-results messages of the grid and of the point file, one per cause.
    void CollectFailures(std::vector<std::string>& messages) const;

    // The mapped grid; null when the grid is unavailable.
    const unsigned char* GridView() const { return gridView; }
    const GridGeometry& Geometry() const { return geometry; }
    // The kernel's matrices as PrepareKernel (geoid/Kernel.hpp) made them.
    const KernelMatrix& Design() const { return design; }
    const KernelMatrix& DesignT() const { return designT; }
    const KernelMatrix& NormalInverse() const { return normalInv; }

private:
    // --- state, in the order it is built
    GridGeometry geometry;
    KernelMatrix design = {};
    KernelMatrix designT = {};
    KernelMatrix normalInv = {};
    double samples[StencilSize] = {};
    double projected[TermCount] = {};
    double coeffs[TermCount] = {};
    PointArray latitudes;   // degrees, file order
    PointArray longitudes;  // degrees, file order
    std::int32_t pointCount = 0;
    const unsigned char* gridView = nullptr;  // null when the grid is unavailable
    MappedFile gridFile;
    std::int32_t gridOpenError = 0;

    // What the run lost, for CollectFailures.
    std::string gridFailure;        // why the grid is unavailable
    std::int64_t gridMisses = 0;    // points inside the area that got no line for it
    std::string pointFileFailure;   // why points may be missing
    std::int32_t gridCutAt = -1;    // the grid was cut short under the run: the first point without a line
    bool gridChanged = false;       // the grid was rewritten or replaced during the run

    // Height in metres at point index from the nine samples of the window
    // centred on node (lat0, lon0), in degrees. Overwrites projected, coeffs.
    double Interpolate(double lat0, double lon0, std::int32_t index);
    void PrepareKernel();
    // EvaluateAll's work over a mapped grid, batch by batch, noting each
    // batch's first point before its grid reads.
    void EvaluateBatches();
    // Its work, and its builds (Dispatch.hpp).
    void EvaluateBatchesHere();
    template <Build>
    void EvaluateBatchesIn();
    volatile std::int32_t batchInProgress = 0;
    ResultSink batchSink = ResultFileSink();
    // The nine nodes of the window centred on node (row, col), read from the
    // mapped grid in the kernel's order; false at the first without data.
    bool ReadWindow(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]);
};

}  // namespace geoidcalc::detail
