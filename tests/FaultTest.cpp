// The built program under bad input and faults: it finishes, writes what it
// can, and reports what it lost.

#include "app/GeoidCalculator.hpp"
#include "geoid/GridGeometry.hpp"
#include "io/ResultFile.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

// A full grid of plain heights (no node without data).
std::string PlainGrid()
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(GridFileBytes / 2));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::int16_t>((2 * i) % 9001) - 4500;
    }
    return test::EncodeGrid(values);
}

// Points the reader makes of these bytes: one per LF before the first
// Ctrl-Z, and one for a last line without LF.
std::size_t PointsIn(const std::string& bytes)
{
    const std::string data = bytes.substr(0, bytes.find('\x1a'));
    return static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) +
           (!data.empty() && data.back() != '\n' ? 1 : 0);
}

// Every line: three spaces, a number of the result format, CR LF.
void ExpectWellFormedLines(const std::string& output, std::size_t count)
{
    std::size_t lines = 0;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "unterminated line at byte " << at;
        const std::string line = output.substr(at, end - at);
        ASSERT_GE(line.size(), 4u);
        ASSERT_LE(line.size(), 16u) << line;
        ASSERT_EQ(line.substr(0, 3), "   ");
        ASSERT_EQ(line.find_first_not_of("0123456789.-+e", 3), std::string::npos) << line;
        ++lines;
        at = end + 2;
    }
    EXPECT_EQ(lines, count);
}

TEST(Faults, DirectoryInPlaceOfEachFile)
{
    for (const char* name : {"input.usr", "output.usr", "Vorlan.bin"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string input = "0.1 0.2\n";  // inside the area
        if (std::string(name) != "input.usr") {
            WriteFile(dir / "input.usr", input);
        }
        if (std::string(name) != "Vorlan.bin") {
            WriteFile(dir / "Vorlan.bin", PlainGrid());
        }
        fs::create_directory(dir / name);

        const RunResult run = RunProgram(dir.Path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(std::string("geoidcalc: ") + name + ": ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(fs::is_directory(dir / name));
        if (std::string(name) != "input.usr") {
            EXPECT_EQ(ReadFile(dir / "input.usr"), input);
        }
        if (std::string(name) != "output.usr") {
            EXPECT_EQ(ReadFile(dir / "output.usr"), "");  // no point, or no grid for it
        }
    }
}

#ifndef _WIN32
// A FIFO would block the grid's open for ever; a device is no grid of any
// size. Each is refused at once, and the points inside the area lose their
// lines.
TEST(Faults, NoRegularFileInPlaceOfTheGrid)
{
    for (const char* kind : {"FIFO", "/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        WriteFile(dir / "input.usr", "0.1 0.2\n0 4\n");
        if (std::string(kind) == "FIFO") {
            ASSERT_EQ(::mkfifo((dir / "Vorlan.bin").c_str(), 0600), 0);
        } else {
            fs::create_symlink(kind, dir / "Vorlan.bin");
        }
        const RunResult run = RunProgram(dir.Path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "geoidcalc: Vorlan.bin: not a regular file; no result line for 1 of the points inside "
                           "the grid area\n");
        EXPECT_EQ(ReadFile(dir / "output.usr"), "   500\r\n");
    }
}

// The grid changed while a run reads it, made to happen between reading the
// points and evaluating them. Cut short: the lines of the batches before the
// cut stay, and the rest are counted. Rewritten in place: every line is
// written, but the run cannot vouch for them.
TEST(Faults, GridChangedDuringTheRunIsReported)
{
    constexpr int Batch = ResultLinesAtOnce;
    struct Case {
        const char* name;
        void (*change)(const fs::path& grid);
        std::size_t lines;
        std::string message;
    } cases[] = {
        {"cut short", [](const fs::path& grid) { fs::resize_file(grid, 1'000'000); }, Batch,
         "Vorlan.bin: changed during the run; no result line for the last " + std::to_string(Batch) +
             " points (from point " + std::to_string(Batch + 1) + " on)"},
        {"rewritten in place",
         [](const fs::path& grid) {
             const auto stamp = fs::last_write_time(grid);
             std::string bytes = ReadFile(grid);
             bytes[0] ^= 1;
             std::FILE* f = std::fopen(grid.string().c_str(), "r+b");
             std::fwrite(bytes.data(), 1, bytes.size(), f);
             std::fclose(f);
             fs::last_write_time(grid, stamp + std::chrono::seconds(5));
         },
         2 * Batch, "Vorlan.bin: changed during the run; the results may mix the old grid and the new"},
        {"replaced",
         [](const fs::path& grid) {
             WriteFile(grid.string() + ".new", ReadFile(grid));
             fs::rename(grid.string() + ".new", grid);
         },
         2 * Batch, "Vorlan.bin: changed during the run; the results may mix the old grid and the new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "Vorlan.bin", PlainGrid());
        std::vector<std::string> messages;
        {
            test::WorkingDirectory here(dir.Path());
            GeoidCalculator calculator;
            ASSERT_NE(calculator.GridView(), nullptr);
            // A batch in the north, near the file's start, then one in the
            // south, near its end.
            std::vector<double> lat(Batch, 80.0);
            lat.resize(2 * Batch, -80.0);
            const std::vector<double> lon(2 * Batch, 10.0);
            calculator.UsePoints(lat.data(), lon.data(), 2 * Batch);
            c.change(dir / "Vorlan.bin");
            calculator.EvaluateAll();
            calculator.CollectFailures(messages);
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
        ExpectWellFormedLines(ReadFile(dir / "output.usr"), c.lines);
    }
}
#endif

// Bytes of every value, NUL and Ctrl-Z among them: each line is a point and
// gets a well-formed line; the run is a success.
TEST(Faults, BinaryGarbageIsReadAsPoints)
{
    TempDir dir;
    WriteFile(dir / "Vorlan.bin", PlainGrid());
    std::mt19937 rng(8);
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        std::string bytes(20000, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(rng() % 256);
            if (trial < 2 && c == '\x1a') {
                c = '\n';  // the first two keep going to the end
            }
        }
        if (trial == 3) {
            std::replace(bytes.begin(), bytes.end(), '\x01', '\0');  // NULs in plenty
        }
        WriteFile(dir / "input.usr", bytes);
        const RunResult run = RunProgram(dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ExpectWellFormedLines(ReadFile(dir / "output.usr"), PointsIn(bytes));
        EXPECT_EQ(ReadFile(dir / "input.usr"), bytes);
    }
}

// A single line of 100 MB without line end is one point; text after the
// numbers is skipped without being kept.
TEST(Faults, HundredMegabyteLineWithoutLineEnd)
{
    constexpr std::size_t Size = 100'000'000;
    struct Case {
        const char* name;
        std::string head;
        char fill;
        std::string tail;
        long maxKiB;
    } cases[] = {
        {"text after the numbers", "4 4 ", 'x', "", 16 * 1024},
        {"a number of 100 million digits", "4 0.", '1', "", 1024 * 1024},
        {"blanks between the numbers are not kept", "4", ' ', " 0.2", 16 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            std::ofstream out(dir / "input.usr", std::ios::binary);
            out << c.head;
            const std::string chunk(1 << 20, c.fill);
            for (std::size_t written = 0; written < Size; written += chunk.size()) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            }
            out << c.tail;
        }
        const auto size = fs::file_size(dir / "input.usr");
        const RunResult run = RunProgram(dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(dir / "output.usr"), "   500\r\n");  // latitude 4 rad: outside
        EXPECT_EQ(fs::file_size(dir / "input.usr"), size);
#if !defined(__SANITIZE_ADDRESS__)
        if (run.peakKiB >= 0) {
            EXPECT_LT(run.peakKiB, c.maxKiB);
        }
#endif
    }
}

// Ten million points: all read, all written, about 16 bytes each in memory.
TEST(Faults, TenMillionShortLines)
{
    constexpr std::size_t Count = 10'000'000;
    TempDir dir;
    {
        std::string block;
        for (int i = 0; i < 100000; ++i) {
            block += "0 4\n";  // longitude 4 rad: outside, no grid needed
        }
        std::ofstream out(dir / "input.usr", std::ios::binary);
        for (std::size_t i = 0; i < Count / 100000; ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const RunResult run = RunProgram(dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(fs::file_size(dir / "output.usr"), Count * 8);
    const std::string output = ReadFile(dir / "output.usr");
    EXPECT_EQ(output.substr(0, 8), "   500\r\n");
    EXPECT_EQ(output.substr(output.size() - 8), "   500\r\n");
    EXPECT_EQ(fs::file_size(dir / "input.usr"), Count * 4);
#if !defined(__SANITIZE_ADDRESS__)
    if (run.peakKiB >= 0) {
        const long budget = static_cast<long>((16 * Count) / 1024) + 4 * 1024;  // + 4 MiB for the program
        EXPECT_LT(run.peakKiB, budget);
    }
#endif
}

#ifndef _WIN32
// Out of memory while reading the points: the points read so far get their
// lines, and one message says from which point on the others got none.
TEST(Faults, OutOfMemoryKeepsTheLinesSoFarAndSaysWhere)
{
    const auto inLittleMemory = [](const fs::path& dir, const std::string& args) {
        return test::RunInLittleMemory(dir, GEOIDCALC_PATH, args, 20000);
    };
    TempDir dir;
    if (inLittleMemory(dir.Path(), "--version").status != 0) {
        GTEST_SKIP() << "geoidcalc does not start with its address space limited (a sanitizer build?)";
    }
    {
        const std::string block = [] {
            std::string b;
            for (int i = 0; i < 100000; ++i) {
                b += "0 4\n";  // outside: 500
            }
            return b;
        }();
        std::ofstream out(dir / "input.usr", std::ios::binary);
        for (int i = 0; i < 30; ++i) {  // 3 000 000 points: 48 MB of coordinates
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const RunResult run = inLittleMemory(dir.Path(), "");
    EXPECT_EQ(run.status, 1);
    const std::string prefix = "geoidcalc: input.usr: out of memory at point ";
    const std::string suffix = "; it and later lines got no result\n";
    ASSERT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    ASSERT_GE(run.err.size(), prefix.size() + suffix.size()) << run.err;
    ASSERT_EQ(run.err.substr(run.err.size() - suffix.size()), suffix) << run.err;
    const long long point = std::atoll(run.err.c_str() + prefix.size());
    EXPECT_GT(point, 1);
    EXPECT_LT(point, 3000000);
    EXPECT_EQ(fs::file_size(dir / "output.usr"), static_cast<std::uintmax_t>(point - 1) * 8);
}
#endif

}  // namespace

}  // namespace geoidcalc::detail
