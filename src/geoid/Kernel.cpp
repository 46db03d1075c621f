#include "geoid/Kernel.hpp"

#include <cmath>
#include <type_traits>
#include <utility>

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

namespace {

// Calls f(std::integral_constant<int, 0>) ... f(<N - 1>): loops whose index
// is a constant, so that zero terms are dropped when the code is compiled.
template <int N, class F>
inline void Unroll(F&& f)
{
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (f(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, N>{});
}

// The kernel for L windows side by side. projected[i] = Σ_j Aᵀ[i][j]·s[j]
// and coeffs[i] = Σ_j (AᵀA)⁻¹[i][j]·projected[j] run j outside and i inside,
// so the sums advance together while each keeps its order of additions.
// Aᵀ[i][j] is read as A[j][i], and (AᵀA)⁻¹[i][j] as [j][i]: it is symmetric
// to the bit (its upper triangle is a copy of the lower).
template <int L>
void Fit(const KernelMatrix design, const KernelMatrix normalInv, const double (&s)[StencilSize][L],
         const double (&x)[L], const double (&y)[L], double (&p)[TermCount][L], double (&c)[TermCount][L],
         double (&result)[L])
{
    for (int i = 0; i < TermCount; ++i) {
        for (int l = 0; l < L; ++l) {
            p[i][l] = 0.0;
            c[i][l] = 0.0;
        }
    }
    if constexpr (L == 1) {
        // One window: the products as written, which keeps the chain short.
        Unroll<StencilSize>([&](auto j) {
            Unroll<TermCount>([&](auto i) {
                if constexpr (DesignNonZero(j, i)) {
                    p[i][0] += design[j][i] * s[j][0];
                }
            });
        });
    } else {
        // Many windows: with the spacings powers of two, every A[j][i] is
        // ±c_i, c_i a power of two, and Σ_j A[j][i]·s[j] = c_i · Σ_j ±s[j] to
        // the bit: scaling by a power of two is exact and commutes with each
        // rounding (no sum here comes near the subnormal range). The signs
        // are DesignSign's, c_i is |A[0][i]|; KernelTest proves A so. Here p
        // holds the sums Σ_j ±s[j] only; the scaling moves into the next
        // stage, (AᵀA)⁻¹[j][i]·(c_j·P_j) being (c_j·(AᵀA)⁻¹[j][i])·P_j, both
        // scalings exact.
        Unroll<StencilSize>([&](auto j) {
            Unroll<TermCount>([&](auto i) {
                if constexpr (DesignSign(j, i) > 0) {
                    for (int l = 0; l < L; ++l) {
                        p[i][l] += s[j][l];
                    }
                } else if constexpr (DesignSign(j, i) < 0) {
                    for (int l = 0; l < L; ++l) {
                        p[i][l] -= s[j][l];
                    }
                }
            });
        });
    }
    Unroll<TermCount>([&](auto j) {
        Unroll<TermCount>([&](auto i) {
            if constexpr (NormalInvNonZero(j, i)) {
                const double n = L == 1 ? normalInv[j][i] : normalInv[j][i] * std::fabs(design[0][j]);
                for (int l = 0; l < L; ++l) {
                    c[i][l] += n * p[j][l];
                }
            }
        });
    });
    for (int l = 0; l < L; ++l) {
        // Basis vector in column order.
        const double b5 = y[l] * x[l];
        const double b4 = x[l] * x[l];
        const double b3 = y[l] * y[l];
        const double b2 = b4 * y[l];
        const double b1 = b3 * x[l];
        const double b0 = b3 * b4;
        const double b[TermCount] = {b0, b1, b2, b3, b4, b5, y[l], x[l], 1.0};
        double sum = 0.0;
        for (int i = 0; i < TermCount; ++i) {
            sum += c[i][l] * b[i];
        }
        result[l] = sum;
    }
}

}  // namespace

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

void EvaluateKernelLanes(const KernelMatrix design, const KernelMatrix normalInv, const KernelLaneSamples& samples,
                         const KernelLaneValues& x, const KernelLaneValues& y, KernelLaneValues& result)
{
    double p[TermCount][KernelLanes];
    double c[TermCount][KernelLanes];
    Fit(design, normalInv, samples, x, y, p, c, result);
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
