/*
 * Vets the geometry that a grid header states and builds the info or the refusal a reader returns.
 * The checks answer with a reason, empty for a pass, in the form RefuseGrid takes to fill the
 * failure and give back a null grid. RawLayoutFault's tests are ordered: the extents are computed
 * only from counts and spacings already found in range.
 */
#include "model/RawLayout.hpp"

#include <cmath>
#include <cstdio>

namespace geoidcalc::detail {

namespace {

// Header fields are decimal degrees as a program printed them: a north row
// at 90.0000001 is 90.
constexpr double Slack = 1e-6;

}  // namespace

std::string ShortNumber(double value)
{
    char text[32];
    // Ten significant digits drop binary noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string SizeFault(std::uint64_t size, std::uint64_t expected, std::int64_t rows, std::int64_t cols)
{
    if (size == expected) {
        return {};
    }
    // A file that is too long is refused as well, but only a short one is called truncated.
    return std::to_string(size) + " bytes for " + std::to_string(rows) + " x " + std::to_string(cols) +
           " nodes: expected " + std::to_string(expected) + (size < expected ? " (truncated)" : "");
}

ModelGridInfo LayoutInfo(const std::string& path, const std::string& format, const RawLayout& layout)
{
    ModelGridInfo info;
    info.path = path;
    info.format = format;
    info.south = layout.south;
    info.west = layout.west;
    info.dlat = layout.dlat;
    info.dlon = layout.dlon;
    info.rows = layout.rows;
    info.cols = layout.cols;
    return info;
}

std::unique_ptr<const ModelGrid> RefuseGrid(ModelFailure& failure, const std::string& path, const std::string& format,
                                            const std::string& reason)
{
    failure.error = ModelError::BadGrid;
    failure.message = path + ": " + format + ": " + reason;
    return nullptr;
}

std::string RawLayoutFault(const RawLayout& l)
{
    if (l.rows < 2 || l.cols < 2) {
        return std::to_string(l.rows) + " rows x " + std::to_string(l.cols) + " columns: at least 2 x 2 needed";
    }
    if (l.rows > MaxRawSide || l.cols > MaxRawSide) {
        return std::to_string(l.rows) + " rows x " + std::to_string(l.cols) + " columns: more than " +
               std::to_string(MaxRawSide) + " on a side";
    }
    // Negated ranges, so that NaN, which fails every comparison, is refused too.
    if (!(l.dlat > 0.0 && l.dlat <= 180.0) || !(l.dlon > 0.0 && l.dlon <= 360.0)) {
        return "spacing " + ShortNumber(l.dlat) + " x " + ShortNumber(l.dlon) +
               " degrees: not within 0 .. 180 x 0 .. 360";
    }
    // Between rows lie rows - 1 spacings: 721 rows from -90 at 0.25 end at 90.
    const double north = l.south + static_cast<double>(l.rows - 1) * l.dlat;
    if (!(l.south >= -90.0 - Slack && north <= 90.0 + Slack)) {
        return "rows from latitude " + ShortNumber(l.south) + " to " + ShortNumber(north) + ": beyond the poles";
    }
    if (!(l.west >= -360.0 && l.west <= 360.0)) {
        return "west longitude " + ShortNumber(l.west) + ": beyond +-360";
    }
    const double span = static_cast<double>(l.cols - 1) * l.dlon;
    // 1441 columns at 0.25 span exactly 360 and pass; 1442 span 360.25 and do not.
    if (span > 360.0 + Slack) {
        return std::to_string(l.cols) + " columns " + ShortNumber(l.dlon) + " degrees apart span " +
               ShortNumber(span) + " degrees: more than 360";
    }
    return {};
}

}  // namespace geoidcalc::detail
