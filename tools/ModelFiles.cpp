/*
 * Opens a geoid model file, reads its nodes and reports on standard output what it holds and
 * whether its values can be geoid heights. CheckModelFile runs the chain: OpenModelGrid gives the
 * grid or a refusal, SummariseNodes walks it once, PrintModelInfo prints from that summary, and
 * the verdict is drawn from the same counts. PrintModelInfo must therefore be given the summary of
 * the very grid it prints.
 */
#include "ModelFiles.hpp"

#include "formats/GridFormat.hpp"
#include "io/FileAccess.hpp"
#include "model/ModelFormats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace geoidcalc::detail {

NodeSummary SummariseNodes(const ModelGrid& grid)
{
    const ModelGridInfo& info = grid.Info();
    const double reach = GeoidReachCentimetres / 100.0;
    NodeSummary s;
    bool any = false;
    for (std::int64_t r = 0; r < info.rows; ++r) {
        for (std::int64_t c = 0; c < info.cols; ++c) {
            const double v = grid.ValueAt(r, c);
            if (std::isnan(v)) {
                ++s.noData;
                continue;
            }
            // The first node with data sets both ends; starting from the struct's 0 instead would
            // report a grid of 20 m to 50 m as 0 m to 50 m.
            s.low = any ? std::min(s.low, v) : v;
            s.high = any ? std::max(s.high, v) : v;
            any = true;
            s.beyondReach += v > reach || v < -reach;
        }
    }
    return s;
}

// Tries minutes first, then seconds, and takes a unit when the value lies within 1e-9 of a
// multiple of 0.001 of it. 0.25 degrees is 15 minutes; 1/3600 degree is 0.01667 minutes, no such
// multiple, but 1 second; 0.0041667 degrees is 0.250002 minutes and 15.00012 seconds, so it stays
// in degrees. The tolerance absorbs the rounding of a spacing such as 1/24 degree.
std::string SpacingText(double degrees)
{
    const double minutes = degrees * 60.0;
    const double seconds = degrees * 3600.0;
    if (std::fabs(minutes - std::round(minutes * 1000.0) / 1000.0) < 1e-9) {
        return Decimal(minutes, 10) + "'";
    }
    if (std::fabs(seconds - std::round(seconds * 1000.0) / 1000.0) < 1e-9) {
        return Decimal(seconds, 10) + "\"";
    }
    return Decimal(degrees, 10) + " degrees";
}

void PrintModelInfo(const ModelGrid& grid, const NodeSummary& nodes)
{
    const ModelGridInfo& info = grid.Info();
    // There is one gap fewer than there are rows: 721 rows of 0.25 degrees from -90 end at -90 +
    // 720 * 0.25 = 90.
    const double north = info.south + static_cast<double>(info.rows - 1) * info.dlat;
    const double east = info.west + static_cast<double>(info.cols - 1) * info.dlon;
    std::printf("%s: %s\n", info.path.c_str(), info.format.c_str());
    std::printf("extent: latitude %s to %s, longitude %s to %s (the outermost nodes)\n",
                Decimal(info.south, 10).c_str(), Decimal(north, 10).c_str(), Decimal(info.west, 10).c_str(),
                Decimal(east, 10).c_str());
    std::printf("spacing: %s x %s (latitude x longitude), %lld rows x %lld columns\n", SpacingText(info.dlat).c_str(),
                SpacingText(info.dlon).c_str(), static_cast<long long>(info.rows), static_cast<long long>(info.cols));
    std::printf("registration: %s\n", info.pixelIsArea ? "pixel areas (the nodes at their centres)"
                                                        : "nodes (pixel is point)");
    std::printf("coverage: %s\n", !grid.Global()                          ? "regional"
                                  : grid.TurnColumns() < info.cols        ? "global, the last column repeating the first"
                                                                          : "global, no repeated column");
    std::printf("node type: %s%s%s\n", info.nodeType.c_str(), info.noData.empty() ? "" : ", no-data ",
                info.noData.c_str());
    std::printf("no data: %lld nodes\n", static_cast<long long>(nodes.noData));
    // low and high are still 0 when no node has data, which would read as real heights.
    if (nodes.noData < info.rows * info.cols) {
        std::printf("values: min %.4f m, max %.4f m\n", nodes.low, nodes.high);
    }
    std::printf("model: %s\n", info.model.empty() ? "not named in the file" : info.model.c_str());
}

int CheckModelFile(const std::string& path)
{
    ModelFailure failure;
    const std::unique_ptr<const ModelGrid> grid = OpenModelGrid(path, failure);
    if (grid == nullptr) {
        std::printf("%s\n", failure.message.c_str());
        std::printf("check: geoidheight --grid refuses it\n");
        return 1;
    }
    const NodeSummary nodes = SummariseNodes(*grid);
    PrintModelInfo(*grid, nodes);
    const ModelGridInfo& info = grid->Info();
    const std::int64_t all = info.rows * info.cols;
    bool ok = true;
    if (nodes.noData == all) {
        std::printf("%s: no node has data\n", path.c_str());
        ok = false;
    }
    // A grid without data has beyondReach 0, so at most one of the two findings is printed.
    if (nodes.beyondReach > 0) {
        std::printf("%s: %lld nodes beyond +-%d m, which no geoid reaches: not a geoid in metres?\n", path.c_str(),
                    static_cast<long long>(nodes.beyondReach), GeoidReachCentimetres / 100);
        ok = false;
    }
    if (ok) {
        std::printf("check: geoidheight --grid takes it: %lld nodes, %lld without data\n", static_cast<long long>(all),
                    static_cast<long long>(nodes.noData));
    } else {
        std::printf("check: geoidheight --grid takes it, but its heights are no geoid's (above)\n");
    }
    return ok ? 0 : 1;
}

}  // namespace geoidcalc::detail
