/*
 * Turns a text grid into nodes in memory. The file is copied out of its mapping, printed spacings
 * and bounds are restored to the fractions they round, and the values are parsed into one array,
 * which TextGrid takes over and indexes from the south.
 */
#include "model/TextGrid.hpp"

#include "formats/NgaText.hpp"
#include "model/GtxGrid.hpp"

#include <cmath>
#include <cstring>
#include <utility>

namespace geoidcalc::detail {

bool ReadTextFile(const std::string& path, std::string& text, ModelFailure& failure)
{
    const MappedGridFile mapped = MapGridFile(path, failure);
    if (mapped.file == nullptr) {
        return false;
    }
    // Sized before Copy takes text.data(): a later resize could move the buffer.
    text.resize(static_cast<std::size_t>(mapped.size));
    struct Copy {
        const unsigned char* from;
        char* to;
        std::size_t size;
    } copy{mapped.view, text.data(), text.size()};
    const auto body = [](void* context) {
        const auto* c = static_cast<const Copy*>(context);
        std::memcpy(c->to, c->from, c->size);
    };
    // The captureless lambda gets its arguments through the context pointer; a failed copy returns
    // here as false.
    if (!mapped.file->RunGuarded(body, &copy)) {
        failure.error = ModelError::Unreadable;
        failure.message = path + ": cut short while it was read";
        return false;
    }
    return true;
}

namespace {

constexpr double PrintedSlack = 1e-6;  // degrees: six decimals, rounded

}  // namespace

double SnappedSpacing(double delta)
{
    if (!(delta > 0.0 && delta <= 1.0)) {
        return delta;
    }
    // 0.016667 gives k = 60, lies 3.3e-7 from 1/60 and becomes it; 0.3 gives k = 3, is 0.033 off
    // and stays.
    const double k = std::round(1.0 / delta);
    return k <= 36000.0 && std::fabs(delta - 1.0 / k) <= PrintedSlack ? 1.0 / k : delta;
}

double SnappedBound(double bound, double spacing)
{
    const double half = spacing / 2.0;
    // With multiples 1e-5 degrees apart or closer, a bound could match one by chance, so it is
    // left alone.
    if (!(half > 10.0 * PrintedSlack) || !(std::fabs(bound) <= 360.0)) {
        return bound;
    }
    // m / (1 / half) where half is 1/n: the multiple rounded once.
    const double m = std::round(bound / half);
    const double n = std::round(1.0 / half);
    // Spacing 1/60 has n = 120: a bound of 10.016667 gives m = 1202, hence 1202 / 120. Spacing
    // 0.75 has half 0.375 and n = 3, but 3 * 0.375 is 1.125, so m * half is used.
    const double multiple = std::fabs(n * half - 1.0) < 1e-12 ? m / n : m * half;
    return std::fabs(bound - multiple) <= PrintedSlack ? multiple : bound;
}

double SpacingOf(double lo, double hi, double delta, std::int64_t intervals)
{
    if (intervals < 1 || !(delta > 0.0) || !(hi > lo)) {
        return 0.0;
    }
    const double stated = (hi - lo) / delta;
    // 0 to 10 at 0.016667 states 599.988 intervals: 600 fits, 601 does not.
    if (!(std::fabs(stated - static_cast<double>(intervals)) < 0.5)) {
        return 0.0;
    }
    const double spacing = (hi - lo) / static_cast<double>(intervals);
    // Needed for short runs: 0 to 1 at 0.7 states 1.43, which passes for 1 interval, yet the
    // spacing is 1.
    return std::fabs(spacing - delta) <= 1e-3 * spacing ? spacing : 0.0;
}

std::string ReadTextValues(TextNumbers& numbers, std::uint64_t dataBytes, std::int64_t count, bool hasNoData,
                           double noData, std::vector<double>& values)
{
    const std::string total = std::to_string(count);
    // The + 1 is for a last value with no separator: "1 2 3" is 5 bytes and 5 / 2 + 1 = 3 values.
    // A negative count is caught before the cast.
    if (count < 0 || static_cast<std::uint64_t>(count) > dataBytes / 2 + 1) {
        return "truncated: " + total + " values cannot fit in the " + std::to_string(dataBytes) +
               " bytes after the header";
    }
    values.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        double& value = values[i];
        if (!numbers.Next(value)) {
            return "truncated or unreadable at value " + std::to_string(i + 1) + " of " + total;
        }
        // Tested before noData, so an infinite value is refused even if noData is infinite.
        if (std::isinf(value)) {
            return "value " + std::to_string(i + 1) + " of " + total + " is infinite";
        }
        if (hasNoData && value == noData) {
            value = std::nan("");
        }
    }
    if (!numbers.AtEnd()) {
        return "more than the header's " + total + " values, or text after them";
    }
    return {};
}

TextGrid::TextGrid(ModelGridInfo info, std::vector<double> values) : ModelGrid(std::move(info)), values(std::move(values))
{
}

void TextGrid::Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const
{
    const std::int64_t width = Info().cols;
    // The array starts in the north, so southern row0 = 1 of 5 is array row 3, and each next row
    // north lies width values earlier. Indices are not checked: the caller keeps them within the
    // grid.
    const double* row = values.data() + (Info().rows - 1 - row0) * width;
    for (int i = 0; i < nr; ++i, row -= width) {
        for (int j = 0; j < nc; ++j) {
            out[i * nc + j] = row[cols[j]];
        }
    }
}

}  // namespace geoidcalc::detail
