// model_grid_bench GRID...: what a big model grid costs, each grid in turn
// (a 1' global GeoTIFF and GTX, as bench/model_grids/run makes them):
//   open        Model::Open of the grid alone (wall time);
//   first pass  1e6 random points inside a 10-degree box (40..50 N, 0..10 E),
//               EvaluateMany, one thread: a GeoTIFF decodes its tiles here;
//   second pass the same points again (tiles in the cache, pages mapped);
// for each method, then the process's peak resident memory so far. Run it
// once per grid (bench/model_grids/run does) for each grid's own peak.

#include "model/Model.hpp"

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

namespace {

// Wall and processor time, ns.
std::pair<double, double> Now()
{
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double, std::nano>(wall).count(), std::clock() * (1e9 / CLOCKS_PER_SEC)};
}

long PeakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Run(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: model_grid_bench GRID...\n");
        return 2;
    }
    constexpr std::size_t Points = 1'000'000;
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> lat(40.0, 50.0);
    std::uniform_real_distribution<double> lon(0.0, 10.0);
    std::vector<double> lats(Points);
    std::vector<double> lons(Points);
    for (std::size_t i = 0; i < Points; ++i) {
        lats[i] = lat(random);
        lons[i] = lon(random);
    }
    std::vector<PointResult> results(Points);
    for (int a = 1; a < argc; ++a) {
        for (const Method method : {Method::Biquadratic, Method::Bilinear}) {
            ModelFailure failure;
            const auto before = Now();
            const auto model = Model::Open(argv[a], method, "", failure);
            const auto opened = Now();
            if (model == nullptr) {
                std::fprintf(stderr, "%s\n", failure.message.c_str());
                return 1;
            }
            std::printf("%s, %s: open %.1f ms", argv[a], MethodName(method), (opened.first - before.first) / 1e6);
            for (const char* pass : {"first", "second"}) {
                const auto start = Now();
                model->EvaluateMany(Points, lats.data(), lons.data(), results.data());
                const auto end = Now();
                std::printf("; %s pass %.1f ns/point (processor %.1f)", pass, (end.first - start.first) / Points,
                            (end.second - start.second) / Points);
            }
            std::size_t heights = 0;
            for (const PointResult& r : results) {
                heights += r.status == PointStatus::Height;
            }
            std::printf("; %zu heights; peak RSS %.1f MiB\n", heights, PeakKiB() / 1024.0);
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
