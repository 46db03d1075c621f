#pragma once
// Biquadratic least-squares fit on a 3 x 3 window of grid nodes.
//
// Window coordinates are offsets in degrees from the window's centre node:
// x in latitude (positive north), y in longitude (positive east). With
// spacings a (latitude) and b (longitude) the nodes, that is the rows of the
// design matrix and the order of the samples, are
//
//            y = -b   y = 0   y = +b
//   x = +a      0       1       2        (north row)
//   x =  0      3       4       5
//   x = -a      6       7       8        (south row)
//
// and the basis functions, the columns of the design matrix and the order of
// the coefficients, are
//
//   j      0      1     2     3    4    5    6   7   8
//   f_j  x²y²   xy²   x²y    y²   x²   xy    y   x   1
//
// With nine nodes and nine terms the fit interpolates the nine samples.
// The inverse normal matrix (AᵀA)⁻¹ depends only on the spacings and is
// prepared once; a point then costs Aᵀ·samples (81 multiply-adds),
// (AᵀA)⁻¹·that (81) and the dot product with the basis vector (9): 171.
//
// Every sum runs in the order written here, in 64-bit floating point, without
// fused multiply-adds, so that every platform gets the same doubles.

#include "geoid/Dispatch.hpp"
#include "geoid/GridGeometry.hpp"

namespace geoidcalc::detail {

inline constexpr int StencilSize = 9;  // nodes of the window
inline constexpr int TermCount = 9;    // basis functions
inline constexpr double PivotTolerance = 1e-10;

using KernelMatrix = double[StencilSize][TermCount];

// What an evaluation reads, prepared once from the window's shape (Aᵀ is
// needed only to form AᵀA).
struct Kernel {
    KernelMatrix design;     // A
    KernelMatrix normalInv;  // (AᵀA)⁻¹
};

// Builds A, Aᵀ, AᵀA and inverts it in place, in this order: the whole
// preparation, for the program's calculator and for GridKernel alike.
void PrepareKernel(const GridGeometry& geometry, KernelMatrix design, KernelMatrix designT, KernelMatrix normalInv);
// The kernel of the 0.25-degree grid, built on first use (thread-safe) and
// never changed afterwards.
const Kernel& GridKernel();

// A: row k from node k's x, y (columns as above).
void BuildDesignMatrix(const GridGeometry& geometry, KernelMatrix design);
// Aᵀ.
void TransposeDesignMatrix(const KernelMatrix design, KernelMatrix designT);
// AᵀA, each entry summed over k = 0..8 onto zero.
void FormNormalMatrix(const KernelMatrix designT, const KernelMatrix design, KernelMatrix normal);
// Replaces the symmetric positive-definite n by its inverse, in place, by
// Cholesky factorisation; only the lower triangle is read.
void InvertNormalMatrix(KernelMatrix n);

// Which entries are zero, from the window's shape alone. In units of the
// spacings the nodes and the basis exponents are
inline constexpr int NodeX[StencilSize] = {1, 1, 1, 0, 0, 0, -1, -1, -1};
inline constexpr int NodeY[StencilSize] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
inline constexpr int PowerX[TermCount] = {2, 1, 2, 0, 2, 1, 0, 1, 0};
inline constexpr int PowerY[TermCount] = {2, 2, 1, 2, 0, 1, 1, 0, 0};
// A[k][j] = f_j(node k) is zero when node k lies on an axis where f_j has a
// factor x or y: 32 of the 81 entries.
constexpr bool DesignNonZero(int k, int j)
{
    return !((NodeX[k] == 0 && PowerX[j] > 0) || (NodeY[k] == 0 && PowerY[j] > 0));
}
// The sign of A[k][j] = f_j(node k): +1, -1, or 0 where DesignNonZero is
// false. Every non-zero entry of column j has the same magnitude,
// latSpacing^PowerX[j] · lonSpacing^PowerY[j], the magnitude of A[0][j]
// (node 0, a corner, is on no axis).
constexpr int DesignSign(int k, int j)
{
    int sign = 1;
    for (int e = 0; e < PowerX[j]; ++e) {
        sign *= NodeX[k];
    }
    for (int e = 0; e < PowerY[j]; ++e) {
        sign *= NodeY[k];
    }
    return sign;
}
// (AᵀA)[i][j] = Σ_k f_i f_j(node k) sums a function odd in x or in y over a
// window symmetric in both, exactly zero, when the exponents of f_i and f_j
// differ in parity in x or in y. The basis falls into four parity classes
// ({x²y², y², x², 1}, {xy², x}, {x²y, y}, {xy}); N is block-diagonal in them,
// and so are L, L⁻¹ and N⁻¹: 56 of the 81 entries of (AᵀA)⁻¹ are zero.
constexpr bool NormalInvNonZero(int i, int j)
{
    return (PowerX[i] + PowerX[j]) % 2 == 0 && (PowerY[i] + PowerY[j]) % 2 == 0;
}

// The fitted polynomial at (x, y): projected = Aᵀ·samples,
// coeffs = (AᵀA)⁻¹·projected, result = Σ coeffs_i · f_i(x, y).
// Takes A itself (its rows are the columns of Aᵀ, read in the order that
// lets the nine sums run side by side). Overwrites projected and coeffs.
//
// Terms whose matrix entry is zero by the patterns above are skipped: each
// sum starts at +0 and never becomes -0 (x + (-x) is +0), and every sample
// and projection is finite, so a product with a zero factor cannot change
// it. The remaining terms are added in the plain order.
double EvaluateKernel(const KernelMatrix design, const KernelMatrix normalInv,
                      const double samples[StencilSize], double projected[TermCount],
                      double coeffs[TermCount], double x, double y);

// The fitted polynomial at (x, y), the last stage of EvaluateKernel (and of
// every lane of EvaluateKernelLanes): Σ_i c_i · f_i(x, y), the terms added
// onto +0 in the basis's order, with c_i read at c[i * stride].
GEOID_INLINE double KernelPolynomial(const double* c, int stride, double x, double y)
{
    // Basis vector in column order.
    const double b5 = y * x;
    const double b4 = x * x;
    const double b3 = y * y;
    const double b2 = b4 * y;
    const double b1 = b3 * x;
    const double b0 = b3 * b4;
    const double b[TermCount] = {b0, b1, b2, b3, b4, b5, y, x, 1.0};
    double sum = 0.0;
    for (int i = 0; i < TermCount; ++i) {
        sum += c[i * stride] * b[i];
    }
    return sum;
}

// EvaluateKernel in two steps, for many points in one window: the window's
// coefficients once (those EvaluateKernel computes), then
// KernelPolynomial(coeffs, 1, x, y) at each point, which is what
// EvaluateKernel gives at (x, y), to the bit.
void KernelCoefficients(const KernelMatrix design, const KernelMatrix normalInv, const double samples[StencilSize],
                        double coeffs[TermCount]);

// EvaluateKernel for Lanes windows side by side (lane l: samples[k][l],
// x[l], y[l]): every lane computes exactly what EvaluateKernel computes, in
// the chosen build (Dispatch.hpp).
inline constexpr int KernelLanes = 8;
using KernelLaneValues = double[KernelLanes];
using KernelLaneSamples = double[StencilSize][KernelLanes];

void EvaluateKernelLanes(const KernelMatrix design, const KernelMatrix normalInv, const KernelLaneSamples& samples,
                         const KernelLaneValues& x, const KernelLaneValues& y, KernelLaneValues& result);

}  // namespace geoidcalc::detail
