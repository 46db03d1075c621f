#pragma once
// geoidheight points: how many of the lines that could not be converted get
// a message of their own; the summary counts them all.

namespace geoidcalc::detail {

inline constexpr int ShownFailures = 10;

}  // namespace geoidcalc::detail
