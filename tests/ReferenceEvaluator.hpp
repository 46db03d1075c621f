#pragma once
// A second evaluation of one point, written for the tests straight from the
// evaluation rules: the valid area, the window centre, the nine nodes read
// from the grid bytes, the least-squares kernel prepared from scratch and
// the fit at the point, every sum in the written order. Slow and plain on
// purpose; it shares no code with the program, the library or their kernel
// builds, which are compared against it to the bit.
//
// Standard library only. Compile it as the project compiles everything:
// without contraction into fused multiply-adds (-ffp-contract=off).

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace geoidcalc::detail {

namespace reference {

// The grid: 721 rows from the north pole, 1440 columns from -180, 0.25
// degrees apart, signed 16-bit little-endian centimetres, row by row.
inline constexpr double LatSpacing = 0.25;
inline constexpr double LonSpacing = 0.25;
inline constexpr double NorthLat = 90.0;
inline constexpr double SouthLat = -90.0;
inline constexpr double WestLon = -179.875;
inline constexpr std::int32_t RowIntervals = 720;
inline constexpr double NearestNodeBias = 1.500001;
inline constexpr std::int16_t NoDataSample = 32767;
inline constexpr double OutsideValue = 500.0;

// Half a spacing west of the last column (179.75).
inline double EastLon()
{
    return 179.75 - 0.125;
}

// 1439: the excess over 1 keeps the truncation from falling one short.
inline std::int32_t ColIntervals()
{
    return static_cast<std::int32_t>((EastLon() - (-179.875)) / 0.25 + 1.00001);
}

inline std::size_t GridBytes()
{
    return static_cast<std::size_t>(RowIntervals + 1) * static_cast<std::size_t>(ColIntervals() + 1) * 2;
}

// Byte offset of node (row, col), both 1-based.
inline std::size_t NodeOffset(std::int32_t row, std::int32_t col)
{
    return 2 * (static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ColIntervals() + 1) +
                static_cast<std::size_t>(col - 1));
}

inline std::int16_t NodeValue(const unsigned char* grid, std::int32_t row, std::int32_t col)
{
    const unsigned char* p = grid + NodeOffset(row, col);
    const unsigned bits = static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
    return static_cast<std::int16_t>(bits >= 0x8000u ? static_cast<int>(bits) - 0x10000 : static_cast<int>(bits));
}

// The least-squares machinery of the 3 x 3 window. Window node k lies at
// x = (1 - k / 3) latitude spacings north and y = (k % 3 - 1) longitude
// spacings east of the centre; the basis is x²y², xy², x²y, y², x², xy, y,
// x, 1 in this order.
struct Kernel {
    double design[9][9] = {};
    double designT[9][9] = {};
    double normalInv[9][9] = {};

    Kernel()
    {
        BuildDesign();
        for (int i = 0; i < 9; ++i) {
            for (int k = 0; k < 9; ++k) {
                designT[i][k] = design[k][i];
            }
        }
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                for (int k = 0; k < 9; ++k) {
                    normalInv[i][j] += designT[i][k] * design[k][j];
                }
            }
        }
        Invert(normalInv);
    }

    // The fit at offsets (x, y) in degrees from the centre node.
    double Interpolate(const double samples[9], double x, double y) const
    {
        double b[9];
        b[5] = y * x;
        b[4] = x * x;
        b[3] = y * y;
        b[2] = b[4] * y;
        b[1] = b[3] * x;
        b[0] = b[3] * b[4];
        b[6] = y;
        b[7] = x;
        b[8] = 1.0;
        double projected[9] = {};
        double coeffs[9] = {};
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                projected[i] += designT[i][j] * samples[j];
            }
        }
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                coeffs[i] += normalInv[i][j] * projected[j];
            }
        }
        double result = 0.0;
        for (int i = 0; i < 9; ++i) {
            result += coeffs[i] * b[i];
        }
        return result;
    }

    // Replaces the symmetric positive-definite n by its inverse, in place:
    // n = L·Lᵀ (lower triangle only), L⁻¹ in place, then L⁻ᵀ·L⁻¹.
    static void Invert(double n[9][9])
    {
        n[0][0] = std::sqrt(n[0][0]);
        for (int r = 1; r < 9; ++r) {
            n[r][0] = n[r][0] / n[0][0];
        }
        for (int j = 1; j < 9; ++j) {
            double s = 0.0;
            for (int k = 0; k < j; ++k) {
                s += n[j][k] * n[j][k];
            }
            if (n[j][j] < s) {
                continue;
            }
            const double t = std::sqrt(n[j][j] - s);
            if (t / n[j][j] < 1e-10) {
                continue;
            }
            n[j][j] = t;
            for (int r = j + 1; r < 9; ++r) {
                double sum = 0.0;
                for (int k = 0; k < j; ++k) {
                    sum += n[j][k] * n[r][k];
                }
                n[r][j] = (n[r][j] - sum) / n[j][j];
            }
        }
        for (int i = 0; i < 9; ++i) {
            n[i][i] = 1 / n[i][i];
        }
        for (int c = 0; c < 8; ++c) {
            for (int l = c + 1; l < 9; ++l) {
                double sum = 0.0;
                for (int m = c; m < l; ++m) {
                    sum += n[l][m] * n[m][c];
                }
                n[l][c] = -sum * n[l][l];
            }
        }
        for (int k = 0; k < 9; ++k) {
            for (int m = 0; m < k; ++m) {
                n[m][k] = n[k][m];
            }
            for (int l = k; l < 9; ++l) {
                double sum = 0.0;
                for (int m = l; m < 9; ++m) {
                    sum += n[m][l] * n[m][k];
                }
                n[l][k] = sum;
            }
        }
    }

private:
    void BuildDesign()
    {
        const double xs[9] = {LatSpacing, LatSpacing, LatSpacing, 0.0, 0.0, 0.0, -LatSpacing, -LatSpacing, -LatSpacing};
        const double ys[9] = {-LonSpacing, 0.0, LonSpacing, -LonSpacing, 0.0, LonSpacing, -LonSpacing, 0.0, LonSpacing};
        for (int k = 0; k < 9; ++k) {
            const double x = xs[k];
            const double y = ys[k];
            double* row = design[k];
            row[8] = 1.0;
            row[7] = x;
            row[6] = y;
            row[5] = x * y;
            row[4] = x * x;
            row[3] = y * y;
            row[2] = (x * x) * y;
            row[1] = (y * y) * x;
            row[0] = (y * y) * (x * x);
        }
    }
};

inline const Kernel& TheKernel()
{
    static const Kernel kernel;
    return kernel;
}

enum class Outcome { Outside, NoData, Height };

// One point's evaluation, with what led to it.
struct Evaluation {
    Outcome outcome = Outcome::Outside;
    double metres = 0.0;  // the height; OutsideValue outside; 0 without data
    std::int32_t row = 0, col = 0;      // the window's centre node
    double samples[9] = {};             // the window's heights, metres
    double x = 0.0, y = 0.0;            // the point's offsets from the centre node
};

inline bool InsideArea(double lat, double lon)
{
    return SouthLat <= lat && lat <= NorthLat && WestLon <= lon && lon <= EastLon();
}

// The point (lat, lon), in degrees, on grid: the bytes of a full grid file.
inline Evaluation Evaluate(const unsigned char* grid, double lat, double lon)
{
    Evaluation e;
    if (!InsideArea(lat, lon)) {
        e.metres = OutsideValue;
        return e;
    }
    e.row = static_cast<std::int32_t>((90 - lat) / LatSpacing + NearestNodeBias);
    e.col = static_cast<std::int32_t>((lon + 180) / LonSpacing + NearestNodeBias);
    if (e.row == 1) {
        e.row = 2;
    }
    if (e.row == RowIntervals + 1) {
        e.row = RowIntervals;
    }
    if (e.col == 1) {
        e.col = 2;
    }
    if (e.col == ColIntervals() + 1) {
        e.col = ColIntervals();
    }
    int k = 0;
    for (std::int32_t r = e.row - 1; r <= e.row + 1; ++r) {
        for (std::int32_t c = e.col - 1; c <= e.col + 1; ++c) {
            const std::int16_t s = NodeValue(grid, r, c);
            if (s == NoDataSample) {
                e.outcome = Outcome::NoData;
                return e;
            }
            e.samples[k++] = s / 100.0;
        }
    }
    const double lat0 = 90 - (e.row - 1) * LatSpacing;
    const double lon0 = (e.col - 1) * LonSpacing - 180;
    e.x = lat - lat0;
    e.y = lon - lon0;
    e.outcome = Outcome::Height;
    e.metres = TheKernel().Interpolate(e.samples, e.x, e.y);
    return e;
}

}  // namespace reference

}  // namespace geoidcalc::detail
