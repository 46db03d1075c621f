// phases DIR: the program's own work by phase, on the files in DIR (as
// bench/throughput prepares them), in one process with the program's code:
//   read            ReadPoints, "input.usr" in the page cache;
//   evaluate        EvaluateAll into a sink that keeps the values (no line
//                   is formatted or written);
//   format+write    WriteResultLines of every value into "output.usr", in
//                   the program's batches;
//   fresh memory    not the program's code but a yardstick for the read
//                   phase: two new point arrays filled with the same number
//                   of values as the reader fills them (pages made present
//                   ahead, then written), which is what the 16 bytes per
//                   point cost on this machine before a line is parsed.
// Prints ns per point of wall time and of user time for each phase.

#include "app/GeoidCalculator.hpp"
#include "io/PointArray.hpp"
#include "io/ResultFile.hpp"
#include "io/ResultNumber.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace geoidcalc::detail {

namespace {

struct Clock {
    double wall;  // ns
    double user;  // ns
};

Clock Now()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double, std::nano>(wall).count(),
            usage.ru_utime.tv_sec * 1e9 + usage.ru_utime.tv_usec * 1e3};
}

// Fills two new arrays with n values each as the reader does with a file
// of typical lines: room reserved first, pages made present ahead of the
// values, then the values written; the arrays are released after the clock
// stops.
void FillFreshArrays(std::size_t n, Clock& start, Clock& stop)
{
    PointArray latitudes;
    PointArray longitudes;
    start = Now();
    stop = start;
    if (!latitudes.Reserve(n) || !longitudes.Reserve(n)) {
        return;  // no memory: nothing measured
    }
    while (longitudes.Size() < n) {  // the two side by side, as a line fills both
        for (PointArray* array : {&latitudes, &longitudes}) {
            const std::size_t left = n - array->Size();
            const std::size_t present = array->PresentRoom();
            const std::size_t room = present < left ? present : left;
            double* out = array->End();
            for (std::size_t i = 0; i < room; ++i) {
                out[i] = static_cast<double>(i);
            }
            array->Extend(room);
        }
    }
    stop = Now();
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: phases DIR\n");
        return 2;
    }
    std::filesystem::current_path(argv[1]);
    GeoidCalculator calculator;

    const Clock c0 = Now();
    calculator.ReadPoints();
    const Clock c1 = Now();
    const double n = calculator.PointCount();

    // The values' pages are written once before the clock starts: their first
    // touches are the benchmark's cost, not the evaluation's.
    std::vector<double> values(static_cast<std::size_t>(n), 0.0);
    values.clear();
    const ResultSink keep{[](const double* v, int count, void* context) {
                              auto* out = static_cast<std::vector<double>*>(context);
                              out->insert(out->end(), v, v + count);
                          },
                          &values};
    CloseResultFile();
    const Clock c2 = Now();
    calculator.EvaluateAll(keep);
    const Clock c3 = Now();

    std::size_t digits = 0;
    const Clock c4 = Now();
    for (const double v : values) {
        digits += FormatResultNumber(v).size;
    }
    const Clock c5 = Now();

    OpenResultFile(ResultFileName);
    const Clock c6 = Now();
    for (std::size_t i = 0; i < values.size(); i += ResultLinesAtOnce) {  // in batches, as the program writes
        const std::size_t n = values.size() - i < ResultLinesAtOnce ? values.size() - i : ResultLinesAtOnce;
        WriteResultLines(values.data() + i, static_cast<int>(n));
    }
    const Clock c7 = Now();
    CloseResultFile();

    Clock f0{};
    Clock f1{};
    FillFreshArrays(static_cast<std::size_t>(n), f0, f1);

    const auto print = [&](const char* phase, Clock a, Clock b, Clock less0, Clock less1, double count) {
        std::printf("  %-13s %8.1f ns per point (user %.1f)\n", phase,
                    ((b.wall - a.wall) - (less1.wall - less0.wall)) / count,
                    ((b.user - a.user) - (less1.user - less0.user)) / count);
    };
    const Clock none{0, 0};
    std::printf("phases, %.0f points, %.0f lines (%zu digits):\n", n, static_cast<double>(values.size()), digits);
    print("read", c0, c1, none, none, n);
    print("evaluate", c2, c3, none, none, n);
    print("format", c4, c5, none, none, static_cast<double>(values.size()));
    print("format+write", c6, c7, none, none, static_cast<double>(values.size()));
    print("fresh memory", f0, f1, none, none, n);
    return 0;
}
