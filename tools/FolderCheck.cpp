#include "FolderCheck.hpp"
#include "app/RunFiles.hpp"
#include "io/FileAccess.hpp"
#include "GridFiles.hpp"

#include "geoid/Evaluator.hpp"
#include "geoid/Window.hpp"
#include "io/GridCopy.hpp"
#include "io/PointArray.hpp"
#include "io/PointReader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;

// Line numbers of one finding: all are counted, the first few printed.
class LineList {
public:
    void Add(std::size_t line)
    {
        if (lines.size() < Shown) {
            lines.push_back(line);
        }
        ++count;
    }
    std::size_t Count() const { return count; }
    std::string Text() const
    {
        std::string text = count == 1 ? "line " : "lines ";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += (i > 0 ? ", " : "") + std::to_string(lines[i]);
        }
        if (count > lines.size()) {
            text += " and " + std::to_string(count - lines.size()) + " more";
        }
        return text;
    }

private:
    static constexpr std::size_t Shown = 10;
    std::vector<std::size_t> lines;
    std::size_t count = 0;
};

bool IsSeparatorMark(int c)
{
    return c == ',' || c == ';';
}

struct Findings {
    LineList commas;       // a comma or semicolon where a blank or point was meant
    LineList repeats;      // blank or number-less: the previous point again
    LineList secondField;  // one number: the previous longitude
    LineList loneCr;       // a CR with more of the line after it: no line end here
    LineList outside;      // OutsideValue
    LineList noData;       // no line
    LineList noGrid;       // inside, but the grid is unusable (no line) or no geoid (a wrong line)
    std::size_t crPieces = 0;     // the pieces that lone CRs cut lines into, beyond the lines
    std::size_t degreesLike = 0;  // points whose latitude is beyond +-90 degrees
    std::size_t badPoints = 0;    // points without a correct line
    std::size_t points = 0;       // points looked at
    bool nul = false;             // NUL bytes in the lines
    bool ctrlZ = false;           // a Ctrl-Z ended the data ...
    std::uint64_t ctrlZOffset = 0;  // ... at this offset
};

// Looks at each point with the facts of its line, as the program's parser
// appends it.
class PointChecker final : public PointLineObserver {
public:
    PointChecker(const GridGeometry& geometry, const GridEvaluator& evaluator, bool gridUsable)
        : geometry(geometry), evaluator(evaluator), gridUsable(gridUsable)
    {
    }

    const Findings& Found() const { return f; }

    void Line(const PointLineFacts& facts) override
    {
        const std::size_t line = static_cast<std::size_t>(facts.point) + 1;
        ++f.points;
        f.nul = f.nul || facts.nul;
        const bool separator = IsSeparatorMark(facts.stopByte);
        bool bad = true;
        if (facts.converted < 2 && separator) {
            f.commas.Add(line);
        } else if (facts.converted == 2 && separator && facts.nextByte >= '0' && facts.nextByte <= '9') {
            f.commas.Add(line);  // "0.5 0,6": a decimal comma cuts the longitude
        } else if (facts.converted == 0) {
            f.repeats.Add(line);
        } else if (facts.converted == 1) {
            f.secondField.Add(line);
        } else {
            bad = false;
        }
        if (facts.loneCrs > 0) {
            f.loneCr.Add(line);
            f.crPieces += facts.loneCrs;
        }
        const double latDeg = facts.latitude;
        const double lonDeg = facts.longitude;
        if (!(latDeg >= -90.0 && latDeg <= 90.0)) {
            ++f.degreesLike;
        }
        if (!InsideArea(geometry, latDeg, lonDeg)) {
            f.outside.Add(line);
        } else if (!gridUsable) {
            f.noGrid.Add(line);
            bad = true;
        } else if (evaluator.Evaluate(latDeg, lonDeg).status == PointStatus::NoData) {
            f.noData.Add(line);
            bad = true;
        }
        f.badPoints += bad;
    }

    void EndOfData(std::uint64_t offset) override
    {
        f.ctrlZ = true;
        f.ctrlZOffset = offset;
    }

private:
    const GridGeometry& geometry;
    const GridEvaluator& evaluator;
    const bool gridUsable;
    Findings f;
};

constexpr std::size_t BlockBytes = 64 * 1024;

}  // namespace

int CheckFolder(const std::string& folder)
{
    const auto inFolder = [&](const char* name) {
        return folder == "." ? std::string(name) : (fs::path(folder) / name).string();
    };
    const std::string inputPath = inFolder(PointFileName);
    const std::string gridPath = inFolder(GridFileName);
    bool ok = true;

    // The grid, as the program takes it: whole, or not at all.
    std::vector<unsigned char> gridBytes;
    bool gridUsable = false;
    bool gridNoGeoid = false;  // read, but its nodes are no geoid's: the program takes it all the same
    std::error_code ec;
    std::string gridError;
    if (!fs::exists(gridPath, ec)) {
        std::printf("%s: missing\n", gridPath.c_str());
    } else if (!CheckRegularFile(gridPath, gridError)) {
        std::printf("%s\n", gridError.c_str());
    } else {
        GridCopyFailure gridFailure;
        gridUsable = ReadGridCopy(gridPath.c_str(), gridBytes, gridFailure);
        if (gridUsable) {
            long long noDataNodes = 0;
            for (std::size_t at = 0; at < gridBytes.size(); at += 2) {
                noDataNodes += DecodeNode(gridBytes.data() + at) == NoDataSample;
            }
            std::printf("%s: a full grid, %lld nodes without data\n", gridPath.c_str(), noDataNodes);
        } else {
            gridNoGeoid = gridFailure.error == GridCopyError::NotAGeoid;
            std::printf("%s%s\n", GridFileRefusal(gridPath, gridFailure).c_str(),
                        gridNoGeoid ? "; geoidcalc takes it all the same, and its heights are wrong" : "");
        }
    }
    const GridEvaluator evaluator(gridBytes.data());

    // The point file: read by the program's own parser, so that the points
    // are the ones a run would evaluate, a block at a time; each point is
    // looked at with its line, then let go.
    if (!fs::exists(inputPath, ec)) {
        std::printf("%s: missing: a run creates it empty and writes no line\n", inputPath.c_str());
        std::printf("check: no points\n");
        return 0;
    }
    InputFile in;
    std::string inputError;
    if (!in.Open(inputPath, inputError)) {
        std::printf("%s\n", inputError.c_str());
        std::printf("check: no point can be read\n");
        return 1;
    }
    PointArray latitudes;
    PointArray longitudes;
    std::int32_t pointCount = 0;
    PointFileParser parser(latitudes, longitudes, pointCount, std::numeric_limits<std::int32_t>::max());
    const GridGeometry geometry;
    PointChecker checker(geometry, evaluator, gridUsable);
    parser.Observe(&checker);
    std::vector<char> block(BlockBytes);
    bool readFailed = false;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), in.Stream());
        if (n == 0) {
            readFailed = std::ferror(in.Stream()) != 0;
            break;
        }
        const bool wanted = parser.Feed(block.data(), n);
        // Each point was looked at with its line as it came: let them go.
        latitudes.Assign(nullptr, nullptr);
        longitudes.Assign(nullptr, nullptr);
        if (!wanted) {
            break;
        }
    }
    const int readError = errno;
    parser.Finish();
    const Findings& f = checker.Found();
    const std::size_t points = f.points;

    switch (parser.Mark()) {
    case ByteOrderMark::Utf8:
        std::printf("%s: starts with a UTF-8 byte-order mark: skipped\n", inputPath.c_str());
        break;
    case ByteOrderMark::Utf16LittleEndian:
    case ByteOrderMark::Utf16BigEndian:
        std::printf("%s: %s (byte-order mark %s)\n", inputPath.c_str(), Utf16Failure,
                    parser.Mark() == ByteOrderMark::Utf16LittleEndian ? "FF FE" : "FE FF");
        std::printf("check: the point file is not read: no line for any of its points\n");
        return 1;
    case ByteOrderMark::Utf16Unmarked:
        std::printf("%s: %s (no byte-order mark: a NUL in every second byte)\n", inputPath.c_str(), Utf16Failure);
        std::printf("check: the point file is not read: no line for any of its points\n");
        return 1;
    case ByteOrderMark::None:
        break;
    }
    if (readFailed) {
        std::printf("%s: read failed after point %zu: %s\n", inputPath.c_str(), points, std::strerror(readError));
        ok = false;
    }
    if (!parser.Failure().empty()) {
        std::printf("%s: %s\n", inputPath.c_str(), parser.Failure().c_str());
        ok = false;
    }
    if (f.nul) {
        std::printf("%s: holds NUL bytes: UTF-16 text without a byte-order mark, or not text at all?\n",
                    inputPath.c_str());
        ok = false;
    }
    if (f.ctrlZ) {
        std::printf("%s: a Ctrl-Z byte at offset %llu ends the data; nothing after it is read\n", inputPath.c_str(),
                    static_cast<unsigned long long>(f.ctrlZOffset));
    }

    const auto report = [&](const LineList& list, const std::string& what) {
        if (list.Count() > 0) {
            std::printf("%s: %s: %s\n", inputPath.c_str(), list.Text().c_str(), what.c_str());
        }
    };
    report(f.commas, "a comma or semicolon, which is neither a separator nor a decimal point here; "
                     "use blanks between the numbers and a point in them");
    report(f.repeats, "blank, or no number in the first field: the point of the line before is repeated "
                      "((0, 0) before the first number)");
    report(f.secondField, "the second field is not a number: the longitude of the line before is used");
    if (f.loneCr.Count() > 0) {
        report(f.loneCr, "CR bytes alone between lines (old Mac line ends): only LF ends a line here, so each "
                         "of these lines is one point; the file gives " +
                             std::to_string(points) + (points == 1 ? " point" : " points") + ", not the " +
                             std::to_string(points + f.crPieces) + " lines it seems to hold");
        ok = false;
    }
    report(f.outside, "outside the grid area: " + Decimal(OutsideValue));
    report(f.noData, "a node without data in the window: no line, and the later lines move up");
    report(f.noGrid, gridNoGeoid ? "inside the grid area, but the grid is no geoid: a wrong height"
                                 : "inside the grid area, but the grid is unusable: no line");

    bool degrees = false;
    if (points > 0 && (f.outside.Count() == points || f.degreesLike == points)) {
        std::printf("%s: coordinates look like degrees, not radians\n", inputPath.c_str());
        degrees = true;
    }
    const std::size_t badCount = degrees ? points : f.badPoints;
    if (ok && badCount == 0) {
        std::printf("check: %zu points: a run gives one correct line for each\n", points);
    } else if (badCount == 0) {
        std::printf("check: %zu points: a run gives a line for each, but not the points the file seems to hold "
                    "(above)\n",
                    points);
    } else {
        std::printf("check: %zu points: %zu of them would not get a correct line\n", points, badCount);
    }
    return ok && badCount == 0 ? 0 : 1;
}

}  // namespace geoidcalc::detail
