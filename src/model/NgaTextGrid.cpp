/*
 * Turns a text file of heights into a grid held in memory as doubles. One number cursor runs
 * through the text, first over the header and then over the values, so the two must be read in
 * that order. Between them the header's spacings and bounds are tidied, checked and turned into
 * row and column counts, which say how many values to expect. Each refusal after the file is read
 * goes through one lambda that adds the path and format name.
 */
#include "model/NgaTextGrid.hpp"

#include "formats/NgaText.hpp"
#include "model/RawLayout.hpp"
#include "model/TextGrid.hpp"

#include <cmath>
#include <vector>

namespace geoidcalc::detail {

namespace {

constexpr const char* FormatName = "NGA text";

}  // namespace

bool ClaimsNgaTextGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize)
{
    // The smaller of the two sizes is passed, so the recogniser is never told of more bytes than
    // the file has.
    return RecogniseNgaText(head, headSize < fileSize ? headSize : fileSize);
}

std::unique_ptr<const ModelGrid> OpenNgaTextGrid(const std::string& path, ModelFailure& failure)
{
    const auto refuse = [&](const std::string& reason) { return RefuseGrid(failure, path, FormatName, reason); };
    std::string text;
    if (!ReadTextFile(path, text, failure)) {
        return nullptr;
    }
    // The cursor points into text, which therefore has to stay alive and unchanged until the
    // values are read.
    TextNumbers numbers(text.data(), text.data() + text.size());
    NgaTextHeader h;
    if (!ReadNgaTextHeader(numbers, h)) {
        return refuse(NgaTextHeaderMissing);
    }
    // Spacings come first because each bound is then snapped with its already snapped spacing.
    h.dlat = SnappedSpacing(h.dlat);
    h.dlon = SnappedSpacing(h.dlon);
    h.south = SnappedBound(h.south, h.dlat);
    h.north = SnappedBound(h.north, h.dlat);
    h.west = SnappedBound(h.west, h.dlon);
    h.east = SnappedBound(h.east, h.dlon);
    // The comparisons are written negated so that a NaN, which fails every comparison, is refused
    // too; the spacing test below does the same.
    if (!std::isfinite(h.south) || !std::isfinite(h.north) || !std::isfinite(h.west) || !std::isfinite(h.east) ||
        !(h.north > h.south) || !(h.east > h.west)) {
        return refuse("extent " + ShortNumber(h.south) + " .. " + ShortNumber(h.north) + " x " + ShortNumber(h.west) +
                      " .. " + ShortNumber(h.east) + ": not from south to north and west to east");
    }
    if (!(h.dlat > 0.0 && h.dlat <= 180.0) || !(h.dlon > 0.0 && h.dlon <= 360.0)) {
        return refuse("spacing " + ShortNumber(h.dlat) + " x " + ShortNumber(h.dlon) +
                      " degrees: not within 0 .. 180 x 0 .. 360");
    }
    // Counted from the stated spacings (for RawLayoutFault to judge; beyond
    // any count it takes, capped), then spaced evenly over the extent.
    const auto nodes = [](double span, double delta) {
        // A span of 180 at 0.25 gives 720 intervals, hence 721 nodes, both ends included. The test
        // on q keeps llround within 64 bits, and an infinite quotient takes the cap.
        const double q = span / delta;
        return q < 1e15 ? std::llround(q) + 1 : std::int64_t{1'000'000'000'000'000};
    };
    RawLayout layout;
    layout.south = h.south;
    layout.west = h.west;
    layout.dlat = h.dlat;
    layout.dlon = h.dlon;
    layout.rows = nodes(h.north - h.south, h.dlat);
    layout.cols = nodes(h.east - h.west, h.dlon);
    // Has to pass before the counts are used as divisors of the extent and multiplied together for
    // the number of values.
    if (const std::string fault = RawLayoutFault(layout); !fault.empty()) {
        return refuse(fault);
    }
    layout.dlat = SpacingOf(h.south, h.north, h.dlat, layout.rows - 1);
    layout.dlon = SpacingOf(h.west, h.east, h.dlon, layout.cols - 1);
    // Zero is SpacingOf's sign that the extent and the stated spacing do not agree on the counted
    // intervals.
    if (layout.dlat == 0.0 || layout.dlon == 0.0) {
        return refuse("extent " + ShortNumber(h.south) + " .. " + ShortNumber(h.north) + " x " + ShortNumber(h.west) +
                      " .. " + ShortNumber(h.east) + ": no whole number of spacings " + ShortNumber(h.dlat) +
                      " x " + ShortNumber(h.dlon));
    }
    std::vector<double> values;
    // What is left of the text after the header, measured from where the cursor now stands.
    const auto dataBytes = static_cast<std::uint64_t>(text.data() + text.size() - numbers.Position());
    if (const std::string fault =
            ReadTextValues(numbers, dataBytes, layout.rows * layout.cols, false, 0.0, values);
        !fault.empty()) {
        return refuse(fault);
    }
    ModelGridInfo info = LayoutInfo(path, FormatName, layout);
    info.nodeType = "decimal text, read as float64";
    return std::make_unique<TextGrid>(std::move(info), std::move(values));
}

}  // namespace geoidcalc::detail
