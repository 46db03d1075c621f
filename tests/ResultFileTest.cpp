/*
 * Drives the result file through its whole life, open, write lines, close, and compares the bytes
 * on disk and the failure messages. The calls pass no handle, so the file they work on is shared
 * state and each test must close what it opened before it asks for failures. Every test works in
 * its own temporary folder as the current directory, because the file is opened by a bare name.
 * Errors surface only in the collected messages, which also count the lost lines.
 */
#include "io/ResultFile.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace geoidcalc::detail {

namespace {

using test::ReadFile;
using test::TempDir;
using test::WorkingDirectory;
using test::WriteFile;

std::vector<std::string> Failures()
{
    std::vector<std::string> messages;
    CollectResultFileFailures(messages);
    return messages;
}

TEST(ResultFile, LinesAreExactBytesAndVisibleAtOnce)
{
    TempDir dir;
    // Declared after dir, so it is destroyed first: the old working directory is back before the
    // folder is removed.
    WorkingDirectory cwd(dir.Path());
    WriteFile(dir / "output.usr", "stale content\r\n");

    OpenResultFile("output.usr");
    EXPECT_EQ(ReadFile(dir / "output.usr"), "");  // emptied before anything is written
    WriteResultLine(500.0);
    EXPECT_EQ(ReadFile(dir / "output.usr"), std::string("   500\r\n"));  // no close needed
    // Pins the number format: no trailing zeros for 500, and an exponent of three digits, e-005,
    // on every platform.
    WriteResultLine(-0.000012345);
    CloseResultFile();

    EXPECT_EQ(ReadFile(dir / "output.usr"), "   500\r\n   -1.2345e-005\r\n");
    EXPECT_TRUE(Failures().empty());
}

TEST(ResultFile, LinesFollowWhatOthersAppendedMeanwhile)
{
    TempDir dir;
    WorkingDirectory cwd(dir.Path());
    OpenResultFile("output.usr");
    WriteResultLine(1.0);
    {
        // The inner scope closes this stream, so its bytes are on disk before the next result
        // line. "   1\r\n" takes 6 bytes; a writer keeping its own offset of 6 would overwrite
        // "x\n".
        std::ofstream other(dir / "output.usr", std::ios::binary | std::ios::app);
        other << "x\n";
    }
    WriteResultLine(2.0);
    CloseResultFile();
    EXPECT_EQ(ReadFile(dir / "output.usr"), "   1\r\nx\n   2\r\n");
}

TEST(ResultFile, DirectoryInPlaceIsReportedAndNothingWritten)
{
    TempDir dir;
    WorkingDirectory cwd(dir.Path());
    // A directory under that name makes the open fail even for root, whom file permissions would
    // not stop.
    std::filesystem::create_directory(dir / "output.usr");

    OpenResultFile("output.usr");
    WriteResultLine(1.0);
    WriteResultLine(2.0);
    CloseResultFile();

    const auto messages = Failures();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("output.usr: cannot be opened for writing: "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("result lines lost: 2"), std::string::npos) << messages[0];
}

TEST(ResultFile, FullDiskIsReportedWithLostLines)
{
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full";
#endif
    TempDir dir;
    WorkingDirectory cwd(dir.Path());
    std::error_code ec;
    // The open succeeds on this device but each write to it fails for lack of space, so the error
    // arises in writing.
    std::filesystem::create_symlink("/dev/full", dir / "output.usr", ec);
    if (ec || !std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }

    OpenResultFile("output.usr");
    WriteResultLine(1.0);
    WriteResultLine(2.0);
    WriteResultLine(3.0);
    CloseResultFile();

    const auto messages = Failures();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("output.usr: write failed: "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("result lines lost: 3 of 3"), std::string::npos) << messages[0];
}

// A write that takes only part of a line: the rest follows in order, a
// failure keeps it for the last try at closing, and the count of lost lines
// is right. The file size limit cuts the second line after 4 of its bytes.
TEST(ResultFile, ShortWriteKeepsTheRestOfTheLineInOrder)
{
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit";
#else
    TempDir dir;
    WorkingDirectory cwd(dir.Path());
    OpenResultFile("output.usr");
    WriteResultLine(1.5);  // "   1.5\r\n", 8 bytes

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // The default action of SIGXFSZ ends the process; ignored, the write over the limit returns an
    // error instead.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 8 bytes of the first line plus 4 of the second. Only the soft limit drops, so it can be
    // raised again before closing.
    limited.rlim_cur = 12;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    WriteResultLine(2.5);  // 4 bytes go, then the file is too large
    WriteResultLine(3.5);  // not tried
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    CloseResultFile();  // the kept rest of 2.5 now goes

    EXPECT_EQ(ReadFile(dir / "output.usr"), "   1.5\r\n   2.5\r\n");
    const auto messages = Failures();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("output.usr: write failed: "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("result lines lost: 1 of 3"), std::string::npos) << messages[0];
#endif
}

TEST(ResultFile, NoLinesLeavesAnEmptyFileAndNoFailure)
{
    TempDir dir;
    WorkingDirectory cwd(dir.Path());
    WriteFile(dir / "output.usr", "old\r\n");
    OpenResultFile("output.usr");
    CloseResultFile();
    EXPECT_TRUE(std::filesystem::exists(dir / "output.usr"));
    EXPECT_EQ(ReadFile(dir / "output.usr"), "");
    EXPECT_TRUE(Failures().empty());
}

}  // namespace

}  // namespace geoidcalc::detail
