// The evaluation of one point on a full grid with up to four nodes without
// data near it. Invariants: a point outside the area gets "500"; inside, it
// gets no line exactly when a node of its window has no data, and otherwise
// one well-formed line with a finite height; every node read lies in the grid;
// the value handed to the line, one point at a time and through EvaluateAll,
// is the reference evaluation's double (ReferenceEvaluator.hpp), to the bit.

#include "../ReferenceEvaluator.hpp"
#include "app/GeoidCalculator.hpp"
#include "geoid/Dispatch.hpp"
#include "io/ResultFile.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The values handed to the result lines since the last Forget.
double observed = 0.0;  // the last one
int observedCount = 0;

// Keeps each value, then writes its line as the program would.
void Observe(const double* values, int n, void*)
{
    for (int i = 0; i < n; ++i) {
        observed = values[i];
        ++observedCount;
    }
    ResultFileSink().take(values, n, nullptr);
}
const ResultSink observing{Observe, nullptr};

void Forget()
{
    observedCount = 0;
    fs::resize_file(ResultFileName, 0);
}

bool ObservedOnly(double value)
{
    return observedCount == 1 && std::memcmp(&observed, &value, sizeof value) == 0;
}

struct Setup {
    fs::path dir;
    GeoidCalculator* calculator = nullptr;
    MappedFile writableGrid;  // the same file, to set and clear no-data nodes
    unsigned char* grid = nullptr;

    Setup()
    {
        dir = fs::temp_directory_path() / ("evaluate_fuzz." + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        {
            std::ofstream out("Vorlan.bin", std::ios::binary);
            for (std::int64_t i = 0; i < GridFileBytes / 2; ++i) {
                const auto v = static_cast<std::int16_t>(i * 7919 % 65535 - 32768);
                unsigned char node[2];
                EncodeNode(v == NoDataSample ? std::int16_t{0} : v, node);  // no data only where the input puts it
                out.put(static_cast<char>(node[0])).put(static_cast<char>(node[1]));
            }
        }
        grid = writableGrid.Open(ReadWrite, GridFileName, nullptr, nullptr);
        Check(grid != nullptr, "grid mapped for writing");
        calculator = new GeoidCalculator;
        Check(calculator->GridView() != nullptr, "grid mapped");
    }
    ~Setup()
    {
        delete calculator;
        writableGrid.Close();
        std::error_code ec;
        fs::current_path(dir.parent_path(), ec);
        fs::remove_all(dir, ec);
    }
};

double Unit(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v / 4294967295.0;
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Setup setup;
    if (size < 17) {
        return 0;
    }
    GeoidCalculator& c = *setup.calculator;
    ChooseBuildForTesting((bytes[9] & 4) != 0 ? ProcessorBuild() : Build::Baseline);  // the baseline and the processor's build
    double lat;
    double lon;
    if (bytes[0] & 1) {  // raw doubles: NaN, infinities, anything
        std::memcpy(&lat, bytes + 1, 8);
        std::memcpy(&lon, bytes + 9, 8);
    } else {  // a little beyond the area on every side, edges included
        lat = -90.5 + 181.0 * Unit(bytes + 1);
        lon = -180.5 + 361.0 * Unit(bytes + 5);
        if (bytes[9] & 1) {
            lat = std::round(lat * 8) / 8;  // node and half-way latitudes
        }
        if (bytes[9] & 2) {
            lon = std::round(lon * 8) / 8;
        }
    }
    const GridGeometry& g = c.Geometry();
    const bool inside = g.southLat <= lat && lat <= g.northLat && g.westLon <= lon && lon <= g.eastLon;

    // The window as the table of centres says, kept inside the grid.
    int row = 0;
    int col = 0;
    if (inside) {
        row = static_cast<int>((90.0 - lat) / 0.25 + 1.500001);
        col = static_cast<int>((lon + 180.0) / 0.25 + 1.500001);
        row = row == 1 ? 2 : row == 721 ? 720 : row;
        col = col == 1 ? 2 : col == 1440 ? 1439 : col;
        Check(row >= 2 && row <= 720 && col >= 2 && col <= 1439, "window inside the grid");
    }

    // Up to four no-data nodes around the window.
    std::ptrdiff_t marked[4];
    int marks = 0;
    bool windowHasNoData = false;
    for (std::size_t at = 17; at + 1 < size && marks < 4 && inside; at += 2, ++marks) {
        const int r = row - 2 + bytes[at] % 5;
        const int k = col - 2 + bytes[at + 1] % 5;
        if (r < 1 || r > 721 || k < 1 || k > 1440) {
            marked[marks] = -1;
            continue;
        }
        marked[marks] = g.NodeOffset(r, k);
        EncodeNode(NoDataSample, setup.grid + marked[marks]);
        windowHasNoData = windowHasNoData || (r >= row - 1 && r <= row + 1 && k >= col - 1 && k <= col + 1);
    }

    c.UsePoints(&lat, &lon, 1);
    Forget();
    const bool wrote = c.EvaluatePoint(0, observing);

    std::ifstream in(ResultFileName, std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Check(wrote == !line.empty(), "a line exactly when true is returned");
    if (!inside) {
        Check(line == "   500\r\n", "500 outside");
    } else {
        Check(wrote == !windowHasNoData, "no line exactly for no data in the window");
        if (wrote) {
            Check(line.size() >= 6 && line.compare(0, 3, "   ") == 0 && line.compare(line.size() - 2, 2, "\r\n") == 0,
                  "line layout");
            const double value = std::strtod(line.c_str() + 3, nullptr);
            Check(std::isfinite(value) && line.find_first_of("ai") == std::string::npos, "finite height");
        }
    }
    const reference::Evaluation want = reference::Evaluate(setup.grid, lat, lon);
    Check(wrote == (want.outcome != reference::Outcome::NoData), "a line exactly where the reference has one");
    Check(wrote ? ObservedOnly(want.metres) : observedCount == 0, "the reference's double, one point at a time");
    Forget();
    c.EvaluateAll(observing);
    Check(wrote ? ObservedOnly(want.metres) : observedCount == 0, "the reference's double, through EvaluateAll");

    for (int m = 0; m < marks; ++m) {  // back to plain heights
        if (marked[m] >= 0) {
            EncodeNode(0, setup.grid + marked[m]);
        }
    }
    return 0;
}
