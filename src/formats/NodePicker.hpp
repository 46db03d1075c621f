#pragma once
// Takes the program's 0.25-degree nodes out of a global source grid of that
// spacing or a finer one whose nodes include them, row by row, so that a
// source of any size is never held whole.
//
// The 15' nodes are taken as they are: no averaging and no interpolation,
// so every node keeps the model's own value. A source whose nodes miss any
// 15' node (not global, not aligned, a spacing that does not divide 15') is
// refused with the reason.

#include "formats/SourceGrid.hpp"

#include <cmath>
#include <string>

namespace geoidcalc::detail {

class NodePicker {
public:
    // Checks the layout and prepares grid. False with a message naming path.
    // format names the source's layout for Grid::source ("GTX", ...).
    bool Start(const std::string& path, const std::string& format, const SourceLayout& layout, Grid& grid,
               std::string& error);

    // The source row (0 = the first delivered) holds 15' nodes: it must be
    // handed to Take.
    bool Wanted(long row) const { return TargetRow(row) != 0; }
    // Hands over one wanted source row: value(col) gives the height in
    // metres at source column col (NaN for no data). A height that int16
    // centimetres cannot hold (an infinity, or beyond -327.68 .. 327.66 m)
    // is kept for Finish to refuse the source.
    template <class Value>
    void Take(long row, Value value)
    {
        const int target = TargetRow(row);
        for (int col = 1; col <= GridColumns; ++col) {
            const double metres = value(sourceColumn[col - 1]);
            bool noData = false;
            const std::int16_t cm = CentimetresFromMetres(metres, noData);
            grid->values[std::size_t(target - 1) * GridColumns + std::size_t(col - 1)] = cm;
            grid->noData += noData;
            if (noData && !std::isnan(metres)) {
                Beyond(target, col, metres);
            }
        }
        ++taken;
    }
    // After the last row: false, with a message, unless every 15' row came
    // and every height fits.
    bool Finish(const std::string& path, std::string& error) const;

private:
    int TargetRow(long row) const;  // 1 .. GridRows, or 0 when the row holds no 15' node
    void Beyond(int row, int col, double metres);

    long beyond = 0;  // heights that int16 centimetres cannot hold; the first:
    int beyondRow = 0;
    int beyondCol = 0;
    double beyondMetres = 0.0;

    SourceLayout layout{};
    Grid* grid = nullptr;
    long rowStep = 1;
    long taken = 0;
    long sourceColumn[GridColumns] = {};
};

}  // namespace geoidcalc::detail
