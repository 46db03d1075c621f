// The C API: a thin layer over the C++ one. Nothing is thrown across it.

#include "geoidcalc/geoidcalc.h"
#include "geoidcalc/geoidcalc.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <string>

struct geoidcalc_grid {
    geoidcalc::Grid grid;
};

namespace {

void PutMessage(char* message, std::size_t size, const char* text)
{
    if (message != nullptr && size > 0) {
        std::snprintf(message, size, "%s", text);
    }
}

// A path that the library tells, as the C functions hand paths out: copied
// into path (truncated, terminated), its full length returned; 0 and an
// empty path when it cannot be told.
std::size_t PutPath(std::string (*tell)() noexcept, char* path, std::size_t size)
{
    try {
        const std::string told = tell();
        PutMessage(path, size, told.c_str());
        return told.size();
    } catch (...) {
        PutMessage(path, size, "");
        return 0;
    }
}

int OpenCode(geoidcalc::ErrorCode code)
{
    switch (code) {
    case geoidcalc::ErrorCode::NotFound:
        return GEOIDCALC_OPEN_NOT_FOUND;
    case geoidcalc::ErrorCode::IsDirectory:
        return GEOIDCALC_OPEN_IS_DIRECTORY;
    case geoidcalc::ErrorCode::Unreadable:
        return GEOIDCALC_OPEN_UNREADABLE;
    case geoidcalc::ErrorCode::Empty:
        return GEOIDCALC_OPEN_EMPTY;
    case geoidcalc::ErrorCode::TooShort:
        return GEOIDCALC_OPEN_TOO_SHORT;
    case geoidcalc::ErrorCode::OtherFormat:
        return GEOIDCALC_OPEN_OTHER_FORMAT;
    case geoidcalc::ErrorCode::OutOfMemory:
        break;
    }
    return GEOIDCALC_OPEN_OUT_OF_MEMORY;
}

geoidcalc::Units UnitsOf(int flags)
{
    return (flags & GEOIDCALC_RADIANS) != 0 ? geoidcalc::Units::Radians : geoidcalc::Units::Degrees;
}

geoidcalc::Coverage CoverageOf(int flags)
{
    return (flags & GEOIDCALC_GLOBE) != 0 ? geoidcalc::Coverage::Globe : geoidcalc::Coverage::Area;
}

}  // namespace

extern "C" {

geoidcalc_grid* geoidcalc_open_ex(const char* path, int* error, char* message, size_t message_size)
{
    const auto fail = [&](int code, const char* text) -> geoidcalc_grid* {
        if (error != nullptr) {
            *error = code;
        }
        PutMessage(message, message_size, text);
        return nullptr;
    };
    if (path == nullptr) {
        return fail(GEOIDCALC_OPEN_NO_PATH, "(null): no file name given");
    }
    try {
        geoidcalc::OpenResult opened = geoidcalc::Grid::Open(path);
        if (!opened) {
            const std::string& text = opened.Error().message;
            return fail(OpenCode(opened.Error().code), text.empty() ? "out of memory" : text.c_str());
        }
        auto* grid = new geoidcalc_grid{std::move(opened).Take()};
        fail(GEOIDCALC_OPEN_OK, "");
        return grid;
    } catch (...) {
        return fail(GEOIDCALC_OPEN_OUT_OF_MEMORY, "out of memory");
    }
}

geoidcalc_grid* geoidcalc_open(const char* path, char* message, size_t message_size)
{
    return geoidcalc_open_ex(path, nullptr, message, message_size);
}

void geoidcalc_close(geoidcalc_grid* grid)
{
    delete grid;
}

geoidcalc_grid* geoidcalc_open_default(int* error, char* message, size_t message_size)
{
    try {
        geoidcalc::OpenResult opened = geoidcalc::Grid::OpenDefault();
        if (!opened) {
            const std::string& text = opened.Error().message;
            if (error != nullptr) {
                *error = OpenCode(opened.Error().code);
            }
            PutMessage(message, message_size, text.empty() ? "out of memory" : text.c_str());
            return nullptr;
        }
        auto* grid = new geoidcalc_grid{std::move(opened).Take()};
        if (error != nullptr) {
            *error = GEOIDCALC_OPEN_OK;
        }
        PutMessage(message, message_size, "");
        return grid;
    } catch (...) {
        if (error != nullptr) {
            *error = GEOIDCALC_OPEN_OUT_OF_MEMORY;
        }
        PutMessage(message, message_size, "out of memory");
        return nullptr;
    }
}

size_t geoidcalc_default_path(char* path, size_t size)
{
    return PutPath(geoidcalc::Grid::DefaultPath, path, size);
}

size_t geoidcalc_open_default_path(char* path, size_t size)
{
    return PutPath(geoidcalc::Grid::OpenDefaultPath, path, size);
}

int geoidcalc_height(const geoidcalc_grid* grid, double lat, double lon, int radians, double* height)
{
    return geoidcalc_height_ex(grid, lat, lon, radians != 0 ? GEOIDCALC_RADIANS : 0, height);
}

int geoidcalc_height_ex(const geoidcalc_grid* grid, double lat, double lon, int flags, double* height)
{
    if (grid == nullptr || height == nullptr) {
        return GEOIDCALC_INVALID;
    }
    const geoidcalc::Result r = grid->grid.Height(lat, lon, UnitsOf(flags), CoverageOf(flags));
    if (r.status == geoidcalc::Status::Height) {
        *height = r.metres;
    }
    return static_cast<int>(r.status);
}

size_t geoidcalc_heights(const geoidcalc_grid* grid, size_t count, const double* lat, const double* lon,
                         int radians, double* heights, unsigned char* status)
{
    return geoidcalc_heights_ex(grid, count, lat, lon, radians != 0 ? GEOIDCALC_RADIANS : 0, heights, status);
}

size_t geoidcalc_heights_ex(const geoidcalc_grid* grid, size_t count, const double* lat, const double* lon,
                            int flags, double* heights, unsigned char* status)
{
    if (grid == nullptr || (count > 0 && (lat == nullptr || lon == nullptr || heights == nullptr))) {
        for (std::size_t i = 0; i < count; ++i) {
            if (heights != nullptr) {
                heights[i] = std::numeric_limits<double>::quiet_NaN();
            }
            if (status != nullptr) {
                status[i] = GEOIDCALC_INVALID;
            }
        }
        return 0;
    }
    const geoidcalc::Units units = UnitsOf(flags);
    const geoidcalc::Coverage coverage = CoverageOf(flags);
    if (status == nullptr) {
        return grid->grid.Heights({lat, count}, {lon, count}, {heights, count}, {}, units, 1, coverage);
    }
    // Statuses go through a small buffer of the C++ type, a block at a time.
    constexpr std::size_t Block = 1024;
    geoidcalc::Status buffer[Block];
    std::size_t computed = 0;
    for (std::size_t at = 0; at < count; at += Block) {
        const std::size_t n = count - at < Block ? count - at : Block;
        computed += grid->grid.Heights({lat + at, n}, {lon + at, n}, {heights + at, n}, {buffer, n}, units, 1, coverage);
        for (std::size_t i = 0; i < n; ++i) {
            status[at + i] = static_cast<unsigned char>(buffer[i]);
        }
    }
    return computed;
}

const char* geoidcalc_version(void)
{
    return geoidcalc::Version();
}

}  // extern "C"
