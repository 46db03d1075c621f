#pragma once
// geoidgrid on the grid files of geoid models (model/ModelFormats.hpp): any
// format at its own extent and spacing, as geoidheight --grid takes them.

#include "model/ModelGrid.hpp"

#include <cstdint>
#include <string>

namespace geoidcalc::detail {

// Every node looked at once: how many have no data, and the range of
// those that have, in metres.
struct NodeSummary {
    std::int64_t noData = 0;
    std::int64_t beyondReach = 0;  // with data beyond +-GeoidReachCentimetres: no geoid's
    double low = 0.0;               // both 0 when no node has data
    double high = 0.0;
};
NodeSummary SummariseNodes(const ModelGrid& grid);

// geoidgrid info's lines on a model grid: format, extent, spacing,
// registration, global or regional, node type, no data, values, model.
void PrintModelInfo(const ModelGrid& grid, const NodeSummary& nodes);

// "15'", "2.5'", "0.0041667 degrees": a spacing as users name it.
std::string SpacingText(double degrees);

// geoidgrid check GRID: the file opened as a model grid and every node read;
// the findings and a last line "check: ..." on standard output. 0 when
// geoidheight --grid takes it and its values are a geoid's, else 1.
int CheckModelFile(const std::string& path);

}  // namespace geoidcalc::detail
