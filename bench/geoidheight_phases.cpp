// geoidheight_phases GRID [LINES]: the own work of geoidheight points
// --to orthometric per line, by phase, in one process with the program's
// code: lines "lat lon h" in memory (no file, no system call), then
//   split  finding the lines (the LF search and the queue)
//   parse  + the fields to numbers
//   eval   + N over the whole globe
//   format + the output lines, into a buffer that is thrown away
// each the best of five passes, wall and user time per line.

#include "points/Converter.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

double UserSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
}

bool Discard(void*, const char*, std::size_t, std::string&)
{
    return true;
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: geoidheight_phases GRID [LINES]\n");
        return 2;
    }
    const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    ModelFailure failure;
    const std::unique_ptr<const Model> model = Model::Open(argv[1], Method::Biquadratic, "", failure);
    if (model == nullptr) {
        std::fprintf(stderr, "%s\n", failure.message.c_str());
        return 1;
    }
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(-180.0, 180.0);
    std::uniform_real_distribution<double> h(-100.0, 4000.0);
    std::string text(Converter::ReadPadding, ' ');
    for (std::size_t i = 0; i < count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%.10f %.10f %.4f\n", lat(random), lon(random), h(random));
        text += line;
    }
    text.append(Converter::ReadPadding, ' ');
    Options options;
    options.conversion = Conversion::Orthometric;
    Output output(Discard, nullptr, false);
    Converter converter(options, *model, output, nullptr);

    // depth 0: split; 1: + parse; 2: + evaluate; 3: + format.
    const auto pass = [&](int depth) {
        const char* p = text.data() + Converter::ReadPadding;
        const char* const end = text.data() + text.size() - Converter::ReadPadding;
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            converter.Queue(p, lf, lf + 1);
            p = lf + 1;
            if (converter.Full() || p == end) {
                if (depth >= 1) {
                    converter.Parse();
                }
                if (depth >= 2) {
                    converter.Evaluate();
                }
                if (depth >= 3) {
                    converter.Emit();
                } else {
                    converter.Clear();
                }
            }
        }
        output.Flush();
    };
    double wall[4];
    double user[4];
    for (int depth = 0; depth < 4; ++depth) {
        wall[depth] = user[depth] = 1e30;
        for (int round = 0; round < 5; ++round) {
            const double u0 = UserSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            pass(depth);
            const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double u = UserSeconds() - u0;
            wall[depth] = std::min(wall[depth], w * 1e9 / static_cast<double>(count));
            user[depth] = std::min(user[depth], u * 1e9 / static_cast<double>(count));
        }
    }
    const char* names[4] = {"split", "parse", "evaluate", "format"};
    std::printf("phase       wall ns/line  user ns/line   (cumulative wall)\n");
    for (int depth = 0; depth < 4; ++depth) {
        std::printf("%-10s %12.1f %13.1f   %8.1f\n", names[depth], wall[depth] - (depth ? wall[depth - 1] : 0.0),
                    user[depth] - (depth ? user[depth - 1] : 0.0), wall[depth]);
    }
    std::printf("own work per line: %.1f ns wall, %.1f ns user (%zu lines)\n", wall[3], user[3], count);
    return 0;
}
