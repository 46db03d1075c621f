// The C++ API: a Grid owns either a copy of the grid bytes and a
// GridEvaluator on them, or a model (a list of grids and a method); every
// call maps the engine's statuses to the API's.

#include "geoidcalc/geoidcalc.hpp"

#include "geoid/Degrees.hpp"
#include "geoid/Evaluator.hpp"
#include "io/InstalledGrid.hpp"
#include "io/GridCopy.hpp"
#include "model/GeoidModels.hpp"
#include "model/GridNames.hpp"
#include "model/Model.hpp"
#include "model/ProjectGrid.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <filesystem>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace geoidcalc {

using namespace detail;

namespace {

// What a Grid evaluates on (Grid::Data, which the functions below name
// through this).
struct Heights {
    // The project's grid as Open reads it ...
    std::vector<unsigned char> bytes;
    // Works on the storage of bytes, so bytes must not be resized or replaced while it exists.
    // Being declared after bytes, it is built later and destroyed earlier. Empty when model is
    // set.
    std::optional<GridEvaluator> evaluator;
    // ... or a model, which has its own coverage.
    std::unique_ptr<const Model> model;

    // The evaluator takes its pointer from the member, not from b, which is already moved from at
    // this point.
    explicit Heights(std::vector<unsigned char> b) : bytes(std::move(b)) { evaluator.emplace(bytes.data()); }
    // m must not be null: One and Many take a null model to mean that the evaluator is there.
    explicit Heights(std::unique_ptr<const Model> m) : model(std::move(m)) {}

    // Takes degrees; Evaluate and EvaluateRange convert radians beforehand. coverage matters only
    // for the project's grid and is ignored for a model.
    PointResult One(double lat, double lon, Coverage coverage) const
    {
        if (model) {
            return model->Evaluate(lat, lon);
        }
        return coverage == Coverage::Globe ? evaluator->EvaluateGlobe(lat, lon) : evaluator->Evaluate(lat, lon);
    }

    void Many(std::size_t n, const double* lat, const double* lon, PointResult* out, Coverage coverage) const
    {
        if (model) {
            model->EvaluateMany(n, lat, lon, out);
        } else if (coverage == Coverage::Globe) {
            evaluator->EvaluateManyGlobe(n, lat, lon, out);
        } else {
            evaluator->EvaluateMany(n, lat, lon, out);
        }
    }
};

}  // namespace

// Held through a unique_ptr, so moving a Grid passes on a pointer and leaves the bytes and the
// evaluator that reads them where they are.
struct Grid::Data : Heights {
    using Heights::Heights;
};

namespace {

// Stored as the height of a point that has none, so that it cannot be mistaken for a real height
// of 0.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

ErrorCode CodeOf(GridCopyError error)
{
    switch (error) {
    case GridCopyError::NotFound:
        return ErrorCode::NotFound;
    case GridCopyError::IsDirectory:
        return ErrorCode::IsDirectory;
    case GridCopyError::Empty:
        return ErrorCode::Empty;
    case GridCopyError::TooShort:
        return ErrorCode::TooShort;
    case GridCopyError::OtherFormat:
    // Shares a code with OtherFormat, but the two stay distinct in GridCopyError: OpenGrids
    // retries as a model only for the other one.
    case GridCopyError::NotAGeoid:
        return ErrorCode::OtherFormat;
    case GridCopyError::OutOfMemory:
        return ErrorCode::OutOfMemory;
    // None is no failure and has no code of its own; it takes the same fallback as Unreadable.
    case GridCopyError::None:
    case GridCopyError::Unreadable:
        break;
    }
    return ErrorCode::Unreadable;
}

// The same mapping for models. The results differ in range: BadGrid, Unsupported and BadArgument
// come only from here, TooShort and OtherFormat only from the overload above.
ErrorCode CodeOf(ModelError error)
{
    switch (error) {
    case ModelError::NotFound:
        return ErrorCode::NotFound;
    case ModelError::IsDirectory:
        return ErrorCode::IsDirectory;
    case ModelError::Empty:
        return ErrorCode::Empty;
    case ModelError::BadGrid:
        return ErrorCode::BadGrid;
    case ModelError::Unsupported:
        return ErrorCode::Unsupported;
    case ModelError::BadArgument:
        return ErrorCode::BadArgument;
    case ModelError::OutOfMemory:
        return ErrorCode::OutOfMemory;
    case ModelError::None:
    case ModelError::Unreadable:
        break;
    }
    return ErrorCode::Unreadable;
}

// The engine's result as the API's: the statuses have the same values, and
// a point without a height gets NaN.
Result ToResult(const PointResult& r)
{
    // Makes the plain cast below valid: renumbering one of the two enumerations stops the build.
    // Status::Invalid is not compared, as it is set by the API itself and not by ToResult.
    static_assert(static_cast<int>(Status::Height) == static_cast<int>(PointStatus::Height) &&
                  static_cast<int>(Status::Outside) == static_cast<int>(PointStatus::Outside) &&
                  static_cast<int>(Status::NoData) == static_cast<int>(PointStatus::NoData));
    return {static_cast<Status>(r.status), r.status == PointStatus::Height ? r.metres : NaN};
}

Result Evaluate(const Heights& grid, double lat, double lon, Units units, Coverage coverage)
{
    if (units == Units::Radians) {
        lat = DegreesFromRadians(lat);
        lon = DegreesFromRadians(lon);
    }
    return ToResult(grid.One(lat, lon, coverage));
}

// Points [first, last) of one batch, a block at a time.
std::size_t EvaluateRange(const Heights& grid, const double* lat, const double* lon, double* heights,
                          Status* status, Units units, Coverage coverage, std::size_t first, std::size_t last)
{
    // The buffers are on the stack, so memory use does not grow with the batch. With first = 1000
    // and last = 1600 the blocks start at 1000, 1256 and 1512 and hold 256, 256 and 88 points.
    constexpr std::size_t Block = 256;
    double latDegrees[Block];
    double lonDegrees[Block];
    PointResult results[Block];
    std::size_t computed = 0;
    for (std::size_t at = first; at < last; at += Block) {
        const std::size_t n = last - at < Block ? last - at : Block;
        // Points in degrees are read directly from the caller's arrays; only radians go through
        // the two buffers.
        const double* a = lat + at;
        const double* b = lon + at;
        if (units == Units::Radians) {
            for (std::size_t i = 0; i < n; ++i) {
                latDegrees[i] = DegreesFromRadians(a[i]);
                lonDegrees[i] = DegreesFromRadians(b[i]);
            }
            a = latDegrees;
            b = lonDegrees;
        }
        grid.Many(n, a, b, results, coverage);
        for (std::size_t i = 0; i < n; ++i) {
            const Result r = ToResult(results[i]);
            // Indexed from the start of the whole batch, so calls on ranges that do not overlap
            // write to different elements and can run at the same time.
            heights[at + i] = r.metres;
            if (status != nullptr) {
                status[at + i] = r.status;
            }
            // The comparison adds 1 or 0, so computed counts the points that got a height.
            computed += r.status == Status::Height;
        }
    }
    return computed;
}

}  // namespace

// Reads one file in the project's own format and nothing else; lists and other grid formats go
// through OpenGrids or OpenModel. No exception leaves it: a failure comes back as a code with a
// message that starts with the path.
OpenResult Grid::Open(const std::string& path) noexcept
{
    try {
        std::vector<unsigned char> bytes;
        GridCopyFailure failure;
        if (!ReadGridCopy(path.c_str(), bytes, failure)) {
            return OpenResult(geoidcalc::Error{CodeOf(failure.error), path + ": " + failure.reason});
        }
        return OpenResult(Grid(std::make_unique<const Data>(std::move(bytes))));
    } catch (...) {  // memory for the copy or the message
        // The message stays empty because building one could run out of memory again.
        return OpenResult(geoidcalc::Error{ErrorCode::OutOfMemory, {}});
    }
}

// Something of the library's own, to find the file that holds it.
const char LibraryAnchor = 0;

std::string Grid::DefaultPath() noexcept
{
    try {
        // The address of LibraryAnchor identifies the module this code was loaded from, and the
        // macro gives the way from that module's folder to the grid.
        return InstalledGridPath(ModuleFolder(&LibraryAnchor), GEOIDCALC_MODULE_TO_GRID);
    } catch (...) {
        return {};
    }
}

std::string Grid::OpenDefaultPath() noexcept
{
    try {
        const char* from = nullptr;
        // The null and empty arguments state no choice of the caller's own. from is not used
        // afterwards.
        return ChosenGridPath(nullptr, {}, DefaultPath(), from);
    } catch (...) {
        return {};
    }
}

namespace {

// The folder a model's bare names are looked for in last: the installed
// default grid's.
std::string ProjectShare()
{
    // DefaultPath returns an empty string when it fails, and that is passed on as an empty folder.
    // An installed "/opt/share/a.bin" gives "/opt/share".
    const std::string installed = Grid::DefaultPath();
    return installed.empty() ? std::string() : std::filesystem::path(installed).parent_path().string();
}

// A list of grids rather than one file's name: more than one entry, or an
// optional one.
bool IsGridList(std::string_view named)
{
    // "a,b" and "@a" are lists, "a" is not. The empty test guards front(), which is undefined on
    // an empty view.
    return named.find(',') != std::string_view::npos || (!named.empty() && named.front() == '@');
}

}  // namespace

OpenResult Grid::OpenModel(const std::string& grids, geoidcalc::Method method) noexcept
{
    try {
        using Public = geoidcalc::Method;
        // The method is cast between the two enumerations below, which is right only while their
        // values agree.
        static_assert(static_cast<int>(detail::Method::Biquadratic) == static_cast<int>(Public::Biquadratic) &&
                      static_cast<int>(detail::Method::Bilinear) == static_cast<int>(Public::Bilinear));
        // An enumeration can hold a number that none of its enumerators has, for instance after a
        // cast, so the value is checked before it reaches the engine.
        if (method != Public::Biquadratic && method != Public::Bilinear) {
            return OpenResult(geoidcalc::Error{ErrorCode::BadArgument, "unknown method " +
                                                                           std::to_string(static_cast<int>(method)) +
                                                                           " (biquadratic or bilinear)"});
        }
        ModelFailure failure;
        std::unique_ptr<const Model> model =
            Model::Open(grids, static_cast<detail::Method>(method), ProjectShare(), failure);
        if (model == nullptr) {
            // The model's message is used as it is, without a path in front, since grids may name
            // several files.
            return OpenResult(geoidcalc::Error{CodeOf(failure.error), failure.message});
        }
        return OpenResult(Grid(std::make_unique<const Data>(std::move(model))));
    } catch (...) {
        return OpenResult(geoidcalc::Error{ErrorCode::OutOfMemory, {}});
    }
}

OpenResult Grid::OpenGrids(const std::string& grids, geoidcalc::Method method) noexcept
{
    try {
        // The project's evaluator takes no method, so only a single name with the biquadratic
        // method can use it. Everything else, an unknown method included, goes to OpenModel, which
        // does the refusing.
        if (method != geoidcalc::Method::Biquadratic || IsGridList(grids)) {
            return OpenModel(grids, method);
        }
        // One name: the file it stands for, however it is named, opens the
        // same way.
        std::vector<std::string> looked;
        // looked only satisfies the call here; its contents are not read.
        const std::string found = FindGridFile(grids, ProjectShare(), looked);
        // A bare name found nowhere. A name with a folder goes on instead and is tried as the path
        // itself.
        if (found.empty() && !NameHasFolder(grids)) {
            return OpenModel(grids, method);  // which names the places looked at
        }
        const std::string& path = found.empty() ? grids : found;  // a missing file refused as Open refuses it
        std::vector<unsigned char> bytes;
        GridCopyFailure failure;
        if (ReadGridCopy(path.c_str(), bytes, failure)) {
            return OpenResult(Grid(std::make_unique<const Data>(std::move(bytes))));
        }
        // Only a file that was read but is not in the project's format is tried as a model. One
        // that is missing, empty or unreadable is reported at the end, without a second attempt.
        if (failure.error == GridCopyError::OtherFormat || failure.error == GridCopyError::TooShort) {
            OpenResult opened = OpenModel(grids, method);
            // A file that no format claims: say what the project's grid would need.
            if (opened || opened.Error().code != ErrorCode::Unsupported) {
                // Reached on success, and also when the model code knew the format but found a
                // fault: a BadGrid is returned as such. Only Unsupported falls through to the
                // first reader's reason.
                return opened;
            }
        }
        return OpenResult(geoidcalc::Error{CodeOf(failure.error), path + ": " + failure.reason});
    } catch (...) {
        return OpenResult(geoidcalc::Error{ErrorCode::OutOfMemory, {}});
    }
}

// Rewrites a list with the files it stands for: "@a,b", with a found in /data and b nowhere,
// becomes "@/data/a,b". Nothing is opened as a grid, and a name that is not found is no error
// here.
std::string Grid::FindGrids(const std::string& grids) noexcept
{
    try {
        std::vector<GridEntry> entries;
        ModelFailure failure;
        if (!SplitGridList(grids, entries, failure)) {
            return grids;  // the open refuses it alike
        }
        const std::string share = ProjectShare();
        std::string found;
        std::vector<std::string> looked;
        for (const GridEntry& entry : entries) {
            const std::string path = FindGridFile(entry.name, share, looked);
            found += found.empty() ? "" : ",";
            // The mark is kept, so an optional entry is still optional when the result is opened.
            found += entry.optional ? "@" : "";
            // A name found nowhere is looked for again where the result is
            // opened, unless it names its folder.
            const bool asWritten = path.empty() && !NameHasFolder(entry.name);
            // An absolute path keeps its meaning if the working directory changes before the open.
            // lexically_normal removes "." and ".." from the text alone, without following
            // symbolic links.
            found += asWritten ? entry.name
                               : std::filesystem::absolute(path.empty() ? entry.name : path).lexically_normal().string();
        }
        return found;
    } catch (...) {
        return {};
    }
}

OpenResult Grid::OpenDefault() noexcept
{
    try {
        const char* variable = std::getenv(GridVariable);
        // A variable that is set but empty counts as not set.
        if (variable != nullptr && variable[0] != '\0') {
            // The variable may therefore hold a list or a single name. When it is set, its outcome
            // is final: a failure does not fall back to the installed grid.
            OpenResult opened = OpenGrids(variable);
            // An empty message, meaning out of memory, is left empty so that callers can still
            // recognise it; other messages gain the name of the variable.
            if (!opened && !opened.Error().message.empty()) {
                return OpenResult(geoidcalc::Error{opened.Error().code, opened.Error().message + " (the grid from " +
                                                                            GridVariable + ")"});
            }
            return opened;
        }
        std::vector<unsigned char> bytes;
        std::string path;
        GridCopyFailure failure;
        if (!ReadChosenGrid(nullptr, {}, DefaultPath(), bytes, path, failure)) {
            return OpenResult(geoidcalc::Error{CodeOf(failure.error), failure.reason});
        }
        return OpenResult(Grid(std::make_unique<const Data>(std::move(bytes))));
    } catch (...) {
        return OpenResult(geoidcalc::Error{ErrorCode::OutOfMemory, {}});
    }
}

Grid::Grid(std::unique_ptr<const Data> d) noexcept : data(std::move(d)) {}
// Leaves other with null data. Height and Heights check for that and answer Status::Invalid.
Grid::Grid(Grid&& other) noexcept = default;
Grid& Grid::operator=(Grid&& other) noexcept = default;
// Defined here, where Data is complete, because the unique_ptr has to be able to delete it.
Grid::~Grid() = default;

std::string Grid::ModelName() const
{
    return data->model ? data->model->ModelName() : std::string(ProjectGridModel);
}

int Grid::ModelEpsg() const noexcept
{
    try {
        // ModelName builds a string and may throw, which the catch turns into 0, the same answer
        // as for a name that is not in the table.
        const GeoidModelCrs* known = GeoidModelNamed(ModelName());
        return known != nullptr ? known->heightCode : 0;
    } catch (...) {
        return 0;
    }
}

std::string Grid::ModelFiles() const
{
    return data->model ? data->model->FileNames() : std::string();
}

Result Grid::Height(double lat, double lon, Units units) const noexcept
{
    if (!data) {
        return {Status::Invalid, NaN};
    }
    return Evaluate(*data, lat, lon, units, Coverage::Area);
}

Result Grid::Height(double lat, double lon, Units units, Coverage coverage) const noexcept
{
    if (!data) {
        return {Status::Invalid, NaN};
    }
    return Evaluate(*data, lat, lon, units, coverage);
}

std::size_t Grid::Heights(std::span<const double> lat, std::span<const double> lon, std::span<double> heights,
                          std::span<Status> status, Units units, unsigned threads) const noexcept
{
    return Heights(lat, lon, heights, status, units, threads, Coverage::Area);
}

std::size_t Grid::Heights(std::span<const double> lat, std::span<const double> lon, std::span<double> heights,
                          std::span<Status> status, Units units, unsigned threads, Coverage coverage) const noexcept
{
    const std::size_t n = lat.size();
    // The three arrays must have equal lengths, and status may also be empty, meaning not wanted.
    // Each output is filled over its own length, not n, so a mismatch writes nothing out of
    // bounds.
    if (!data || lon.size() != n || heights.size() != n || (!status.empty() && status.size() != n)) {
        std::fill(heights.begin(), heights.end(), NaN);
        std::fill(status.begin(), status.end(), Status::Invalid);
        return 0;
    }
    Status* statusOut = status.empty() ? nullptr : status.data();
    if (threads == 0) {
        // hardware_concurrency may return 0 when the number is not known, hence the lower bound of
        // 1.
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    // Below a few thousand points a thread costs more than it saves.
    constexpr std::size_t MinPointsPerThread = 4096;
    // 10000 points allow 10000 / 4096 = 2 threads however many were asked for. Below 8192 points
    // the result is 1, and no thread is started.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, n / MinPointsPerThread)));
    if (threads <= 1) {
        return EvaluateRange(*data, lat.data(), lon.data(), heights.data(), statusOut, units, coverage, 0, n);
    }

    // Worker t takes [n * t / threads, n * (t + 1) / threads); this thread
    // takes the first share and whatever no worker could be started for.
    const auto range = [&](std::size_t first, std::size_t last) {
        return EvaluateRange(*data, lat.data(), lon.data(), heights.data(), statusOut, units, coverage, first, last);
    };
    // One slot for each thread, sized before any worker starts and not resized later, so the
    // workers can store their counts without a lock.
    std::vector<std::size_t> computed(threads, 0);
    std::vector<std::thread> workers;
    std::size_t handedOut = n / threads;
    try {
        // With the room reserved, emplace_back moves no running thread; if starting one throws,
        // workers holds exactly those that did start.
        workers.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) {
            // Neighbouring shares use the same formula for their common boundary, so they leave no
            // gap and no overlap: 13000 points on 3 threads split at 4333 and 8666.
            const std::size_t first = n * t / threads;
            const std::size_t last = n * (t + 1) / threads;
            workers.emplace_back([&computed, &range, t, first, last] { computed[t] = range(first, last); });
            // Advanced only after the worker has started. If the second worker of that example
            // fails to start, handedOut stays at 8666 and the calling thread computes 8666 to
            // 13000 as well as its own share.
            handedOut = last;
        }
    } catch (...) {  // no more threads to be had
    }
    // When every worker started, handedOut equals n and the second range is empty.
    computed[0] = range(0, n / threads) + range(handedOut, n);
    for (std::thread& w : workers) {
        // Must come before computed is read and before the function returns: the workers refer to
        // its local variables, and destroying a thread that was not joined ends the program.
        w.join();
    }
    std::size_t total = 0;
    for (const std::size_t c : computed) {
        total += c;
    }
    return total;
}

const char* Version() noexcept
{
    return GEOIDCALC_VERSION;
}

}  // namespace geoidcalc
