/*
 * Picks the 15' nodes out of a global grid of equal or finer spacing, whatever its row order and
 * starting longitude. Start checks spacing, alignment and coverage and works out the row step and
 * the source column for each output column. A reader then feeds rows, TargetRow says where each
 * one lands, and Finish comes last, as it reports heights that did not fit and missing rows. The
 * output grid is held by pointer, so it has to outlive the reading.
 */
#include "formats/NodePicker.hpp"

#include "io/FileAccess.hpp"

#include <cmath>
#include <cstdio>

namespace geoidcalc::detail {

namespace {

constexpr double Spacing = 0.25;
constexpr double Tolerance = 1e-9;  // degrees: far below any real spacing

// n with n * step = 0.25, or 0 when step does not divide 0.25.
long StepsPerQuarter(double step)
{
    // For a step of 1/60 degree this is 15, and 15 steps give 0.25 again. For 0.1 it is 2.5,
    // rounded to 3, and 3 steps give 0.3, so the answer is 0.
    const double n = Spacing / step;
    const long whole = std::lround(n);
    return whole >= 1 && std::fabs(whole * step - Spacing) < Tolerance ? whole : 0;
}

bool OnGrid(double value, double step)
{
    // The distance to the nearest multiple of step, in degrees. A first latitude of 89.875 is
    // 359.5 quarters, 0.125 degrees off, and fails.
    return std::fabs(value / step - std::round(value / step)) * step < Tolerance;
}

}  // namespace

std::int16_t CentimetresFromMetres(double metres, bool& noData)
{
    const double cm = std::round(metres * 100.0);  // halves away from zero
    // Checked before the cast, since converting a double outside int16's range is undefined.
    // Success does not clear noData, so the caller initialises it.
    if (!(cm >= -32768.0 && cm <= 32766.0)) {       // NaN fails too
        noData = true;
        return NoDataSample;
    }
    return static_cast<std::int16_t>(cm);
}

bool NodePicker::Start(const std::string& path, const std::string& format, const SourceLayout& l, Grid& out,
                       std::string& error)
{
    layout = l;
    grid = &out;
    taken = 0;
    beyond = 0;
    const auto refuse = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };
    if (!(l.dlat > 0) || !(l.dlon > 0) || l.rows <= 0 || l.cols <= 0) {
        return refuse("not a grid: spacing " + Decimal(l.dlat) + " x " + Decimal(l.dlon) + ", " +
                      std::to_string(l.rows) + " x " + std::to_string(l.cols) + " nodes");
    }
    rowStep = StepsPerQuarter(l.dlat);
    const long colStep = StepsPerQuarter(l.dlon);
    if (rowStep == 0 || colStep == 0) {
        return refuse("spacing " + Decimal(l.dlat, 10) + " x " + Decimal(l.dlon, 10) +
                      " degrees does not divide 0.25: its nodes miss the 15' nodes");
    }
    if (!OnGrid(l.firstLat, Spacing) || !OnGrid(l.firstLon, Spacing)) {
        return refuse("nodes not aligned to the 15' nodes (first node at latitude " + Decimal(l.firstLat, 10) +
                      ", longitude " + Decimal(l.firstLon, 10) + ")");
    }
    // Rows: the poles and everything between.
    const double lastLat = l.firstLat + (l.southFirst ? 1 : -1) * (l.rows - 1) * l.dlat;
    const double north = l.southFirst ? lastLat : l.firstLat;
    const double south = l.southFirst ? l.firstLat : lastLat;
    if (north < 90 - Tolerance || south > -90 + Tolerance || north > 90 + Tolerance || south < -90 - Tolerance) {
        return refuse("not a global grid: latitudes " + Decimal(south, 10) + " to " + Decimal(north, 10) +
                      ", expected -90 to 90");
    }
    // Columns: every 15' longitude, from -180 to 179.75, within the source's
    // columns (counted from firstLon, the longitude wrapping at 360).
    const long perTurn = std::lround(360.0 / l.dlon);
    for (int col = 1; col <= GridColumns; ++col) {
        const double lon = -180.0 + (col - 1) * Spacing;
        long index = std::lround((lon - l.firstLon) / l.dlon);
        // A negative number has a negative remainder in C++, so a turn is added before the second
        // one. With 0.25 degrees and a first column at 0, longitude -180 gives -720, which becomes
        // column 720.
        index = ((index % perTurn) + perTurn) % perTurn;
        if (index >= l.cols) {
            return refuse("not a global grid: no node at longitude " + Decimal(lon) + " (columns from " +
                          Decimal(l.firstLon, 10) + ", " + std::to_string(l.cols) + " of " +
                          Decimal(l.dlon, 10) + " degrees)");
        }
        sourceColumn[col - 1] = index;
    }
    // The output is written from here on, after the last check, so a refused source leaves it as
    // it was.
    out.values.assign(static_cast<std::size_t>(GridRows) * GridColumns, 0);
    out.noData = 0;
    char spacing[64];
    std::snprintf(spacing, sizeof spacing, "%.6g' x %.6g'", l.dlat * 60, l.dlon * 60);
    out.source = format + ", " + std::to_string(l.rows) + " x " + std::to_string(l.cols) + " nodes of " + spacing;
    if (rowStep > 1 || colStep > 1) {
        out.source += "; the 15' nodes taken as they are (every " + std::to_string(rowStep) + "th row, every " +
                      std::to_string(colStep) + "th column), no averaging, no interpolation";
    }
    return true;
}

int NodePicker::TargetRow(long row) const
{
    if (row % rowStep != 0) {
        return 0;
    }
    const long quarter = row / rowStep;  // 15' steps from the first row
    if (quarter >= GridRows) {
        return 0;
    }
    // Output rows count from 1 at the north pole, which leaves 0 to mean not wanted. With a
    // rowStep of 15, source row 30 is quarter 2: output row 3 from the north, or 721 - 2 = 719
    // when the source starts in the south.
    return layout.southFirst ? GridRows - static_cast<int>(quarter) : static_cast<int>(quarter) + 1;
}

void NodePicker::Beyond(int row, int col, double metres)
{
    // Later ones are counted but their places are dropped: Finish reports the total and one
    // example.
    if (beyond++ == 0) {
        beyondRow = row;
        beyondCol = col;
        beyondMetres = metres;
    }
}

bool NodePicker::Finish(const std::string& path, std::string& error) const
{
    if (beyond > 0) {
        error = path + ": " + std::to_string(beyond) +
                (beyond == 1 ? " node with a height" : " nodes with heights") +
                " that 16-bit centimetres cannot hold (-327.68 to 327.66 m), the first " + Decimal(beyondMetres) +
                " m at latitude " + Decimal(90.0 - (beyondRow - 1) * Spacing) + ", longitude " +
                Decimal(-180.0 + (beyondCol - 1) * Spacing) + ": not a geoid in metres?";
        return false;
    }
    if (taken != GridRows) {
        error = path + ": truncated: " + std::to_string(taken) + " of the " + std::to_string(GridRows) +
                " rows of 15' nodes were read";
        return false;
    }
    return true;
}

}  // namespace geoidcalc::detail
