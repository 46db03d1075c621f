// Micro-benchmarks of the per-point work: reading a line, interpolating,
// evaluating along a raster's rows, formatting a height, a whole point but
// the write. Run: build/bench/geoid_bench

#include "app/GeoidCalculator.hpp"
#include "app/RunFiles.hpp"
#include "geoid/Dispatch.hpp"
#include "geoid/Evaluator.hpp"
#include "geoid/Kernel.hpp"
#include "io/PlainDecimal.hpp"
#include "io/PointReader.hpp"
#include "io/ResultFile.hpp"
#include "io/ResultNumber.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

std::vector<double> Spread(std::size_t n, double low, double high)
{
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(low, high);
    std::vector<double> values(n);
    for (double& v : values) {
        v = u(rng);
    }
    return values;
}

// Typical lines: "%.17g %.17g" of random radians, n of them, one after the
// other as in a file.
std::string TypicalLines(std::size_t n)
{
    const auto lat = Spread(n, -1.5, 1.5);
    const auto lon = Spread(n, -3.1, 3.1);
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%.17g %.17g\n", lat[i], lon[i]);
        text += line;
    }
    return text;
}

// The general line parser, which takes every line the fast one declines.
void BM_ParsePointLine(benchmark::State& state)
{
    const std::string text = TypicalLines(1024);
    const char* p = text.data();
    double a = 0.0;
    double b = 0.0;
    for (auto _ : state) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p));
        benchmark::DoNotOptimize(ParsePointLine(p, lf, a, b));
        benchmark::DoNotOptimize(DegreesFromRadians(a));
        benchmark::DoNotOptimize(DegreesFromRadians(b));
        p = lf + 1 == text.data() + text.size() ? text.data() : lf + 1;
    }
}
BENCHMARK(BM_ParsePointLine);

// The reader as the program runs it, per line: PointFileParser on 64 KiB
// blocks of typical lines (the fast road, the general one at block edges).
void BM_ReadPointLines(benchmark::State& state)
{
    constexpr std::size_t Lines = 1 << 16;
    const std::string text = TypicalLines(Lines);
    for (auto _ : state) {
        PointArray lat;
        PointArray lon;
        std::int32_t count = 0;
        PointFileParser parser(lat, lon, count, INT32_MAX);
        for (std::size_t at = 0; at < text.size(); at += 1 << 16) {
            parser.Feed(text.data() + at, std::min<std::size_t>(1 << 16, text.size() - at));
        }
        parser.Finish();
        benchmark::DoNotOptimize(count);
    }
    state.counters["ns_per_line"] =
        benchmark::Counter(Lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadPointLines)->Unit(benchmark::kMicrosecond);

// The fast road alone, per line, in each build this processor runs (the
// last is the one the program uses).
void ScanPlainLinesWith(benchmark::State& state, const PlainReader& reader)
{
    constexpr std::size_t Lines = 1 << 12;
    const std::string text = std::string(PlainLineBehind, '\n') + TypicalLines(Lines) + std::string(PlainLineReach, '\0');
    const char* stop = text.data() + text.size() - PlainLineReach;
    std::vector<double> lat(Lines);
    std::vector<double> lon(Lines);
    for (auto _ : state) {
        std::size_t taken = 0;
        for (const char* p = text.data() + PlainLineBehind; p < stop;) {
            PlainLines lines{p, stop, stop, Lines - taken, lat.data() + taken, lon.data() + taken, 0.0, 0.0};
            taken += reader.scanLines(lines);
            p = lines.p;
            if (p < stop) {  // a line in exponent form, which the fast road declines: skipped
                p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p))) + 1;
            }
        }
        benchmark::DoNotOptimize(taken);
    }
    state.counters["ns_per_line"] =
        benchmark::Counter(Lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
const bool scanPlainLinesRegistered = [] {
    for (const PlainReader& reader : PlainReaders()) {
        benchmark::RegisterBenchmark((std::string("BM_ScanPlainLines/") + reader.name).c_str(), ScanPlainLinesWith,
                                     reader);
    }
    return true;
}();

void BM_Interpolate(benchmark::State& state)
{
    const Kernel& kernel = GridKernel();
    const auto heights = Spread(1024 + 9, -100, 80);
    const auto offsets = Spread(1024, -0.125, 0.125);
    double projected[TermCount];
    double coeffs[TermCount];
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 1023;
        benchmark::DoNotOptimize(
            EvaluateKernel(kernel.design, kernel.normalInv, &heights[k], projected, coeffs, offsets[k], offsets[1023 - k]));
    }
}
BENCHMARK(BM_Interpolate);

// The kernel as the program and the library run it, KernelLanes windows at a
// time: time per window.
void BM_InterpolateLanes(benchmark::State& state)
{
    const Kernel& kernel = GridKernel();
    const auto heights = Spread(1024 + StencilSize * KernelLanes, -100, 80);
    const auto offsets = Spread(1024 + KernelLanes, -0.125, 0.125);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = (i += KernelLanes) & 1023;
        KernelLaneSamples samples;
        KernelLaneValues x;
        KernelLaneValues y;
        for (int l = 0; l < KernelLanes; ++l) {
            for (int j = 0; j < StencilSize; ++j) {
                samples[j][l] = heights[k + static_cast<std::size_t>(j * KernelLanes + l)];
            }
            x[l] = offsets[k + static_cast<std::size_t>(l)];
            y[l] = offsets[1023 - k];
        }
        KernelLaneValues result;
        EvaluateKernelLanes(kernel.design, kernel.normalInv, samples, x, y, result);
        benchmark::DoNotOptimize(result);
    }
    state.counters["ns_per_window"] = benchmark::Counter(
        KernelLanes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InterpolateLanes);

// The whole-globe evaluation along rows of one-arcsecond pixels (a DEM's),
// the raster's road, against the batch for scattered points on the same
// pixels: time per pixel.
void AlongRows(benchmark::State& state, bool along)
{
    static const std::vector<unsigned char> grid = [] {
        std::vector<unsigned char> bytes(GridFileBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(i * 7919 % 251);
        }
        return bytes;
    }();
    const GridEvaluator evaluator(grid.data());
    constexpr int Width = 3601;
    std::vector<double> lat(Width), lon(Width);
    std::vector<PointResult> out(Width);
    int row = 0;
    for (auto _ : state) {
        for (int c = 0; c < Width; ++c) {
            lat[c] = 46.0 - (row + 0.5) / 3600.0;
            lon[c] = 7.0 + (c + 0.5) / 3600.0;
        }
        row = (row + 1) % 3600;
        if (along) {
            evaluator.EvaluateAlongGlobe(Width, lat.data(), lon.data(), out.data());
        } else {
            evaluator.EvaluateManyGlobe(Width, lat.data(), lon.data(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(Width, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The batch over the whole globe (the library's, and heights() in the
// browser) on 2^20 points scattered over it, in each processor build
// (argument: Baseline, Avx2, ... in Dispatch.hpp's order): time per point.
void BM_EvaluateManyGlobeScattered(benchmark::State& state)
{
    const Build build = AllBuilds[state.range(0)];
    if (!ProcessorRuns(build)) {
        state.SkipWithError("this processor does not run the build");
        return;
    }
    static const std::vector<unsigned char> grid(GridFileBytes, 0x11);
    const GridEvaluator evaluator(grid.data());
    constexpr std::size_t Points = std::size_t{1} << 20;
    const auto lat = Spread(Points, -90, 90);
    auto lon = Spread(Points, -180, 180);
    std::shuffle(lon.begin(), lon.end(), std::mt19937_64(17));
    std::vector<PointResult> out(Points);
    ChooseBuildForTesting(build);
    for (auto _ : state) {
        evaluator.EvaluateManyGlobe(Points, lat.data(), lon.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ChooseBuildForTesting(ProcessorBuild());
    state.SetLabel(BuildName(build));
    state.counters["ns_per_point"] =
        benchmark::Counter(Points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateManyGlobeScattered)->DenseRange(0, std::size(AllBuilds) - 1)->Unit(benchmark::kMillisecond);

void BM_EvaluateAlongGlobe(benchmark::State& state)
{
    AlongRows(state, true);
}
BENCHMARK(BM_EvaluateAlongGlobe);
void BM_EvaluateManyGlobeOnRows(benchmark::State& state)
{
    AlongRows(state, false);
}
BENCHMARK(BM_EvaluateManyGlobeOnRows);

void BM_FormatResultNumber(benchmark::State& state)
{
    // Geoid heights in metres, and a few tiny and huge values.
    auto values = Spread(1024, -107, 86);
    for (std::size_t i = 0; i < values.size(); i += 64) {
        values[i] = std::ldexp(values[i], static_cast<int>(i % 40) - 20);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatResultNumber(values[i++ & 1023]));
    }
}
BENCHMARK(BM_FormatResultNumber);

// A calculator in a temporary folder on a generated grid, with n random
// points read from its point file as the program reads them, and the result
// file detached, so that lines are formatted and then dropped: a whole point
// but the write.
template <class Run>
void WithCalculator(std::int32_t n, Run&& run)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / "geoid_bench";
    fs::create_directories(dir);
    {
        std::ofstream grid(dir / GridFileName, std::ios::binary);
        for (std::int64_t i = 0; i < GridFileBytes / 2; ++i) {
            unsigned char node[2];
            EncodeNode(static_cast<std::int16_t>(i * 7919 % 20000 - 10000), node);
            grid.put(static_cast<char>(node[0])).put(static_cast<char>(node[1]));
        }
        // Radians, as the program reads them.
        std::ofstream points(dir / PointFileName, std::ios::binary);
        const auto lat = Spread(static_cast<std::size_t>(n), -1.5707, 1.5707);
        const auto lon = Spread(static_cast<std::size_t>(n), -3.1393, 3.1349);
        for (std::size_t i = 0; i < lat.size(); ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%.17g %.17g\n", lat[i], lon[i]);
            points << line;
        }
    }
    fs::current_path(dir);
    {
        GeoidCalculator calculator;
        calculator.ReadPoints();
        CloseResultFile();
        run(calculator);
    }
    fs::current_path(previous);
    fs::remove_all(dir);
}

// One point at a time.
void BM_EvaluatePointWithoutWrite(benchmark::State& state)
{
    WithCalculator(1024, [&](GeoidCalculator& calculator) {
        std::int32_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(calculator.EvaluatePoint(i++ & 1023));
        }
    });
}
BENCHMARK(BM_EvaluatePointWithoutWrite);

// The program's way, points side by side: time per point.
void BM_EvaluateAllWithoutWrite(benchmark::State& state)
{
    constexpr std::int32_t Points = 1 << 16;
    WithCalculator(Points, [&](GeoidCalculator& calculator) {
        for (auto _ : state) {
            calculator.EvaluateAll();
        }
        state.counters["ns_per_point"] =
            benchmark::Counter(Points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_EvaluateAllWithoutWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

BENCHMARK_MAIN();
