#include "FolderCheck.hpp"

#include "geoid/Evaluator.hpp"
#include "geoid/Window.hpp"
#include "io/GridCopy.hpp"
#include "io/PointArray.hpp"
#include "io/PointReader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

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

bool IsSeparatorMark(char c)
{
    return c == ',' || c == ';';
}

struct Findings {
    LineList commas;        // a comma or semicolon where a blank or point was meant
    LineList repeats;       // blank or number-less: the previous point again
    LineList secondField;   // one number: the previous longitude
    LineList outside;       // 500
    LineList noData;        // no line
    LineList noGrid;        // inside, but the grid is unusable: no line
    std::vector<bool> bad;  // per point: no correct line
};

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
    GridCopyFailure gridFailure;
    const bool gridUsable = ReadGridCopy(gridPath.c_str(), gridBytes, gridFailure);
    if (gridUsable) {
        long long noDataNodes = 0;
        for (std::size_t at = 0; at < gridBytes.size(); at += 2) {
            noDataNodes += DecodeNode(gridBytes.data() + at) == NoDataSample;
        }
        std::printf("%s: a full grid, %lld nodes without data\n", gridPath.c_str(), noDataNodes);
    } else {
        std::error_code ec;
        std::printf("%s: %s\n", gridPath.c_str(), fs::exists(gridPath, ec) ? gridFailure.reason.c_str() : "missing");
    }
    const GridEvaluator evaluator(gridBytes.data());

    // The point file: read by the program's own parser, so that the points
    // are the ones a run would evaluate.
    std::error_code ec;
    if (!fs::exists(inputPath, ec)) {
        std::printf("%s: missing: a run creates it empty and writes no line\n", inputPath.c_str());
        std::printf("check: no points\n");
        return 0;
    }
    std::string bytes;
    {
        std::ifstream in(inputPath, std::ios::binary);
        if (fs::is_directory(inputPath, ec) || !in) {
            std::printf("%s: cannot be read\n", inputPath.c_str());
            std::printf("check: no point can be read\n");
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    PointArray latitudes;
    PointArray longitudes;
    std::int32_t pointCount = 0;
    PointFileParser parser(latitudes, longitudes, pointCount, std::numeric_limits<std::int32_t>::max());
    parser.Feed(bytes.data(), bytes.size());
    parser.Finish();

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
    case ByteOrderMark::None:
        break;
    }
    if (!parser.Failure().empty()) {
        std::printf("%s: %s\n", inputPath.c_str(), parser.Failure().c_str());
        ok = false;
    }

    // The lines, cut as the reader cuts them: after the mark, up to a
    // Ctrl-Z, at each LF; line i + 1 is point i.
    const std::size_t start = parser.Mark() == ByteOrderMark::Utf8 ? 3 : 0;
    const std::size_t stop = std::min(bytes.find('\x1A', start), bytes.size());
    if (bytes.find('\0', start) < stop) {
        std::printf("%s: holds NUL bytes: UTF-16 text without a byte-order mark, or not text at all?\n",
                    inputPath.c_str());
        ok = false;
    }
    if (stop < bytes.size()) {
        std::printf("%s: a Ctrl-Z byte at offset %zu ends the data; nothing after it is read\n", inputPath.c_str(),
                    stop);
    }
    Findings f;
    f.bad.assign(static_cast<std::size_t>(pointCount), false);
    const GridGeometry geometry;
    std::size_t degreesLike = 0;
    std::size_t at = start;
    for (std::size_t i = 0; i < static_cast<std::size_t>(pointCount) && at <= stop; ++i) {
        const std::size_t lf = bytes.find('\n', at);
        const std::size_t end = std::min(lf, stop);
        const char* first = bytes.data() + at;
        const char* last = bytes.data() + end;
        const std::size_t line = i + 1;
        double lat = 0.0;
        double lon = 0.0;
        int converted = 0;
        const char* stopped = ParsePointLine(first, last, lat, lon, &converted);
        if (converted < 2 && stopped != last && IsSeparatorMark(*stopped)) {
            f.commas.Add(line);
            f.bad[i] = true;
        } else if (converted == 2 && stopped != last && IsSeparatorMark(*stopped) && stopped + 1 != last &&
                   stopped[1] >= '0' && stopped[1] <= '9') {
            f.commas.Add(line);  // "0.5 0,6": a decimal comma cuts the longitude
            f.bad[i] = true;
        } else if (converted == 0) {
            f.repeats.Add(line);
            f.bad[i] = true;
        } else if (converted == 1) {
            f.secondField.Add(line);
            f.bad[i] = true;
        }

        const double latDeg = latitudes[i];
        const double lonDeg = longitudes[i];
        if (!(latDeg >= -90.0 && latDeg <= 90.0)) {
            ++degreesLike;
        }
        if (!InsideArea(geometry, latDeg, lonDeg)) {
            f.outside.Add(line);
        } else if (!gridUsable) {
            f.noGrid.Add(line);
            f.bad[i] = true;
        } else if (evaluator.Evaluate(latDeg, lonDeg).status == PointStatus::NoData) {
            f.noData.Add(line);
            f.bad[i] = true;
        }
        at = lf == std::string::npos ? stop + 1 : lf + 1;
    }

    const auto report = [&](const LineList& list, const char* what) {
        if (list.Count() > 0) {
            std::printf("%s: %s: %s\n", inputPath.c_str(), list.Text().c_str(), what);
        }
    };
    report(f.commas, "a comma or semicolon, which is neither a separator nor a decimal point here; "
                     "use blanks between the numbers and a point in them");
    report(f.repeats, "blank, or no number in the first field: the point of the line before is repeated "
                      "((0, 0) before the first number)");
    report(f.secondField, "the second field is not a number: the longitude of the line before is used");
    report(f.outside, "outside the grid area: 500");
    report(f.noData, "a node without data in the window: no line, and the later lines move up");
    report(f.noGrid, "inside the grid area, but the grid is unusable: no line");

    const std::size_t points = static_cast<std::size_t>(pointCount);
    bool degrees = false;
    if (points > 0 && (f.outside.Count() == points || degreesLike == points)) {
        std::printf("%s: coordinates look like degrees, not radians\n", inputPath.c_str());
        degrees = true;
    }
    std::size_t badCount = degrees ? points : 0;
    if (!degrees) {
        for (const bool b : f.bad) {
            badCount += b;
        }
    }
    ok = ok && badCount == 0;
    if (ok) {
        std::printf("check: %zu points: a run gives one correct line for each\n", points);
    } else {
        std::printf("check: %zu points: %zu of them would not get a correct line\n", points, badCount);
    }
    return ok ? 0 : 1;
}
