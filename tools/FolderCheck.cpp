#include "FolderCheck.hpp"
#include "app/RunFiles.hpp"
#include "FileAccess.hpp"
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
    LineList commas;       // a comma or semicolon where a blank or point was meant
    LineList repeats;      // blank or number-less: the previous point again
    LineList secondField;  // one number: the previous longitude
    LineList loneCr;       // a CR with more of the line after it: no line end here
    LineList outside;      // 500
    LineList noData;       // no line
    LineList noGrid;       // inside, but the grid is unusable: no line
    std::size_t crPieces = 0;     // the pieces that lone CRs cut lines into, beyond the lines
    std::size_t degreesLike = 0;  // points whose latitude is beyond +-90 degrees
    std::size_t badPoints = 0;    // points without a correct line
};

// What check needs of a line beyond its point: how its fields convert, and
// whether a CR stands inside it.
struct LineFacts {
    bool comma = false;
    bool repeats = false;
    bool secondField = false;
    std::size_t crPieces = 0;  // the line's further pieces after lone CRs
};

bool IsBlank(char c)  // white space before a field, as the line parser takes it
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Cuts the point file into lines as the reader does (after a UTF-8 mark, up
// to a Ctrl-Z, at each LF), from blocks of any size, in bounded memory.
//
// Of each line a short stand-in is kept for the line parser: every run of
// white space as one blank, every run of digits cut to MaxDigits. The
// parser takes the stand-in's fields as it takes the line's (a run of white
// space or of digits means the same at any length), and no two fields need
// more than a few hundred characters of it, so that a line of any length
// costs no more memory than a short one.
class LineCutter {
public:
    explicit LineCutter(std::vector<LineFacts>& lines) : lines(lines) {}

    void SkipMark(std::size_t bytes) { offset += bytes; }

    // False once a Ctrl-Z ended the data.
    bool Feed(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size && !ended; ++i) {
            Byte(data[i]);
            ++offset;
        }
        return !ended;
    }
    void Finish()
    {
        if (inLine) {
            EndLine();
        }
    }

    bool HasNul() const { return nul; }
    bool Ended() const { return ended; }
    std::uint64_t CtrlZOffset() const { return ctrlZ; }

private:
    static constexpr std::size_t MaxDigits = 32;
    static constexpr std::size_t MaxKept = 512;

    void Byte(char c)
    {
        if (c == '\n') {
            EndLine();
            return;
        }
        if (c == '\x1A') {
            ended = true;
            ctrlZ = offset;
            return;
        }
        inLine = true;
        nul = nul || c == '\0';
        const bool blank = IsBlank(c);
        if (c == '\r') {
            afterCr = true;
        } else if (!blank && afterCr) {
            ++facts.crPieces;  // more of the line after a CR: a line end that is none here
            afterCr = false;
        }
        if (blank) {
            digits = 0;
            if (!kept.empty() && kept.back() == ' ') {
                return;
            }
            c = ' ';
        } else if (c >= '0' && c <= '9') {
            if (++digits > MaxDigits) {
                return;
            }
        } else {
            digits = 0;
        }
        if (kept.size() < MaxKept) {
            kept.push_back(c);
        }
    }

    void EndLine()
    {
        double lat = 0.0;
        double lon = 0.0;
        int converted = 0;
        const char* first = kept.data();
        const char* last = first + kept.size();
        const char* stopped = ParsePointLine(first, last, lat, lon, &converted);
        if (converted < 2 && stopped != last && IsSeparatorMark(*stopped)) {
            facts.comma = true;
        } else if (converted == 2 && stopped != last && IsSeparatorMark(*stopped) && stopped + 1 != last &&
                   stopped[1] >= '0' && stopped[1] <= '9') {
            facts.comma = true;  // "0.5 0,6": a decimal comma cuts the longitude
        } else if (converted == 0) {
            facts.repeats = true;
        } else if (converted == 1) {
            facts.secondField = true;
        }
        lines.push_back(facts);
        facts = LineFacts();
        kept.clear();
        digits = 0;
        afterCr = false;
        inLine = false;
    }

    std::vector<LineFacts>& lines;
    LineFacts facts;
    std::string kept;
    std::size_t digits = 0;
    bool afterCr = false;
    bool inLine = false;
    bool nul = false;
    bool ended = false;
    std::uint64_t offset = 0;
    std::uint64_t ctrlZ = 0;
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
            std::printf("%s\n", GridFileRefusal(gridPath, gridFailure).c_str());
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
    std::vector<LineFacts> lines;
    LineCutter cutter(lines);
    Findings f;
    const GridGeometry geometry;
    std::size_t point = 0;   // points looked at
    std::size_t lineAt = 0;  // lines[lineAt] belongs to the next point
    std::size_t held = 0;    // of the points in the arrays, those looked at
    const auto lookAt = [&](const LineFacts& facts, double latDeg, double lonDeg) {
        const std::size_t line = ++point;
        bool bad = facts.comma || facts.repeats || facts.secondField;
        if (facts.comma) {
            f.commas.Add(line);
        } else if (facts.repeats) {
            f.repeats.Add(line);
        } else if (facts.secondField) {
            f.secondField.Add(line);
        }
        if (facts.crPieces > 0) {
            f.loneCr.Add(line);
            f.crPieces += facts.crPieces;
        }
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
    };
    // The points the parser gave so far, each with its line.
    const auto lookAtNew = [&]() {
        while (held < latitudes.Size() && lineAt < lines.size()) {
            lookAt(lines[lineAt++], latitudes[held], longitudes[held]);
            ++held;
        }
        if (held == latitudes.Size()) {
            latitudes.Assign(nullptr, nullptr);
            longitudes.Assign(nullptr, nullptr);
            held = 0;
        }
        if (lineAt == lines.size()) {
            lines.clear();
            lineAt = 0;
        }
    };
    std::vector<char> block(BlockBytes);
    bool first = true;
    bool readFailed = false;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), in.Stream());
        if (n == 0) {
            readFailed = std::ferror(in.Stream()) != 0;
            break;
        }
        std::size_t skip = 0;
        if (first && n >= 3 && std::memcmp(block.data(), "\xEF\xBB\xBF", 3) == 0) {
            skip = 3;  // the parser skips it too
            cutter.SkipMark(3);
        }
        first = false;
        const bool more = cutter.Feed(block.data() + skip, n - skip);
        const bool wanted = parser.Feed(block.data(), n);
        lookAtNew();
        if (!more || !wanted) {
            break;
        }
    }
    const int readError = errno;
    cutter.Finish();
    parser.Finish();
    lookAtNew();
    const std::size_t points = point;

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
    if (cutter.HasNul()) {
        std::printf("%s: holds NUL bytes: UTF-16 text without a byte-order mark, or not text at all?\n",
                    inputPath.c_str());
        ok = false;
    }
    if (cutter.Ended()) {
        std::printf("%s: a Ctrl-Z byte at offset %llu ends the data; nothing after it is read\n", inputPath.c_str(),
                    static_cast<unsigned long long>(cutter.CtrlZOffset()));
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
    report(f.outside, "outside the grid area: 500");
    report(f.noData, "a node without data in the window: no line, and the later lines move up");
    report(f.noGrid, "inside the grid area, but the grid is unusable: no line");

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
