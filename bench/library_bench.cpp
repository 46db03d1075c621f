// The library's batch call on 1e6 random points inside the area (degrees),
// on one and on two threads, against PROJ's proj_trans_generic with
// vgridshift on the same EGM96 grid, in the same binary. Also the time to
// open a grid. Run: build/bench/library_bench (needs Debian's proj-data).

#include "geoidcalc/geoidcalc.hpp"

#include "GridFiles.hpp"

#include <benchmark/benchmark.h>

#ifdef GEOIDCALC_BENCH_PROJ
#include <proj.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;

// Times the library against PROJ on shared input. The benchmarks draw on one Data object, built at
// the first call of Shared(): a fixed set of points and the EGM96 grid, rewritten from GTX into a
// file that geoidcalc::Grid opens. The PROJ benchmark, compiled only under its macro, shifts the
// same points and then compares its last heights with the library's, outside the timing. A grid
// that could not be prepared makes each benchmark skip with an error, so the run itself goes on.
constexpr std::size_t Points = 1'000'000;
const char* const Egm96Gtx = "/usr/share/proj/egm96_15.gtx";

struct Data {
    std::vector<double> lat, lon;
    std::string gridPath;
    bool ready = false;

    Data() : lat(Points), lon(Points)
    {
        // The fixed seed gives the same points in each run, so timings of different builds can be
        // compared.
        std::mt19937_64 random(2024);
        std::uniform_real_distribution<double> latitude(-90, 90);
        std::uniform_real_distribution<double> longitude(-179.875, 179.625);
        for (std::size_t i = 0; i < Points; ++i) {
            lat[i] = latitude(random);
            lon[i] = longitude(random);
        }
        gridPath = (fs::temp_directory_path() / "library_bench_Vorlan.bin").string();
        Grid grid;
        std::string error;
        // The && keeps WriteGridFile from running on a grid that was not read; ready is true only
        // when both steps succeeded.
        ready = ReadSourceGrid(Egm96Gtx, grid, error) && WriteGridFile(gridPath, grid, error);
        if (!ready) {
            std::fprintf(stderr, "no EGM96 grid: %s\n", error.c_str());
        }
    }
};

// The local static is built once, on first use. The benchmark framework may call a benchmark
// function several times to settle its iteration count, and those calls reuse the points and the
// grid file.
Data& Shared()
{
    static Data data;
    return data;
}

void BM_LibraryBatch(benchmark::State& state)
{
    Data& d = Shared();
    if (!d.ready) {
        state.SkipWithError("no EGM96 grid (Debian package proj-data)");
        return;
    }
    geoidcalc::OpenResult opened = geoidcalc::Grid::Open(d.gridPath);
    const geoidcalc::Grid grid = std::move(opened).Take();
    std::vector<double> heights(Points);
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        grid.Heights(d.lat, d.lon, heights, {}, geoidcalc::Units::Degrees, threads);
        benchmark::DoNotOptimize(heights.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Points));
    // Rate plus invert gives seconds per point, shown with an SI prefix: 100 iterations of 1e6
    // points in 1 s are 1e8 points per second, inverted 1e-8 s, or 10 ns.
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(state.iterations() * Points), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The argument is the thread count read by state.range(0). Wall time is needed because the default
// processor time covers only the calling thread.
BENCHMARK(BM_LibraryBatch)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open(benchmark::State& state)
{
    Data& d = Shared();
    if (!d.ready) {
        state.SkipWithError("no EGM96 grid (Debian package proj-data)");
        return;
    }
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so the time covers opening and
        // releasing the grid.
        geoidcalc::OpenResult opened = geoidcalc::Grid::Open(d.gridPath);
        benchmark::DoNotOptimize(&opened);
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

#ifdef GEOIDCALC_BENCH_PROJ
// PROJ interpolates bilinearly: its heights differ from ours by centimetres
// to decimetres. The largest difference is printed as a sanity check.
void BM_ProjTransGeneric(benchmark::State& state)
{
    Data& d = Shared();
    PJ_CONTEXT* context = proj_context_create();
    // With multiplier 1 the forward shift adds the grid value to z, so a z of 0 comes out as the
    // height itself.
    PJ* shift = proj_create(context, "+proj=vgridshift +grids=egm96_15.gtx +multiplier=1");
    if (shift == nullptr || !d.ready) {
        state.SkipWithError("PROJ cannot open egm96_15.gtx (Debian package proj-data)");
        proj_context_destroy(context);
        return;
    }
    constexpr double Radians = 3.141592653589793 / 180;
    std::vector<double> x(Points);
    std::vector<double> y(Points);
    std::vector<double> z(Points);
    for (auto _ : state) {
        // proj_trans_generic overwrites its arrays, so without this refill z would grow by one
        // height per iteration; the pause keeps the refill untimed.
        state.PauseTiming();
        for (std::size_t i = 0; i < Points; ++i) {
            x[i] = d.lon[i] * Radians;
            y[i] = d.lat[i] * Radians;
            z[i] = 0.0;
        }
        state.ResumeTiming();
        proj_trans_generic(shift, PJ_FWD, x.data(), sizeof(double), Points, y.data(), sizeof(double), Points,
                           z.data(), sizeof(double), Points, nullptr, 0, 0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Points));
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(state.iterations() * Points), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    geoidcalc::OpenResult opened = geoidcalc::Grid::Open(d.gridPath);
    const geoidcalc::Grid grid = std::move(opened).Take();
    std::vector<double> ours(Points);
    grid.Heights(d.lat, d.lon, ours);
    double largest = 0.0;
    for (std::size_t i = 0; i < Points; ++i) {
        if (std::isfinite(ours[i]) && std::isfinite(z[i])) {
            // The smaller value ignores a difference in sign: -30.1 against 30.0 gives 0.1, not
            // 60.1.
            largest = std::max(largest, std::min(std::fabs(std::fabs(z[i]) - std::fabs(ours[i])),
                                                 std::fabs(z[i] - ours[i])));
        }
    }
    state.counters["largest_difference_m"] = largest;
    proj_destroy(shift);
    proj_context_destroy(context);
}
BENCHMARK(BM_ProjTransGeneric)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

BENCHMARK_MAIN();
