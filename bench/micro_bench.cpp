// Micro-benchmarks of the per-point work: parsing a line, interpolating,
// formatting a height. Run: build/bench/geoid_bench

#include "app/GeoidCalculator.hpp"
#include "geoid/Kernel.hpp"
#include "io/PointReader.hpp"
#include "io/ResultFile.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

void BM_ParsePointLine(benchmark::State& state)
{
    // Typical lines: "%.17g %.17g" of random radians.
    const auto lat = Spread(1024, -1.5, 1.5);
    const auto lon = Spread(1024, -3.1, 3.1);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < lat.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g %.17g", lat[i], lon[i]);
        lines.emplace_back(text);
    }
    std::size_t i = 0;
    double a = 0.0;
    double b = 0.0;
    for (auto _ : state) {
        const std::string& line = lines[i++ & 1023];
        benchmark::DoNotOptimize(ParsePointLine(line.data(), line.data() + line.size(), a, b));
        benchmark::DoNotOptimize(DegreesFromRadians(a));
        benchmark::DoNotOptimize(DegreesFromRadians(b));
    }
}
BENCHMARK(BM_ParsePointLine);

void BM_Interpolate(benchmark::State& state)
{
    const GridGeometry geometry;
    KernelMatrix design = {};
    KernelMatrix designT = {};
    KernelMatrix normalInv = {};
    PrepareKernel(geometry, design, designT, normalInv);
    const auto heights = Spread(1024 + 9, -100, 80);
    const auto offsets = Spread(1024, -0.125, 0.125);
    double projected[TermCount];
    double coeffs[TermCount];
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 1023;
        benchmark::DoNotOptimize(
            EvaluateKernel(design, normalInv, &heights[k], projected, coeffs, offsets[k], offsets[1023 - k]));
    }
}
BENCHMARK(BM_Interpolate);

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
// points and the result file detached, so that lines are formatted and then
// dropped: a whole point but the write.
template <class Run>
void WithCalculator(std::int32_t n, Run&& run)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / "geoid_bench";
    fs::create_directories(dir);
    {
        std::ofstream grid(dir / "Vorlan.bin", std::ios::binary);
        for (std::int64_t i = 0; i < GridFileBytes / 2; ++i) {
            unsigned char node[2];
            EncodeNode(static_cast<std::int16_t>(i * 7919 % 20000 - 10000), node);
            grid.put(static_cast<char>(node[0])).put(static_cast<char>(node[1]));
        }
    }
    fs::current_path(dir);
    {
        GeoidCalculator calculator;
        CloseResultFile();
        const auto lat = Spread(static_cast<std::size_t>(n), -90, 90);
        const auto lon = Spread(static_cast<std::size_t>(n), -179.875, 179.625);
        calculator.latitudes.Assign(lat.data(), lat.data() + lat.size());
        calculator.longitudes.Assign(lon.data(), lon.data() + lon.size());
        calculator.pointCount = n;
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

BENCHMARK_MAIN();
