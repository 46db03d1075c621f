/*
 * Runs MappedFile against real files: mapping, cursor reads, refused opens, guarded reads after a
 * truncation, change detection and stores through the view. A test typically writes known bytes,
 * passes the path to Open, then looks at the returned view or goes through Rewind, Skip and Read,
 * which share one cursor inside the object. The framework builds a new fixture for each test, so
 * no mapping, cursor or output value carries over. The FIFO, device and truncation tests and most
 * change cases are left out on Windows.
 */
#include "io/MappedFile.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace geoidcalc::detail {

namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The starting values of code and text differ from what the tests expect, so an output that Open
// never stored shows up. Members are destroyed in reverse order: file goes while dir still exists.
class MappedFileTest : public ::testing::Test {
protected:
    std::string Make(const std::string& name, const std::string& bytes)
    {
        WriteFile(dir / name, bytes);
        return (dir / name).string();
    }
    TempDir dir;
    MappedFile file;
    std::int32_t code = -1;
    std::string text = "untouched";
};

TEST_F(MappedFileTest, MapsWholeFileWithCursorAtStart)
{
    const std::string name = Make("a.bin", "0123456789");
    unsigned char* view = file.Open(ReadOnly, name.c_str(), &code, &text);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(std::memcmp(view, "0123456789", 10), 0);
    // 99 must be overwritten: a size of 10 fits in the return value, which leaves 0 for high.
    std::uint32_t high = 99;
    EXPECT_EQ(file.GetSize(&high), 10u);
    EXPECT_EQ(high, 0u);

    char first[3] = {};
    file.Read(first, 3);  // no Rewind needed after Open
    EXPECT_EQ(std::string(first, 3), "012");
}

TEST_F(MappedFileTest, CursorReadsExactlyTheBytesAsked)
{
    const std::string name = Make("a.bin", "0123456789");
    ASSERT_NE(file.Open(ReadOnly, name.c_str(), nullptr, nullptr), nullptr);

    file.Rewind();
    file.Skip(4);
    char two[2];
    file.Read(two, 2);
    EXPECT_EQ(std::string(two, 2), "45");
    file.Read(two, 2);
    EXPECT_EQ(std::string(two, 2), "67");

    // Each pass starts at byte 1, so length 3 gives "123" and the single read after it gives '1' +
    // 3 = '4'. The longest pass uses 1 + 7 + 1 = 9 of the ten bytes and stays inside the file.
    for (std::size_t length : {0u, 1u, 3u, 5u, 7u}) {
        SCOPED_TRACE(length);
        char out[9];
        std::memset(out, '#', sizeof out);
        file.Rewind();
        file.Skip(1);
        file.Skip(0);
        file.Read(out, length);
        EXPECT_EQ(std::string(out, length), std::string("1234567").substr(0, length));
        // The tail must still hold '#': for length 5 that is out[5] to out[8]. This has to come
        // before the next Read, which overwrites out[0].
        EXPECT_EQ(std::string(out + length, 9 - length), std::string(9 - length, '#'));
        file.Read(out, 1);  // the cursor moved by exactly length
        EXPECT_EQ(out[0], '1' + static_cast<char>(length));
    }
}

TEST_F(MappedFileTest, EmptyFileIsRefusedWithFixedText)
{
    const std::string name = Make("empty.bin", "");
    EXPECT_EQ(file.Open(ReadOnly, name.c_str(), &code, &text), nullptr);
    // A refusal can leave code at 0, so only the null return tells a caller that Open failed.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "Cannot create filemapping for files with size 0");
    EXPECT_FALSE(file.IsOpen());
    std::uint32_t high = 99;
    EXPECT_EQ(file.GetSize(&high), 0u);
    EXPECT_EQ(high, 0u);
}

TEST_F(MappedFileTest, OneByteFileMaps)
{
    const std::string name = Make("one.bin", "x");
    unsigned char* view = file.Open(ReadOnly, name.c_str(), &code, &text);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 'x');
    EXPECT_EQ(file.GetSize(nullptr), 1u);
}

// Each failure: null, the object closed, the code and text as the case says.
TEST_F(MappedFileTest, FailuresReportCodeAndText)
{
    std::filesystem::create_directory(dir / "folder");
    const std::string longName = (dir / std::string(300, 'n')).string();
    struct Case {
        const char* name;
        std::string file;
        // The files for modes 0 and 3 exist and hold bytes, so the mode alone can be the reason
        // for the refusal.
        std::int32_t mode;
        bool systemError;  // a non-zero code with the system's message
    } cases[] = {
        {"missing", (dir / "missing.bin").string(), ReadOnly, true},
        {"directory", (dir / "folder").string(), ReadOnly, true},
        {"mode 0", Make("m0.bin", "abc"), 0, false},
        {"mode 3", Make("m3.bin", "abc"), 3, false},
        {"name of 300 characters", longName, ReadOnly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case; otherwise the results of the case before could pass for this one's.
        code = -1;
        text = "untouched";
        EXPECT_EQ(file.Open(c.mode, c.file.c_str(), &code, &text), nullptr);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetSize(nullptr), 0u);
        if (c.systemError) {
            EXPECT_NE(code, 0);
            EXPECT_FALSE(text.empty());
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(text.empty());
        }
        // Null outputs on the same path: nothing to store, same result.
        EXPECT_EQ(file.Open(c.mode, c.file.c_str(), nullptr, nullptr), nullptr);
    }
#ifndef _WIN32
    code = 0;
    // The temporary path string lives until the end of the full expression, so the pointer from
    // c_str() is valid throughout the call.
    file.Open(ReadOnly, (dir / "missing.bin").string().c_str(), &code, nullptr);
    EXPECT_EQ(code, ENOENT);
    file.Open(ReadOnly, longName.c_str(), &code, nullptr);
    EXPECT_EQ(code, ENAMETOOLONG);
#endif
}

#ifndef _WIN32
// Opening a FIFO for reading would wait for a writer; a device maps as an
// empty file or as endless bytes. Both are refused at once.
TEST_F(MappedFileTest, NoRegularFileIsRefusedWithoutWaiting)
{
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(file.Open(ReadOnly, name.c_str(), &code, &text), nullptr);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_NE(code, 0);
        EXPECT_EQ(text, MappedFile::NotRegularFileText);
    }
}

// A file cut short under its mapping: reading a page it no longer holds is
// caught, and only there.
TEST_F(MappedFileTest, ReadPastACutIsCaughtByTheGuard)
{
    // The file has three pages and keeps one. With pages of 4096 bytes, offset 4095 is the last
    // byte kept and offset 8197 lies in the third page. The cut falls on a page boundary because
    // the rest of a partly filled last page would still be readable.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::string name = Make("cut.bin", std::string(3 * page, 'g'));
    ASSERT_NE(file.Open(ReadOnly, name.c_str(), nullptr, nullptr), nullptr);
    ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(page)), 0);
    struct Read {
        MappedFile* file;
        std::ptrdiff_t offset;
        char byte = 0;
    };
    // The lambda captures nothing; its state arrives through context. Rewind makes the offset
    // count from the start of the file, wherever an earlier or interrupted call left the cursor.
    const auto body = [](void* context) {
        auto* read = static_cast<Read*>(context);
        read->file->Rewind();
        read->file->Skip(read->offset);
        read->file->Read(&read->byte, 1);
    };
    Read kept{&file, static_cast<std::ptrdiff_t>(page - 1)};
    EXPECT_TRUE(file.RunGuarded(body, &kept));
    EXPECT_EQ(kept.byte, 'g');
    Read cut{&file, static_cast<std::ptrdiff_t>(2 * page + 5)};
    EXPECT_FALSE(file.RunGuarded(body, &cut));
    // The guard is gone with the call: the kept page still reads.
    EXPECT_TRUE(file.RunGuarded(body, &kept));
}
#endif

// After Open the file is as it was; each way of changing it is told. (On
// Windows the mapped file admits no writer and no deletion: the changes
// below are refused there while it is open.)
TEST_F(MappedFileTest, ChangesToTheFileAreTold)
{
    const std::string name = Make("stamp.bin", "abcdef");
    // Ten seconds ahead, so the new time differs from the old one even where file times are
    // coarse.
    const auto later = std::filesystem::last_write_time(name) + std::chrono::seconds(10);
    struct Case {
        const char* name;
        void (*change)(const std::string& path, std::filesystem::file_time_type later);
        bool unchanged;
    } cases[] = {
        {"untouched", [](const std::string&, std::filesystem::file_time_type) {}, true},
#ifndef _WIN32
        {"rewritten in place",
         [](const std::string& path, std::filesystem::file_time_type when) {
             // "r+b" keeps the file and its six bytes of length, so size cannot give this change
             // away. The time is set after fclose, because flushing the buffered byte would update
             // it again.
             std::FILE* f = std::fopen(path.c_str(), "r+b");
             ASSERT_NE(f, nullptr);
             std::fputs("x", f);
             std::fclose(f);
             std::filesystem::last_write_time(path, when);
         },
         false},
        {"longer", [](const std::string& path, std::filesystem::file_time_type) {
             std::filesystem::resize_file(path, 7);
         }, false},
        {"replaced", [](const std::string& path, std::filesystem::file_time_type) {
             // Same bytes and same length, but the path now leads to another file, which must
             // count as a change.
             WriteFile(path + ".new", "abcdef");
             std::filesystem::rename(path + ".new", path);
         }, false},
        {"removed", [](const std::string& path, std::filesystem::file_time_type) {
             std::filesystem::remove(path);
         }, false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores what the previous case altered or removed. It must precede Open, since
        // Unchanged is expected to hold right after it.
        WriteFile(name, "abcdef");
        MappedFile mapped;
        ASSERT_NE(mapped.Open(ReadOnly, name.c_str(), nullptr, nullptr), nullptr);
        EXPECT_TRUE(mapped.Unchanged());
        c.change(name, later);
        EXPECT_EQ(mapped.Unchanged(), c.unchanged);
        mapped.Close();
        // A closed object never reports an unchanged file, not even in the untouched case.
        EXPECT_FALSE(mapped.Unchanged());
    }
}

TEST_F(MappedFileTest, NameOf259CharactersIsAccepted)
{
    const std::string prefix = dir.Path().string() + "/";
    if (prefix.size() >= 259) {
        GTEST_SKIP();
    }
    // Pads the whole path to 259 characters: a prefix of 40 takes 219 more. A prefix under 4 would
    // need a file name above 255, which the next check skips.
    const std::string name = prefix + std::string(259 - prefix.size(), 'n');
    if (name.size() - prefix.size() > 255) {
        GTEST_SKIP() << "longer than a file name may be here";
    }
    WriteFile(name, "z");
    EXPECT_NE(file.Open(ReadOnly, name.c_str(), &code, &text), nullptr) << text;
}

TEST_F(MappedFileTest, OpenWhileOpenLeavesFirstFileMapped)
{
    const std::string first = Make("first.bin", "abcdef");
    const std::string second = Make("second.bin", "xyz");
    ASSERT_NE(file.Open(ReadOnly, first.c_str(), nullptr, nullptr), nullptr);
    file.Skip(2);

    // Null here does not mean that the object is closed: the first mapping, its size and its
    // cursor stay in use.
    EXPECT_EQ(file.Open(ReadOnly, second.c_str(), &code, &text), nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(nullptr), 6u);
    char c;
    file.Read(&c, 1);
    EXPECT_EQ(c, 'c');  // the cursor did not move
}

TEST_F(MappedFileTest, CloseThenOpenAnotherFile)
{
    const std::string first = Make("first.bin", "abcdef");
    const std::string second = Make("second.bin", "xyz");
    file.Close();  // never opened: nothing happens
    ASSERT_NE(file.Open(ReadOnly, first.c_str(), nullptr, nullptr), nullptr);
    file.Close();
    file.Close();
    EXPECT_EQ(file.GetSize(nullptr), 6u);  // the last file's size stays after Close

    ASSERT_NE(file.Open(ReadOnly, second.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(file.GetSize(nullptr), 3u);
    char c;
    file.Read(&c, 1);
    EXPECT_EQ(c, 'x');
}

TEST_F(MappedFileTest, ReadWriteStoresReachTheFile)
{
    const std::string name = Make("rw.bin", "hello");
    {
        MappedFile rw;
        unsigned char* view = rw.Open(ReadWrite, name.c_str(), &code, &text);
        ASSERT_NE(view, nullptr) << text;
        // A plain store through the view is the only write; the file is read back after both Close
        // calls.
        view[0] = 'j';
        rw.Close();
        rw.Close();
    }
    EXPECT_EQ(ReadFile(name), "jello");
}

}  // namespace

}  // namespace geoidcalc::detail
