#pragma once
// What the model layer's text formats (ISG, NGA's text grids) share: the
// file read whole, the spacing that a header's extent and count of nodes
// call for, the values read in order, and a grid that holds them as doubles
// (the decimals as written, rounded once), rows from north to south.

#include "model/ModelGrid.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace geoidcalc::detail {

class TextNumbers;

// The regular file at path, whole, into text (copied from its mapping,
// MapGridFile); false with failure set, also for a file cut short meanwhile.
bool ReadTextFile(const std::string& path, std::string& text, ModelFailure& failure);

// Text headers print degrees with a few decimals (1' as 0.016667). A
// spacing within 1e-6 degrees of 1/k degree (k whole, up to 36000) is
// taken as 1/k; a bound within 1e-6 degrees of a multiple of half the
// spacing, as that multiple. Else each is left as printed.
double SnappedSpacing(double delta);
double SnappedBound(double bound, double spacing);

// The spacing of a run of nodes from lo to hi stated as delta apart, when
// the run holds `intervals` spacings: (hi - lo) / delta rounds to intervals
// and (hi - lo) / intervals, which is returned, agrees with delta within
// 1e-3 of itself (headers print spacings such as 1/60 rounded: 0.016667).
// 0 when it does not.
double SpacingOf(double lo, double hi, double delta, std::int64_t intervals);

// The count values after a header, dataBytes of text, from numbers into
// values (a value equal to noData, when hasNoData, and NaN become NaN). An
// empty text, or the reason: more values than dataBytes can hold (each takes
// a digit and a separator: nothing is allocated then), a missing or
// unreadable value, an infinite one, or more values than count.
std::string ReadTextValues(TextNumbers& numbers, std::uint64_t dataBytes, std::int64_t count, bool hasNoData,
                           double noData, std::vector<double>& values);

// Rows x cols values as read: from north to south, each row west to east.
class TextGrid final : public ModelGrid {
public:
    TextGrid(ModelGridInfo info, std::vector<double> values);

    double ValueAt(std::int64_t row, std::int64_t col) const override
    {
        return values[static_cast<std::size_t>((Info().rows - 1 - row) * Info().cols + col)];
    }
    void Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const override;

private:
    std::vector<double> values;
};

}  // namespace geoidcalc::detail
