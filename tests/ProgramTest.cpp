// The built program, run in fresh temporary folders.

#include "geoid/GridGeometry.hpp"
#include "io/PointReader.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

// Root is not held back by permission bits, so the permission test must run the program with fewer
// rights. Only root can give them up this way, and setpriv must be installed; otherwise that test
// is skipped.
bool CanDropPrivileges()
{
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0;
#endif
}

// Radians whose conversion gives deg, or the degrees nearest to it (not every
// double is reachable), searched among the doubles next to deg·π/180.
double RadiansFor(double deg)
{
    double best = deg * 3.141592653589793 / 180.0;
    double r = best;
    // Goes 64 doubles down, so that the 129 steps below cover 64 doubles on either side of the
    // direct conversion and that value itself.
    for (int i = 0; i < 64; ++i) {
        r = std::nextafter(r, -INFINITY);
    }
    for (int i = 0; i < 129; ++i, r = std::nextafter(r, INFINITY)) {
        // The strict comparison keeps the earlier find on a tie, so the direct conversion stays if
        // no neighbour comes nearer.
        if (std::fabs(DegreesFromRadians(r) - deg) < std::fabs(DegreesFromRadians(best) - deg)) {
            best = r;
        }
    }
    return best;
}

// Tests state points in degrees; InputFor turns them into the radians that the input file holds.
struct Point {
    double lat, lon;  // degrees
};

// The point as the program reads it from InputFor's text.
Point Actual(Point p)
{
    // Expected heights must be computed here and not at the point asked for, because the degrees
    // the program gets may differ from it in the last digits.
    return {DegreesFromRadians(RadiansFor(p.lat)), DegreesFromRadians(RadiansFor(p.lon))};
}

std::string InputFor(const std::vector<Point>& points)
{
    std::string text;
    for (const Point& p : points) {
        char line[80];
        // 17 significant digits bring back the same double when read, so the program starts from
        // exactly the radians that Actual uses.
        std::snprintf(line, sizeof line, "%.17g %.17g\n", RadiansFor(p.lat), RadiansFor(p.lon));
        text += line;
    }
    return text;
}

// A full grid with an irregular, known value at every node (centimetres).
class Grid {
public:
    // Values lie from -2000 to 2000: node (1, 1) gets 37 + 113 + 1 = 151, less 2000, so -1849 or
    // -18.49 m. The remainders break up any smooth slope, so a window centred on the wrong node
    // gives a clearly different height.
    Grid() : values(static_cast<std::size_t>(GridRows) * GridColumns)
    {
        for (int r = 1; r <= GridRows; ++r) {
            for (int c = 1; c <= GridColumns; ++c) {
                At(r, c) = static_cast<std::int16_t>((r * 37 + c * 113 + (r * c) % 29) % 4001 - 2000);
            }
        }
    }
    // Rows and columns count from 1, row by row: (1, 1) is index 0 and (181, 761) is 180 · 1440 +
    // 760 = 259960. The range is not checked, so callers must stay within the grid.
    std::int16_t& At(int row, int col) { return values[static_cast<std::size_t>((row - 1) * GridColumns + col - 1)]; }
    std::string Bytes() const { return test::EncodeGrid(values); }
    // Biquadratic interpolation through the window centred on (row, col), in
    // Lagrange form: an independent way to the least-squares fit's value.
    double Expected(int row, int col, Point p)
    {
        // Row 1 lies at 90° north and column 1 at 180° west, with nodes a quarter of a degree
        // apart: (181, 761) is latitude 45, longitude 10.
        const double lat0 = 90.0 - (row - 1) * 0.25;
        const double lon0 = -180.0 + (col - 1) * 0.25;
        const double u = (p.lat - lat0) / 0.25;  // + north
        const double v = (p.lon - lon0) / 0.25;  // + east
        // Each weight is 1 at its own node and 0 at the other two, and the three add up to 1. For
        // t = 0.4 they are -0.12, 0.84 and 0.28.
        const auto basis = [](double t, int k) {  // node at t = k in {-1, 0, 1}
            return k == -1 ? t * (t - 1) / 2 : k == 0 ? (1 - t) * (1 + t) : t * (t + 1) / 2;
        };
        double sum = 0.0;
        for (int i = -1; i <= 1; ++i) {      // north (+1) to south (-1)
            for (int j = -1; j <= 1; ++j) {  // west to east
                // Row numbers grow southwards while u grows northwards, hence row - i but col + j.
                // Dividing by 100 turns the stored centimetres into metres.
                sum += At(row - i, col + j) / 100.0 * basis(u, i) * basis(v, j);
            }
        }
        return sum;
    }

private:
    std::vector<std::int16_t> values;
};

std::vector<std::string> Lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find("\r\n", start);
        if (end == std::string::npos) {
            // A rest without CR LF gets a prefix that no expected line has, so a missing line end
            // fails the comparison instead of going unnoticed.
            lines.push_back("unterminated:" + output.substr(start));
            break;
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

double Value(const std::string& line)
{
    // Output lines start with three blanks; the number is read from behind them.
    EXPECT_EQ(line.substr(0, 3), "   ");
    return std::strtod(line.c_str() + 3, nullptr);
}

// ---------------------------------------------------------------------------
// Files and the run as a whole.

TEST(Program, WithoutInputCreatesEmptyFilesSilently)
{
    // The program must behave the same with arguments as without: even --help prints nothing.
    for (const char* args : {"", "--help extra args"}) {
        SCOPED_TRACE(args);
        TempDir dir;
        // Output left over from an earlier run must be gone afterwards, even though this run has
        // no point to write.
        WriteFile(dir / "output.usr", "   12.5\r\n");
        const RunResult run = RunProgram(dir.Path(), args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(fs::is_regular_file(dir / "input.usr"));
        EXPECT_EQ(fs::file_size(dir / "input.usr"), 0u);
        ASSERT_TRUE(fs::is_regular_file(dir / "output.usr"));
        EXPECT_EQ(fs::file_size(dir / "output.usr"), 0u);
    }
}

TEST(Program, EveryRunStartsFromAnEmptyOutput)
{
    TempDir dir;
    // 4 radians are about 229° of longitude and 3 radians about 172° of latitude.
    WriteFile(dir / "input.usr", "0 4\n3 0\n");  // both outside the area: no grid needed
    EXPECT_EQ(RunProgram(dir.Path()).status, 0);
    const RunResult second = RunProgram(dir.Path());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");
    // Two lines after two runs show that the second run replaced the output; appending would leave
    // four.
    EXPECT_EQ(ReadFile(dir / "output.usr"), "   500\r\n   500\r\n");
}

TEST(Program, UnwritableOutputIsReported)
{
    TempDir dir;
    // A directory in the file's place cannot be opened for writing even by root, so this test
    // needs no change of rights.
    fs::create_directory(dir / "output.usr");
    WriteFile(dir / "input.usr", "0 4\n");
    const RunResult run = RunProgram(dir.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("output.usr"), std::string::npos) << run.err;
    // One line break means one message: the failure must not be reported twice.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(Program, FullDiskIsReported)
{
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full";
#endif
    TempDir dir;
    std::error_code ec;
    // On Linux /dev/full opens normally and fails each write for lack of space. This tests the
    // failure of a write after a successful open, which the directory test above cannot reach.
    fs::create_symlink("/dev/full", dir / "output.usr", ec);
    if (ec || !fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    WriteFile(dir / "input.usr", "0 4\n");
    const RunResult run = RunProgram(dir.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("output.usr: write failed"), std::string::npos) << run.err;
    // The failed run must leave the input as it was.
    EXPECT_EQ(ReadFile(dir / "input.usr"), "0 4\n");
}

TEST(Program, PermissionFailuresAreReported)
{
    if (!CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv";
    }
    {
        SCOPED_TRACE("write-protected output.usr keeps its content");
        TempDir dir;
        // The folder is opened to all, so that only the bits of the file under test decide what
        // the program may do.
        fs::permissions(dir.Path(), fs::perms::all);
        WriteFile(dir / "input.usr", "0 4\n");
        WriteFile(dir / "output.usr", "   stale\r\n");
        fs::permissions(dir / "output.usr", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const RunResult run = RunProgram(dir.Path(), "", true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("output.usr"), std::string::npos) << run.err;
        // The old content must survive, since a file that cannot be opened for writing cannot be
        // emptied either.
        EXPECT_EQ(ReadFile(dir / "output.usr"), "   stale\r\n");
        EXPECT_EQ(ReadFile(dir / "input.usr"), "0 4\n");
    }
    {
        SCOPED_TRACE("unreadable input.usr");
        TempDir dir;
        fs::permissions(dir.Path(), fs::perms::all);
        WriteFile(dir / "input.usr", "0 4\n");
        // With only the owner's write bit left, the file exists but gives the program no right to
        // read it.
        fs::permissions(dir / "input.usr", fs::perms::owner_write);
        WriteFile(dir / "output.usr", "");
        // Makes output.usr writable for all, so that the input is the only cause of failure.
        fs::permissions(dir / "output.usr", fs::perms::all);
        const RunResult run = RunProgram(dir.Path(), "", true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("input.usr"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(dir / "output.usr"), "");
        fs::permissions(dir / "input.usr", fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(ReadFile(dir / "input.usr"), "0 4\n");
    }
    {
        SCOPED_TRACE("read-only folder without input.usr");
        TempDir dir;
        // Others may list and enter the folder but create nothing in it. Neither file exists, so
        // both creations fail, and the messages must name both: trouble with the input must not
        // hide trouble with the output.
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const RunResult run = RunProgram(dir.Path(), "", true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("input.usr"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("output.usr"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "input.usr"));
    }
}

// ---------------------------------------------------------------------------
// Evaluation on a generated full grid.

// The first radians beyond deg, in direction, that the reader turns into
// degrees beyond deg.
double RadiansJustBeyond(double deg, double direction)
{
    // One step may not be enough, because neighbouring radians can round to the same degrees. The
    // loop goes on until the converted value itself has passed deg; direction is plus or minus
    // infinity and serves as the target of nextafter.
    double r = RadiansFor(deg);
    while (direction > 0 ? DegreesFromRadians(r) <= deg : DegreesFromRadians(r) >= deg) {
        r = std::nextafter(r, direction);
    }
    return r;
}

// GoogleTest builds a new fixture for each test, so changes to the grid or the folder do not reach
// the next one.
class GridRun : public ::testing::Test {
protected:
    RunResult Evaluate(const std::string& input)
    {
        // The grid is written anew on each call, so a test changes nodes first and calls Evaluate
        // afterwards.
        WriteFile(dir / "Vorlan.bin", grid.Bytes());
        WriteFile(dir / "input.usr", input);
        return RunProgram(dir.Path());
    }
    RunResult Evaluate(const std::vector<Point>& points) { return Evaluate(InputFor(points)); }

    TempDir dir;
    Grid grid;
};

void ExpectHeight(const std::string& line, double expected)
{
    // The tolerance grows with the height, 0.0002 m at 20 m; the small fixed part keeps it above
    // zero when the expected height is 0.
    EXPECT_NEAR(Value(line), expected, 1e-5 * std::fabs(expected) + 1e-9) << line;
}

TEST_F(GridRun, WindowCentresAtPolesEdgesAndHalfWayPoints)
{
    // The centre is the nearest node, kept one node away from the grid's edges so that the window
    // fits. Half way goes south and east: 45.125 lies between rows 180 and 181 and takes 181, and
    // longitude 0.125 takes column 722, not 721. 45.1250001 still counts as half way, 45.12501 no
    // longer. At 90 the nearest row would be 1, but the centre stays at row 2.
    struct Case {
        Point point;
        int row, col;  // the window's centre node
    } cases[] = {
        {{90, 10.1}, 2, 761},          {{89.9, 10.1}, 2, 761},     {{89.875, 10.1}, 2, 761},
        {{45.125, 10.1}, 181, 761},    {{45.1250001, 10.1}, 181, 761},
        {{45.12501, 10.1}, 180, 761},  {{0, 10.1}, 361, 761},      {{-89.75, 10.1}, 720, 761},
        {{-89.875, 10.1}, 720, 761},   {{-90, 10.1}, 720, 761},
        {{10.1, -179.875}, 321, 2},    {{10.1, -179.75}, 321, 2},  {{10.1, 0}, 321, 721},
        {{10.1, 0.125}, 321, 722},     {{10.1, 179.6}, 321, 1439}, {{10.1, 179.6249997}, 321, 1439},
        {{10.1, 179.625}, 321, 1439},
        {{90, -179.875}, 2, 2},        {{-90, 179.625}, 720, 1439},  // the corner windows
        {{45, 10}, 181, 761},          {{0, 0}, 361, 721},           // on a node
        {{-33.3, 151.2}, 494, 1326},
    };
    std::vector<Point> points;
    for (const Case& c : cases) {
        points.push_back(c.point);
    }
    const RunResult run = Evaluate(points);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(ReadFile(dir / "output.usr"));
    // The loop takes line i for case i, which holds only if no point lost its line.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.point.lat) + ", " + std::to_string(c.point.lon));
        ExpectHeight(lines[i], grid.Expected(c.row, c.col, Actual(c.point)));
    }
}

TEST_F(GridRun, OutsideTheAreaIs500)
{
    char lines[6][80];
    // The limits 90, -90, 179.625 and -179.875 themselves still have heights in the test above, so
    // these four lines step just past them.
    std::snprintf(lines[0], 80, "%.17g 0\n", RadiansJustBeyond(90, INFINITY));
    std::snprintf(lines[1], 80, "%.17g 0\n", RadiansJustBeyond(-90, -INFINITY));
    std::snprintf(lines[2], 80, "0 %.17g\n", RadiansJustBeyond(179.625, INFINITY));
    std::snprintf(lines[3], 80, "0 %.17g\n", RadiansJustBeyond(-179.875, -INFINITY));
    std::snprintf(lines[4], 80, "0 %.17g\n", RadiansFor(179.7));  // between two nodes, still outside
    std::snprintf(lines[5], 80, "0 %.17g\n", RadiansFor(180));
    // Both numbers are too large for a double and are read as infinities, which must count as
    // outside like any other far value.
    std::string input = "1e400 0\n0 -1e400\n";
    for (const auto& line : lines) {
        input += line;
    }
    const RunResult run = Evaluate(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Two infinite points and six lines from the array make eight. The 500 marks a point outside
    // the area.
    EXPECT_EQ(Lines(ReadFile(dir / "output.usr")), std::vector<std::string>(8, "   500"));
}

TEST_F(GridRun, StoredExtremesAreHeights)
{
    // Both points lie exactly on a node, where the other eight nodes of the window weigh nothing,
    // so the stored centimetres must come out unchanged: -32768 becomes -327.68. Neither extreme
    // may be taken for the no-data mark.
    grid.At(181, 761) = -32768;
    grid.At(361, 721) = 32766;
    Evaluate(std::vector<Point>{{45, 10}, {0, 0}});
    EXPECT_EQ(ReadFile(dir / "output.usr"), "   -327.68\r\n   327.66\r\n");
}

// A no-data node anywhere in the window takes the point's line away, and the
// later lines move up; one just outside the window changes nothing.
TEST_F(GridRun, NoDataInTheWindowSuppressesTheLine)
{
    const Point inside{45.1, 10.1};  // centre (181, 761)
    // Longitude 179.9 is beyond 179.625, so the outer two points give 500 whatever the grid holds.
    // They show whether the line between them is gone.
    const std::vector<Point> points{{0, 179.9}, inside, {0, 179.9}};
    struct Node {
        int row, col;
        bool inWindow;
    };
    std::vector<Node> nodes;
    // k / 3 and k % 3 run through rows 180 to 182 and columns 760 to 762, the nine nodes around
    // (181, 761).
    for (int k = 0; k < 9; ++k) {
        nodes.push_back({180 + k / 3, 760 + k % 3, true});
    }
    // Four nodes two steps north, south, west and east of the centre, the first ones that the
    // window does not touch.
    for (const Node& n : {Node{179, 761, false}, Node{183, 761, false}, Node{181, 759, false}, Node{181, 763, false}}) {
        nodes.push_back(n);
    }
    const Grid clean;
    for (const Node& n : nodes) {
        SCOPED_TRACE(std::to_string(n.row) + "," + std::to_string(n.col));
        // Starts from the untouched grid again, so that only one node at a time lacks data.
        grid = clean;
        grid.At(n.row, n.col) = NoDataSample;
        const RunResult run = Evaluate(points);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const auto lines = Lines(ReadFile(dir / "output.usr"));
        if (n.inWindow) {
            // The point in the middle gets no line at all, neither a 500 nor a message, and the
            // status stays 0.
            EXPECT_EQ(lines, std::vector<std::string>(2, "   500"));
        } else {
            ASSERT_EQ(lines.size(), 3u);
            ExpectHeight(lines[1], grid.Expected(181, 761, Actual(inside)));
        }
    }
}

TEST_F(GridRun, UnavailableGridCostsTheInsidePointsAndIsReported)
{
    // The complete file; the cases below shorten or lengthen it by as little as one byte to find
    // the limit of what is accepted.
    const std::string full = grid.Bytes();
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no file; a directory when "dir"
        bool usable;
    } cases[] = {
        {"missing", std::nullopt, false},
        {"directory", std::string("dir"), false},
        {"empty", std::string(), false},
        {"one byte", std::string(1, '\0'), false},
        {"half", full.substr(0, full.size() / 2), false},
        {"one byte short", full.substr(0, full.size() - 1), false},
        {"one byte longer", full + '\0', true},
    };
    // The first point needs the grid, the second does not. Together they show which lines an
    // unusable grid costs.
    const std::string insideAndOutside = InputFor({{10.1, 20.2}, {0, 179.9}});
    const std::string outsideOnly = InputFor({{0, 179.9}, {95, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that no grid file of the case before is found.
        TempDir folder;
        if (c.bytes && *c.bytes == "dir") {
            fs::create_directory(folder / "Vorlan.bin");
        } else if (c.bytes) {
            WriteFile(folder / "Vorlan.bin", *c.bytes);
        }

        WriteFile(folder / "input.usr", insideAndOutside);
        RunResult run = RunProgram(folder.Path());
        const auto lines = Lines(ReadFile(folder / "output.usr"));
        if (c.usable) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            ASSERT_EQ(lines.size(), 2u);
            // The extra byte is ignored. Latitude 10.1 is 319.6 steps south of row 1, nearest to
            // row 321; longitude 20.2 is 800.8 steps east of column 1, nearest to column 802.
            ExpectHeight(lines[0], grid.Expected(321, 802, Actual({10.1, 20.2})));
            continue;
        }
        EXPECT_EQ(run.status, 1);
        // The inside point loses its line, but the outside one is still written although the run
        // ends with status 1.
        EXPECT_EQ(lines, std::vector<std::string>{"   500"});
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the program's and the file's name.
        EXPECT_EQ(run.err.rfind("geoidcalc: Vorlan.bin: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

        // The same unusable grid must go unnoticed when no point lies inside the area: status 0
        // and no message.
        WriteFile(folder / "input.usr", outsideOnly);
        run = RunProgram(folder.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Lines(ReadFile(folder / "output.usr")), std::vector<std::string>(2, "   500"));
    }
}

TEST_F(GridRun, ShortGridMessageGivesItsLength)
{
    WriteFile(dir / "input.usr", InputFor({{10.1, 20.2}}));
    WriteFile(dir / "Vorlan.bin", std::string(1000, '\0'));
    const RunResult run = RunProgram(dir.Path());
    EXPECT_NE(run.err.find("1000"), std::string::npos) << run.err;
    // 721 rows of 1440 values with 2 bytes each make 2076480 bytes. The message must give this
    // length as well as the one found.
    EXPECT_NE(run.err.find("2076480"), std::string::npos) << run.err;
}

TEST_F(GridRun, PointsPastTheInitialCapacityAllGetLines)
{
    std::vector<Point> points;
    for (int i = 0; i < 2500; ++i) {
        // Odd points are outside the area. Even ones run from (-60, -170) to about (64.9, 154.7)
        // and stay inside.
        points.push_back(i % 2 ? Point{0, 179.9} : Point{-60 + i * 0.05, -170 + i * 0.13});
    }
    const RunResult run = Evaluate(points);
    EXPECT_EQ(run.status, 0);
    const auto lines = Lines(ReadFile(dir / "output.usr"));
    ASSERT_EQ(lines.size(), 2500u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The generated heights stay near 20 m at most, so a 500 can only come from an outside
        // point. The alternation would break if a line were lost or moved.
        EXPECT_EQ(lines[i] == "   500", i % 2 == 1) << i;
    }
}

}  // namespace

}  // namespace geoidcalc::detail
