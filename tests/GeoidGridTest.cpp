// The grid tool, run in temporary folders, and the program on real EGM96.

#include "GridFiles.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

const std::string Egm96Gtx = test::NativePath("/usr/share/proj/egm96_15.gtx");

// Runs the built tool on file names relative to dir. The arguments are one piece of command-line
// text, so a path that may hold spaces must carry its own quotes.
RunResult GeoidGrid(const fs::path& dir, const std::string& args)
{
    return test::Run(dir, GEOIDGRID_PATH, args);
}

using test::MakeGtx;

// NGA's ASCII layout, 0 to 360 with the 360 column repeating 0. It has no
// no-data marker: a node without data is written as nan.
std::string MakeNgaAscii(const std::function<float(double, double)>& f)
{
    // The header gives south, north, west, east and the two spacings. 180 / 0.25 + 1 = 721 rows
    // and 360 / 0.25 + 1 = 1441 columns follow from it, and the loops below must agree with those
    // counts.
    std::string out = "-90.000000 90.000000 .000000 360.000000 .250000 .250000\n";
    char value[32];
    for (int r = 0; r < 721; ++r) {  // north to south
        for (int c = 0; c < 1441; ++c) {
            const float v = f(90 - r * 0.25, c * 0.25);
            // The exact comparison works because the field returns the very same float literal for
            // its marker. A line break follows every eighth value, so a row of 1441 values ends
            // with a line holding just one.
            std::snprintf(value, sizeof value, "%.7f%s", v == -88.8888f ? NAN : v, c % 8 == 7 ? "\n" : " ");
            out += value;
        }
        out += "\n\n";
    }
    return out;
}

// A smooth field with no symmetry that would hide a flip or a shift, plus
// two nodes without data.
float Field(double lat, double lon)
{
    // Sources that start at longitude 0 ask for 340 where the others ask for -20. Folding both to
    // -20 gives them one height, and 360 falls on 0 in the same way.
    const double east = lon >= 180 ? lon - 360 : lon;  // the same node either way
    // Comparing with == is exact here: node coordinates are multiples of a quarter degree, which a
    // double holds without error.
    if (lat == 10 && east == 20) {
        return -88.8888f;  // GTX no-data marker
    }
    // The second hole is a NaN, not the marker value, so both ways of saying "no data" pass
    // through the conversion.
    if (lat == -10 && east == -20) {
        return NAN;
    }
    // Multiples of 1/128 m: exact in a float and in 7 decimals of text.
    const double v = 30 * std::sin(lat * 0.05) + 0.2 * east + 0.001 * lat * east;
    // The magnitude stays below 30 + 36 + 16.2 = 82.2 m. No ordinary node can therefore equal the
    // -88.8888 marker or exceed what 16-bit centimetres hold.
    return static_cast<float>(std::round(v * 128) / 128);
}

// The first source is checked against the field itself. The other three must then reproduce its
// samples exactly, so an error in one layout shows as a difference.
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
        // One hole comes from the marker and one from NaN, so a count of 2 shows that both were
        // recognised.
        EXPECT_NE(convert.out.find("2 without data"), std::string::npos) << convert.out;
        Grid grid;
        std::string error;
        ASSERT_TRUE(ReadGridFile((dir / "out.bin").string(), grid, error)) << error;
        EXPECT_EQ(fs::file_size(dir / "out.bin"), static_cast<std::uintmax_t>(GridFileBytes));
        // An empty vector marks the first pass of the loop.
        if (first.values.empty()) {
            first = grid;
            // Rows north to south, columns from -180; centimetres rounded.
            for (const auto& [lat, lon] : {std::pair{90.0, -180.0}, {-90.0, 179.75}, {0.0, 0.0}, {45.25, -73.5},
                                           {-33.75, 151.0}, {0.0, 179.75}, {0.0, -180.0}}) {
                // Rows and columns count from 1. Latitude 45.25 gives 44.75 / 0.25 + 1 = 180, and
                // longitude -73.5 gives 106.5 / 0.25 + 1 = 427.
                const int row = static_cast<int>((90 - lat) / 0.25) + 1;
                const int col = static_cast<int>((lon + 180) / 0.25) + 1;
                EXPECT_EQ(grid.At(row, col), std::lround(Field(lat, lon) * 100.0)) << lat << "," << lon;
            }
            // The row is (90 - 10) * 4 + 1 = 321 and the column (20 + 180) * 4 + 1 = 801.
            EXPECT_EQ(grid.At(321, 801), NoDataSample);   // (10, 20)
            EXPECT_EQ(grid.At(401, 641), NoDataSample);   // (-10, -20)
        } else {
            EXPECT_TRUE(grid.values == first.values);
        }
    }
}

TEST(GeoidGrid, CentimetresRoundHalfAwayFromZero)
{
    // The ends of the range matter most: -327.68 m is -32768, the lowest int16, while 327.67 m
    // would be 32767, the value that stands for no data. The highest height that can be stored is
    // therefore 327.66 m.
    struct Case {
        double metres;
        std::int16_t cm;
        bool noData;
    } cases[] = {
        {0.125, 13, false},  {-0.125, -13, false},  {0.124, 12, false},       {-327.68, -32768, false},
        {327.66, 32766, false}, {327.67, NoDataSample, true}, {-327.69, NoDataSample, true}, {NAN, NoDataSample, true},
    };
    for (const Case& c : cases) {
        // The flag is reset for each case, so a true left by one case cannot carry over into the
        // next.
        bool noData = false;
        EXPECT_EQ(CentimetresFromMetres(c.metres, noData), c.cm) << c.metres;
        EXPECT_EQ(noData, c.noData) << c.metres;
    }
}

// GeographicLib's 16-bit PGM layout, 1440 x 721 from (90, 0), every sample
// the same value: height = offset + scale x value.
std::string MakePgm(const std::string& offset, const std::string& scale, std::uint16_t value)
{
    // The maximum of 65535 in the header is what makes each sample two bytes wide. With offset
    // -108, scale 0.003 and value 40000 the height is -108 + 120 = 12 m.
    std::string out = "P5\n# Offset " + offset + "\n# Scale " + scale + "\n1440 721\n65535\n";
    for (int i = 0; i < 1440 * 721; ++i) {
        // PGM stores the high byte first: 40000 is 0x9C40, written as 9C and then 40.
        out.push_back(static_cast<char>(value >> 8));
        out.push_back(static_cast<char>(value & 0xFF));
    }
    return out;
}

// The names in dir that a write may have left behind.
std::vector<std::string> Leftovers(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The search depends on temporary names holding this word. If the tool's naming changes,
        // change it here too, or the list stays empty whatever is left behind.
        if (name.find("partial") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

#ifndef _WIN32
// geoidgrid under a time limit: a run that hangs fails the test (status 124)
// rather than blocking it.
RunResult GeoidGridWithin(const fs::path& dir, const std::string& args)
{
    // The limit is 60 seconds. The program path is quoted because timeout receives it inside its
    // argument text, where a space would split it.
    return test::Run(dir, "timeout", std::string("60 \"") + GEOIDGRID_PATH + "\" " + args);
}

// geoidgrid with its address space limited to about 200 MB.
RunResult GeoidGridInLittleMemory(const fs::path& dir, const std::string& args)
{
    return test::RunInLittleMemory(dir, GEOIDGRID_PATH, args, 200000);
}

// Whether the limit leaves room to start geoidgrid at all (a sanitizer's
// runtime reserves far more address space than that).
bool StartsInLittleMemory()
{
    TempDir dir;
    // Asking for the version needs no input file, so a failure here points to starting up under
    // the limit and not to any grid work.
    return GeoidGridInLittleMemory(dir.Path(), "--version").status == 0;
}
#else
// There is no time limit on this platform. The device cases, which could be read without end, are
// compiled out here as well.
RunResult GeoidGridWithin(const fs::path& dir, const std::string& args)
{
    return GeoidGrid(dir, args);
}
#endif

// Each case puts back a known old output, runs a conversion that must fail, and then checks the
// status, the message, the old bytes and the folder.
TEST(GeoidGrid, BadSourcesAreRefusedAndTheOldOutputStays)
{
    TempDir dir;
    // The truncated sources are cut from these two valid ones, so the missing bytes are the only
    // thing wrong with them.
    const std::string good = MakeGtx(-90, -180, 0.25, 721, 1440, Field);
    const std::string ascii = MakeNgaAscii(Field);
    WriteFile(dir / "half-degree.gtx", MakeGtx(-90, -180, 0.5, 361, 720, Field));
    // With 720 rows from -90 the last row lies at 89.75, so the north pole is missing.
    WriteFile(dir / "720-rows.gtx", MakeGtx(-90, -180, 0.25, 720, 1440, Field));
    WriteFile(dir / "shifted.gtx", MakeGtx(-90, -179.875, 0.25, 721, 1440, Field));  // half a cell off the nodes
    // Four bytes are one float: exactly the last node is missing.
    WriteFile(dir / "truncated.gtx", good.substr(0, good.size() - 4));
    // A GTX header is four doubles and two 32-bit counts, 40 bytes, so this cuts it in half.
    WriteFile(dir / "header-only.gtx", good.substr(0, 20));
    WriteFile(dir / "truncated.grd", ascii.substr(0, ascii.size() / 2));
    WriteFile(dir / "no-header.grd", "garbage\n");
    WriteFile(dir / "floats.bin", std::string(2 * static_cast<std::size_t>(GridFileBytes), '\0'));
    WriteFile(dir / "empty.gtx", "");
    fs::create_directory(dir / "folder.gtx");
    // Heights that int16 centimetres cannot hold.
    WriteFile(dir / "400-m.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, [](double lat, double lon) {
                  return lat == 0 && lon == 100 ? 400.0f : Field(lat, lon);
              }));
    // An infinity is not a hole as NaN is: it must be refused as a height that does not fit.
    WriteFile(dir / "infinite.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, [](double lat, double lon) {
                  return lat == 45 && lon == -73.5 ? -INFINITY : Field(lat, lon);
              }));
    // 1e308 + 1e308 * 1 overflows a double to infinity, so all 1440 * 721 = 1038240 nodes are out
    // of range.
    WriteFile(dir / "huge-scale.pgm", MakePgm("1e308", "1e308", 1));
    const std::string beyond = "that 16-bit centimetres cannot hold (-327.68 to 327.66 m), the first ";
    // Recognised as the program recognises a foreign grid file, or not at all.
    const std::string unknown = ": not a source that geoidgrid convert reads (GeoTIFF, PGM, GTX or NGA ASCII)";
    struct Case {
        std::string name;
        std::string reason;  // in the message after the name; empty: any
    } cases[] = {
        {"half-degree.gtx", ""},
        {"720-rows.gtx", ""},
        {"shifted.gtx", ""},
        {"truncated.gtx", unknown},
        {"header-only.gtx", unknown},
        {"truncated.grd", ""},
        {"no-header.grd", unknown},
        {"floats.bin", ": twice the size of a converted grid: 32-bit floats, or 16-bit values of twice the nodes, "
                       "not a converted grid of 16-bit centimetres"},
        {"empty.gtx", ""},
        {"folder.gtx", ": not a regular file"},
        {"missing.gtx", ""},
        {"400-m.gtx", ": 1 node with a height " + beyond + "400 m at latitude 0, longitude 100"},
        {"infinite.gtx", ": 1 node with a height " + beyond + "-inf m at latitude 45, longitude -73.5"},
        {"huge-scale.pgm", ": 1038240 nodes with heights " + beyond + "inf m at latitude 90, longitude -180"},
#ifndef _WIN32
        {"/dev/zero", ": not a regular file (a character device)"},
        {"/dev/urandom", ": not a regular file (a character device)"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that damage done by one case cannot hide or cause a
        // failure in the next.
        WriteFile(dir / "Vorlan.bin", "old grid");
        const RunResult run = GeoidGridWithin(dir.Path(), "convert " + c.name + " Vorlan.bin");
        // A run stopped by the time limit ends with 124, so it fails here too.
        EXPECT_EQ(run.status, 1);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(run.err.rfind("geoidgrid: " + c.name + ": " , 0), 0u) << run.err;
        // The name is joined to the reason so that the reason must follow it directly. With an
        // empty reason only the name is looked for.
        EXPECT_NE(run.err.find(c.name + c.reason), std::string::npos) << run.err;
        // One newline means the message is a single line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Numbers in messages are short: no run of 18 digits or more.
        std::size_t digits = 0;
        std::size_t longest = 0;
        for (const char ch : run.err) {
            // Counts the current run of digits and starts again at any other character. A height
            // near 1e308 printed in fixed notation would give a run of over 300.
            digits = ch >= '0' && ch <= '9' ? digits + 1 : 0;
            longest = std::max(longest, digits);
        }
        EXPECT_LT(longest, 18u) << run.err;
        EXPECT_TRUE(ReadFile(dir / "Vorlan.bin") == "old grid");
        EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>());
    }
}

TEST(GeoidGrid, InfoAndPreview)
{
    TempDir dir;
    WriteFile(dir / "a.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, Field));
    ASSERT_EQ(GeoidGrid(dir.Path(), "convert a.gtx Vorlan.bin").status, 0);

    const RunResult info = GeoidGrid(dir.Path(), "info Vorlan.bin");
    EXPECT_EQ(info.status, 0) << info.err;
    // 721 rows of 1440 samples of two bytes make 2076480 bytes.
    EXPECT_NE(info.out.find("2076480 bytes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("no data: 2 nodes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("north pole"), std::string::npos) << info.out;

#ifdef GEOIDGRID_HAVE_PNG
    const RunResult preview = GeoidGrid(dir.Path(), "preview Vorlan.bin map.png");
    ASSERT_EQ(preview.status, 0) << preview.err;
    const std::string png = ReadFile(dir / "map.png");
    // The IHDR fields read below end at byte 23, so a shorter file must stop the test here.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended and spoiling
    // the higher bits.
    const auto be32 = [&](std::size_t at) {
        return static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
               static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
    };
    // Width starts at byte 16, after the 8-byte signature, the 4-byte chunk length and the 4-byte
    // chunk type. Height follows at 20.
    EXPECT_EQ(be32(16), 1440);  // IHDR width
    EXPECT_EQ(be32(20), 721);   // IHDR height
#endif

    // A file one byte short is refused outright, whereas the next test shows that a longer one
    // gets only a warning.
    WriteFile(dir / "short.bin", std::string(GridFileBytes - 1, '\0'));
    for (const char* args : {"info short.bin", "info missing.bin", "preview short.bin map2.png"}) {
        const RunResult refused = GeoidGrid(dir.Path(), args);
        EXPECT_EQ(refused.status, 1) << args;
        EXPECT_FALSE(refused.err.empty()) << args;
    }
    // A refused preview must not create its output either.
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
    // Two bytes of 0x40 make the sample 0x4040 = 16448, or 164.48 m, in either byte order. Half of
    // the 1038240 nodes get it, hence 519120 in the warning; the other half stays within the
    // field's 82.2 m.
    WriteFile(dir / "metres.bin", std::string(grid.size() / 2, '\x40') + grid.substr(grid.size() / 2));  // 164 m
    WriteFile(dir / "a.pgm", MakePgm("-108", "0.003", 40000));  // 12 m everywhere
    struct Case {
        const char* args;
        int status;
        const char* err;  // empty: no message
    } cases[] = {
        {"info Vorlan.bin", 0, ""},
        {"info longer.bin", 0, "geoidgrid: warning: longer.bin: 2076482 bytes, not 2076480"},
        {"info metres.bin", 0, "geoidgrid: warning: metres.bin: 519120 nodes beyond +-150 m"},
        {"info a.gtx", 0, "geoidgrid: warning: a.gtx: a GTX file, not a converted grid (convert it with geoidgrid convert)"},
        {"info a.pgm", 0, "geoidgrid: warning: a.pgm: a PGM image, not a converted grid (geoidgrid convert reads it directly)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = GeoidGrid(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, std::strlen(c.err)), c.err) << run.err;
        // An empty expected prefix matches any text in the line above, so silence has to be
        // checked separately.
        EXPECT_EQ(run.err.empty(), *c.err == '\0') << run.err;
    }
}

// Radians of points given in degrees, one line each.
std::string RadiansLines(const std::vector<std::pair<double, double>>& degrees)
{
    std::string text;
    for (const auto& [lat, lon] : degrees) {
        char line[80];
        // Seventeen significant digits bring back the same double when the text is read, so the
        // point checked is the one computed here.
        std::snprintf(line, sizeof line, "%.17g %.17g\n", lat * 3.141592653589793 / 180, lon * 3.141592653589793 / 180);
        text += line;
    }
    return text;
}

TEST(GeoidGrid, CheckFindsTheCommonMistakesAndChangesNothing)
{
    const std::string gtx = MakeGtx(-90, -180, 0.25, 721, 1440, Field);
    Grid withHole;
    // 15.00 m at all nodes, so the single hole set next is the only thing unusual about this grid.
    withHole.values.assign(static_cast<std::size_t>(GridRows) * GridColumns, 1500);
    // Latitude 45 is row (90 - 45) * 4 + 1 = 181 and longitude 10 is column (10 + 180) * 4 + 1 =
    // 761. One is taken off each because the vector counts from 0.
    withHole.values[std::size_t(181 - 1) * GridColumns + (761 - 1)] = NoDataSample;  // node (45, 10)
    const std::string good = RadiansLines({{51.5, -0.1}, {-33.9, 18.4}});
    // Says how the loop below prepares the grid file: by a real conversion, by writing the grid
    // with the hole, as a plain copy of the GTX source, as a file of one repeated byte, or not at
    // all.
    enum GridKind { Converted, Hole, GtxCopy, NoGeoid, Missing };
    // Some inputs depend on details. The UTF-16 text is given an explicit length because it holds
    // NUL bytes. In the degrees case 51.5 is read as radians, about 2951 degrees, so it falls
    // outside the grid. The point "0 4" is outside as well, since 4 radians is about 229 degrees,
    // yet it leaves the status at 0 because 500 is the correct result there.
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
        {"a file of the right size that is no geoid", NoGeoid, good, 1,
         {"Vorlan.bin: not a geoid grid: the node at row 1, column 1 (latitude 90, longitude -180) is 326.39 m; "
          "every node of a geoid lies within +-200 m, or is 32767 (no data); geoidcalc takes it all the same, and "
          "its heights are wrong",
          "input.usr: lines 1, 2: inside the grid area, but the grid is no geoid: a wrong height"}},
        {"no grid", Missing, good, 1,
         {"Vorlan.bin: missing", "input.usr: lines 1, 2: inside the grid area, but the grid is unusable"}},
        {"no input", Converted, std::nullopt, 0, {"input.usr: missing: a run creates it empty"}},
        {"CR line ends", Converted, "0.1 0.2\r0.3 0.4\r0.5 0.6\r", 1,
         {"input.usr: line 1: CR bytes alone between lines (old Mac line ends): only LF ends a line here, so each "
          "of these lines is one point; the file gives 1 point, not the 3 lines it seems to hold",
          "check: 1 points:"}},
        {"CR LF line ends", Converted, "0.1 0.2\r\n0.3 0.4\r\n0.5 0.6\r", 0,
         {"check: 3 points: a run gives one correct line for each"}},
        {"a long line", Converted, std::string(200000, ' ') + "0.9" + std::string(100000, '0') + "\t0.2 x\n" + good, 0,
         {"check: 3 points: a run gives one correct line for each"}},
        {"a long line without a second number", Converted, "0.9" + std::string(100000, '0') + std::string(200000, ' ') + "x\n", 1,
         {"input.usr: line 1: the second field is not a number"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.grid == Converted) {
            WriteFile(dir / "a.gtx", gtx);
            ASSERT_EQ(GeoidGrid(dir.Path(), "convert a.gtx Vorlan.bin").status, 0);
            // Only the grid and the input should be in the folder when the check runs.
            fs::remove(dir / "a.gtx");
        } else if (c.grid == Hole) {
            std::string error;
            ASSERT_TRUE(WriteGridFile((dir / "Vorlan.bin").string(), withHole, error)) << error;
        } else if (c.grid == GtxCopy) {
            WriteFile(dir / "Vorlan.bin", gtx);
        } else if (c.grid == NoGeoid) {
            // Two bytes of 0x7f make 32639, or 326.39 m: a full-size file whose samples are
            // neither the no-data value nor a believable geoid height.
            WriteFile(dir / "Vorlan.bin", std::string(static_cast<std::size_t>(GridFileBytes), '\x7f'));
        }
        if (c.input) {
            WriteFile(dir / "input.usr", *c.input);
        }
        // Name and size of each file are noted before and after the run. A file created, removed
        // or resized by the check shows as a difference.
        std::vector<std::string> before;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            before.push_back(entry.path().filename().string() + ":" + std::to_string(fs::file_size(entry.path())));
        }
        const RunResult run = GeoidGrid(dir.Path(), "check");
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const std::string& finding : c.findings) {
            // The newline put in front lets a finding match on the first line too, while still
            // requiring that it begins a line.
            EXPECT_NE(("\n" + run.out).find("\n" + finding), std::string::npos) << finding << "\n" << run.out;
        }
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            after.push_back(entry.path().filename().string() + ":" + std::to_string(fs::file_size(entry.path())));
        }
        // A directory iterator promises no order, so both lists are sorted before they are
        // compared.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        // The output ends in a newline at size - 1, so the search from size - 2 finds the end of
        // the line before the last, and one further is where the last line starts. With a single
        // line the search gives npos, and adding 1 wraps to 0, which is also right.
        EXPECT_EQ(run.out.rfind("check: ", run.out.size() - 1), run.out.rfind('\n', run.out.size() - 2) + 1)
            << "the summary is the last line";
    }
}

TEST(GeoidGrid, CommandLine)
{
    TempDir dir;
    // Help that was asked for goes to standard output with status 0. A wrong command line gets the
    // same usage text on standard error with status 2.
    struct Case {
        const char* args;
        int status;
        const char* out;  // the start of standard output
        const char* err;  // the start of standard error
    } cases[] = {
        {"--help", 0, "usage: geoidgrid convert IN OUT", ""},
        {"--version", 0, "geoidgrid ", ""},
        {"", 2, "", "usage: geoidgrid convert IN OUT"},
        {"convert only-one", 2, "", "usage: geoidgrid convert IN OUT"},
        {"--help extra", 2, "", "usage: geoidgrid convert IN OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = GeoidGrid(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, std::strlen(c.out)), c.out) << run.out;
        EXPECT_EQ(run.err.substr(0, std::strlen(c.err)), c.err) << run.err;
        // The stream that should stay silent has an empty prefix, which the comparisons above
        // cannot check.
        EXPECT_EQ(run.out.empty(), *c.out == '\0');
        EXPECT_EQ(run.err.empty(), *c.err == '\0');
    }
}

// Every file geoidgrid writes goes through a temporary file and a rename: a
// rename that fails (over a folder) leaves the old file and no temporary one.
TEST(GeoidGrid, FailedWritesLeaveTheOldFileAndNoTemporaryOne)
{
    TempDir dir;
    WriteFile(dir / "a.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, Field));
    ASSERT_EQ(GeoidGrid(dir.Path(), "convert a.gtx Vorlan.bin").status, 0);
    // The output name must stay the last word of each command and hold no space, because the loop
    // takes it from there.
    std::vector<std::string> commands = {"convert a.gtx out.bin", "export Vorlan.bin out.gtx"};
#ifdef GEOIDGRID_HAVE_TIFF
    commands.push_back("export Vorlan.bin out.tif");
#endif
#ifdef GEOIDGRID_HAVE_PNG
    commands.push_back("preview Vorlan.bin out.png");
#endif
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::string out = command.substr(command.rfind(' ') + 1);
        // A file cannot be renamed over a folder, so the write fails at its very last step, when
        // the temporary file already exists.
        fs::create_directory(dir / out);
        // The file inside keeps the folder from being empty and shows afterwards that its contents
        // were not touched.
        WriteFile(dir / out / "kept", "kept");
        const RunResult run = GeoidGrid(dir.Path(), command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("geoidgrid: " + out + ": cannot be replaced: ", 0), 0u) << run.err;
        EXPECT_EQ(ReadFile(dir / out / "kept"), "kept");
        EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>());
    }
}

#ifndef _WIN32
// Two converts of different sources to one output at once, many times: the
// output is always whole, and the grid of a run that succeeded.
TEST(GeoidGrid, ConcurrentConvertsLeaveTheGridOfASuccessfulRun)
{
    TempDir dir;
    WriteFile(dir / "a.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, Field));
    // One metre higher than the first source, so the outputs differ nearly everywhere and a
    // mixture of the two equals neither.
    WriteFile(dir / "b.gtx", MakeGtx(-90, -180, 0.25, 721, 1440, [](double lat, double lon) {
                  return std::isnan(Field(lat, lon)) ? Field(lat, lon) : Field(lat, lon) + 1.0f;
              }));
    ASSERT_EQ(GeoidGrid(dir.Path(), "convert a.gtx a.bin").status, 0);
    ASSERT_EQ(GeoidGrid(dir.Path(), "convert b.gtx b.bin").status, 0);
    const std::string a = ReadFile(dir / "a.bin");
    const std::string b = ReadFile(dir / "b.bin");
    // If the two grids were equal, the comparisons below could not tell which run wrote the
    // output.
    ASSERT_NE(a, b);
    const std::string program = std::string("\"") + GEOIDGRID_PATH + "\"";
    // Each conversion runs in a background subshell and records its own exit status in a file. The
    // wait holds the shell until both are done, so the files are complete when they are read.
    const std::string both = "-c '(" + program + " convert a.gtx out.bin >/dev/null 2>&1; echo $? > a.status) & (" +
                             program + " convert b.gtx out.bin >/dev/null 2>&1; echo $? > b.status) & wait'";
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(trial);
        WriteFile(dir / "out.bin", "old grid");
        ASSERT_EQ(test::Run(dir.Path(), "/bin/sh", both).status, 0);
        const std::string statusA = ReadFile(dir / "a.status");
        const std::string statusB = ReadFile(dir / "b.status");
        const std::string out = ReadFile(dir / "out.bin");
        // Neither run may fail because the other is writing the same output.
        EXPECT_EQ(statusA, "0\n");
        EXPECT_EQ(statusB, "0\n");
        if (statusA == "0\n" && statusB == "0\n") {
            // Compared inside EXPECT_TRUE so that a mismatch does not print two files of 2 MB.
            // When both runs succeed either result may be the last one renamed into place.
            EXPECT_TRUE(out == a || out == b);
        } else if (statusA == "0\n") {
            EXPECT_TRUE(out == a);
        } else if (statusB == "0\n") {
            EXPECT_TRUE(out == b);
        } else {
            // With no successful run the earlier output must still be there.
            EXPECT_EQ(out, "old grid");
        }
        EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>());
    }
}

// A FIFO or a device is refused at once, wherever geoidgrid meets it.
TEST(GeoidGrid, FifosAndDevicesAreRefusedAtOnce)
{
    TempDir dir;
    // Nothing ever writes to this FIFO. Opening it for reading in the usual blocking way would
    // wait for a writer, so the file type has to be looked at first.
    ASSERT_EQ(::mkfifo((dir / "pipe.gtx").c_str(), 0666), 0);
    const std::string good = RadiansLines({{51.5, -0.1}});
    fs::create_directory(dir / "fifo-input");
    ASSERT_EQ(::mkfifo((dir / "fifo-input" / "input.usr").c_str(), 0666), 0);
    fs::create_directory(dir / "fifo-grid");
    ASSERT_EQ(::mkfifo((dir / "fifo-grid" / "Vorlan.bin").c_str(), 0666), 0);
    // A valid point file, so that the FIFO is the only thing wrong with this folder.
    WriteFile(dir / "fifo-grid" / "input.usr", good);
    fs::create_directory(dir / "zero-input");
    // The link leads to an endless device. The expected message names a character device, so the
    // link must be followed before the type is judged.
    fs::create_symlink("/dev/zero", dir / "zero-input" / "input.usr");
    struct Case {
        const char* args;
        const char* err;  // standard error, or
        const char* out;  // a line of standard output
    } cases[] = {
        {"convert pipe.gtx Vorlan.bin", "geoidgrid: pipe.gtx: not a regular file (a FIFO)\n", ""},
        {"info pipe.gtx", "geoidgrid: pipe.gtx: not a regular file (a FIFO)\n", ""},
        {"export pipe.gtx out.gtx", "geoidgrid: pipe.gtx: not a regular file (a FIFO)\n", ""},
        {"info /dev/zero", "geoidgrid: /dev/zero: not a regular file (a character device)\n", ""},
        {"check fifo-input", "", "fifo-input/input.usr: not a regular file (a FIFO)\n"},
        {"check fifo-grid", "", "fifo-grid/Vorlan.bin: not a regular file (a FIFO)\n"},
        {"check zero-input", "", "zero-input/input.usr: not a regular file (a character device)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = GeoidGridWithin(dir.Path(), c.args);
        EXPECT_EQ(run.status, 1);
        // The conversion commands put their whole message on standard error, which is compared
        // exactly. The check writes a report to standard output, where only one line of it is
        // looked for.
        if (*c.err != '\0') {
            EXPECT_EQ(run.err, c.err);
        } else {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        }
    }
}

// A point file far larger than the memory allowed is read a block at a time.
TEST(GeoidGrid, CheckReadsAPointFileLargerThanMemory)
{
    // Skipping here keeps a program that cannot start at all from being taken for one that runs
    // out of memory while reading.
    if (!StartsInLittleMemory()) {
        GTEST_SKIP() << "geoidgrid does not start with its address space limited (a sanitizer build?)";
    }
    TempDir dir;
    WriteFile(dir / "input.usr", RadiansLines({{51.5, -0.1}, {-33.9, 18.4}}));
    // 300 MiB is well above the address space allowed, so reading the file whole, or holding its
    // last line whole, could not succeed.
    fs::resize_file(dir / "input.usr", 300u << 20);  // a last line of NUL bytes, on no disk space
    const RunResult run = GeoidGridInLittleMemory(dir.Path(), "check");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("input.usr: holds NUL bytes"), std::string::npos) << run.out;
    // The two real points count as wrong as well, because this folder has no grid file. The NUL
    // bytes make up the third.
    EXPECT_NE(run.out.find("\ncheck: 3 points: 3 of them would not get a correct line"), std::string::npos) << run.out;
}

// Running out of memory ends the command with one message, not an abort.
TEST(GeoidGrid, OutOfMemoryEndsWithOneMessage)
{
    if (!StartsInLittleMemory()) {
        GTEST_SKIP() << "geoidgrid does not start with its address space limited (a sanitizer build?)";
    }
    TempDir dir;
    // An NGA header of 36000001 columns: a row of doubles takes 288 MB.
    WriteFile(dir / "fine.grd", "-90 90 -180 180 0.00001 0.00001\n1 2 3\n");
    WriteFile(dir / "Vorlan.bin", "old grid");
    const RunResult run = GeoidGridInLittleMemory(dir.Path(), "convert fine.grd Vorlan.bin");
    EXPECT_EQ(run.status, 1);
    // The whole text is compared, so an abort message or a second line would fail the test.
    EXPECT_EQ(run.err, "geoidgrid: out of memory while converting fine.grd to Vorlan.bin\n");
    EXPECT_EQ(ReadFile(dir / "Vorlan.bin"), "old grid");
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>());
}
#endif

#ifdef GEOIDGRID_HAVE_TIFF
// A little-endian classic TIFF header of one float32 band, georeferenced as
// a global grid of width x height pixels (PixelIsArea), in deflated tiles
// (or uncompressed strips, tileWidth 0) whose data the file does not hold.
std::string TiffHeader(std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth, std::uint32_t tileLength)
{
    // The fields follow the order of a 12-byte TIFF directory entry: two 16-bit numbers, then two
    // 32-bit ones.
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const double dx = 360.0 / width;
    // Rows have a node on both poles, so there is one interval fewer than rows: 180 / 720 = 0.25
    // for 721. Columns close on themselves and use the full width.
    const double dy = 180.0 / (height - 1);
    const std::vector<double> scale = {dx, dy, 0.0};
    // The tie point is the outer corner of the first pixel, half a cell beyond its node: -180.125
    // and 90.125 at a quarter degree.
    const std::vector<double> tie = {0.0, 0.0, 0.0, -180.0 - dx / 2, 90.0 + dy / 2, 0.0};
    const std::uint32_t compression = tileWidth == 0 ? 1 : 8;  // none, or deflate
    // TIFF wants directory entries in ascending tag order, so keep any new entry in its place.
    std::vector<Entry> entries = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 32},
                                  {259, 3, 1, compression}, {262, 3, 1, 1}};
    if (tileWidth == 0) {
        entries.insert(entries.end(), {{273, 4, 1, 8}, {277, 3, 1, 1}, {278, 4, 1, height}, {279, 4, 1, 4}});
    } else {
        entries.insert(entries.end(), {{277, 3, 1, 1}, {322, 4, 1, tileWidth}, {323, 4, 1, tileLength},
                                       {324, 4, 1, 8}, {325, 4, 1, 4}});
    }
    // The directory is a 2-byte count, 12 bytes per entry and a 4-byte link. The + 3 stands for
    // the entries appended below, so this must be computed before them. Uncompressed: 9 + 3
    // entries give 150 bytes, which puts the scale at offset 158 and the tie point at 182.
    const std::uint32_t ifdBytes = 2 + 12 * (static_cast<std::uint32_t>(entries.size()) + 3) + 4;
    entries.push_back({339, 3, 1, 3});
    entries.push_back({33550, 12, 3, 8 + ifdBytes});
    entries.push_back({33922, 12, 6, 8 + ifdBytes + 24});
    // The length is given because the literal holds NUL bytes, at which a plain construction would
    // stop.
    std::string out("II*\0\x08\0\0\0", 8);
    // Writes the lowest byte first, whatever the byte order of the machine.
    const auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    put(entries.size(), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);  // a SHORT in the low bytes, little-endian
    }
    // A zero link says that no further directory follows.
    put(0, 4);
    // The scale must come first: its three doubles take 24 bytes, and the tie point's offset was
    // computed from that.
    for (const auto* values : {&scale, &tie}) {
        for (const double d : *values) {
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(bits, 8);
        }
    }
    return out;
}

// A TIFF header that claims more than memory or the file could hold is
// refused from the header, before anything is allocated.
TEST(GeoidGrid, TiffHeadersBeyondMemoryOrTheFileAreRefused)
{
    TempDir dir;
    // A row of the tall tiles is 144000 x 65536 pixels of 4 bytes, which is the 36000 MiB in the
    // message. The strip image claims 4152960 bytes of pixels in a file of 230 bytes.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"tall-tiles.tif", TiffHeader(144000, 72001, 16, 65536),
         "tall-tiles.tif: tiles of 16 x 65536 pixels in an image of 144000 x 72001 pixels: a row of tiles would "
         "take 36000 MiB, too large for a global grid source (at most 256 MiB)"},
        {"huge-tile.tif", TiffHeader(1440, 721, 65536, 65536), "huge-tile.tif: tiles of 65536 x 65536 pixels"},
        {"strips.tif", TiffHeader(1440, 721, 0, 0),
         "strips.tif: 1440 x 721 pixels of 4 bytes, uncompressed: more than the file's "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, c.bytes);
        WriteFile(dir / "Vorlan.bin", "old grid");
        const RunResult run = GeoidGrid(dir.Path(), std::string("convert ") + c.name + " Vorlan.bin");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(std::string("geoidgrid: ") + c.reason, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(ReadFile(dir / "Vorlan.bin"), "old grid");
    }
}
#endif

// A finer source's 15' nodes are found by rounding the column, not by
// truncating it: a 5' spacing a hair above 1/12 degree (as a header computed
// as 1.0 / 12 in another program may hold) still takes the 15' nodes, and
// gives the bytes of the 15' source of the same heights.
TEST(GeoidGrid, FinerSourcesWithInexactSpacingTakeTheRightNodes)
{
    TempDir dir;
    // Heights per 5' node (row r from -90, column c from -180), each column
    // unlike its neighbours, in multiples of 1/128 m.
    const auto height = [](long r, long c) { return static_cast<float>(((r * 37 + c * 11) % 2000 - 1000) / 8.0); };
    // per is the number of 5' steps in one cell: 3 for the 15' file and 1 for the 5' files. Both
    // therefore sample the same heights at the nodes they share.
    const auto gtx = [&](double west, double dlat, double dlon, std::int32_t rows, std::int32_t cols, int per) {
        std::string out;
        for (const double d : {-90.0, west, dlat, dlon}) {
            test::PutBigEndian(out, &d, 8);
        }
        test::PutBigEndian(out, &rows, 4);
        test::PutBigEndian(out, &cols, 4);
        // The 5' column, counted from -180, at which the file starts: 0 for west = -180 and 2160
        // for west = 0.
        const long first = std::lround((west + 180) * 12);
        for (long r = 0; r < rows; ++r) {
            for (long c = 0; c < cols; ++c) {
                // The modulo wraps past the date line. In the file of 4321 columns from 0, the
                // last column comes back to 2160 and so repeats the first.
                const float v = height(r * per, (first + c * per) % 4320);
                test::PutBigEndian(out, &v, 4);
            }
        }
        return out;
    };
    WriteFile(dir / "15.gtx", gtx(-180, 0.25, 0.25, 721, 1440, 3));
    ASSERT_EQ(GeoidGrid(dir.Path(), "convert 15.gtx 15.bin").status, 0);
    const std::string expected = ReadFile(dir / "15.bin");
    // With a spacing slightly too large, the quotient for a 15' node falls just under a whole
    // number, such as 2.999..., and truncation would pick column 2 in place of 3.
    const double above = 1.0 / 12 + 1e-13;  // 3 x above stays within the spacing's tolerance of 15'
    struct Case {
        const char* name;
        double west, dlat, dlon;
        std::int32_t cols;
    } cases[] = {
        {"from -180", -180, 1.0 / 12, above, 4320},
        {"from 0", 0, 1.0 / 12, above, 4321},
        {"rows too", -180, above, above, 4320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 2161 rows are 180 * 12 + 1, both poles included.
        WriteFile(dir / "5.gtx", gtx(c.west, c.dlat, c.dlon, 2161, c.cols, 1));
        const RunResult run = GeoidGrid(dir.Path(), "convert 5.gtx 5.bin");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadFile(dir / "5.bin") == expected);
    }
}

// ---------------------------------------------------------------------------
// The real EGM96 grid from proj-data.

class Egm96 : public ::testing::Test {
protected:
    // Each test gets its own folder with a fresh conversion. A skip or a failed assertion here
    // also keeps the test body from running.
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
    // The header takes 40 bytes and each node a 4-byte float. The byte offsets below are valid
    // only for exactly this size.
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
                // GTX floats are big-endian. Building the integer by shifts works on any machine,
                // and the cast keeps bytes of 0x80 and above from being sign-extended.
                bits = bits << 8 | static_cast<unsigned char>(gtx[at + i]);
            }
            float metres;
            std::memcpy(&metres, &bits, 4);
            // Counts the nodes that differ, so that a systematic error gives one number and not a
            // million messages.
            mismatches += grid.At(row, col) != std::lround(metres * 100.0);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // A fixed value guards against the file and the loop above sharing the same mistake in
    // orientation. Latitude 0 is row 90 * 4 + 1 and longitude 0 is column 180 * 4 + 1.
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
        // Brings east longitudes into -180 to 180: 269.779155 becomes -90.220845.
        const double lon = p.lon > 180 ? p.lon - 360 : p.lon;
        char line[80];
        std::snprintf(line, sizeof line, "%.17g %.17g\n", p.lat * 3.141592653589793 / 180, lon * 3.141592653589793 / 180);
        input += line;
    }
    WriteFile(dir / "input.usr", input);
    // This runs the main program, which reads the points and the converted grid from the folder
    // and leaves its results in output.usr.
    const RunResult run = test::RunProgram(dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string output = ReadFile(dir / "output.usr");
    std::size_t at = 0;
    for (const auto& p : points) {
        // The results come one line per point, in input order, which is how each height is matched
        // to its check point.
        const std::size_t end = output.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        // std::stod skips the spaces at the start of a result line.
        const double height = std::stod(output.substr(at, end - at));
        // The tolerance leaves room for interpolation between quarter-degree nodes that are stored
        // in whole centimetres.
        EXPECT_NEAR(height, p.height, 0.08) << p.lat << "," << p.lon;
        at = end + 2;
    }
}

}  // namespace

}  // namespace geoidcalc::detail
