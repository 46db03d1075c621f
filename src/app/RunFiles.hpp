#pragma once
// The program's own choices, which the layers below it are handed: the three
// files of a run, looked up in the working folder, and what a point without
// a height gets. A point outside the grid's area gets OutsideValue; a point
// whose window holds a node without data gets no line at all, so that the
// later lines move up (EvaluateAll).

namespace geoidcalc::detail {

inline constexpr const char* GridFileName = "Vorlan.bin";
inline constexpr const char* PointFileName = "input.usr";
inline constexpr const char* ResultFileName = "output.usr";
inline constexpr double OutsideValue = 500.0;

}  // namespace geoidcalc::detail
