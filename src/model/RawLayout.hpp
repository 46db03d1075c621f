#pragma once
// The layout that a grid's header states (GTX, NGS .bin): checked field by
// field before anything is mapped or allocated, so that an absurd header is
// refused with its reason rather than read.

#include "model/ModelGrid.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

struct RawLayout {
    double south = 0.0;  // latitude of the southernmost row, degrees
    double west = 0.0;   // longitude of the westernmost column, degrees
    double dlat = 0.0;   // node spacings, degrees
    double dlon = 0.0;
    std::int64_t rows = 0;
    std::int64_t cols = 0;
};

// Empty when the layout makes sense: at least 2 rows and 2 columns (at most
// MaxRawSide each), positive finite spacings, rows within the poles, the
// west no further than 360 degrees either way, and columns that span no
// more than 360 degrees (a repeated last column allowed). Else the reason,
// naming the field.
std::string RawLayoutFault(const RawLayout& layout);

inline constexpr std::int64_t MaxRawSide = 1'000'000;

// Empty when a file of size bytes is the expected size for rows x cols
// nodes; else the reason, with both sizes.
std::string SizeFault(std::uint64_t size, std::uint64_t expected, std::int64_t rows, std::int64_t cols);

// The info's path, format and layout fields from these; the rest left as
// constructed, for the reader to fill.
ModelGridInfo LayoutInfo(const std::string& path, const std::string& format, const RawLayout& layout);

// A reader's refusal of a bad grid: failure set to BadGrid with
// "PATH: FORMAT: REASON"; null.
std::unique_ptr<const ModelGrid> RefuseGrid(ModelFailure& failure, const std::string& path, const std::string& format,
                                            const std::string& reason);

// The number with the digits it needs ("0.25", "-88.8888", "nan"), for messages.
std::string ShortNumber(double value);

}  // namespace geoidcalc::detail
