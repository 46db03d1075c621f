#pragma once
// Files as geoidgrid reads and writes them: its own (tools/) and those of
// the formats' reading and writing faces (src/formats/*.cpp), which sit
// beside each format's recognition and are compiled into geoidgrid's code
// (gridfiles) alone. Neither the engine nor the library uses this file.
//
// Reading: a file is opened without blocking (a FIFO without a writer would
// otherwise hold the open forever) and refused unless it is a regular file,
// so that a FIFO, a device such as /dev/zero or a folder is named at once
// instead of hanging or reading without end.
//
// Writing: every file is written through ReplaceFile, so that an existing
// file is replaced only by a complete one, and two runs writing the same
// file at once each write a temporary file of their own.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace geoidcalc::detail {

// A regular file open for reading through a stdio stream.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { Close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path; false with "PATH: not a regular file (a FIFO)", "PATH:
    // cannot be read: ..." and the like.
    bool Open(const std::string& path, std::string& error);
    void Close();

    std::FILE* Stream() const { return stream; }
    std::uint64_t Size() const { return size; }
    // Moves the read position by offset bytes from the current one.
    bool Skip(std::int64_t offset);
    std::uint64_t Position() const;

private:
    std::FILE* stream = nullptr;
    std::uint64_t size = 0;
};

// Reads exactly size bytes from in's position: false when fewer come.
bool ReadExactly(InputFile& in, void* data, std::size_t size);

// Whether path can be opened as a regular file (see InputFile::Open).
bool CheckRegularFile(const std::string& path, std::string& error);

// Writes the file at path: write is handed a temporary file of this run,
// created new (exclusively) in path's folder, open for writing on the
// descriptor fd and named temporary (for libraries that open files by name);
// the temporary file is then synced and renamed over path, and the folder is
// synced. When write or any step fails, the temporary file is removed, path
// is left as it was, and error names the file and the reason.
using FileWriter = std::function<bool(int fd, const std::string& temporary, std::string& error)>;
bool ReplaceFile(const std::string& path, const FileWriter& write, std::string& error);

// ReplaceFile with bytes as the whole content.
bool ReplaceFileWith(const std::string& path, const std::string& bytes, std::string& error);

// printf's %g with the given significant digits: numbers for messages.
std::string Decimal(double value, int digits = 6);

}  // namespace geoidcalc::detail
