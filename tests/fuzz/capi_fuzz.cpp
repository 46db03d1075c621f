// The C API on arbitrary grid bytes and arbitrary doubles (NaN, infinities,
// huge values, subnormals). Invariants: no crash; a refused grid comes with a
// message; every status is one of the four; a height is finite; the batch
// call gives the single call's bits, in each build of the batch that the
// processor has, within the program's area and on the whole globe; NULLs are
// errors.
//
// Input: byte 0 picks the file's length (full, longer, short, tiny), the next
// 48 bytes overwrite the start of the grid (room for any format's header),
// then a byte of flags (radians, the whole globe, the build), then
// coordinate pairs.

#include "geoidcalc/geoidcalc.h"
#include "geoid/Dispatch.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace geoidcalc::detail {

namespace {

constexpr std::size_t FullGrid = 721 * 1440 * 2;
constexpr std::size_t HeadBytes = 48;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Setup {
    std::string path;
    std::vector<unsigned char> grid;

    Setup() : grid(FullGrid + 64)
    {
        path = (std::filesystem::temp_directory_path() / ("capi_fuzz." + std::to_string(::getpid()) + ".bin")).string();
        // Irregular nodes within the +-200 m that the library takes of a
        // grid (the fuzzer's head bytes may break that, and be refused).
        for (std::size_t i = 0; i + 1 < grid.size(); i += 2) {
            const auto node = static_cast<std::uint16_t>(static_cast<long>(i / 2 * 7919 % 40001) - 20000);
            grid[i] = static_cast<unsigned char>(node & 0xFF);
            grid[i + 1] = static_cast<unsigned char>(node >> 8);
        }
    }
    ~Setup() { std::remove(path.c_str()); }
};

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size == 0) {
        return 0;
    }
    const std::size_t lengths[4] = {FullGrid, FullGrid + 7, FullGrid - 1 - data[0] * 997u, 1 + data[0] % 64u};
    const std::size_t length = lengths[data[0] & 3];
    std::vector<unsigned char> bytes(setup.grid.begin(), setup.grid.begin() + static_cast<std::ptrdiff_t>(length));
    const std::size_t head = size - 1 < HeadBytes ? size - 1 : HeadBytes;
    std::memcpy(bytes.data(), data + 1, head < length ? head : length);
    if (std::FILE* f = std::fopen(setup.path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    char message[64];
    geoidcalc_grid* grid = geoidcalc_open(setup.path.c_str(), message, sizeof message);
    if (grid == nullptr) {
        Check(message[0] != '\0', "a refusal says why");
        return 0;
    }
    Check(length >= FullGrid, "only full grids open");

    std::vector<double> lat;
    std::vector<double> lon;
    const std::uint8_t* p = data + 1 + head;
    const std::uint8_t* end = data + size;
    const int choice = size > 1 + head ? data[1 + head] : 0;
    const int flags = (choice & 1 ? GEOIDCALC_RADIANS : 0) | (choice & 2 ? GEOIDCALC_GLOBE : 0);
    ChooseBuildForTesting((choice & 4) == 0 ? ProcessorBuild() : Build::Baseline);
    for (p += size > 1 + head ? 1 : 0; end - p >= 16; p += 16) {
        double a;
        double b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        lat.push_back(a);
        lon.push_back(b);
    }
    std::vector<double> heights(lat.size());
    std::vector<unsigned char> status(lat.size());
    const std::size_t computed =
        geoidcalc_heights_ex(grid, lat.size(), lat.data(), lon.data(), flags, heights.data(), status.data());
    std::size_t counted = 0;
    for (std::size_t i = 0; i < lat.size(); ++i) {
        double h = 0;
        const int s = geoidcalc_height_ex(grid, lat[i], lon[i], flags, &h);
        Check(s == status[i], "batch status is the single status");
        Check(s >= GEOIDCALC_HEIGHT && s <= GEOIDCALC_NO_DATA, "a status of a point");
        if (s == GEOIDCALC_HEIGHT) {
            Check(std::isfinite(h), "finite height");
            Check(std::memcmp(&h, &heights[i], sizeof h) == 0, "batch height is the single height");
            ++counted;
        } else {
            Check(std::isnan(heights[i]), "NaN where no height");
        }
    }
    Check(counted == computed, "count of heights");
    Check(geoidcalc_heights_ex(grid, lat.size(), nullptr, lon.data(), flags, heights.data(), nullptr) == 0 ||
              lat.empty(),
          "NULL input is an error");
    geoidcalc_close(grid);
    return 0;
}
