#include "geoid/GridGeometry.hpp"
#include "geoid/Kernel.hpp"

#include "GridFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace geoidcalc::detail {

namespace {

struct TestKernel {
    GridGeometry geometry;
    KernelMatrix design = {};
    KernelMatrix designT = {};
    KernelMatrix normalInv = {};
    double projected[TermCount] = {};
    double coeffs[TermCount] = {};

    TestKernel()
    {
        PrepareKernel(geometry, design, designT, normalInv);
    }

    // Samples of f at the nine nodes, in window order (north row first,
    // west to east), then the fit at (x, y).
    template <class F>
    double Fit(F f, double x, double y)
    {
        const double a = geometry.latSpacing;
        const double b = geometry.lonSpacing;
        double samples[StencilSize];
        for (int k = 0; k < StencilSize; ++k) {
            samples[k] = f(a * (1 - k / 3), b * (k % 3 - 1));
        }
        return EvaluateKernel(design, normalInv, samples, projected, coeffs, x, y);
    }
};

TEST(GridGeometry, ComputedValuesAndNodeOffsets)
{
    const GridGeometry g;
    EXPECT_EQ(g.eastLon, 179.625);
    EXPECT_EQ(g.colIntervals, 1439);
    EXPECT_EQ(g.rowIntervals, 720);
    EXPECT_EQ(g.NodeOffset(1, 1), 0);
    EXPECT_EQ(g.NodeOffset(1, 2), 2);
    EXPECT_EQ(g.NodeOffset(2, 1), 2880);
    EXPECT_EQ(g.NodeOffset(721, 1440), 2 * (721 * 1440 - 1));
    EXPECT_EQ(g.NodeOffset(721, 1440) + 2, GridFileBytes);
}

// Every stored value's metres are the correctly rounded quotient by 100, to
// the bit, whatever way MetresFromNode computes them.
TEST(GridGeometry, MetresFromNodeIsTheQuotientByOneHundredForEveryValue)
{
    int mismatches = 0;
    for (int v = -32768; v <= 32767; ++v) {
        const double reference = static_cast<double>(v) / 100.0;
        const double metres = MetresFromNode(static_cast<std::int16_t>(v));
        if (std::memcmp(&reference, &metres, sizeof metres) != 0) {
            ADD_FAILURE() << v << " cm: " << metres << " m, not " << reference;
            if (++mismatches == 5) {
                break;
            }
        }
    }
}

TEST(Kernel, InverseNormalMatrixOfQuarterDegreeWindow)
{
    const TestKernel k;
    for (int i = 0; i < TermCount; ++i) {
        for (int j = 0; j < TermCount; ++j) {
            EXPECT_EQ(k.normalInv[i][j], k.normalInv[j][i]) << i << "," << j;
        }
    }
    struct Entry {
        int i, j;
        double value;
    } entries[] = {
        {8, 8, 1}, {5, 5, 64}, {6, 6, 8}, {7, 7, 8}, {3, 3, 384}, {4, 4, 384}, {3, 4, 256}, {0, 8, 256}, {3, 8, -16},
    };
    for (const Entry& e : entries) {
        EXPECT_NEAR(k.normalInv[e.i][e.j], e.value, 1e-9 * std::fabs(e.value)) << e.i << "," << e.j;
    }
    for (int j = 0; j < TermCount; ++j) {
        if (j != 5) {
            EXPECT_NEAR(k.normalInv[5][j], 0.0, 1e-12) << j;
        }
    }
}

TEST(Kernel, InvertsRandomSymmetricPositiveDefiniteMatrices)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(trial);
        // N = BᵀB + I is symmetric positive definite.
        double b[9][9];
        for (auto& row : b) {
            for (double& v : row) {
                v = u(rng);
            }
        }
        KernelMatrix n = {};
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                for (int k = 0; k < 9; ++k) {
                    n[i][j] += b[k][i] * b[k][j];
                }
            }
            n[i][i] += 1.0;
        }
        KernelMatrix inv;
        std::memcpy(inv, n, sizeof n);
        // Only the lower triangle may be read: spoil the upper one.
        for (int i = 0; i < 9; ++i) {
            for (int j = i + 1; j < 9; ++j) {
                inv[i][j] = 1e300;
            }
        }
        InvertNormalMatrix(inv);
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                double product = 0.0;
                for (int k = 0; k < 9; ++k) {
                    product += n[i][k] * inv[k][j];
                }
                EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-10) << i << "," << j;
            }
        }
    }
}

TEST(Kernel, ReproducesPolynomialsOfItsBasisAnywhere)
{
    TestKernel k;
    const auto p = [](double x, double y) { return 3 + 2 * x - y + 5 * x * x * y * y; };
    const auto q = [](double x, double y) { return -1.5 * x * y + 0.25 * x * x * y - 7 * x * y * y + y * y; };
    for (double x : {-0.6, -0.25, -0.1, 0.0, 0.03, 0.125, 0.25, 0.9}) {
        for (double y : {-0.7, -0.25, 0.0, 0.0625, 0.2, 0.25, 1.0}) {
            EXPECT_NEAR(k.Fit(p, x, y), p(x, y), 1e-10) << x << "," << y;
            EXPECT_NEAR(k.Fit(q, x, y), q(x, y), 1e-10) << x << "," << y;
        }
    }
}

TEST(Kernel, NodesReproduceSamplesAndConstantsStayConstant)
{
    TestKernel k;
    double samples[StencilSize] = {1.5, -2.25, 3.0, 0.75, 10.0, -4.5, 2.0, 8.0, -0.5};
    const double a = k.geometry.latSpacing;
    const double b = k.geometry.lonSpacing;
    for (int node = 0; node < StencilSize; ++node) {
        const double x = a * (1 - node / 3);
        const double y = b * (node % 3 - 1);
        const double h = EvaluateKernel(k.design, k.normalInv, samples, k.projected, k.coeffs, x, y);
        EXPECT_NEAR(h, samples[node], 1e-12) << node;
    }
    for (double h : {0.0, 17.29, -107.333}) {
        EXPECT_NEAR(k.Fit([h](double, double) { return h; }, 0.1, -0.07), h, 1e-12);
        EXPECT_NEAR(k.Fit([h](double, double) { return h; }, -0.25, 0.125), h, 1e-12);
    }
}

// The plain transcription of the fit: rows of Aᵀ times the samples, rows of
// (AᵀA)⁻¹ times that, basis terms in column order, every term included.
double PlainFit(const TestKernel& k, const double samples[StencilSize], double x, double y,
                double projected[TermCount], double coeffs[TermCount])
{
    for (int i = 0; i < TermCount; ++i) {
        projected[i] = 0.0;
        for (int j = 0; j < StencilSize; ++j) {
            projected[i] += k.designT[i][j] * samples[j];
        }
    }
    for (int i = 0; i < TermCount; ++i) {
        coeffs[i] = 0.0;
        for (int j = 0; j < TermCount; ++j) {
            coeffs[i] += k.normalInv[i][j] * projected[j];
        }
    }
    const double b4 = x * x;
    const double b3 = y * y;
    const double basis[TermCount] = {b3 * b4, b3 * x, b4 * y, b3, b4, y * x, y, x, 1.0};
    double result = 0.0;
    for (int i = 0; i < TermCount; ++i) {
        result += coeffs[i] * basis[i];
    }
    return result;
}

// The kernel skips the entries that the window's shape makes zero: each one
// it skips must be an exact zero of the matrices as built.
TEST(Kernel, SkippedEntriesAreExactZeros)
{
    const TestKernel k;
    int designZeros = 0;
    int inverseZeros = 0;
    for (int a = 0; a < 9; ++a) {
        for (int b = 0; b < 9; ++b) {
            SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
            if (!DesignNonZero(a, b)) {
                EXPECT_EQ(k.design[a][b], 0.0);
            }
            if (!NormalInvNonZero(a, b)) {
                EXPECT_EQ(k.normalInv[a][b], 0.0);
            }
            designZeros += k.design[a][b] == 0.0;
            inverseZeros += k.normalInv[a][b] == 0.0;
        }
    }
    EXPECT_EQ(designZeros, 32);  // the patterns find every zero, too
    EXPECT_EQ(inverseZeros, 56);
}

// The batch kernel sums ±samples and scales once: it needs every entry of a
// column of A to be the column's sign pattern times one power of two.
TEST(Kernel, DesignColumnsAreSignsTimesOnePowerOfTwo)
{
    const TestKernel k;
    for (int j = 0; j < TermCount; ++j) {
        const double scale = std::fabs(k.design[0][j]);
        int exponent = 0;
        EXPECT_EQ(std::frexp(scale, &exponent), 0.5) << j;
        for (int n = 0; n < StencilSize; ++n) {
            EXPECT_EQ(k.design[n][j], DesignSign(n, j) * scale) << n << "," << j;
            EXPECT_EQ(DesignSign(n, j) != 0, DesignNonZero(n, j)) << n << "," << j;
        }
    }
}

// Every sum in its fixed order: the kernel must give the same doubles as the
// plain transcription, whatever terms it skips and whatever loop order it
// runs.
TEST(Kernel, SameDoublesAsThePlainSumOrder)
{
    TestKernel k;
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> height(-120.0, 90.0);
    std::uniform_real_distribution<double> offset(-0.25, 0.25);
    for (int trial = 0; trial < 2000; ++trial) {
        double samples[StencilSize];
        for (double& s : samples) {
            s = static_cast<int>(height(rng) * 100) / 100.0;
        }
        const double x = offset(rng);
        const double y = offset(rng);

        double projected[TermCount];
        double coeffs[TermCount];
        const double expected = PlainFit(k, samples, x, y, projected, coeffs);
        const double got = EvaluateKernel(k.design, k.normalInv, samples, k.projected, k.coeffs, x, y);
        ASSERT_EQ(got, expected) << trial;
        for (int i = 0; i < TermCount; ++i) {
            ASSERT_EQ(k.projected[i], projected[i]) << trial;
            ASSERT_EQ(k.coeffs[i], coeffs[i]) << trial;
        }
    }
}

// Every window of the EGM96 grid, at a point of its cell (and, at the poles,
// a full spacing from the centre): the single kernel and the lanes kernel,
// in each build the processor runs, give the plain transcription's doubles.
TEST(Kernel, SameDoublesAsThePlainSumOrderOnEveryEgm96Window)
{
    const std::string gtx = "/usr/share/proj/egm96_15.gtx";
    Grid grid;
    std::string error;
    if (!ReadSourceGrid(gtx, grid, error)) {
        GTEST_SKIP() << error << " (Debian package proj-data)";
    }
    const TestKernel k;
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> offset(-0.125, 0.125);
    double lanes[StencilSize][KernelLanes];
    double xs[KernelLanes];
    double ys[KernelLanes];
    double expected[KernelLanes];
    int used = 0;
    long mismatches = 0;
    long newerGroups = 0;
    for (int row = 2; row <= GridRows - 1; ++row) {
        for (int col = 2; col <= GridColumns - 1; ++col) {
            double samples[StencilSize];
            for (int n = 0; n < StencilSize; ++n) {
                samples[n] = MetresFromNode(grid.At(row - 1 + n / 3, col - 1 + n % 3));
            }
            const double x = row == 2 ? 0.25 : row == GridRows - 1 ? -0.25 : offset(rng);
            const double y = offset(rng);
            double projected[TermCount];
            double coeffs[TermCount];
            const double plain = PlainFit(k, samples, x, y, projected, coeffs);
            double p[TermCount];
            double c[TermCount];
            const double single = EvaluateKernel(k.design, k.normalInv, samples, p, c, x, y);
            mismatches += std::memcmp(&plain, &single, sizeof plain) != 0;
            for (int n = 0; n < StencilSize; ++n) {
                lanes[n][used] = samples[n];
            }
            xs[used] = x;
            ys[used] = y;
            expected[used++] = plain;
            if (used == KernelLanes) {
                double got[KernelLanes];
                for (const Build build : AllBuilds) {
                    if (ProcessorRuns(build)) {
                        ChooseBuildForTesting(build);
                        EvaluateKernelLanes(k.design, k.normalInv, lanes, xs, ys, got);
                        mismatches += std::memcmp(got, expected, sizeof got) != 0;
                        newerGroups += build != Build::Baseline;
                    }
                }
                used = 0;
            }
        }
    }
    ChooseBuildForTesting(ProcessorBuild());
    EXPECT_EQ(mismatches, 0);
    if (newerGroups == 0) {
        std::printf("note: this processor runs the baseline build alone; only its lanes kernel was compared\n");
    }
}

}  // namespace

}  // namespace geoidcalc::detail
