// Every road to a point's height against the plain reference evaluation
// (ReferenceEvaluator.hpp), to the bit: the program's EvaluateAll (points side
// by side) and EvaluatePoint (one at a time), the library's Height and
// Heights, the engine's evaluation along a line, the C API, and each kernel
// build on the reference's own windows; on a synthetic grid with every
// 16-bit value and nodes without data, and on EGM96.

#include "ReferenceEvaluator.hpp"

#include "geoidcalc/geoidcalc.h"
#include "geoidcalc/geoidcalc.hpp"

#include "GridFiles.hpp"
#include "app/GeoidCalculator.hpp"
#include "geoid/Dispatch.hpp"
#include "geoid/Evaluator.hpp"
#include "geoid/Kernel.hpp"
#include "io/ResultFile.hpp"

#include "ResultCollector.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using reference::Outcome;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// What the program writes for a point: a line with a value, or none. A road
// that contradicts itself (a status without its value, a line without its
// status) shows as a line holding NaN, which matches nothing.
struct Line {
    bool written = false;
    double value = 0.0;
};

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Line Expected(const reference::Evaluation& e)
{
    return e.outcome == Outcome::NoData ? Line{} : Line{true, e.metres};
}

// A grid file's bytes with the points to evaluate on it, and the reference's
// line for each point.
struct Case {
    std::string name;
    std::unique_ptr<test::TempDir> dir;  // holds Vorlan.bin
    std::string bytes;
    bool geoid = true;  // every node within +-200 m or no data: the library takes it
    std::vector<double> lat, lon;
    std::vector<Line> expected;

    const unsigned char* Grid() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }
    fs::path GridPath() const { return *dir / "Vorlan.bin"; }
    reference::Evaluation Reference(std::size_t i) const { return reference::Evaluate(Grid(), lat[i], lon[i]); }
    void Add(double a, double b)
    {
        lat.push_back(a);
        lon.push_back(b);
    }
};

// Nodes without data: at the corners and edges of the grid, where windows
// are moved inward, beside each other, and at (45, 10) and (0, 0).
const std::pair<int, int> NoDataNodes[] = {{1, 3},     {2, 1439},   {181, 761}, {361, 721}, {400, 400},
                                           {400, 402}, {720, 2},    {721, 1440}, {721, 700}};

// Points every road must agree on: the edges and poles, node lines and the
// half-way lines between them, the points where the nearest-node rule
// changes its mind, outside and non-finite points, random points.
void AddCommonPoints(Case& c, std::mt19937_64& random)
{
    const double north = std::nextafter(90.0, -Inf);
    const double south = std::nextafter(-90.0, Inf);
    const double west = std::nextafter(-179.875, Inf);
    const double east = std::nextafter(179.625, -Inf);
    const double lats[] = {90,    north,    89.9,       89.875, 45.125,  45.1250001, 45.12501, 0,   -0.0,
                           4e-320, -89.75, -89.875,   south,  -90,     10.1,       std::nextafter(90.0, Inf),
                           std::nextafter(-90.0, -Inf), 1e308, NaN, Inf, -Inf};
    const double lons[] = {-179.875, west,  -179.75, 0,       -0.0,  0.125,  -4e-320,     179.6,
                           179.6249997, east, 179.625, 179.7,  179.75, 180,   -180,        10.1,
                           std::nextafter(179.625, Inf), std::nextafter(-179.875, -Inf), -1e308, NaN, Inf, -Inf};
    for (const double a : lats) {
        for (const double b : lons) {
            c.Add(a, b);
        }
    }
    // Where (90 - lat) / 0.25 + 1.500001, or (lon + 180) / 0.25 + 1.500001,
    // reaches a whole number: the centre moves to the next node there.
    std::uniform_int_distribution<int> row(2, 721);
    std::uniform_int_distribution<int> col(2, 1440);
    std::uniform_real_distribution<double> anyLat(-90, 90);
    std::uniform_real_distribution<double> anyLon(-179.875, 179.625);
    for (int i = 0; i < 400; ++i) {
        double a = 90 - (row(random) - reference::NearestNodeBias) * 0.25;
        double b = (col(random) - reference::NearestNodeBias) * 0.25 - 180;
        for (int step = 0; step < 3; ++step) {
            a = std::nextafter(a, -Inf);
            b = std::nextafter(b, Inf);
        }
        for (int step = 0; step < 7; ++step, a = std::nextafter(a, Inf), b = std::nextafter(b, -Inf)) {
            c.Add(a, anyLon(random));
            c.Add(anyLat(random), b);
            c.Add(a, b);
        }
    }
    // Node lines and half-way lines, with their neighbours.
    std::uniform_int_distribution<int> eighthLat(0, 1440);
    std::uniform_int_distribution<int> eighthLon(0, 2879);
    for (int i = 0; i < 3000; ++i) {
        const double a = 90 - eighthLat(random) * 0.125;
        const double b = -180 + eighthLon(random) * 0.125;
        for (const double da : {a, std::nextafter(a, Inf), std::nextafter(a, -Inf)}) {
            c.Add(da, b);
        }
        c.Add(a, std::nextafter(b, -Inf));
        c.Add(a, std::nextafter(b, Inf));
        c.Add(a, anyLon(random));
        c.Add(anyLat(random), b);
    }
    // Random, inside and a little beyond the area.
    std::uniform_real_distribution<double> wideLat(-91, 91);
    std::uniform_real_distribution<double> wideLon(-181, 181);
    for (int i = 0; i < 30000; ++i) {
        c.Add(anyLat(random), anyLon(random));
    }
    for (int i = 0; i < 5000; ++i) {
        c.Add(wideLat(random), wideLon(random));
    }
}

void Finish(Case& c)
{
    test::WriteFile(c.GridPath(), c.bytes);
    c.expected.resize(c.lat.size());
    for (std::size_t i = 0; i < c.lat.size(); ++i) {
        c.expected[i] = Expected(c.Reference(i));
    }
}

// Every value a node can hold but NoDataSample (lowest to lowest + span - 1),
// spread irregularly over the grid, and NoDataNodes; points around those too.
Case SyntheticCase(const char* name, long lowest, long span)
{
    Case c;
    c.name = name;
    c.dir = std::make_unique<test::TempDir>();
    c.geoid = lowest >= -20000 && lowest + span - 1 <= 20000;
    std::vector<std::int16_t> values(static_cast<std::size_t>(GridRows) * GridColumns);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::int16_t>(static_cast<long>((i * 7919 + i / 1440 * 31) % span) + lowest);
    }
    for (const auto& [row, col] : NoDataNodes) {
        values[static_cast<std::size_t>(row - 1) * GridColumns + static_cast<std::size_t>(col - 1)] = NoDataSample;
    }
    c.bytes = test::EncodeGrid(values);
    std::mt19937_64 random(11);
    AddCommonPoints(c, random);
    std::uniform_real_distribution<double> near(-0.6, 0.6);
    for (const auto& [row, col] : NoDataNodes) {
        const double a = 90 - (row - 1) * 0.25;
        const double b = (col - 1) * 0.25 - 180;
        for (int i = -4; i <= 4; ++i) {
            for (int j = -4; j <= 4; ++j) {
                c.Add(std::clamp(a + i * 0.125, -90.0, 90.0), std::clamp(b + j * 0.125, -179.875, 179.625));
            }
        }
        for (int i = 0; i < 500; ++i) {
            c.Add(std::clamp(a + near(random), -90.0, 90.0), std::clamp(b + near(random), -179.875, 179.625));
        }
    }
    Finish(c);
    return c;
}

// EGM96 from Debian's proj-data, converted as geoidgrid converts it: every
// node and the centre of every cell on every third line of the lattice of
// eighths, and the common points. Empty when the source is missing.
Case Egm96Case()
{
    Case c;
    c.name = "Egm96";
    const std::string gtx = test::NativePath("/usr/share/proj/egm96_15.gtx");
    Grid source;
    std::string error;
    if (!fs::exists(gtx) || !ReadSourceGrid(gtx, source, error)) {
        return c;
    }
    c.dir = std::make_unique<test::TempDir>();
    c.bytes = test::EncodeGrid(source.values);
    for (int r = 0; r < 2 * GridRows - 1; r += 3) {
        for (int col = 0; col < 2 * GridColumns; ++col) {
            c.Add(90.0 - r * 0.125, -180.0 + col * 0.125);
        }
    }
    std::mt19937_64 random(96);
    AddCommonPoints(c, random);
    Finish(c);
    return c;
}

const Case& CaseNamed(const std::string& name)
{
    if (name == "Synthetic") {  // every value the program takes
        static const Case synthetic = SyntheticCase("Synthetic", -32768, 65535);
        return synthetic;
    }
    if (name == "SyntheticGeoid") {  // every value the library takes
        static const Case synthetic = SyntheticCase("SyntheticGeoid", -20000, 40001);
        return synthetic;
    }
    static const Case egm96 = Egm96Case();
    return egm96;
}

// ---- the roads: each gives the line of every point of a case

// The program in-process, in the grid's folder; every value of a result
// line is caught.
std::vector<Line> ProgramLines(const Case& c, bool all)
{
    std::vector<double> values;
    const ResultSink sink = test::CollectInto(values);
    test::WorkingDirectory here(c.dir->Path());
    GeoidCalculator calculator;
    EXPECT_NE(calculator.GridView(), nullptr);
    calculator.UsePoints(c.lat.data(), c.lon.data(), static_cast<std::int32_t>(c.lat.size()));
    std::vector<Line> lines(c.lat.size());
    if (all) {
        calculator.EvaluateAll(sink);
        // Lines in input order, none for a point without data: a missing or
        // extra line shifts every later one.
        std::size_t next = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (c.expected[i].written) {
                lines[i] = next < values.size() ? Line{true, values[next++]} : Line{true, NaN};
            }
        }
        EXPECT_EQ(next, values.size()) << "lines beyond the last point's";
    } else {
        for (std::int32_t i = 0; i < calculator.PointCount(); ++i) {
            const std::size_t before = values.size();
            const bool wrote = calculator.EvaluatePoint(i, sink);
            const std::size_t added = values.size() - before;
            if (wrote != (added == 1) || added > 1) {
                lines[i] = {true, NaN};
            } else if (wrote) {
                lines[i] = {true, values.back()};
            }
        }
    }
    return lines;
}

// A library status with its metres, as the program's line.
Line FromStatus(geoidcalc::Status status, double metres)
{
    switch (status) {
    case geoidcalc::Status::Height:
        return {true, metres};
    case geoidcalc::Status::Outside:
        return {true, std::isnan(metres) ? reference::OutsideValue : NaN};
    case geoidcalc::Status::NoData:
        return std::isnan(metres) ? Line{} : Line{true, NaN};
    default:
        return {true, NaN};
    }
}

geoidcalc::Grid OpenGrid(const Case& c)
{
    geoidcalc::OpenResult opened = geoidcalc::Grid::Open(c.GridPath().string());
    EXPECT_TRUE(opened) << opened.Error().message;
    return std::move(opened).Take();
}

std::vector<Line> LibraryHeight(const Case& c)
{
    const geoidcalc::Grid grid = OpenGrid(c);
    std::vector<Line> lines(c.lat.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const geoidcalc::Result r = grid.Height(c.lat[i], c.lon[i]);
        lines[i] = FromStatus(r.status, r.metres);
    }
    return lines;
}

std::vector<Line> LibraryHeights(const Case& c, unsigned threads)
{
    const geoidcalc::Grid grid = OpenGrid(c);
    std::vector<double> heights(c.lat.size());
    std::vector<geoidcalc::Status> status(c.lat.size());
    grid.Heights(c.lat, c.lon, heights, status, geoidcalc::Units::Degrees, threads);
    std::vector<Line> lines(c.lat.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = FromStatus(status[i], heights[i]);
    }
    return lines;
}

// The engine's batch, which the library's Heights runs, in-process (so that
// a test can choose its build).
std::vector<Line> EngineEvaluateMany(const Case& c)
{
    const GridEvaluator evaluator(c.Grid());
    std::vector<PointResult> results(c.lat.size());
    evaluator.EvaluateMany(c.lat.size(), c.lat.data(), c.lon.data(), results.data());
    std::vector<Line> lines(c.lat.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool height = results[i].status == PointStatus::Height;
        lines[i] = FromStatus(static_cast<geoidcalc::Status>(results[i].status), height ? results[i].metres : NaN);
    }
    return lines;
}

// The engine's whole-globe evaluation along a line (the raster's), which
// keeps a window's fit for the points after it: the points inside the
// program's area, in the case's order; the others keep the expected line.
std::vector<Line> EngineEvaluateAlongGlobe(const Case& c)
{
    const GridEvaluator evaluator(c.Grid());
    std::vector<PointResult> results(c.lat.size());
    evaluator.EvaluateAlongGlobe(c.lat.size(), c.lat.data(), c.lon.data(), results.data());
    std::vector<Line> lines = c.expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (reference::InsideArea(c.lat[i], c.lon[i])) {
            const bool height = results[i].status == PointStatus::Height;
            lines[i] = FromStatus(static_cast<geoidcalc::Status>(results[i].status), height ? results[i].metres : NaN);
        }
    }
    return lines;
}

Line FromCStatus(int status, double metres)
{
    const geoidcalc::Status s = status == GEOIDCALC_HEIGHT    ? geoidcalc::Status::Height
                                : status == GEOIDCALC_OUTSIDE ? geoidcalc::Status::Outside
                                : status == GEOIDCALC_NO_DATA ? geoidcalc::Status::NoData
                                                              : geoidcalc::Status::Invalid;
    return FromStatus(s, metres);
}

std::vector<Line> CHeight(const Case& c)
{
    geoidcalc_grid* grid = geoidcalc_open(c.GridPath().string().c_str(), nullptr, 0);
    EXPECT_NE(grid, nullptr);
    std::vector<Line> lines(c.lat.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        double h = NaN;  // set only for a height
        const int status = geoidcalc_height(grid, c.lat[i], c.lon[i], 0, &h);
        lines[i] = FromCStatus(status, h);
    }
    geoidcalc_close(grid);
    return lines;
}

std::vector<Line> CHeights(const Case& c)
{
    geoidcalc_grid* grid = geoidcalc_open(c.GridPath().string().c_str(), nullptr, 0);
    EXPECT_NE(grid, nullptr);
    std::vector<double> heights(c.lat.size());
    std::vector<unsigned char> status(c.lat.size());
    geoidcalc_heights(grid, c.lat.size(), c.lat.data(), c.lon.data(), 0, heights.data(), status.data());
    geoidcalc_close(grid);
    std::vector<Line> lines(c.lat.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = FromCStatus(status[i], heights[i]);
    }
    return lines;
}

// A kernel build on the reference's windows: the reference's samples and
// offsets go in, the matrices are the engine's own. Points without a height
// keep the expected line.
using LanesBuild = std::function<bool(const KernelLaneSamples&, const KernelLaneValues&, const KernelLaneValues&,
                                      KernelLaneValues&)>;

std::vector<Line> KernelLines(const Case& c, const LanesBuild& build)
{
    std::vector<Line> lines = c.expected;
    KernelLaneSamples samples = {};
    KernelLaneValues x = {};
    KernelLaneValues y = {};
    std::size_t taken[KernelLanes];
    int used = 0;
    const auto flush = [&] {
        KernelLaneValues result;
        if (!build(samples, x, y, result)) {
            return false;
        }
        for (int l = 0; l < used; ++l) {
            lines[taken[l]] = {true, result[l]};
        }
        used = 0;
        return true;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const reference::Evaluation e = c.Reference(i);
        if (e.outcome != Outcome::Height) {
            continue;
        }
        for (int k = 0; k < StencilSize; ++k) {
            samples[k][used] = e.samples[k];
        }
        x[used] = e.x;
        y[used] = e.y;
        taken[used++] = i;
        if (used == KernelLanes && !flush()) {
            return {};
        }
    }
    if (used > 0 && !flush()) {
        return {};
    }
    return lines;
}

std::vector<Line> KernelSingle(const Case& c)
{
    const Kernel& k = GridKernel();
    std::vector<Line> lines = c.expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const reference::Evaluation e = c.Reference(i);
        if (e.outcome == Outcome::Height) {
            double projected[TermCount];
            double coeffs[TermCount];
            lines[i] = {true, EvaluateKernel(k.design, k.normalInv, e.samples, projected, coeffs, e.x, e.y)};
        }
    }
    return lines;
}

// A road taken with the twice-built code in the given build (the
// processor's own build is the default); none where the processor does not
// run that build.
std::vector<Line> RoadInBuild(Build build, const std::function<std::vector<Line>()>& road)
{
    if (!ProcessorRuns(build)) {
        return {};
    }
    ChooseBuildForTesting(build);
    std::vector<Line> lines = road();
    ChooseBuildForTesting(ProcessorBuild());
    return lines;
}

// The lanes kernel's lines in the given build.
std::vector<Line> KernelLanesIn(Build build, const Case& c)
{
    return RoadInBuild(build, [&c] {
        const Kernel& k = GridKernel();
        return KernelLines(c, [&k](const auto& s, const auto& x, const auto& y, auto& r) {
            EvaluateKernelLanes(k.design, k.normalInv, s, x, y, r);
            return true;
        });
    });
}

struct Road {
    const char* name;
    // The lines of every point, or none when this build cannot run here.
    std::function<std::vector<Line>(const Case&)> lines;
    bool library = false;  // through the library's open, which refuses a grid that is no geoid's
};

const Road Roads[] = {
    {"ProgramEvaluateAll", [](const Case& c) { return ProgramLines(c, true); }},
    {"ProgramEvaluateAllAnyX86",
     [](const Case& c) { return RoadInBuild(Build::Baseline, [&c] { return ProgramLines(c, true); }); }},
    {"ProgramEvaluatePoint", [](const Case& c) { return ProgramLines(c, false); }},
    {"LibraryHeight", LibraryHeight, true},
    {"LibraryHeights", [](const Case& c) { return LibraryHeights(c, 1); }, true},
    {"LibraryHeightsThreeThreads", [](const Case& c) { return LibraryHeights(c, 3); }, true},
    {"EngineEvaluateMany", EngineEvaluateMany},
    {"EngineEvaluateManyAnyX86",
     [](const Case& c) { return RoadInBuild(Build::Baseline, [&c] { return EngineEvaluateMany(c); }); }},
    {"EngineEvaluateAlongGlobe", EngineEvaluateAlongGlobe},
    {"CHeight", CHeight, true},
    {"CHeights", CHeights, true},
    {"KernelSingle", KernelSingle},
    {"KernelLanes",
     [](const Case& c) {
         const Kernel& k = GridKernel();
         return KernelLines(c, [&k](const auto& s, const auto& x, const auto& y, auto& r) {
             EvaluateKernelLanes(k.design, k.normalInv, s, x, y, r);
             return true;
         });
     }},
#define KERNEL_LANES_ROAD(name, ...) \
    {"KernelLanes" #name, [](const Case& c) { return KernelLanesIn(Build::name, c); }},
    GEOID_BUILDS(KERNEL_LANES_ROAD)
#undef KERNEL_LANES_ROAD
};

// The point, its window and both doubles, for a failure message.
std::string Describe(const Case& c, std::size_t i, const Line& got)
{
    const reference::Evaluation e = c.Reference(i);
    char text[512];
    const auto show = [](const Line& line) {
        char v[64];
        if (!line.written) {
            return std::string("no line");
        }
        std::uint64_t bits;
        std::memcpy(&bits, &line.value, sizeof bits);
        std::snprintf(v, sizeof v, "%.17g (0x%016" PRIx64 ")", line.value, bits);
        return std::string(v);
    };
    std::snprintf(text, sizeof text, "point %zu (%.17g, %.17g), centre node (%d, %d): reference %s, got %s", i,
                  c.lat[i], c.lon[i], e.row, e.col, show(c.expected[i]).c_str(), show(got).c_str());
    std::string out = text;
    if (e.row > 0) {
        out += ", window (cm):";
        for (int r = e.row - 1; r <= e.row + 1; ++r) {
            for (int col = e.col - 1; col <= e.col + 1; ++col) {
                out += ' ' + std::to_string(reference::NodeValue(c.Grid(), r, col));
            }
        }
    }
    return out;
}

class EveryRoad : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(EveryRoad, SameDoublesAsTheReference)
{
    const Case& c = CaseNamed(std::get<0>(GetParam()));
    const Road& road = Roads[std::get<1>(GetParam())];
    if (c.lat.empty()) {
        GTEST_SKIP() << "/usr/share/proj/egm96_15.gtx missing (Debian package proj-data)";
    }
    if (road.library && !c.geoid) {
        GTEST_SKIP() << "the library refuses a grid that is no geoid's: SyntheticGeoid takes this road";
    }
    const std::vector<Line> got = road.lines(c);
    if (got.empty()) {
        GTEST_SKIP() << road.name << " cannot run on this processor or build";
    }
    ASSERT_EQ(got.size(), c.expected.size());
    int reported = 0;
    for (std::size_t i = 0; i < got.size() && reported < 10; ++i) {
        const Line& want = c.expected[i];
        if (got[i].written != want.written || (want.written && !SameBits(got[i].value, want.value))) {
            ADD_FAILURE() << Describe(c, i, got[i]);
            ++reported;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, EveryRoad,
                         ::testing::Combine(::testing::Values("Synthetic", "SyntheticGeoid", "Egm96"),
                                            ::testing::Range(0, static_cast<int>(std::size(Roads)))),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + Roads[std::get<1>(info.param)].name;
                         });

// The matrices the engine prepares, in the library and in the program's
// calculator, are the reference's to the bit.
TEST(ReferenceKernel, EngineMatricesAreTheReferences)
{
    const reference::Kernel& want = reference::TheKernel();
    const Kernel& shared = GridKernel();
    test::TempDir dir;
    test::WorkingDirectory here(dir.Path());
    const GeoidCalculator calculator;
    const struct {
        const char* name;
        const double (*got)[TermCount];
        const double (*expected)[9];
    } matrices[] = {
        {"GridKernel design", shared.design, want.design},
        {"GridKernel normalInv", shared.normalInv, want.normalInv},
        {"calculator design", calculator.Design(), want.design},
        {"calculator designT", calculator.DesignT(), want.designT},
        {"calculator normalInv", calculator.NormalInverse(), want.normalInv},
    };
    for (const auto& m : matrices) {
        SCOPED_TRACE(m.name);
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                EXPECT_TRUE(SameBits(m.got[i][j], m.expected[i][j]))
                    << "[" << i << "][" << j << "]: " << m.got[i][j] << ", reference " << m.expected[i][j];
            }
        }
    }
}

// The reference itself on the worked values of the evaluation rules: the
// centre nodes, the inverse normal matrix, and a window that reproduces its
// samples at its nodes.
TEST(ReferenceEvaluator, WorkedValues)
{
    EXPECT_EQ(reference::EastLon(), 179.625);
    EXPECT_EQ(reference::ColIntervals(), 1439);
    EXPECT_EQ(reference::GridBytes(), 2076480u);
    const std::string flat = test::EncodeGrid(std::vector<std::int16_t>(GridRows * GridColumns, -1234));
    const auto* grid = reinterpret_cast<const unsigned char*>(flat.data());
    const struct {
        double lat, lon;
        int row, col;
    } centres[] = {
        {90, -179.875, 2, 2},     {89.9, -179.75, 2, 2},   {89.875, 0, 2, 721},       {45.125, 0.125, 181, 722},
        {45.1250001, 179.6, 181, 1439}, {45.12501, 179.6249997, 180, 1439}, {0, 179.625, 361, 1439},
        {-89.75, 0, 720, 721},    {-89.875, 0, 720, 721},  {-90, 179.625, 720, 1439},
    };
    for (const auto& p : centres) {
        SCOPED_TRACE(std::to_string(p.lat) + ", " + std::to_string(p.lon));
        const reference::Evaluation e = reference::Evaluate(grid, p.lat, p.lon);
        EXPECT_EQ(e.outcome, Outcome::Height);
        EXPECT_EQ(e.row, p.row);
        EXPECT_EQ(e.col, p.col);
        EXPECT_NEAR(e.metres, -12.34, 1e-12);
    }
    EXPECT_EQ(reference::NodeOffset(360, 720), 1035358u);
    EXPECT_EQ(reference::NodeOffset(721, 1440), 2076478u);
    for (const auto& [lat, lon] : {std::pair{90.0000000000001, 0.0}, {0.0, 179.7}, {0.0, 180.0}, {NaN, 0.0}, {0.0, -Inf}}) {
        EXPECT_EQ(reference::Evaluate(grid, lat, lon).outcome, Outcome::Outside);
        EXPECT_EQ(reference::Evaluate(grid, lat, lon).metres, 500.0);
    }

    const reference::Kernel& k = reference::TheKernel();
    const struct {
        int i, j;
        double value;
    } entries[] = {{8, 8, 1}, {5, 5, 64}, {6, 6, 8}, {7, 7, 8}, {3, 3, 384}, {4, 4, 384}, {3, 4, 256}, {0, 8, 256},
                   {3, 8, -16}};
    for (const auto& e : entries) {
        EXPECT_NEAR(k.normalInv[e.i][e.j], e.value, 1e-9 * std::max(1.0, std::fabs(e.value))) << e.i << "," << e.j;
    }
    const double samples[9] = {1.5, -2.25, 3, 0.5, 7.75, -1, 2, 4.5, -3.25};
    for (int n = 0; n < 9; ++n) {
        EXPECT_NEAR(k.Interpolate(samples, (1 - n / 3) * 0.25, (n % 3 - 1) * 0.25), samples[n], 1e-9) << n;
    }
}

}  // namespace

}  // namespace geoidcalc::detail
