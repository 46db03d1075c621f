// geoidcalc: geoid heights (metres) from a global 0.25-degree grid, in-process.
//
//     auto opened = geoidcalc::Grid::Open("Vorlan.bin");
//     if (!opened) { std::cerr << opened.Error().message << '\n'; return 1; }
//     const geoidcalc::Grid grid = std::move(opened).Take();
//     geoidcalc::Result r = grid.Height(45.0, 10.0);        // degrees
//     grid.Heights(lat, lon, heights, status, geoidcalc::Units::Radians, 2);
//
// The same doubles as the geoidcalc program writes to output.usr. A Grid holds
// its own copy of the grid (about 2 MB); its evaluation is const and may run
// on any number of threads at once. Nothing is thrown.
#pragma once

#include "geoidcalc/export.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace geoidcalc {

enum class Status : unsigned char {
    Height = 0,   // a height was computed
    Outside = 1,  // outside the valid area (NaN and infinities too): the program's 500
    NoData = 2,   // a node of the window has no data: the program writes no line
    Invalid = 3,  // no grid (moved from), or sizes that do not match
};

enum class Units { Degrees, Radians };

// Which points get a height.
enum class Coverage {
    // The program's valid area (longitude -179.875 to 179.625): the same
    // doubles as the program, Status::Outside where it writes 500.
    Area,
    // The whole globe: every latitude in [-90, 90], every longitude taken
    // modulo 360; windows that cross the antimeridian take the nodes of both
    // ends of the rows (-180 and +180 are one column). Inside the program's
    // area the doubles are the program's, to the bit. Status::Outside is
    // left for latitudes beyond +-90, NaN and infinities.
    Globe,
};

struct Result {
    Status status;
    double metres;  // the height for Status::Height, else NaN
};

enum class ErrorCode {
    NotFound,
    IsDirectory,
    Unreadable,
    Empty,
    TooShort,     // shorter than the full grid
    OtherFormat,  // a GTX, TIFF, PGM or text grid, not a converted one; or a file whose
                  // nodes are no geoid's (one beyond +-200 m that is not 32767, no data)
    OutOfMemory,
    BadGrid,      // a model grid whose header or body is truncated, inconsistent or absurd
    Unsupported,  // a file of no format known here, or of one this build cannot read
    BadArgument,  // an empty list or list entry
};

// How a model interpolates between its nodes (Grid::OpenModel).
enum class Method {
    Biquadratic,  // the program's 3 x 3 least-squares fit, on the window of the nearest node
    Bilinear,     // the four nodes round the point, as PROJ's vgridshift
};

struct Error {
    ErrorCode code;
    std::string message;  // "PATH: reason"
};

class OpenResult;

class GEOIDCALC_API Grid {
public:
    // Reads the grid file at path whole into memory, or says why not. A file
    // of the right size whose nodes are no geoid's is refused, naming the
    // first node beyond +-200 m (the geoidcalc program takes any bytes).
    static OpenResult Open(const std::string& path) noexcept;
    // Opens the grid that GEOIDCALC_GRID names (as OpenGrids opens it) or,
    // when it is not set, the default grid installed with the library
    // (DefaultPath()). The message of a failure names the places looked at.
    static OpenResult OpenDefault() noexcept;
    // A geoid model: grids is a comma list in order, as PROJ writes it
    // ("national.tif,@optional.gtx,egm08_25.gtx"), of files in any format
    // the library reads (GTX, GeoTIFF, ISG, NGS .bin, PGM, NGA text, the
    // project's grid), each at its own extent and spacing. Bare names are
    // looked for as PROJ looks for grids, then in the library's share
    // folder; "@NAME" may be missing. A point takes its height from the
    // first grid that covers it with data in its whole window. Heights on
    // the result follow the model's own coverage, whatever Coverage says.
    static OpenResult OpenModel(const std::string& grids, Method method = Method::Biquadratic) noexcept;
    // grids as geoidheight's --grid takes them: one name whose file (found
    // as OpenModel finds it) is of the project's grid layout, with
    // Method::Biquadratic, as Open opens that file (Coverage as asked);
    // anything else (a list, a file of another format, Method::Bilinear) as
    // OpenModel opens it. OpenDefault opens GEOIDCALC_GRID so.
    static OpenResult OpenGrids(const std::string& grids, Method method = Method::Biquadratic) noexcept;
    // grids with each name replaced by the absolute path of the file that
    // the lookup of OpenModel finds for it now ("@" kept); a bare name found
    // nowhere stays as written, one with a folder is made absolute. Opening the result elsewhere (another
    // process, another folder) opens the same files the same way.
    static std::string FindGrids(const std::string& grids) noexcept;
    // Where the installed default grid lies, relative to the library's own
    // file (so a moved installation finds it): ".../share/geoidcalc/egm96-15.bin".
    // Empty when the library's place is unknown. The file need not exist.
    static std::string DefaultPath() noexcept;
    // The file that OpenDefault() opens now: GEOIDCALC_GRID's when it is set
    // (and not empty), else DefaultPath(). Empty when neither is known.
    static std::string OpenDefaultPath() noexcept;

    Grid(Grid&& other) noexcept;
    Grid& operator=(Grid&& other) noexcept;
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    ~Grid();

    // The height at one point.
    Result Height(double lat, double lon, Units units = Units::Degrees) const noexcept;
    // The same over the given coverage (Coverage::Area is the call above).
    Result Height(double lat, double lon, Units units, Coverage coverage) const noexcept;

    // Heights for lat.size() points: heights[i] is the height or NaN, and
    // status[i] (when status is not empty) the point's status. lon and heights,
    // and status when given, must have lat's size; otherwise nothing is
    // computed, heights are NaN and statuses Invalid. threads > 1 splits the
    // points over that many threads (0: one per processor). Returns the number
    // of heights computed.
    std::size_t Heights(std::span<const double> lat, std::span<const double> lon, std::span<double> heights,
                        std::span<Status> status = {}, Units units = Units::Degrees,
                        unsigned threads = 1) const noexcept;
    // The same over the given coverage (Coverage::Area is the call above).
    std::size_t Heights(std::span<const double> lat, std::span<const double> lon, std::span<double> heights,
                        std::span<Status> status, Units units, unsigned threads, Coverage coverage) const noexcept;

    // The geoid model of the heights: the one every grid's metadata names
    // ("EGM2008", "EGM96"; the project's grid is EGM96), or "" when a grid
    // names none or they name different ones.
    std::string ModelName() const;
    // The EPSG code of the height CRS of ModelName() (5773 EGM96 height,
    // 3855 EGM2008 height, 5798 EGM84 height), or 0 for a model without one.
    int ModelEpsg() const noexcept;
    // The names of a model's grid files without their folders, ", " between
    // them, in the list's order (a missing optional grid left out); "" for
    // the project's grid opened by Open.
    std::string ModelFiles() const;

private:
    struct Data;
    explicit Grid(std::unique_ptr<const Data> data) noexcept;
    std::unique_ptr<const Data> data;
};

// A Grid, or the Error that kept it from opening.
class OpenResult {
public:
    explicit operator bool() const noexcept { return grid.has_value(); }
    const geoidcalc::Error& Error() const noexcept { return error; }
    // The grid; only when the open succeeded.
    Grid Take() && { return std::move(*grid); }
    const Grid& operator*() const { return *grid; }
    const Grid* operator->() const { return &*grid; }

    explicit OpenResult(Grid g) noexcept : grid(std::move(g)), error{ErrorCode::NotFound, {}} {}
    explicit OpenResult(geoidcalc::Error e) noexcept : error(std::move(e)) {}

private:
    std::optional<Grid> grid;
    geoidcalc::Error error;
};

// The library's version, "MAJOR.MINOR.PATCH".
GEOIDCALC_API const char* Version() noexcept;

}  // namespace geoidcalc
