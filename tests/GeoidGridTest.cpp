// The grid tool, run in temporary folders, and the program on real EGM96.

#include "GridFiles.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

const std::string Egm96Gtx = test::NativePath("/usr/share/proj/egm96_15.gtx");

RunResult GeoidGrid(const fs::path& dir, const std::string& args)
{
    return test::Run(dir, GEOIDGRID_PATH, args);
}

// A GTX of rows x cols from (south, west), values f(lat, lon) in metres.
std::string MakeGtx(double south, double west, double step, std::int32_t rows, std::int32_t cols,
                    const std::function<float(double, double)>& f)
{
    std::string out = test::GtxHeader(south, west, step, rows, cols);
    for (int i = 0; i < rows; ++i) {  // south to north
        for (int j = 0; j < cols; ++j) {
            const float v = f(south + i * step, west + j * step);
            test::PutBigEndian(out, &v, 4);
        }
    }
    return out;
}

// NGA's ASCII layout, 0 to 360 with the 360 column repeating 0. It has no
// no-data marker: GTX's marker is written as a value out of range instead.
std::string MakeNgaAscii(const std::function<float(double, double)>& f)
{
    std::string out = "-90.000000 90.000000 .000000 360.000000 .250000 .250000\n";
    char value[32];
    for (int r = 0; r < 721; ++r) {  // north to south
        for (int c = 0; c < 1441; ++c) {
            const float v = f(90 - r * 0.25, c * 0.25);
            std::snprintf(value, sizeof value, "%.7f%s", v == -88.8888f ? 999.0f : v, c % 8 == 7 ? "\n" : " ");
            out += value;
        }
        out += "\n\n";
    }
    return out;
}

// A smooth field with no symmetry that would hide a flip or a shift, plus
// three nodes that cannot be stored.
float Field(double lat, double lon)
{
    const double east = lon >= 180 ? lon - 360 : lon;  // the same node either way
    if (lat == 10 && east == 20) {
        return -88.8888f;  // GTX no-data marker
    }
    if (lat == -10 && east == -20) {
        return NAN;
    }
    if (lat == 0 && east == 100) {
        return 400.0f;  // beyond 327.66 m
    }
    // Multiples of 1/128 m: exact in a float and in 7 decimals of text.
    const double v = 30 * std::sin(lat * 0.05) + 0.2 * east + 0.001 * lat * east;
    return static_cast<float>(std::round(v * 128) / 128);
}

TEST(GeoidGrid, SourceLayoutsConvertToTheSameGrid)
{
    TempDir dir;
    WriteFile(dir / "a.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, Field));
    WriteFile(dir / "b.gtx", MakeGtx(-90, 0, 0.25, 721, 1441, Field));
    WriteFile(dir / "c.gtx", MakeGtx(-90, 0, 0.25, 721, 1440, Field));
    WriteFile(dir / "d.grd", MakeNgaAscii(Field));

    Grid first;
    for (const char* name : {"a.gtx", "b.gtx", "c.gtx", "d.grd"}) {
        SCOPED_TRACE(name);
        const RunResult convert = GeoidGrid(dir.Path(), std::string("convert ") + name + " out.bin");
        ASSERT_EQ(convert.status, 0) << convert.err;
        EXPECT_NE(convert.out.find("3 without data"), std::string::npos) << convert.out;
        Grid grid;
        std::string error;
        ASSERT_TRUE(ReadGridFile((dir / "out.bin").string(), grid, error)) << error;
        EXPECT_EQ(fs::file_size(dir / "out.bin"), static_cast<std::uintmax_t>(GridFileBytes));
        if (first.values.empty()) {
            first = grid;
            // Rows north to south, columns from -180; centimetres rounded.
            for (const auto& [lat, lon] : {std::pair{90.0, -180.0}, {-90.0, 179.75}, {0.0, 0.0}, {45.25, -73.5},
                                           {-33.75, 151.0}, {0.0, 179.75}, {0.0, -180.0}}) {
                const int row = static_cast<int>((90 - lat) / 0.25) + 1;
                const int col = static_cast<int>((lon + 180) / 0.25) + 1;
                EXPECT_EQ(grid.At(row, col), std::lround(Field(lat, lon) * 100.0)) << lat << "," << lon;
            }
            EXPECT_EQ(grid.At(321, 801), NoDataSample);   // (10, 20)
            EXPECT_EQ(grid.At(401, 641), NoDataSample);   // (-10, -20)
            EXPECT_EQ(grid.At(361, 1121), NoDataSample);  // (0, 100)
        } else {
            EXPECT_TRUE(grid.values == first.values);
        }
    }
}

TEST(GeoidGrid, CentimetresRoundHalfAwayFromZero)
{
    struct Case {
        double metres;
        std::int16_t cm;
        bool noData;
    } cases[] = {
        {0.125, 13, false},  {-0.125, -13, false},  {0.124, 12, false},       {-327.68, -32768, false},
        {327.66, 32766, false}, {327.67, NoDataSample, true}, {-327.69, NoDataSample, true}, {NAN, NoDataSample, true},
    };
    for (const Case& c : cases) {
        bool noData = false;
        EXPECT_EQ(CentimetresFromMetres(c.metres, noData), c.cm) << c.metres;
        EXPECT_EQ(noData, c.noData) << c.metres;
    }
}

TEST(GeoidGrid, BadSourcesAreRefusedAndTheOldOutputStays)
{
    TempDir dir;
    const std::string good = MakeGtx(-90, -180, 0.25, 721, 1440, Field);
    const std::string ascii = MakeNgaAscii(Field);
    WriteFile(dir / "half-degree.gtx", MakeGtx(-90, -180, 0.5, 361, 720, Field));
    WriteFile(dir / "720-rows.gtx", MakeGtx(-90, -180, 0.25, 720, 1440, Field));
    WriteFile(dir / "shifted.gtx", MakeGtx(-90, -179.875, 0.25, 721, 1440, Field));  // half a cell off the nodes
    WriteFile(dir / "truncated.gtx", good.substr(0, good.size() - 4));
    WriteFile(dir / "header-only.gtx", good.substr(0, 20));
    WriteFile(dir / "truncated.grd", ascii.substr(0, ascii.size() / 2));
    WriteFile(dir / "no-header.grd", "garbage\n");
    WriteFile(dir / "empty.gtx", "");
    fs::create_directory(dir / "folder.gtx");
    for (const char* name : {"half-degree.gtx", "720-rows.gtx", "shifted.gtx", "truncated.gtx", "header-only.gtx",
                             "truncated.grd", "no-header.grd", "empty.gtx", "folder.gtx", "missing.gtx"}) {
        SCOPED_TRACE(name);
        WriteFile(dir / "Vorlan.bin", "old grid");
        const RunResult run = GeoidGrid(dir.Path(), std::string("convert ") + name + " Vorlan.bin");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFile(dir / "Vorlan.bin") == "old grid");
        EXPECT_FALSE(fs::exists(dir / "Vorlan.bin.partial"));
    }
}

TEST(GeoidGrid, InfoAndPreview)
{
    TempDir dir;
    WriteFile(dir / "a.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, Field));
    ASSERT_EQ(GeoidGrid(dir.Path(), "convert a.gtx Vorlan.bin").status, 0);

    const RunResult info = GeoidGrid(dir.Path(), "info Vorlan.bin");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("2076480 bytes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("no data: 3 nodes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("north pole"), std::string::npos) << info.out;

#ifdef GEOIDGRID_HAVE_PNG
    const RunResult preview = GeoidGrid(dir.Path(), "preview Vorlan.bin map.png");
    ASSERT_EQ(preview.status, 0) << preview.err;
    const std::string png = ReadFile(dir / "map.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto be32 = [&](std::size_t at) {
        return static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
               static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 1440);  // IHDR width
    EXPECT_EQ(be32(20), 721);   // IHDR height
#endif

    WriteFile(dir / "short.bin", std::string(GridFileBytes - 1, '\0'));
    for (const char* args : {"info short.bin", "info missing.bin", "preview short.bin map2.png"}) {
        const RunResult refused = GeoidGrid(dir.Path(), args);
        EXPECT_EQ(refused.status, 1) << args;
        EXPECT_FALSE(refused.err.empty()) << args;
    }
    EXPECT_FALSE(fs::exists(dir / "map2.png"));
}

TEST(GeoidGrid, InfoWarnsAboutSizeHeightsAndOtherFormats)
{
    TempDir dir;
    const std::string gtx = MakeGtx(-90, -180, 0.25, 721, 1440, Field);
    WriteFile(dir / "a.gtx", gtx);
    ASSERT_EQ(GeoidGrid(dir.Path(), "convert a.gtx Vorlan.bin").status, 0);
    const std::string grid = ReadFile(dir / "Vorlan.bin");
    WriteFile(dir / "longer.bin", grid + "xx");
    WriteFile(dir / "metres.bin", std::string(grid.size() / 2, '\x40') + grid.substr(grid.size() / 2));  // 164 m
    struct Case {
        const char* args;
        int status;
        const char* err;  // empty: no message
    } cases[] = {
        {"info Vorlan.bin", 0, ""},
        {"info longer.bin", 0, "geoidgrid: warning: longer.bin: 2076482 bytes, not 2076480"},
        {"info metres.bin", 0, "geoidgrid: warning: metres.bin: 519120 nodes beyond +-150 m"},
        {"info a.gtx", 0, "geoidgrid: warning: a.gtx: a GTX file, not a converted grid (convert it with geoidgrid convert)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = GeoidGrid(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, std::strlen(c.err)), c.err) << run.err;
        EXPECT_EQ(run.err.empty(), *c.err == '\0') << run.err;
    }
}

// Radians of points given in degrees, one line each.
std::string RadiansLines(const std::vector<std::pair<double, double>>& degrees)
{
    std::string text;
    for (const auto& [lat, lon] : degrees) {
        char line[80];
        std::snprintf(line, sizeof line, "%.17g %.17g\n", lat * 3.141592653589793 / 180, lon * 3.141592653589793 / 180);
        text += line;
    }
    return text;
}

TEST(GeoidGrid, CheckFindsTheCommonMistakesAndChangesNothing)
{
    const std::string gtx = MakeGtx(-90, -180, 0.25, 721, 1440, Field);
    Grid withHole;
    withHole.values.assign(static_cast<std::size_t>(GridRows) * GridColumns, 1500);
    withHole.values[std::size_t(181 - 1) * GridColumns + (761 - 1)] = NoDataSample;  // node (45, 10)
    const std::string good = RadiansLines({{51.5, -0.1}, {-33.9, 18.4}});
    enum GridKind { Converted, Hole, GtxCopy, Missing };
    struct Case {
        const char* name;
        GridKind grid;
        std::optional<std::string> input;  // none: no input.usr
        int status;
        std::vector<std::string> findings;  // lines of the report
    } cases[] = {
        {"clean", Converted, good, 0, {"check: 2 points: a run gives one correct line for each"}},
        {"UTF-8 mark", Converted, "\xEF\xBB\xBF" + good, 0,
         {"input.usr: starts with a UTF-8 byte-order mark: skipped", "check: 2 points: a run gives"}},
        {"UTF-16", Converted, std::string("\xFF\xFE" "0\0 \0" "1\0", 8), 1,
         {"input.usr: UTF-16 text, not read; save it as ASCII or UTF-8 (byte-order mark FF FE)"}},
        {"decimal commas", Converted, good + "0,9 0,2\n0.9;0.2\n0.9 0,2\n", 1,
         {"input.usr: lines 3, 4, 5: a comma or semicolon", "check: 5 points: 3 of them"}},
        {"header and blank line", Converted, "lat lon\n" + good + "\n", 1,
         {"input.usr: lines 1, 4: blank, or no number in the first field"}},
        {"one number", Converted, good + "0.5\n", 1, {"input.usr: line 3: the second field is not a number"}},
        {"degrees", Converted, "51.5 -0.1\n-33.9 18.4\n", 1,
         {"input.usr: lines 1, 2: outside the grid area: 500",
          "input.usr: coordinates look like degrees, not radians", "check: 2 points: 2 of them"}},
        {"some outside is fine", Converted, good + "0 4\n", 0, {"input.usr: line 3: outside the grid area: 500"}},
        {"no data", Hole, good + RadiansLines({{45.1, 10.1}}), 1,
         {"Vorlan.bin: a full grid, 1 nodes without data", "input.usr: line 3: a node without data in the window"}},
        {"GTX as the grid", GtxCopy, good, 1,
         {"Vorlan.bin: a GTX file, not a converted grid", "input.usr: lines 1, 2: inside the grid area, but the grid"}},
        {"no grid", Missing, good, 1,
         {"Vorlan.bin: missing", "input.usr: lines 1, 2: inside the grid area, but the grid is unusable"}},
        {"no input", Converted, std::nullopt, 0, {"input.usr: missing: a run creates it empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.grid == Converted) {
            WriteFile(dir / "a.gtx", gtx);
            ASSERT_EQ(GeoidGrid(dir.Path(), "convert a.gtx Vorlan.bin").status, 0);
            fs::remove(dir / "a.gtx");
        } else if (c.grid == Hole) {
            std::string error;
            ASSERT_TRUE(WriteGridFile((dir / "Vorlan.bin").string(), withHole, error)) << error;
        } else if (c.grid == GtxCopy) {
            WriteFile(dir / "Vorlan.bin", gtx);
        }
        if (c.input) {
            WriteFile(dir / "input.usr", *c.input);
        }
        std::vector<std::string> before;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            before.push_back(entry.path().filename().string() + ":" + std::to_string(fs::file_size(entry.path())));
        }
        const RunResult run = GeoidGrid(dir.Path(), "check");
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const std::string& finding : c.findings) {
            EXPECT_NE(("\n" + run.out).find("\n" + finding), std::string::npos) << finding << "\n" << run.out;
        }
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            after.push_back(entry.path().filename().string() + ":" + std::to_string(fs::file_size(entry.path())));
        }
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(run.out.rfind("check: ", run.out.size() - 1), run.out.rfind('\n', run.out.size() - 2) + 1)
            << "the summary is the last line";
    }
}

// ---------------------------------------------------------------------------
// The real EGM96 grid from proj-data.

class Egm96 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(Egm96Gtx)) {
            GTEST_SKIP() << Egm96Gtx << " missing (Debian package proj-data)";
        }
        const RunResult run = GeoidGrid(dir.Path(), "convert \"" + Egm96Gtx + "\" Vorlan.bin");
        ASSERT_EQ(run.status, 0) << run.err;
    }
    TempDir dir;
};

TEST_F(Egm96, EveryNodeIsTheSourceInCentimetres)
{
    const std::string gtx = ReadFile(Egm96Gtx);
    ASSERT_EQ(gtx.size(), 40u + 721u * 1440u * 4u);
    Grid grid;
    std::string error;
    ASSERT_TRUE(ReadGridFile((dir / "Vorlan.bin").string(), grid, error)) << error;
    long mismatches = 0;
    for (int row = 1; row <= GridRows; ++row) {
        for (int col = 1; col <= GridColumns; ++col) {
            // GTX rows run from -90 north, columns from -180 east.
            const std::size_t at = 40 + 4 * (std::size_t(GridRows - row) * 1440 + std::size_t(col - 1));
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) {
                bits = bits << 8 | static_cast<unsigned char>(gtx[at + i]);
            }
            float metres;
            std::memcpy(&metres, &bits, 4);
            mismatches += grid.At(row, col) != std::lround(metres * 100.0);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(grid.At(361, 721), 1716);  // (0, 0): 17.16 m
}

// NGA's published check points for EGM96 (latitude, longitude east, metres).
TEST_F(Egm96, PublishedCheckPoints)
{
    const struct {
        double lat, lon, height;
    } points[] = {
        {38.6281550, 269.7791550, -31.628}, {-14.6212170, 305.0211140, -2.969}, {46.8743190, 102.4487290, -43.575},
        {-23.6174460, 133.8747120, 15.871}, {38.6254730, 359.9995000, 50.066},  {-0.4667440, 0.0023000, 17.329},
    };
    std::string input;
    for (const auto& p : points) {
        const double lon = p.lon > 180 ? p.lon - 360 : p.lon;
        char line[80];
        std::snprintf(line, sizeof line, "%.17g %.17g\n", p.lat * 3.141592653589793 / 180, lon * 3.141592653589793 / 180);
        input += line;
    }
    WriteFile(dir / "input.usr", input);
    const RunResult run = test::RunProgram(dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string output = ReadFile(dir / "output.usr");
    std::size_t at = 0;
    for (const auto& p : points) {
        const std::size_t end = output.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const double height = std::stod(output.substr(at, end - at));
        EXPECT_NEAR(height, p.height, 0.08) << p.lat << "," << p.lon;
        at = end + 2;
    }
}

}  // namespace
