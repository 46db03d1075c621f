// The library against the program: the same doubles for every point that
// gets a line, 500 as Outside, a missing line as NoData; its errors, its C
// boundary, threads, and a grid file changed under it.

#include "geoidcalc/geoidcalc.h"
#include "geoidcalc/geoidcalc.hpp"

#include "GridFiles.hpp"
#include "app/GeoidCalculator.hpp"
#include "geoid/Degrees.hpp"
#include "io/ResultFile.hpp"
#include "io/ResultNumber.hpp"

#include "ResultCollector.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <thread>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The one test that uses this path skips itself when the file is absent, so the rest of the suite
// runs without it.
const std::string Egm96Gtx = test::NativePath("/usr/share/proj/egm96_15.gtx");

// The check is an EXPECT because the ASSERT macros return without a value and cannot stand in a
// function that returns a Grid. Take is called on an rvalue, which hands the grid itself over to
// the caller.
geoidcalc::Grid OpenOrFail(const fs::path& path)
{
    geoidcalc::OpenResult opened = geoidcalc::Grid::Open(path.string());
    EXPECT_TRUE(opened) << opened.Error().message;
    return std::move(opened).Take();
}

// What the program writes for these points (degrees), one value per line,
// caught through a result sink of an in-process run in dir. EvaluateAll
// (points side by side) must write what EvaluatePoint, one point at a time
// with the plain kernel, writes for each point in turn.
std::vector<double> ProgramValues(const fs::path& dir, const std::vector<double>& lat, const std::vector<double>& lon)
{
    // Each run builds its own calculator inside dir. The calculator is given no path, so the
    // working directory has to change before it is constructed. The flag picks the batch call or
    // one call per point, with the same points and the same kind of sink.
    const auto run = [&](bool all) {
        std::vector<double> values;
        const ResultSink sink = test::CollectInto(values);
        test::WorkingDirectory here(dir);
        GeoidCalculator calculator;
        EXPECT_NE(calculator.GridView(), nullptr);
        // The points go in as raw pointers with a 32-bit count. The vectors belong to the caller
        // and outlive the calculator.
        calculator.UsePoints(lat.data(), lon.data(), static_cast<std::int32_t>(lat.size()));
        if (all) {
            calculator.EvaluateAll(sink);
        } else {
            for (std::int32_t i = 0; i < calculator.PointCount(); ++i) {
                calculator.EvaluatePoint(i, sink);
            }
        }
        return values;
    };
    const std::vector<double> all = run(true);
    const std::vector<double> single = run(false);
    EXPECT_EQ(all.size(), single.size());
    // The sizes are compared first so that memcmp never reads past the shorter vector. Comparing
    // bytes is stricter than ==, since it tells 0.0 from -0.0.
    EXPECT_TRUE(all.size() == single.size() &&
                std::memcmp(all.data(), single.data(), all.size() * sizeof(double)) == 0)
        << "EvaluateAll and EvaluatePoint differ";
    return all;
}

// The library's batch on the same points matches the program line by line.
void ExpectSameAsProgram(const fs::path& dir, const std::vector<double>& lat, const std::vector<double>& lon)
{
    const std::vector<double> program = ProgramValues(dir, lat, lon);
    // The library opens the very file that the program's run has just read, so any difference
    // comes from the computation and not from the data.
    const geoidcalc::Grid grid = OpenOrFail(dir / "Vorlan.bin");
    std::vector<double> heights(lat.size());
    std::vector<geoidcalc::Status> status(lat.size());
    grid.Heights(lat, lon, heights, status);
    std::size_t line = 0;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < lat.size() && mismatches < 10; ++i) {
        if (status[i] == geoidcalc::Status::NoData) {
            continue;  // the program writes no line
        }
        // This guards the index into program on the lines below. An ASSERT leaves this helper
        // alone, not the test that called it.
        ASSERT_LT(line, program.size()) << "point " << i;
        // The library marks a point outside the area with a status and a NaN height, where the
        // program writes 500. The value is mapped to the program's form first, and the NaN is then
        // required separately for Outside.
        const double expected = status[i] == geoidcalc::Status::Height ? heights[i] : 500.0;
        if (std::memcmp(&expected, &program[line], sizeof expected) != 0 ||
            (status[i] == geoidcalc::Status::Outside && !std::isnan(heights[i]))) {
            ADD_FAILURE() << "point " << i << " (" << lat[i] << ", " << lon[i] << "): library " << heights[i]
                          << ", program " << program[line];
            ++mismatches;
        }
        ++line;
    }
    // Catches lines that the program wrote beyond the last point the library accounts for. After
    // an early stop at ten mismatches this count can fail as well.
    EXPECT_EQ(line, program.size());
}

// GoogleTest constructs a new fixture object for each test, so each test gets its own folder and
// grid file, and a test that truncates or replaces the grid cannot disturb another.
class LibraryGrid : public ::testing::Test {
protected:
    void Write(const std::vector<std::int16_t>& values) { WriteFile(dir / "Vorlan.bin", test::EncodeGrid(values)); }
    TempDir dir;
};

TEST_F(LibraryGrid, SameDoublesAsTheProgramAtEdgesPolesAndHalfWays)
{
    Write(test::IrregularGrid());
    std::vector<double> lat;
    std::vector<double> lon;
    // Nodes lie 0.25 degrees apart, so 89.875 and 45.125 are exactly half way between two rows,
    // where the choice of the nearest node is decided. The nextafter values are the first doubles
    // beyond each pole. With the longitudes below this makes 16 x 14 = 224 points.
    const double lats[] = {90, 89.9, 89.875, 45.125, 45.1250001, 45.12501, 0, -89.75, -89.875, -90, 10.1,
                           std::nextafter(90.0, Inf), std::nextafter(-90.0, -Inf), NaN, Inf, -Inf};
    // The area runs from -179.875 to 179.625, both half way between columns. Values on a bound,
    // one double beyond it and clearly beyond it check that library and program draw the border at
    // the same double.
    const double lons[] = {-179.875, -179.75, 0, 0.125, 179.6, 179.6249997, 179.625, 179.7, 180, 10.1,
                           std::nextafter(179.625, Inf), std::nextafter(-179.875, -Inf), NaN, Inf};
    for (const double a : lats) {
        for (const double b : lons) {
            lat.push_back(a);
            lon.push_back(b);
        }
    }
    ExpectSameAsProgram(dir.Path(), lat, lon);
}

TEST_F(LibraryGrid, SameDoublesAsTheProgramWithNoDataNodes)
{
    // Each pair is a row and column counted from 1: latitude is 90 - 0.25 (row - 1) and longitude
    // -180 + 0.25 (column - 1). {181, 761} is thus (45, 10), and {720, 1440} is (-89.75, 179.75),
    // next to the corner of the grid. The last two are neighbours on the equator.
    Write(test::IrregularGrid({{181, 761}, {2, 2}, {720, 1440}, {361, 100}, {361, 101}}));
    std::mt19937_64 random(5);
    // A window of 3 x 3 nodes reaches 0.25 degrees from its centre, so offsets up to 0.6 give
    // points whose window holds the missing node and points whose window has just left it behind.
    std::uniform_real_distribution<double> near(-0.6, 0.6);
    std::vector<double> lat;
    std::vector<double> lon;
    for (const auto& [a, b] : {std::pair{45.0, 10.0}, {89.75, -179.75}, {-89.75, 179.5}, {0.0, -155.25}}) {
        for (int i = 0; i < 2000; ++i) {
            // Clamping keeps the points within the area and also puts many exactly on its bounds:
            // 89.75 + 0.6 = 90.35 becomes 90, and 179.5 + 0.6 = 180.1 becomes 179.625.
            lat.push_back(std::clamp(a + near(random), -90.0, 90.0));
            lon.push_back(std::clamp(b + near(random), -179.875, 179.625));
        }
    }
    ExpectSameAsProgram(dir.Path(), lat, lon);
}

TEST_F(LibraryGrid, SameDoublesAsTheProgramOnRandomPoints)
{
    Write(test::IrregularGrid({{300, 300}}));
    std::mt19937_64 random(9);
    // The ranges go one degree past the poles and past 180, so a share of the points is Outside
    // and the two sides must agree on those too. The fixed seed makes a failure repeatable with
    // the same standard library.
    std::uniform_real_distribution<double> latitude(-91, 91);
    std::uniform_real_distribution<double> longitude(-181, 181);
    std::vector<double> lat(100'000);
    std::vector<double> lon(lat.size());
    for (std::size_t i = 0; i < lat.size(); ++i) {
        lat[i] = latitude(random);
        lon[i] = longitude(random);
    }
    ExpectSameAsProgram(dir.Path(), lat, lon);
}

// The built program itself, on input.usr in radians, against the C API with
// radians: the same lines, and 500 or no line where the statuses say.
TEST_F(LibraryGrid, SameLinesAsTheProgramFromRadians)
{
    Write(test::IrregularGrid({{400, 400}}));
    std::mt19937_64 random(3);
    // 1.58 radians is about 90.5 degrees and 3.15 about 180.5, so some points fall just outside
    // the area on every side.
    std::uniform_real_distribution<double> latitude(-1.58, 1.58);
    std::uniform_real_distribution<double> longitude(-3.15, 3.15);
    std::vector<double> lat(100'000);
    std::vector<double> lon(lat.size());
    std::string input;
    for (std::size_t i = 0; i < lat.size(); ++i) {
        lat[i] = latitude(random);
        lon[i] = longitude(random);
        // This plants 100 points, at i = 0, 1000 and so on up to 99000. (-9.7, -80.2) is 0.05
        // degrees from the missing node in each direction, which makes that node the centre of the
        // window.
        if (i % 1000 == 0) {  // near the no-data node at (-9.75, -80.25)
            lat[i] = -9.7 * 3.141592653589793 / 180;
            lon[i] = -80.2 * 3.141592653589793 / 180;
        }
        char line[64];
        // Seventeen significant digits bring a double back exactly when it is read, so the program
        // starts from the same bits as the C call below. With fewer digits the outputs could
        // differ through the input alone.
        input.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%.17g %.17g\n", lat[i], lon[i])));
    }
    WriteFile(dir / "input.usr", input);
    const test::RunResult run = test::RunProgram(dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;

    char message[256];
    geoidcalc_grid* grid = geoidcalc_open((dir / "Vorlan.bin").string().c_str(), message, sizeof message);
    ASSERT_NE(grid, nullptr) << message;
    std::vector<double> heights(lat.size());
    std::vector<unsigned char> status(lat.size());
    // The argument after lon is the radians flag, 1 here and 0 for degrees in the other tests. The
    // return value is the number of points that got a height.
    const std::size_t computed = geoidcalc_heights(grid, lat.size(), lat.data(), lon.data(), 1, heights.data(), status.data());
    // The results are in the caller's own arrays by now, so the handle can go before they are
    // examined.
    geoidcalc_close(grid);
    std::string expected;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < lat.size(); ++i) {
        if (status[i] == GEOIDCALC_NO_DATA) {
            continue;
        }
        // Heights are counted again from the statuses, so the number returned by the C function is
        // checked against what it wrote for each point.
        counted += status[i] == GEOIDCALC_HEIGHT;
        // Rebuilds the program's output format: three spaces, the number as the program's own
        // formatter writes it, and a carriage return with a line feed. The file can then be
        // compared as one string.
        expected += "   " + std::string(FormatResultNumber(status[i] == GEOIDCALC_HEIGHT ? heights[i] : 500.0).View()) + "\r\n";
    }
    EXPECT_EQ(computed, counted);
    // Proves that the test met the other statuses at all. The 100 planted points alone have no
    // data, which already exceeds the margin of 50.
    EXPECT_LT(counted, lat.size() - 50);  // some outside, some without data
    // EXPECT_TRUE on the comparison keeps a failure from printing two strings of 100,000 or so
    // lines.
    EXPECT_TRUE(ReadFile(dir / "output.usr") == expected);
}

TEST(Library, SameDoublesAsTheProgramAtEveryEgm96NodeAndCellCentre)
{
    if (!fs::exists(Egm96Gtx)) {
        GTEST_SKIP() << Egm96Gtx << " missing (Debian package proj-data)";
    }
    TempDir dir;
    Grid source;
    std::string error;
    // The GTX source is converted into the program's layout first. Both sides then read the
    // converted file, and a failure in either step ends the test before any comparison.
    ASSERT_TRUE(ReadSourceGrid(Egm96Gtx, source, error)) << error;
    ASSERT_TRUE(WriteGridFile((dir / "Vorlan.bin").string(), source, error)) << error;
    std::vector<double> lat;
    std::vector<double> lon;
    // Half a spacing per step gives 1441 latitudes from 90 to -90 and 2880 longitudes from -180 to
    // 179.875, about 4.15 million points. Even steps are nodes and odd ones the half ways. Since
    // 0.125 is a power of two, no coordinate carries a rounding error.
    for (int r = 0; r < 2 * GridRows - 1; ++r) {  // nodes and the centres between them
        for (int c = 0; c < 2 * GridColumns; ++c) {
            lat.push_back(90.0 - r * 0.125);
            lon.push_back(-180.0 + c * 0.125);
        }
    }
    ExpectSameAsProgram(dir.Path(), lat, lon);
}

TEST_F(LibraryGrid, StatusesAndRadians)
{
    Write(test::IrregularGrid({{181, 761}}));
    const geoidcalc::Grid grid = OpenOrFail(dir / "Vorlan.bin");
    // (45.1, 10.1) is NoData because its nearest node is the missing one at (45, 10). (1e308,
    // 1e308) is finite in degrees but overflows to infinity in the conversion below, and 4e-320 is
    // subnormal, so the extremes of the double range pass through both unit paths.
    struct Case {
        double lat, lon;
        geoidcalc::Status status;
    } cases[] = {
        {10.1, 20.2, geoidcalc::Status::Height},   {90, -179.875, geoidcalc::Status::Height},
        {-90, 179.625, geoidcalc::Status::Height}, {0, 179.7, geoidcalc::Status::Outside},
        {NaN, 0, geoidcalc::Status::Outside},      {0, -Inf, geoidcalc::Status::Outside},
        {45.1, 10.1, geoidcalc::Status::NoData},   {1e308, 1e308, geoidcalc::Status::Outside},
        {4e-320, -4e-320, geoidcalc::Status::Height},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
        const geoidcalc::Result r = grid.Height(c.lat, c.lon);
        EXPECT_EQ(r.status, c.status);
        // The height is NaN exactly when there is no height to give, so a caller who ignores the
        // status still cannot mistake a refusal for a number.
        EXPECT_EQ(std::isnan(r.metres), c.status != geoidcalc::Status::Height);
        const double radLat = c.lat * 3.141592653589793 / 180;
        const double radLon = c.lon * 3.141592653589793 / 180;
        const geoidcalc::Result fromRadians = grid.Height(radLat, radLon, geoidcalc::Units::Radians);
        // The radians call is compared with a degrees call on converted values, not with c.status.
        // Going to radians and back can move a coordinate by a rounding step, and a pole or border
        // value may then land on the other side of its limit.
        const geoidcalc::Result converted = grid.Height(DegreesFromRadians(radLat), DegreesFromRadians(radLon));
        EXPECT_EQ(fromRadians.status, converted.status);
        // The heights are compared for Height alone, because NaN is unequal to itself and
        // EXPECT_EQ would fail on two matching refusals.
        if (converted.status == geoidcalc::Status::Height) {
            EXPECT_EQ(fromRadians.metres, converted.metres);
        }
    }
}

TEST_F(LibraryGrid, OpenRefusesWhatTheProgramRefuses)
{
    const std::string full = test::EncodeGrid(test::IrregularGrid());
    // A full grid is 2 x 721 x 1440 = 2076480 bytes. The TIFF and text cases put a foreign header
    // in front of a full grid, so they are long enough and must be refused for their content. The
    // TIFF header needs its explicit length, or the string would end before the zero byte.
    struct Case {
        const char* name;
        std::string bytes;  // "dir": a folder; "none": no file
        geoidcalc::ErrorCode code;
        int openCode;
        const char* reason;
    } cases[] = {
        {"missing", "none", geoidcalc::ErrorCode::NotFound, GEOIDCALC_OPEN_NOT_FOUND, "cannot be read: "},
        {"folder", "dir", geoidcalc::ErrorCode::IsDirectory, GEOIDCALC_OPEN_IS_DIRECTORY, "is a directory"},
        {"empty", "", geoidcalc::ErrorCode::Empty, GEOIDCALC_OPEN_EMPTY, "empty: 0 bytes, a full grid has 2076480"},
        {"one byte short", full.substr(1), geoidcalc::ErrorCode::TooShort, GEOIDCALC_OPEN_TOO_SHORT,
         "too short: 2076479 bytes, a full grid has 2076480"},
        {"TIFF", std::string("II*\0", 4) + full, geoidcalc::ErrorCode::OtherFormat, GEOIDCALC_OPEN_OTHER_FORMAT,
         "a TIFF file, not a converted grid"},
        {"text grid", "-90 90 0 360 .25 .25\n" + full, geoidcalc::ErrorCode::OtherFormat, GEOIDCALC_OPEN_OTHER_FORMAT,
         "a text grid, not a converted grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        if (c.bytes == "dir") {
            fs::create_directory(path);
        } else if (c.bytes != "none") {
            WriteFile(path, c.bytes);
        }
        const geoidcalc::OpenResult opened = geoidcalc::Grid::Open(path.string());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.Error().code, c.code);
        // The messages are compared by their start, because the text after "cannot be read: "
        // comes from the system and varies.
        const std::string prefix = path.string() + ": " + c.reason;
        EXPECT_EQ(opened.Error().message.substr(0, prefix.size()), prefix);

        char message[512];
        EXPECT_EQ(geoidcalc_open(path.string().c_str(), message, sizeof message), nullptr);
        EXPECT_EQ(std::string(message), opened.Error().message);
        // The buffer has six bytes but the call is told four. It must hold three characters of the
        // message and the terminator, and the x at index 4 must survive, which shows that nothing
        // was written past the stated size.
        char small[6] = "xxxxx";
        EXPECT_EQ(geoidcalc_open(path.string().c_str(), small, 4), nullptr);
        EXPECT_EQ(std::string(small, 5), prefix.substr(0, 3) + std::string("\0x", 2));  // cut, terminated
        // A null buffer is accepted even with a size above zero: the message is dropped and the
        // refusal stays the same.
        EXPECT_EQ(geoidcalc_open(path.string().c_str(), nullptr, 100), nullptr);
        // Starting from -1, a value no case expects, shows that the call did set the code. It must
        // do so without a message buffer too.
        int code = -1;
        EXPECT_EQ(geoidcalc_open_ex(path.string().c_str(), &code, nullptr, 0), nullptr);
        EXPECT_EQ(code, c.openCode);
    }
    char message[64];
    EXPECT_EQ(geoidcalc_open(nullptr, message, sizeof message), nullptr);
    EXPECT_STRNE(message, "");
}

TEST_F(LibraryGrid, NullPointersAreErrorsNotCrashes)
{
    Write(test::IrregularGrid());
    geoidcalc_grid* grid = geoidcalc_open((dir / "Vorlan.bin").string().c_str(), nullptr, 0);
    ASSERT_NE(grid, nullptr);
    // The 7 is a marker: it has to survive each failing call, since the height is written for
    // GEOIDCALC_HEIGHT alone.
    double h = 7;
    EXPECT_EQ(geoidcalc_height(nullptr, 10, 20, 0, &h), GEOIDCALC_INVALID);
    EXPECT_EQ(geoidcalc_height(grid, 10, 20, 0, nullptr), GEOIDCALC_INVALID);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(geoidcalc_height(grid, 0, 179.7, 0, &h), GEOIDCALC_OUTSIDE);
    EXPECT_EQ(h, 7);  // set only for a height

    const double lat[2] = {10, 20};
    const double lon[2] = {30, 40};
    double heights[2] = {1, 2};
    unsigned char status[2] = {9, 9};
    // A refused batch still fills the arrays it was given, with NaN heights and GEOIDCALC_INVALID,
    // so stale values such as the 1 and 2 above cannot pass for results.
    EXPECT_EQ(geoidcalc_heights(nullptr, 2, lat, lon, 0, heights, status), 0u);
    EXPECT_TRUE(std::isnan(heights[0]) && std::isnan(heights[1]));
    EXPECT_EQ(status[0], GEOIDCALC_INVALID);
    EXPECT_EQ(geoidcalc_heights(grid, 2, nullptr, lon, 0, heights, status), 0u);
    EXPECT_EQ(geoidcalc_heights(grid, 2, lat, lon, 0, nullptr, status), 0u);
    EXPECT_EQ(status[1], GEOIDCALC_INVALID);
    // With zero points null arrays are in order, as nothing is read or written. The next call
    // shows that the status array may be left out even when there are points.
    EXPECT_EQ(geoidcalc_heights(grid, 0, nullptr, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(geoidcalc_heights(grid, 2, lat, lon, 0, heights, nullptr), 2u);
    geoidcalc_close(grid);
    geoidcalc_close(nullptr);

    geoidcalc::OpenResult opened = geoidcalc::Grid::Open((dir / "Vorlan.bin").string());
    geoidcalc::Grid first = std::move(opened).Take();
    // After the move the grid belongs to second. The moved-from object must still answer, with
    // Invalid, while second goes on giving heights.
    const geoidcalc::Grid second = std::move(first);
    EXPECT_EQ(first.Height(10, 20).status, geoidcalc::Status::Invalid);  // NOLINT: moved from on purpose
    EXPECT_EQ(second.Height(10, 20).status, geoidcalc::Status::Height);
    std::vector<double> one(1);
    // One point and two places for heights do not match, so nothing is computed. The output starts
    // at 0.0 so that the NaN checked below can only have come from the call.
    std::vector<double> out(2, 0.0);
    EXPECT_EQ(second.Heights(one, one, out), 0u);  // sizes differ
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(std::string(geoidcalc_version()), GEOIDCALC_VERSION);
}

TEST_F(LibraryGrid, ThreadsGiveTheSingleThreadedResults)
{
    Write(test::IrregularGrid({{200, 200}}));
    const geoidcalc::Grid grid = OpenOrFail(dir / "Vorlan.bin");
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> latitude(-90, 90);
    // The longitudes reach past both borders of the area, so the reference holds NaN heights as
    // well, and the check has to cope with them.
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::vector<double> lat(200'000);
    std::vector<double> lon(lat.size());
    for (std::size_t i = 0; i < lat.size(); ++i) {
        lat[i] = latitude(random);
        lon[i] = longitude(random);
    }
    std::vector<double> reference(lat.size());
    const std::size_t count = grid.Heights(lat, lon, reference);

    // Bytes are compared because NaN == NaN is false and would make two identical runs look
    // different. The points outside the area therefore take part in the check.
    const auto same = [&](const std::vector<double>& h) {
        return std::memcmp(h.data(), reference.data(), h.size() * sizeof(double)) == 0;
    };
    for (const unsigned threads : {2u, 3u, 0u}) {
        std::vector<double> h(lat.size());
        std::vector<geoidcalc::Status> s(lat.size());
        // Both the number of heights and their bits must be the same whatever the thread argument.
        // The statuses are requested here too, though the reference run did without them.
        EXPECT_EQ(grid.Heights(lat, lon, h, s, geoidcalc::Units::Degrees, threads), count) << threads;
        EXPECT_TRUE(same(h)) << threads;
    }
    // Here the callers are the threads: four of them share one const grid, and each writes to its
    // own vector. The outer vector gets its full size before any thread starts, so the references
    // they hold stay valid.
    std::vector<std::vector<double>> results(4, std::vector<double>(lat.size()));
    std::vector<std::thread> callers;
    for (auto& r : results) {
        callers.emplace_back([&grid, &lat, &lon, &r] { grid.Heights(lat, lon, r); });
    }
    // The threads use the grid, the points and the results by reference, so they have to be joined
    // before the results are read and before any of these goes out of scope.
    for (std::thread& t : callers) {
        t.join();
    }
    for (const auto& r : results) {
        EXPECT_TRUE(same(r));
    }
}

// The grid is the library's own copy: cutting or replacing the file later
// changes nothing (a mapping would fault on the cut pages).
TEST_F(LibraryGrid, GridFileChangedAfterOpenDoesNotReachTheGrid)
{
    Write(test::IrregularGrid());
    const geoidcalc::Grid grid = OpenOrFail(dir / "Vorlan.bin");
    const geoidcalc::Result before = grid.Height(-60.3, 120.7);
    // A real height is required first. With a refusal the metres would be NaN, and the equality at
    // the end could not hold.
    ASSERT_EQ(before.status, geoidcalc::Status::Height);
    WriteFile(dir / "Vorlan.bin", "");
    const geoidcalc::Result after = grid.Height(-60.3, 120.7);
    EXPECT_EQ(after.status, geoidcalc::Status::Height);
    EXPECT_EQ(after.metres, before.metres);
}

// GEOIDCALC_GRID set for the life of the object.
class GridVariableSet : public test::VariableSet {
public:
    explicit GridVariableSet(const std::string& path) : VariableSet("GEOIDCALC_GRID", path.c_str()) {}
};

// The file OpenDefault opens, asked before opening it (geoidcalc.dask sends
// it to its workers): GEOIDCALC_GRID's, an empty one as unset, else the
// installed default; the same from C.
TEST(Library, OpenDefaultPathIsTheFileOpenDefaultOpens)
{
    struct Case {
        const char* variable;
        std::string expected;
    } cases[] = {
        {"/some/where/grid.bin", "/some/where/grid.bin"},
        {"", geoidcalc::Grid::DefaultPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        // The object has a name so that it lives to the end of the loop body. An unnamed temporary
        // would be gone before OpenDefaultPath reads the variable.
        const GridVariableSet variable(c.variable);
        EXPECT_EQ(geoidcalc::Grid::OpenDefaultPath(), c.expected);
        char fromC[512];
        // The return value is the length of the path without its terminator, equal to the size of
        // the C++ string.
        EXPECT_EQ(geoidcalc_open_default_path(fromC, sizeof fromC), c.expected.size());
        EXPECT_EQ(std::string(fromC), c.expected);
    }
}

// Any file of the right size was taken for a grid: a library gave 125.86 m
// at Greenwich with exit 0. Every reader but the program (whose contract
// takes any bytes) refuses a file whose nodes are no geoid's, naming the
// file and the first such node: the library's open by path, its default
// open through GEOIDCALC_GRID, and geoidheight's --grid.
TEST(NotAGeoid, FileOfTheRightSizeIsRefusedByEveryReaderButTheProgram)
{
    TempDir dir;
    // Builds a grid that is 17.50 m everywhere, with stored values in centimetres, except at the
    // given nodes. Indices count from 0 along the rows, so GridColumns + 2 = 1442 is row 2, column
    // 3, at latitude 89.75 and longitude -179.5.
    const auto planted = [](std::initializer_list<std::pair<std::size_t, std::int16_t>> nodes) {
        std::vector<std::int16_t> values(static_cast<std::size_t>(GridRows) * GridColumns, 1750);
        for (const auto& [index, value] : nodes) {
            values[index] = value;
        }
        return test::EncodeGrid(values);
    };
    std::string randomBytes(static_cast<std::size_t>(GridFileBytes), '\0');
    std::mt19937 bits(8);
    for (char& b : randomBytes) {
        b = static_cast<char>(bits());
    }
    const std::string library = ReadFile(GEOIDCALC_LIBRARY_FILE);
    ASSERT_FALSE(library.empty());
    std::string libraryBytes;
    // Whole copies are appended until the size is reached, so the result is normally longer than a
    // grid. Excess length alone is not refused, and the node check has to catch it.
    while (libraryBytes.size() < static_cast<std::size_t>(GridFileBytes)) {
        libraryBytes += library;
    }
    const std::size_t last = static_cast<std::size_t>(GridRows) * GridColumns - 1;
    // The planted cases fix the limit on both sides: 20000 and -20000, that is 200.00 m, are
    // accepted, and one centimetre more is refused. The marker for missing data is exempt from the
    // limit.
    struct Case {
        const char* name;
        std::string bytes;
        const char* node;  // the refusal's node; null: accepted
    } cases[] = {
        {"random bytes", randomBytes, "the node at row 1, column "},
        {"a shared library, repeated to a grid's size and beyond", libraryBytes, "the node at row "},
        {"one node at 200.01 m", planted({{GridColumns + 2, 20001}}),
         "the node at row 2, column 3 (latitude 89.75, longitude -179.5) is 200.01 m;"},
        {"one node at -200.01 m", planted({{last, -20001}}),
         "the node at row 721, column 1440 (latitude -90, longitude 179.75) is -200.01 m;"},
        {"nodes at +-200 m", planted({{0, 20000}, {last, -20000}}), nullptr},
        {"nodes without data", planted({{0, NoDataSample}, {GridColumns * 360 + 720, NoDataSample}}), nullptr},
    };
    WriteFile(dir / "in.txt", "51.4779 -0.0015\n");
    WriteFile(dir / "input.usr", "0.8 0.2\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "grid.bin";
        WriteFile(path, c.bytes);
        // A null node marks an accepted file. It is replaced by an empty string here because
        // building a std::string from a null pointer is undefined.
        const std::string named = path.string() + ": not a geoid grid: " + (c.node ? c.node : "");

        const geoidcalc::OpenResult opened = geoidcalc::Grid::Open(path.string());
        int code = -1;
        geoidcalc_grid* fromC = geoidcalc_open_ex(path.string().c_str(), &code, nullptr, 0);
        // The handle is closed at once, null or not, since the code is what the checks below use.
        geoidcalc_close(fromC);
        // The variable stays set while the two programs run. The refusal expected from geoidheight
        // names --grid as its source, which shows that the option wins over the variable.
        const GridVariableSet variable(path.string());
        const geoidcalc::OpenResult byDefault = geoidcalc::Grid::OpenDefault();
        const test::RunResult run =
            test::Run(dir.Path(), GEOIDHEIGHT_PATH, "points --grid \"" + path.string() + "\" in.txt");
        // The program takes no path and reads Vorlan.bin in its folder, so the same bytes are
        // written a second time under that name.
        WriteFile(dir / "Vorlan.bin", c.bytes);
        const test::RunResult program = test::RunProgram(dir.Path());
        EXPECT_EQ(program.status, 0) << program.err;  // its contract: any bytes of the size
        if (c.node == nullptr) {
            EXPECT_TRUE(opened) << opened.Error().message;
            EXPECT_EQ(code, GEOIDCALC_OPEN_OK);
            EXPECT_TRUE(byDefault) << byDefault.Error().message;
            EXPECT_EQ(run.status, 0) << run.err;
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.Error().code, geoidcalc::ErrorCode::OtherFormat);
        EXPECT_EQ(opened.Error().message.substr(0, named.size()), named);
        EXPECT_EQ(code, GEOIDCALC_OPEN_OTHER_FORMAT);
        ASSERT_FALSE(byDefault);
        // The default open repeats the message of the open by path and adds where the path came
        // from, so a user can tell that the variable is to blame.
        EXPECT_EQ(byDefault.Error().message, opened.Error().message + " (the grid from GEOIDCALC_GRID)");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "geoidheight: " + opened.Error().message + " (the grid from --grid)\n");
    }
}

// The same result to the bit (NaN heights alike).
void ExpectSameResult(const geoidcalc::Result& got, const geoidcalc::Result& expected)
{
    EXPECT_EQ(got.status, expected.status);
    // Refusals carry a NaN height, which == would reject, so the bytes are compared.
    EXPECT_EQ(std::memcmp(&got.metres, &expected.metres, sizeof got.metres), 0) << got.metres << " " << expected.metres;
}

// The project's grid opened as a model (biquadratic) has the whole globe for
// its coverage: every road to a height (one point, the batch on threads,
// radians, C) gives the doubles of the grid opened by path with
// Coverage::Globe, whatever Coverage it is asked for.
TEST_F(LibraryGrid, ModelOfTheProjectGridGivesTheGlobeDoubles)
{
    // Besides (45, 10), nodes are missing at (90, -179), at (-90, 179.75) and at (0, -180). The
    // gaps thus touch both pole rows and the seam at 180 degrees, where windows wrap round.
    Write(test::IrregularGrid({{181, 761}, {1, 5}, {721, 1440}, {361, 1}}));
    const std::string path = (dir / "Vorlan.bin").string();
    const geoidcalc::Grid classic = OpenOrFail(path);
    geoidcalc::OpenResult opened = geoidcalc::Grid::OpenModel(path);
    ASSERT_TRUE(opened) << opened.Error().message;
    const geoidcalc::Grid model = std::move(opened).Take();
    int code = -1;
    geoidcalc_grid* fromC = geoidcalc_open_model(path.c_str(), GEOIDCALC_BIQUADRATIC, &code, nullptr, 0);
    ASSERT_NE(fromC, nullptr);
    EXPECT_EQ(code, GEOIDCALC_OPEN_OK);

    std::mt19937_64 random(32);
    std::uniform_real_distribution<double> latitude(-90.5, 90.5);
    // Three full turns of longitude, from -540 to 540, exercise the reduction to one turn. The
    // fixed points below add the seam itself, the poles, a latitude beyond the pole, NaN and
    // infinity.
    std::uniform_real_distribution<double> longitude(-540, 540);
    std::vector<double> lat;
    std::vector<double> lon;
    for (const double a : {90.0, 89.9, 45.1, 0.0, -89.9, -90.0, 91.0, NaN}) {
        for (const double b : {-180.0, -179.9, 179.7, 179.8, 180.0, 10.1, 359.9, -0.05, NaN, Inf}) {
            lat.push_back(a);
            lon.push_back(b);
        }
    }
    // The 8 x 10 = 80 fixed points come first, and random ones fill up to 30,000.
    while (lat.size() < 30'000) {
        lat.push_back(latitude(random));
        lon.push_back(longitude(random));
    }
    std::vector<double> radiansLat(lat.size());
    std::vector<double> radiansLon(lat.size());
    for (std::size_t i = 0; i < lat.size(); ++i) {
        radiansLat[i] = lat[i] * 3.141592653589793 / 180;
        radiansLon[i] = lon[i] * 3.141592653589793 / 180;
    }
    // Joins the two output arrays of a batch into one Result per point, so that batches, single
    // calls and the C arrays can go through the same comparison.
    const auto batch = [](const geoidcalc::Grid& grid, const std::vector<double>& a, const std::vector<double>& b,
                          geoidcalc::Units units, unsigned threads, geoidcalc::Coverage coverage) {
        std::vector<double> heights(a.size());
        std::vector<geoidcalc::Status> status(a.size());
        grid.Heights(a, b, heights, status, units, threads, coverage);
        std::vector<geoidcalc::Result> out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            out.push_back({status[i], heights[i]});
        }
        return out;
    };
    const auto Globe = geoidcalc::Coverage::Globe;
    const auto Area = geoidcalc::Coverage::Area;
    const auto Degrees = geoidcalc::Units::Degrees;
    const auto Radians = geoidcalc::Units::Radians;
    const std::vector<geoidcalc::Result> expected = batch(classic, lat, lon, Degrees, 1, Globe);
    // The two roads differ in coverage and in threads. Since the model is asked for Area and for
    // Globe and both must equal the classic grid's Globe results, the argument is shown to have no
    // effect on a model.
    const std::vector<geoidcalc::Result> roads[] = {
        batch(model, lat, lon, Degrees, 1, Area),
        batch(model, lat, lon, Degrees, 3, Globe),
    };
    // Radians get a reference of their own, because the conversion there and back can change the
    // last bits of a coordinate and with them the height.
    const std::vector<geoidcalc::Result> expectedRadians = batch(classic, radiansLat, radiansLon, Radians, 1, Globe);
    const std::vector<geoidcalc::Result> radiansRoad = batch(model, radiansLat, radiansLon, Radians, 2, Area);
    std::vector<double> cHeights(lat.size());
    std::vector<unsigned char> cStatus(lat.size());
    geoidcalc_heights_ex(fromC, lat.size(), lat.data(), lon.data(), 0, cHeights.data(), cStatus.data());
    for (std::size_t i = 0; i < lat.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i << " (" << lat[i] << ", " << lon[i] << ")");
        ASSERT_EQ(classic.Height(lat[i], lon[i], Degrees, Globe).status, expected[i].status);
        ExpectSameResult(model.Height(lat[i], lon[i]), expected[i]);
        ExpectSameResult(model.Height(radiansLat[i], radiansLon[i], Radians, Area), expectedRadians[i]);
        ExpectSameResult(radiansRoad[i], expectedRadians[i]);
        for (const std::vector<geoidcalc::Result>& road : roads) {
            ExpectSameResult(road[i], expected[i]);
        }
        // The cast relies on the C status codes having the same numbers as the C++ enumeration.
        ExpectSameResult({static_cast<geoidcalc::Status>(cStatus[i]), cHeights[i]}, expected[i]);
        // One bad point is enough; without the stop a systematic error would report up to 30,000
        // of them. Breaking out of the loop still reaches the close below.
        if (HasFailure()) {
            break;
        }
    }
    geoidcalc_close(fromC);
}

// A model that cannot be opened says why, with the code of its reason, in
// C++ and in C alike.
TEST_F(LibraryGrid, ModelRefusalsHaveTheirCodes)
{
    Write(test::IrregularGrid());
    fs::create_directories(dir / "folder");
    WriteFile(dir / "empty", "");
    WriteFile(dir / "text", std::string(3000, '\x01'));
    const std::string grid = (dir / "Vorlan.bin").string();
    // The method is a plain int so that 2, which is no method, can be passed. In the list of grids
    // a leading @ makes an entry optional: the missing x file is passed over, and the refusal
    // names the y file. A trailing comma leaves an empty second entry, which is refused as grid 2.
    struct Case {
        std::string grids;
        int method;
        geoidcalc::ErrorCode code;
        int cCode;
        std::string message;  // its start
    } cases[] = {
        {"", 0, geoidcalc::ErrorCode::BadArgument, GEOIDCALC_OPEN_BAD_ARGUMENT, "no grid given"},
        {grid + ",", 0, geoidcalc::ErrorCode::BadArgument, GEOIDCALC_OPEN_BAD_ARGUMENT, "\"" + grid + ",\": grid 2"},
        {grid, 2, geoidcalc::ErrorCode::BadArgument, GEOIDCALC_OPEN_BAD_ARGUMENT, "unknown method 2"},
        {"@" + grid + "x," + grid + "y", 1, geoidcalc::ErrorCode::NotFound, GEOIDCALC_OPEN_NOT_FOUND, grid + "y: no such file"},
        {grid + "," + (dir / "folder").string(), 0, geoidcalc::ErrorCode::IsDirectory, GEOIDCALC_OPEN_IS_DIRECTORY,
         (dir / "folder").string() + ": is a directory"},
        {(dir / "empty").string(), 1, geoidcalc::ErrorCode::Empty, GEOIDCALC_OPEN_EMPTY, (dir / "empty").string() + ": empty"},
        {(dir / "text").string(), 0, geoidcalc::ErrorCode::Unsupported, GEOIDCALC_OPEN_UNSUPPORTED,
         (dir / "text").string() + ": not a geoid grid of a known format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grids);
        const geoidcalc::OpenResult opened = geoidcalc::Grid::OpenModel(c.grids, static_cast<geoidcalc::Method>(c.method));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.Error().code, c.code);
        EXPECT_EQ(opened.Error().message.substr(0, c.message.size()), c.message);
        int code = -1;
        char message[512];
        EXPECT_EQ(geoidcalc_open_model(c.grids.c_str(), c.method, &code, message, sizeof message), nullptr);
        EXPECT_EQ(code, c.cCode);
        // For an unknown method the C message goes on to name the C constants. In the other cases
        // both interfaces must start with the same text.
        const std::string fromC =
            c.method == 2 ? "unknown method 2 (GEOIDCALC_BIQUADRATIC or GEOIDCALC_BILINEAR)" : c.message;
        EXPECT_EQ(std::string(message).substr(0, fromC.size()), fromC);
    }
    int code = -1;
    // A null list has a code of its own, apart from the empty list above, which is a bad argument.
    EXPECT_EQ(geoidcalc_open_model(nullptr, 0, &code, nullptr, 0), nullptr);
    EXPECT_EQ(code, GEOIDCALC_OPEN_NO_PATH);
}

// OpenGrids (and the default open of GEOIDCALC_GRID, through it) opens one
// file of the project's layout as Open does, with the program's area, and
// anything else as a model with its own coverage: a list, a bare name found
// as PROJ finds grids, a file of another format, the bilinear method. A
// refusal says why; the default open's names the variable. FindGrids names
// the same files so that they open the same way from another folder.
TEST_F(LibraryGrid, OpenGridsTakesTheProjectGridAsItIsAndAnythingElseAsAModel)
{
    Write(test::IrregularGrid({{181, 761}}));
    const std::string grid = (dir / "Vorlan.bin").string();
    // The copy has a name that is looked up without a folder, so opening it works only through the
    // search in PROJ_DATA, set below to this folder.
    fs::copy_file(grid, dir / "geoidcalc-named-grid.bin");
    // A GTX of 3 x 3 nodes round (10, 20), 1 degree apart, all 5 m.
    std::string gtx = test::GtxHeader(9, 19, 1, 3, 3);
    for (int i = 0; i < 9; ++i) {
        const float five = 5.0f;
        // GTX stores its heights as big-endian 32-bit floats, so the bytes are appended in that
        // order whatever the machine's own order.
        test::PutBigEndian(gtx, &five, 4);
    }
    WriteFile(dir / "small.gtx", gtx);
    WriteFile(dir / "short.bin", ReadFile(grid).substr(0, 100'000));
    const test::VariableSet projData("PROJ_DATA", dir.Path().string().c_str());
    // PROJ_LIB is unset so that a value from the user's environment cannot add places to the
    // search or change the message that lists them.
    const test::VariableSet projLib("PROJ_LIB", nullptr);
    geoidcalc::OpenResult model = geoidcalc::Grid::OpenModel(grid);
    ASSERT_TRUE(model) << model.Error().message;
    const auto Bilinear = geoidcalc::Method::Bilinear;
    const auto Biquadratic = geoidcalc::Method::Biquadratic;
    enum Opens { AsItIs, AsAModel, Refused };
    struct Case {
        std::string grids;
        geoidcalc::Method method;
        Opens opens;
        // A bare name becomes the full path where it was found, and a relative path is made
        // absolute. An optional bare name that was not found stays as it was, with its @.
        std::string found;    // FindGrids
        std::string refusal;  // its start
    } cases[] = {
        {grid, Biquadratic, AsItIs, grid, ""},
        {grid, Bilinear, AsAModel, grid, ""},
        {"@missing.gtx," + grid, Biquadratic, AsAModel, "@missing.gtx," + grid, ""},
        {"@./gone/missing.gtx," + grid, Biquadratic, AsAModel,
         "@" + (fs::current_path() / "gone" / "missing.gtx").string() + "," + grid, ""},
        {"geoidcalc-named-grid.bin", Biquadratic, AsItIs, (dir / "geoidcalc-named-grid.bin").string(), ""},  // in PROJ_DATA
        {(dir / "small.gtx").string(), Biquadratic, AsAModel, (dir / "small.gtx").string(), ""},
        {(dir / "short.bin").string(), Biquadratic, Refused, "", (dir / "short.bin").string() + ": too short"},
        {"", Biquadratic, Refused, "", "no grid given: the list of grids is empty"},
        {(dir / "gone.bin").string(), Biquadratic, Refused, "",
         (dir / "gone.bin").string() + ": cannot be read: No such file or directory"},
        {grid + ",missing.gtx", Biquadratic, Refused, "",
         "missing.gtx: no such file; looked for missing.gtx, " + (dir / "missing.gtx").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grids);
        geoidcalc::OpenResult opened = geoidcalc::Grid::OpenGrids(c.grids, c.method);
        int code = -1;
        geoidcalc_grid* fromC = geoidcalc_open_grids(c.grids.c_str(), static_cast<int>(c.method), &code, nullptr, 0);
        EXPECT_EQ(fromC != nullptr, c.opens != Refused);
        geoidcalc_close(fromC);
        // These are optional because not every case can go through the variable: it carries a list
        // of grids but no method, so the bilinear case is left out. The variable has to be set
        // before the default open runs.
        std::optional<GridVariableSet> variable;
        std::optional<geoidcalc::OpenResult> byDefault;
        if (c.method == Biquadratic && !c.grids.empty()) {  // an empty variable is no variable
            variable.emplace(c.grids);
            byDefault.emplace(geoidcalc::Grid::OpenDefault());
        }
        if (c.opens == Refused) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.Error().message.substr(0, c.refusal.size()), c.refusal);
            if (byDefault) {
                EXPECT_EQ(byDefault->Error().message, opened.Error().message + " (the grid from GEOIDCALC_GRID)");
            }
            continue;
        }
        ASSERT_TRUE(opened) << opened.Error().message;
        const std::string found = geoidcalc::Grid::FindGrids(c.grids);
        EXPECT_EQ(found, c.found);
        char fromCFound[1024];
        // The C call returns the length of the list, which here fits the buffer whole.
        EXPECT_EQ(geoidcalc_find_grids(c.grids.c_str(), fromCFound, sizeof fromCFound), found.size());
        EXPECT_EQ(fromCFound, found);
        {
            // Objects are destroyed in reverse order, so the working directory is restored before
            // the temporary folder is removed. With another folder and no PROJ_DATA, the found
            // list has to suffice by itself.
            TempDir elsewhere;
            const test::WorkingDirectory there(elsewhere.Path());
            const test::VariableSet noProjData("PROJ_DATA", nullptr);
            const geoidcalc::OpenResult again = geoidcalc::Grid::OpenGrids(found, c.method);
            ASSERT_TRUE(again) << again.Error().message;
            // (0, 179.7) matters most: it is Outside for the grid opened as it is and a height for
            // the model, so it shows that the second open chose the same kind.
            for (const auto& [a, b] : {std::pair{10.2, 20.3}, {0.0, 179.7}, {-45.0, -100.0}}) {
                ExpectSameResult(again->Height(a, b), opened->Height(a, b));
            }
        }
        // The small grid covers latitudes 9 to 11 and longitudes 19 to 21. 380.3 is 20.3 plus one
        // turn and must be found, while (0, 0) is outside. The checks after this branch need a
        // global grid.
        if (c.grids.ends_with(".gtx")) {
            EXPECT_NEAR(opened->Height(10.2, 380.3).metres, 5.0, 1e-12);  // longitude modulo 360
            EXPECT_EQ(opened->Height(0.0, 0.0).status, geoidcalc::Status::Outside);
            continue;
        }
        // The program's area (179.7 is outside it), or the model's whole globe.
        EXPECT_EQ(opened->Height(0.0, 179.7).status,
                  c.opens == AsItIs ? geoidcalc::Status::Outside : geoidcalc::Status::Height);
        for (const auto& [a, b] : {std::pair{45.1, 10.1}, {89.99, 179.6}, {-12.3, 200.0}, {10.0, 179.7}}) {
            // For the biquadratic cases the reference is the model opened above. The bilinear
            // method gives other heights, so that case is compared with its own default answer,
            // which shows that asking for Globe changes nothing.
            const geoidcalc::Result expected =
                c.method == Bilinear ? opened->Height(a, b) : model->Height(a, b, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe);
            ExpectSameResult(opened->Height(a, b, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe), expected);
            if (byDefault) {
                ASSERT_TRUE(*byDefault) << byDefault->Error().message;
                ExpectSameResult((*byDefault)->Height(a, b), opened->Height(a, b));
            }
        }
    }
}

}  // namespace

}  // namespace geoidcalc::detail
