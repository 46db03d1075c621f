#include "geoid/Kernel.hpp"

#include <cmath>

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
    // Basis vector in column order.
    double b[TermCount];
    b[5] = y * x;
    b[4] = x * x;
    b[3] = y * y;
    b[2] = b[4] * y;
    b[1] = b[3] * x;
    b[0] = b[3] * b[4];
    b[6] = y;
    b[7] = x;
    b[8] = 1.0;

    // projected[i] = Σ_j designT[i][j]·samples[j] and coeffs[i] =
    // Σ_j normalInv[i][j]·projected[j], each summed in j order onto zero. The
    // loops run j outside and i inside, so the nine sums advance together
    // (and vectorise) while each keeps its order of additions. The inner loop
    // reads along rows: designT[i][j] is design[j][i], and normalInv is
    // symmetric to the bit (its upper triangle is a copy of the lower), so
    // normalInv[i][j] is normalInv[j][i].
    double p[TermCount] = {};
    for (int j = 0; j < StencilSize; ++j) {
        for (int i = 0; i < TermCount; ++i) {
            p[i] += design[j][i] * samples[j];
        }
    }
    double c[TermCount] = {};
    for (int j = 0; j < TermCount; ++j) {
        for (int i = 0; i < TermCount; ++i) {
            c[i] += normalInv[j][i] * p[j];
        }
    }
    for (int i = 0; i < TermCount; ++i) {
        projected[i] = p[i];
        coeffs[i] = c[i];
    }
    double result = 0.0;
    for (int i = 0; i < TermCount; ++i) {
        result += c[i] * b[i];
    }
    return result;
}

void PrepareKernel(const GridGeometry& geometry, Kernel& kernel)
{
    BuildDesignMatrix(geometry, kernel.design);
    TransposeDesignMatrix(kernel.design, kernel.designT);
    FormNormalMatrix(kernel.designT, kernel.design, kernel.normalInv);
    InvertNormalMatrix(kernel.normalInv);
}

const Kernel& GridKernel()
{
    static const Kernel kernel = [] {
        Kernel k{};
        PrepareKernel(GridGeometry(), k);
        return k;
    }();
    return kernel;
}
