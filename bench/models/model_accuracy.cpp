// model_accuracy [POINTS]: what each grid spacing and method gives. A smooth
// global field in closed form, with the size and roughness of a geoid, is
// sampled at 15', 5', 2.5' and 1' on global grids (nodes from -90 to 90 and
// from -180 eastward, no repeated column, doubles in memory, so that only the
// interpolation errs), and each method's heights at POINTS random points
// (default 1e6, uniform on the sphere) are compared with the field itself:
// max and rms error in metres, and the 99.9th percentile.
//
// The field, phi and lambda in radians:
//   N(phi, lambda) = sum_k a_k sin(p_k phi + alpha_k) cos(m_k lambda + beta_k)
// with three bands of terms drawn once from a fixed seed:
//    4 terms, p in [1, 4],     m in 0..4,     a = 25 m   (the long waves)
//    8 terms, p in [8, 30],    m in 5..30,    a = 5 m
//   12 terms, p in [50, 120],  m in 50..120,  a = 0.8 m  (wavelengths of
//                                              330 to 800 km at the equator)
// so about +-100 m at most, with features of a few hundred kilometres; m is
// a whole number, so the field is continuous across the antimeridian.

#include "model/Model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace geoidcalc::detail {

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double Radians = Pi / 180;

struct Term {
    double a, p, alpha, m, beta;
};

std::vector<Term> FieldTerms()
{
    std::mt19937_64 random(32);
    std::uniform_real_distribution<double> phase(0.0, 2 * Pi);
    std::vector<Term> terms;
    const auto band = [&](int count, double pLow, double pHigh, int mLow, int mHigh, double a) {
        std::uniform_real_distribution<double> p(pLow, pHigh);
        std::uniform_int_distribution<int> m(mLow, mHigh);
        for (int i = 0; i < count; ++i) {
            terms.push_back({a, p(random), phase(random), static_cast<double>(m(random)), phase(random)});
        }
    };
    band(4, 1, 4, 0, 4, 25);
    band(8, 8, 30, 5, 30, 5);
    band(12, 50, 120, 50, 120, 0.8);
    return terms;
}

double Field(const std::vector<Term>& terms, double lat, double lon)
{
    double sum = 0;
    for (const Term& t : terms) {
        sum += t.a * std::sin(t.p * lat * Radians + t.alpha) * std::cos(t.m * lon * Radians + t.beta);
    }
    return sum;
}

// The field's nodes at one spacing (degrees), as doubles.
class FieldGrid final : public ModelGrid {
public:
    FieldGrid(const std::vector<Term>& terms, double spacing)
        : ModelGrid(Describe(spacing)), cols(Info().cols), nodes(static_cast<std::size_t>(Info().rows * cols), 0.0)
    {
        const std::int64_t rows = Info().rows;
        std::vector<double> rowTerm(static_cast<std::size_t>(rows)), colTerm(static_cast<std::size_t>(cols));
        for (const Term& t : terms) {
            // Each term is a row factor times a column factor.
            for (std::int64_t r = 0; r < rows; ++r) {
                rowTerm[r] = t.a * std::sin(t.p * (-90 + r * spacing) * Radians + t.alpha);
            }
            for (std::int64_t c = 0; c < cols; ++c) {
                colTerm[c] = std::cos(t.m * (-180 + c * spacing) * Radians + t.beta);
            }
            for (std::int64_t r = 0; r < rows; ++r) {
                double* row = nodes.data() + r * cols;
                const double factor = rowTerm[r];
                for (std::int64_t c = 0; c < cols; ++c) {
                    row[c] += factor * colTerm[c];
                }
            }
        }
    }

    double ValueAt(std::int64_t row, std::int64_t col) const override { return nodes[row * cols + col]; }

    static ModelGridInfo Describe(double spacing)
    {
        ModelGridInfo info;
        info.path = "field";
        info.format = "memory";
        info.south = -90;
        info.west = -180;
        info.dlat = info.dlon = spacing;
        info.rows = std::llround(180 / spacing) + 1;
        info.cols = std::llround(360 / spacing);
        info.nodeType = "float64";
        return info;
    }

private:
    std::int64_t cols;
    std::vector<double> nodes;
};

// One FieldGrid seen by two models (one per method) without a second copy.
class SharedGrid final : public ModelGrid {
public:
    explicit SharedGrid(const FieldGrid& grid) : ModelGrid(grid.Info()), grid(grid) {}
    double ValueAt(std::int64_t row, std::int64_t col) const override { return grid.ValueAt(row, col); }

private:
    const FieldGrid& grid;
};

int Run(int argc, char** argv)
{
    const std::size_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::vector<Term> terms = FieldTerms();
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> lat(points), lon(points), truth(points);
    double largest = 0, squares = 0;
    for (std::size_t i = 0; i < points; ++i) {
        lat[i] = std::asin(2 * unit(random) - 1) / Radians;
        lon[i] = 360 * unit(random) - 180;
        truth[i] = Field(terms, lat[i], lon[i]);
        largest = std::max(largest, std::fabs(truth[i]));
        squares += truth[i] * truth[i];
    }
    std::printf("the field at the %zu points: max |N| %.1f m, rms %.1f m\n\n", points, largest,
                std::sqrt(squares / static_cast<double>(points)));
    std::printf("| spacing | method | max error (m) | rms error (m) | 99.9th percentile (m) |\n");
    std::printf("|---|---|---|---|---|\n");
    std::vector<PointResult> out(points);
    std::vector<double> errors(points);
    for (const double minutes : {15.0, 5.0, 2.5, 1.0}) {
        const FieldGrid grid(terms, minutes / 60);
        for (const Method method : {Method::Biquadratic, Method::Bilinear}) {
            std::vector<std::unique_ptr<const ModelGrid>> grids;
            grids.push_back(std::make_unique<SharedGrid>(grid));
            const Model model(std::move(grids), method);
            model.EvaluateMany(points, lat.data(), lon.data(), out.data());
            double worst = 0, sum = 0;
            std::size_t missing = 0;
            for (std::size_t i = 0; i < points; ++i) {
                if (out[i].status != PointStatus::Height) {
                    ++missing;
                    errors[i] = 0;
                    continue;
                }
                errors[i] = std::fabs(out[i].metres - truth[i]);
                worst = std::max(worst, errors[i]);
                sum += errors[i] * errors[i];
            }
            const std::size_t rank = points - points / 1000;
            std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(rank), errors.end());
            std::printf("| %g' | %s | %.3g | %.3g | %.3g |%s\n", minutes, MethodName(method), worst,
                        std::sqrt(sum / static_cast<double>(points - missing)), errors[rank],
                        missing ? " (some points got no height)" : "");
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

}  // namespace geoidcalc::detail

int main(int argc, char** argv)
{
    return geoidcalc::detail::Run(argc, argv);
}
