// The C API: a thin layer over the C++ one. Nothing is thrown across it.

#include "geoidcalc/geoidcalc.h"
#include "geoidcalc/geoidcalc.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <string>

// The handle that C callers hold, owning one Grid by value. Handed creates it with new and
// geoidcalc_close deletes it, so each handle that an open returns needs one close, which also
// releases the grid's data.
struct geoidcalc_grid {
    geoidcalc::Grid grid;
};

namespace {

// Copies text into a caller's buffer, cut to size - 1 characters and always terminated. A null
// buffer or a size of 0 means that no text is wanted, and nothing is written.
void PutMessage(char* message, std::size_t size, const char* text)
{
    if (message != nullptr && size > 0) {
        std::snprintf(message, size, "%s", text);
    }
}

// A path that the library tells, as the C functions hand paths out: copied
// into path (truncated, terminated), its full length returned; 0 and an
// empty path when it cannot be told.
template <class Tell>
std::size_t PutPath(Tell tell, char* path, std::size_t size)
{
    try {
        // The length returned is that of the whole path, not of the copy, so a result of size or
        // more means truncation: a 12-character path with size 8 leaves 7 characters and the
        // terminator in path and returns 12.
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
    case geoidcalc::ErrorCode::BadGrid:
        return GEOIDCALC_OPEN_BAD_GRID;
    case geoidcalc::ErrorCode::Unsupported:
        return GEOIDCALC_OPEN_UNSUPPORTED;
    case geoidcalc::ErrorCode::BadArgument:
        return GEOIDCALC_OPEN_BAD_ARGUMENT;
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumeration.
    case geoidcalc::ErrorCode::OutOfMemory:
        break;
    }
    return GEOIDCALC_OPEN_OUT_OF_MEMORY;
}

// An open's outcome for C: the code in *error and the message, when asked for.
geoidcalc_grid* Tell(int code, const char* text, int* error, char* message, std::size_t message_size)
{
    if (error != nullptr) {
        *error = code;
    }
    PutMessage(message, message_size, text);
    // Always null, so that a failing open can report and return in one statement; Handed drops
    // this value when it reports success.
    return nullptr;
}

// An open's result handed to C: the grid, or NULL with the code and the message.
geoidcalc_grid* Handed(geoidcalc::OpenResult opened, int* error, char* message, std::size_t message_size)
{
    try {
        if (!opened) {
            // An empty message is how the C++ opens report that memory ran out, since building a
            // text could fail again; the words are supplied here from a literal.
            const std::string& text = opened.Error().message;
            return Tell(OpenCode(opened.Error().code), text.empty() ? "out of memory" : text.c_str(), error, message,
                        message_size);
        }
        // Take moves the Grid into the new handle. If the allocation throws, opened still owns the
        // grid and destroys it on the way out, so nothing leaks.
        auto* grid = new geoidcalc_grid{std::move(opened).Take()};
        Tell(GEOIDCALC_OPEN_OK, "", error, message, message_size);
        return grid;
    } catch (...) {
        return Tell(GEOIDCALC_OPEN_OUT_OF_MEMORY, "out of memory", error, message, message_size);
    }
}

// open (OpenModel, OpenGrids) on a list and a method from C.
geoidcalc_grid* OpenWithMethod(geoidcalc::OpenResult (*open)(const std::string&, geoidcalc::Method) noexcept,
                               const char* grids, int method, int* error, char* message, std::size_t message_size)
{
    // Must come before the call of open: making a std::string from a null pointer is undefined.
    if (grids == nullptr) {
        return Tell(GEOIDCALC_OPEN_NO_PATH, "(null): no grids given", error, message, message_size);
    }
    // Checked while still an int, so that the message can show the number as the caller passed it
    // and the choice below has only two cases left.
    if (method != GEOIDCALC_BIQUADRATIC && method != GEOIDCALC_BILINEAR) {
        char text[96];
        std::snprintf(text, sizeof text, "unknown method %d (GEOIDCALC_BIQUADRATIC or GEOIDCALC_BILINEAR)", method);
        return Tell(GEOIDCALC_OPEN_BAD_ARGUMENT, text, error, message, message_size);
    }
    try {
        const auto chosen = method == GEOIDCALC_BILINEAR ? geoidcalc::Method::Bilinear : geoidcalc::Method::Biquadratic;
        // open itself is noexcept, but its string argument is built here, in the caller, where an
        // allocation failure can still throw.
        return Handed(open(grids, chosen), error, message, message_size);
    } catch (...) {  // the list's copy
        return Tell(GEOIDCALC_OPEN_OUT_OF_MEMORY, "out of memory", error, message, message_size);
    }
}

// Tests one bit and ignores the others, so radians and globe coverage can be combined in one flags
// value; flags 0 means degrees and Coverage::Area.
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
    if (path == nullptr) {
        return Tell(GEOIDCALC_OPEN_NO_PATH, "(null): no file name given", error, message, message_size);
    }
    try {
        return Handed(geoidcalc::Grid::Open(path), error, message, message_size);
    } catch (...) {  // the path's copy
        return Tell(GEOIDCALC_OPEN_OUT_OF_MEMORY, "out of memory", error, message, message_size);
    }
}

geoidcalc_grid* geoidcalc_open(const char* path, char* message, size_t message_size)
{
    // The null error pointer makes Tell skip the code; the caller still gets the message.
    return geoidcalc_open_ex(path, nullptr, message, message_size);
}

void geoidcalc_close(geoidcalc_grid* grid)
{
    // Deleting a null pointer does nothing, so a failed open's result may be passed here.
    delete grid;
}

geoidcalc_grid* geoidcalc_open_default(int* error, char* message, size_t message_size)
{
    // Needs no try block: OpenDefault is noexcept and takes no string to copy, and Handed catches
    // its own allocation failure.
    return Handed(geoidcalc::Grid::OpenDefault(), error, message, message_size);
}

geoidcalc_grid* geoidcalc_open_model(const char* grids, int method, int* error, char* message, size_t message_size)
{
    // OpenWithMethod does all the checks for both list opens, and the function passed is the only
    // difference. A default argument does not apply through a function pointer, so the method is
    // always given.
    return OpenWithMethod(geoidcalc::Grid::OpenModel, grids, method, error, message, message_size);
}

geoidcalc_grid* geoidcalc_open_grids(const char* grids, int method, int* error, char* message, size_t message_size)
{
    return OpenWithMethod(geoidcalc::Grid::OpenGrids, grids, method, error, message, message_size);
}

size_t geoidcalc_find_grids(const char* grids, char* found, size_t size)
{
    if (grids == nullptr) {
        PutMessage(found, size, "");
        return 0;
    }
    // The conversion of grids to std::string happens inside the lambda, so a failed allocation is
    // caught by PutPath and gives an empty result and 0.
    return PutPath([grids] { return geoidcalc::Grid::FindGrids(grids); }, found, size);
}

size_t geoidcalc_default_path(char* path, size_t size)
{
    return PutPath(geoidcalc::Grid::DefaultPath, path, size);
}

size_t geoidcalc_open_default_path(char* path, size_t size)
{
    return PutPath(geoidcalc::Grid::OpenDefaultPath, path, size);
}

size_t geoidcalc_model_name(const geoidcalc_grid* grid, char* name, size_t size)
{
    // A null handle gives an empty name and 0. ModelName is not noexcept, so it relies on PutPath
    // to stop an exception from reaching C.
    return PutPath([grid] { return grid != nullptr ? grid->grid.ModelName() : std::string(); }, name, size);
}

int geoidcalc_model_epsg(const geoidcalc_grid* grid)
{
    return grid != nullptr ? grid->grid.ModelEpsg() : 0;
}

size_t geoidcalc_model_files(const geoidcalc_grid* grid, char* files, size_t size)
{
    // Also empty, with 0 returned, for a grid that holds the project's own file and not a model.
    return PutPath([grid] { return grid != nullptr ? grid->grid.ModelFiles() : std::string(); }, files, size);
}

int geoidcalc_height(const geoidcalc_grid* grid, double lat, double lon, int radians, double* height)
{
    // radians is a yes or no, so any non-zero value is turned into the one flag bit; passed on as
    // it is, its other bits could be read as other flags.
    return geoidcalc_height_ex(grid, lat, lon, radians != 0 ? GEOIDCALC_RADIANS : 0, height);
}

int geoidcalc_height_ex(const geoidcalc_grid* grid, double lat, double lon, int flags, double* height)
{
    if (grid == nullptr || height == nullptr) {
        return GEOIDCALC_INVALID;
    }
    const geoidcalc::Result r = grid->grid.Height(lat, lon, UnitsOf(flags), CoverageOf(flags));
    // For any other status *height keeps what the caller had in it, unlike the batch functions,
    // which store NaN.
    if (r.status == geoidcalc::Status::Height) {
        *height = r.metres;
    }
    // Handed out by value, so the C status constants have to match the enumerators of
    // geoidcalc::Status.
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
    // Null arrays are accepted when count is 0, as nothing is read or written then. Otherwise a
    // missing argument fails the whole batch, and whichever output arrays do exist are filled, so
    // that no element stays unset.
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
        // The empty span tells Heights that no statuses are wanted. The 1 is the thread count: the
        // C batch runs on the calling thread.
        return grid->grid.Heights({lat, count}, {lon, count}, {heights, count}, {}, units, 1, coverage);
    }
    // Statuses go through a small buffer of the C++ type, a block at a time.
    constexpr std::size_t Block = 1024;
    geoidcalc::Status buffer[Block];
    std::size_t computed = 0;
    for (std::size_t at = 0; at < count; at += Block) {
        // The last block takes the remainder: a count of 2500 runs as 1024, 1024 and 452. Heights
        // go straight into the caller's array and only the statuses are converted.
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
