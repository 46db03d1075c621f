#include "geoid/Kernel.hpp"
#include "geoid/Dispatch.hpp"

#include <cmath>
#include <type_traits>
#include <utility>

namespace geoidcalc::detail {

// The kernel's sums, in each build (Dispatch.hpp).
#define GEOID_BUILD_BODY "geoid/KernelFit.inl"
#include "geoid/EachBuild.inl"

using GEOID_BUILD_NS(Baseline)::Fit;

void BuildDesignMatrix(const GridGeometry& geometry, KernelMatrix design)
{
    const double a = geometry.latSpacing;
    const double b = geometry.lonSpacing;
    // Node offsets (x, y) in the window order of the header.
    const double nodeX[StencilSize] = {a, a, a, 0.0, 0.0, 0.0, -a, -a, -a};
    const double nodeY[StencilSize] = {-b, 0.0, b, -b, 0.0, b, -b, 0.0, b};
    for (int k = 0; k < StencilSize; ++k) {
        double* row = design[k];
        row[8] = 1.0;
        row[7] = nodeX[k];
        row[6] = nodeY[k];
        const double x = row[7];
        const double y = row[6];
        row[5] = x * y;
        row[4] = x * x;
        row[3] = y * y;
        row[2] = (x * x) * y;
        row[1] = (y * y) * x;
        row[0] = (y * y) * (x * x);
    }
}

void TransposeDesignMatrix(const KernelMatrix design, KernelMatrix designT)
{
    for (int i = 0; i < TermCount; ++i) {
        for (int k = 0; k < StencilSize; ++k) {
            designT[i][k] = design[k][i];
        }
    }
}

void FormNormalMatrix(const KernelMatrix designT, const KernelMatrix design, KernelMatrix normal)
{
    for (int i = 0; i < TermCount; ++i) {
        for (int j = 0; j < TermCount; ++j) {
            double sum = 0.0;
            for (int k = 0; k < StencilSize; ++k) {
                sum += designT[i][k] * design[k][j];
            }
            normal[i][j] = sum;
        }
    }
}

// N = L·Lᵀ, then N⁻¹ = L⁻ᵀ·L⁻¹ = Mᵀ·M with M = L⁻¹, all in n's storage:
//   1. L overwrites the lower triangle, column by column. A row whose pivot
//      would be imaginary (N[j][j] < s) or negligible (t / N[j][j] below
//      PivotTolerance) is left unfactored and the loop goes on.
//   2. The diagonal becomes 1 / L[i][i].
//   3. The strict lower triangle becomes M column by column:
//        M[l][c] = -(Σ_{m=c}^{l-1} L[l][m]·M[m][c]) · M[l][l],
//      where L[l][m] for m > c is still intact (column m is done later).
//   4. Column k of N⁻¹ = Mᵀ·M: first the finished row k is mirrored above the
//      diagonal, then N⁻¹[l][k] = Σ_{m=l}^{8} M[m][l]·M[m][k] for l = k..8.
//      Everything read lies in column k at or below the row being written or
//      in later columns, none of it overwritten yet.
void InvertNormalMatrix(KernelMatrix n)
{
    constexpr int size = TermCount;

    // 1. Cholesky factor.
    n[0][0] = std::sqrt(n[0][0]);
    for (int r = 1; r < size; ++r) {
        n[r][0] = n[r][0] / n[0][0];
    }
    for (int j = 1; j < size; ++j) {
        double s = 0.0;
        for (int k = 0; k < j; ++k) {
            s += n[j][k] * n[j][k];
        }
        if (n[j][j] < s) {
            continue;
        }
        const double t = std::sqrt(n[j][j] - s);
        if (t / n[j][j] < PivotTolerance) {
            continue;
        }
        n[j][j] = t;
        for (int r = j + 1; r < size; ++r) {
            double dot = 0.0;
            for (int k = 0; k < j; ++k) {
                dot += n[j][k] * n[r][k];
            }
            n[r][j] = (n[r][j] - dot) / n[j][j];
        }
    }

    // 2. Reciprocal diagonal.
    for (int i = 0; i < size; ++i) {
        n[i][i] = 1.0 / n[i][i];
    }

    // 3. M = L⁻¹ below the diagonal.
    for (int c = 0; c < size - 1; ++c) {
        for (int l = c + 1; l < size; ++l) {
            double sum = 0.0;
            for (int m = c; m < l; ++m) {
                sum += n[l][m] * n[m][c];
            }
            n[l][c] = -sum * n[l][l];
        }
    }

    // 4. N⁻¹ = Mᵀ·M.
    for (int k = 0; k < size; ++k) {
        for (int m = 0; m < k; ++m) {
            n[m][k] = n[k][m];
        }
        for (int l = k; l < size; ++l) {
            double sum = 0.0;
            for (int m = l; m < size; ++m) {
                sum += n[m][l] * n[m][k];
            }
            n[l][k] = sum;
        }
    }
}

double EvaluateKernel(const KernelMatrix design, const KernelMatrix normalInv,
                      const double samples[StencilSize], double projected[TermCount],
                      double coeffs[TermCount], double x, double y)
{
    double s[StencilSize][1];
    for (int k = 0; k < StencilSize; ++k) {
        s[k][0] = samples[k];
    }
    const double xs[1] = {x};
    const double ys[1] = {y};
    double p[TermCount][1];
    double c[TermCount][1];
    double result[1];
    Fit(design, normalInv, s, xs, ys, p, c, result);
    for (int i = 0; i < TermCount; ++i) {
        projected[i] = p[i][0];
        coeffs[i] = c[i][0];
    }
    return result[0];
}

void KernelCoefficients(const KernelMatrix design, const KernelMatrix normalInv, const double samples[StencilSize],
                        double coeffs[TermCount])
{
    double projected[TermCount];
    EvaluateKernel(design, normalInv, samples, projected, coeffs, 0.0, 0.0);
}

// The lanes kernel in each build: for any x86-64 processor (SSE2, two
// lanes to an instruction) and for those with AVX2 (four). AVX2's additions
// and multiplications round exactly as SSE2's, and nothing is fused into a
// multiply-add (-ffp-contract=off), so every build gives the same doubles;
// the tests run each.
namespace {

template <Build>
void EvaluateKernelLanesIn(const KernelMatrix design, const KernelMatrix normalInv, const KernelLaneSamples& samples,
                           const KernelLaneValues& x, const KernelLaneValues& y, KernelLaneValues& result);

#define GEOID_KERNEL_LANES(name)                                                                                  \
    template <>                                                                                                 \
    void EvaluateKernelLanesIn<Build::name>(const KernelMatrix design, const KernelMatrix normalInv,            \
                                            const KernelLaneSamples& samples, const KernelLaneValues& x,        \
                                            const KernelLaneValues& y, KernelLaneValues& result)                \
    {                                                                                                           \
        GEOID_BUILD_NS(name)::FitLanes(design, normalInv, samples, x, y, result);                               \
    }
GEOID_EACH_BUILD(GEOID_KERNEL_LANES)
#undef GEOID_KERNEL_LANES

}  // namespace

void EvaluateKernelLanes(const KernelMatrix design, const KernelMatrix normalInv, const KernelLaneSamples& samples,
                         const KernelLaneValues& x, const KernelLaneValues& y, KernelLaneValues& result)
{
    InChosenBuild([&](auto build) { EvaluateKernelLanesIn<build>(design, normalInv, samples, x, y, result); });
}

void PrepareKernel(const GridGeometry& geometry, KernelMatrix design, KernelMatrix designT, KernelMatrix normalInv)
{
    BuildDesignMatrix(geometry, design);
    TransposeDesignMatrix(design, designT);
    FormNormalMatrix(designT, design, normalInv);
    InvertNormalMatrix(normalInv);
}

const Kernel& GridKernel()
{
    static const Kernel kernel = [] {
        Kernel k{};
        KernelMatrix designT = {};
        PrepareKernel(GridGeometry(), k.design, designT, k.normalInv);
        return k;
    }();
    return kernel;
}

}  // namespace geoidcalc::detail
