#pragma once
// Temporary folders, whole-file reads and writes, and running the program.

#include "RawGridFiles.hpp"
#include "geoid/GridGeometry.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace geoidcalc::detail {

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

// An environment variable set (value not null) or unset for the scope.
class VariableSet {
public:
    VariableSet(const char* name, const char* value) : name_(name)
    {
        const char* before = std::getenv(name);
        hadValue_ = before != nullptr;
        if (hadValue_) {
            previous_ = before;
        }
        Set(name_.c_str(), value);
    }
    ~VariableSet() { Set(name_.c_str(), hadValue_ ? previous_.c_str() : nullptr); }
    VariableSet(const VariableSet&) = delete;
    VariableSet& operator=(const VariableSet&) = delete;

private:
    static void Set(const char* name, const char* value)
    {
#ifdef _WIN32
        _putenv_s(name, value != nullptr ? value : "");
#else
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
#endif
    }
    std::string name_;
    std::string previous_;
    bool hadValue_ = false;
};

// Grid values (centimetres, row-major from the north-west node) as the bytes
// of a grid file: signed 16-bit little-endian.
inline std::string EncodeGrid(const std::vector<std::int16_t>& values)
{
    std::string bytes(values.size() * 2, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        EncodeNode(values[i], reinterpret_cast<unsigned char*>(bytes.data()) + 2 * i);
    }
    return bytes;
}

// An irregular full grid (centimetres, row-major from the north-west node,
// within the +-200 m of a geoid), NoDataSample at the given 1-based
// (row, col) nodes.
inline std::vector<std::int16_t> IrregularGrid(const std::vector<std::pair<int, int>>& noData = {})
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(GridRows) * GridColumns);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::int16_t>((i * 7919 + i / 1440 * 31) % 39999 - 19999);
    }
    for (const auto& [row, col] : noData) {
        values[static_cast<std::size_t>(row - 1) * GridColumns + static_cast<std::size_t>(col - 1)] = NoDataSample;
    }
    return values;
}

// Standard output and error as the program meant them: on Windows the C
// runtime writes them in text mode, each LF as CR LF.
inline std::string ConsoleText(std::string text)
{
#ifdef _WIN32
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out.push_back(text[i]);
        }
    }
    text.swap(out);
#endif
    return text;
}

// The size bytes of value, most significant first (GTX headers and data).
inline void PutBigEndian(std::string& out, const void* value, int size)
{
    const auto* bytes = static_cast<const unsigned char*>(value);
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<char>(bytes[i]));
    }
}

// A GTX header: first node (south, west), spacing, rows and columns
// (RawGridFiles.hpp's layout, with no nodes).
inline std::string GtxHeader(double south, double west, double step, std::int32_t rows, std::int32_t cols)
{
    return GtxBytes({south, west, step, step, rows, cols}, {});
}

// A GTX of rows x cols from (south, west), values f(lat, lon) in metres.
inline std::string MakeGtx(double south, double west, double step, std::int32_t rows, std::int32_t cols,
                           const std::function<float(double, double)>& f)
{
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int i = 0; i < rows; ++i) {  // south to north
        for (int j = 0; j < cols; ++j) {
            values.push_back(f(south + i * step, west + j * step));
        }
    }
    return GtxBytes({south, west, step, step, rows, cols}, values);
}

struct RunResult {
    int status = -1;
    std::string out, err;
    long peakKiB = -1;  // the program's peak resident memory (POSIX only)
};

// A program path as the test's platform takes it: under Wine a Unix path
// from the build is reached through drive Z:.
inline std::string NativePath(const std::string& path)
{
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        return std::string("Z:").append(path);
    }
#endif
    return path;
}

// The shell's command line that runs program with args in dir, its standard
// output and error going to the files out and err.
inline std::string ShellCommand(const fs::path& dir, const std::string& program, const std::string& args,
                                const std::string& out, const std::string& err, bool unprivileged)
{
#ifdef _WIN32
    (void)unprivileged;
    std::string command = "cd /d \"" + dir.string() + "\" && ";
#else
    std::string command = "cd \"" + dir.string() + "\" && ";
    if (unprivileged) {
        command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
#endif
    for (const std::string& part : {std::string("\""), NativePath(program), std::string("\" "), args,
                                     std::string(" >\""), out, std::string("\" 2>\""), err, std::string("\"")}) {
        command.append(part);
    }
    return command;
}

// Runs program with its arguments in dir (the working directory); with
// unprivileged set, as user and group 65534 (the tests may run as root,
// whom file permissions do not bind; POSIX only).
inline RunResult Run(const fs::path& dir, const std::string& program, const std::string& args,
                     bool unprivileged = false)
{
    TempDir capture;
    const std::string out = (capture / "stdout").string();
    const std::string err = (capture / "stderr").string();
    const std::string command = ShellCommand(dir, program, args, out, err, unprivileged);
    RunResult run;
#ifdef _WIN32
    run.status = std::system(command.c_str());
#else
    // A child of its own runs the command, so that the peak memory of the
    // children it waited for is the program's alone.
    const std::string peak = (capture / "peak").string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int raw = std::system(command.c_str());
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        if (FILE* f = std::fopen(peak.c_str(), "w")) {
            std::fprintf(f, "%ld", usage.ru_maxrss);
            std::fclose(f);
        }
        _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 255);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
    run.peakKiB = std::atol(ReadFile(peak).c_str());
#endif
    run.out = ConsoleText(ReadFile(out));
    run.err = ConsoleText(ReadFile(err));
    return run;
}

#ifndef _WIN32
// program run in dir as Run runs it, its address space limited to kib KiB
// (ulimit -v).
inline RunResult RunInLittleMemory(const fs::path& dir, const std::string& program, const std::string& args, long kib)
{
    return Run(dir, "/bin/bash",
               "-c 'ulimit -v " + std::to_string(kib) + "; exec \"" + program + "\" " + args + "'");
}
#endif

#ifdef GEOIDCALC_PATH
// The built geoidcalc, run in dir as Run runs a program.
inline RunResult RunProgram(const fs::path& dir, const std::string& args = "", bool unprivileged = false)
{
    return Run(dir, GEOIDCALC_PATH, args, unprivileged);
}
#endif

// A program started in dir without waiting for it, its output going to
// files; Finish waits for it and collects them.
class Started {
public:
    Started(const fs::path& dir, const std::string& program)
    {
        const std::string command = ShellCommand(dir, program, "", (capture / "stdout").string(),
                                                 (capture / "stderr").string(), false);
#ifdef _WIN32
        const char* shell = std::getenv("COMSPEC");
        process = ::_spawnl(_P_NOWAIT, shell != nullptr ? shell : "C:\\windows\\system32\\cmd.exe", "cmd", "/c",
                            command.c_str(), nullptr);
#else
        process = ::fork();
        if (process == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
#endif
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    RunResult Finish()
    {
        RunResult run;
#ifdef _WIN32
        int status = -1;
        if (process != -1 && ::_cwait(&status, process, 0) != -1) {
            run.status = status;
        }
#else
        int status = 0;
        if (process > 0 && ::waitpid(process, &status, 0) == process && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        }
#endif
        run.out = ConsoleText(ReadFile(capture / "stdout"));
        run.err = ConsoleText(ReadFile(capture / "stderr"));
        return run;
    }

private:
    TempDir capture;
#ifdef _WIN32
    std::intptr_t process = -1;
#else
    pid_t process = -1;
#endif
};

}  // namespace test

}  // namespace geoidcalc::detail
