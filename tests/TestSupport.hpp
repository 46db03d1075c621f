#pragma once
// Temporary folders, whole-file reads and writes, and running the program.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its
// content at the end of the scope.
class TempDir {
public:
    TempDir()
    {
        static int counter = 0;
        const auto base = fs::temp_directory_path();
        for (;;) {
            path_ = base / ("geoidcalc-test-" + std::to_string(std::rand()) + "-" + std::to_string(++counter));
            std::error_code ec;
            if (fs::create_directory(path_, ec)) {
                break;
            }
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path_, fs::perms::all, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Changes the working directory for the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

}  // namespace test
