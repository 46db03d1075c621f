// model_library_bench GRID [ROUNDS] [POINTS] [box]: the library's batch on a
// model grid (geoidcalc::Grid::OpenModel, then Heights on one thread and on
// all) against PROJ's proj_trans_generic with "+proj=vgridshift +grids=GRID",
// on the same POINTS points (default 1e6), alternated in one process, ROUNDS
// times (default 7). Two sets of points: random over the whole globe
// (uniform on the sphere), and random inside a 10-degree box (40..50 N,
// 0..10 E); "box" leaves out the globe (on a compressed GeoTIFF, scattered
// points decode a tile nearly every point, ours and PROJ's alike). Before the
// rounds, one pass of each, untimed, brings the grid's pages in (PROJ's file
// cache too). Prints ns per point of wall time and of the process's user
// time (all threads), min / median / max, the ratios of the medians, and how
// far the bilinear heights lie from PROJ's.
//
// Made for bench/models/library, which builds a 1' global GTX (10801 x 21600)
// from Debian's egm96_15.gtx.

#include <geoidcalc/geoidcalc.hpp>
#include <proj.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace geoidcalc::detail {

namespace {

std::size_t Points = 1'000'000;
constexpr double Radians = 3.141592653589793 / 180;

double UserNs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e9 + usage.ru_utime.tv_usec * 1e3;
}

struct Timing {
    std::vector<double> wall;  // ns per point
    std::vector<double> user;
};

void Time(Timing& timing, const std::function<void()>& work)
{
    const double user = UserNs();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    timing.wall.push_back(std::chrono::duration<double, std::nano>(end - start).count() / Points);
    timing.user.push_back((UserNs() - user) / Points);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Print(const char* label, const Timing& t)
{
    std::printf("  %-28s wall %7.1f / %7.1f / %7.1f   user %7.1f / %7.1f / %7.1f\n", label,
                *std::min_element(t.wall.begin(), t.wall.end()), Median(t.wall),
                *std::max_element(t.wall.begin(), t.wall.end()), *std::min_element(t.user.begin(), t.user.end()),
                Median(t.user), *std::max_element(t.user.begin(), t.user.end()));
}

int Run(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: model_library_bench GRID [ROUNDS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    if (argc > 3) {
        Points = std::max<std::size_t>(1, std::strtoull(argv[3], nullptr, 10));
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    const auto opening = std::chrono::steady_clock::now();
    auto biquadratic = geoidcalc::Grid::OpenModel(path, geoidcalc::Method::Biquadratic);
    const auto opened = std::chrono::steady_clock::now();
    auto bilinear = geoidcalc::Grid::OpenModel(path, geoidcalc::Method::Bilinear);
    if (!biquadratic || !bilinear) {
        std::fprintf(stderr, "%s\n", (biquadratic ? bilinear : biquadratic).Error().message.c_str());
        return 1;
    }
    std::printf("%s: OpenModel %.2f ms; %u threads for \"all\"\n", path.c_str(),
                std::chrono::duration<double, std::milli>(opened - opening).count(), cores);

    PJ_CONTEXT* context = proj_context_create();
    const std::string definition = "+proj=vgridshift +grids=" + path + " +multiplier=1";
    PJ* shift = proj_create(context, definition.c_str());
    if (shift == nullptr) {
        std::fprintf(stderr, "PROJ cannot open %s\n", path.c_str());
        proj_context_destroy(context);
        return 1;
    }

    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const bool boxOnly = argc > 4 && std::string(argv[4]) == "box";
    for (const bool globe : {true, false}) {
        if (globe && boxOnly) {
            continue;
        }
        std::vector<double> lat(Points), lon(Points);
        for (std::size_t i = 0; i < Points; ++i) {
            if (globe) {
                lat[i] = std::asin(2 * unit(random) - 1) / Radians;
                lon[i] = 360 * unit(random) - 180;
            } else {
                lat[i] = 40 + 10 * unit(random);
                lon[i] = 10 * unit(random);
            }
        }
        std::vector<double> x(Points), y(Points), z(Points);
        const auto projPass = [&] {
            proj_trans_generic(shift, PJ_FWD, x.data(), sizeof(double), Points, y.data(), sizeof(double), Points,
                               z.data(), sizeof(double), Points, nullptr, 0, 0);
        };
        const auto projInput = [&] {
            for (std::size_t i = 0; i < Points; ++i) {
                x[i] = lon[i] * Radians;
                y[i] = lat[i] * Radians;
                z[i] = 0.0;
            }
        };
        std::vector<double> heights(Points), linear(Points);
        struct Case {
            const char* label;
            const geoidcalc::Grid* grid;
            unsigned threads;
            std::vector<double>* out;
            Timing timing;
        };
        std::vector<Case> cases = {
            {"biquadratic, one thread", &*biquadratic, 1, &heights, {}},
            {"biquadratic, all threads", &*biquadratic, cores, &heights, {}},
            {"bilinear, one thread", &*bilinear, 1, &linear, {}},
            {"bilinear, all threads", &*bilinear, cores, &linear, {}},
        };
        Timing proj;
        // Warm-up: the grid's pages, PROJ's cache.
        for (Case& c : cases) {
            c.grid->Heights(lat, lon, *c.out, {}, geoidcalc::Units::Degrees, c.threads);
        }
        projInput();
        projPass();
        for (int r = 0; r < rounds; ++r) {
            for (Case& c : cases) {
                Time(c.timing, [&] { c.grid->Heights(lat, lon, *c.out, {}, geoidcalc::Units::Degrees, c.threads); });
            }
            projInput();
            Time(proj, projPass);
            std::fprintf(stderr, "round %d: PROJ %.1f ns per point\n", r + 1, proj.wall.back());
        }
        std::printf("%s, %zu points, %d rounds alternated; ns per point, min / median / max\n",
                    globe ? "whole globe" : "10-degree box (40..50 N, 0..10 E)", Points, rounds);
        for (const Case& c : cases) {
            Print(c.label, c.timing);
        }
        Print("PROJ proj_trans_generic", proj);
        for (const Case& c : cases) {
            std::printf("  PROJ / %-26s wall %.1f x, user %.1f x\n", c.label, Median(proj.wall) / Median(c.timing.wall),
                        Median(proj.user) / Median(c.timing.user));
        }
        double largest = 0.0;
        std::size_t compared = 0;
        for (std::size_t i = 0; i < Points; ++i) {
            if (std::isfinite(linear[i]) && std::isfinite(z[i]) && z[i] < 1e10) {
                largest = std::max(largest, std::fabs(linear[i] - z[i]));
                ++compared;
            }
        }
        std::printf("  bilinear - PROJ: max %.3g m over %zu points\n", largest, compared);
        std::fflush(stdout);
    }
    proj_destroy(shift);
    proj_context_destroy(context);
    return 0;
}

}  // namespace

}  // namespace geoidcalc::detail

int main(int argc, char** argv)
{
    return geoidcalc::detail::Run(argc, argv);
}
