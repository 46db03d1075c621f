// geoidheight: geoid heights for lines of points, and the conversion between
// ellipsoidal and orthometric heights (H = h - N), over the whole globe.
// See UsageText (Options.cpp) and man/geoidheight.1.

#include "Converter.hpp"
#include "GridLookup.hpp"
#include "Options.hpp"

#include "app/NoExceptionEscapes.hpp"
#include "geoid/Evaluator.hpp"
#include "io/InstalledGrid.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int OpenRead(const char* path) { return ::_open(path, _O_RDONLY | _O_BINARY); }
int OpenWrite(const char* path) { return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE); }
long long ReadSome(int fd, char* data, std::size_t size)
{
    return ::_read(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}
long long WriteSome(int fd, const char* data, std::size_t size)
{
    return ::_write(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}
bool IsTerminal(int fd) { return ::_isatty(fd) != 0; }
void CloseFile(int fd) { ::_close(fd); }
#else
int OpenRead(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }
int OpenWrite(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }
long long ReadSome(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }
long long WriteSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
bool IsTerminal(int fd) { return ::isatty(fd) != 0; }
void CloseFile(int fd) { ::close(fd); }
#endif

struct File {
    int fd;
    std::string name;  // for messages
};

long long ReadFile(void* context, char* data, std::size_t size, std::string& message)
{
    const File& file = *static_cast<const File*>(context);
    for (;;) {
        const long long n = ReadSome(file.fd, data, size);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            message = file.name + ": read failed: " + std::strerror(errno);
            return -1;
        }
    }
}

bool WriteFile(void* context, const char* data, std::size_t size, std::string& message)
{
    const File& file = *static_cast<const File*>(context);
    while (size > 0) {
        const long long n = WriteSome(file.fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            message = file.name + ": write failed: " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

const char ProgramAnchor = 0;

// The installed default grid, relative to this program.
std::string InstalledDefault()
{
    return InstalledGridPath(ModuleFolder(&ProgramAnchor), GEOIDHEIGHT_TO_GRID);
}

// geoidheight raster: geoidheight-raster run in this process's place (exec),
// with the same arguments, so that GDAL is loaded only for rasters.
int RunRasterCommand(char** argv)
{
#ifdef GEOIDHEIGHT_TO_RASTER
    const std::string folder = ModuleFolder(&ProgramAnchor);
    if (folder.empty()) {
        std::fputs("geoidheight: raster: the place of geoidheight-raster is unknown here\n", stderr);
        return 1;
    }
    const std::string helper =
        std::filesystem::path(folder + "/" + GEOIDHEIGHT_TO_RASTER).lexically_normal().string();
    argv[0] = const_cast<char*>(helper.c_str());
    ::execv(helper.c_str(), argv);
    const int code = errno;
    if (code == ENOENT) {
        std::fprintf(stderr,
                     "geoidheight: raster needs %s, which is missing (built by the target geoidheight_raster; "
                     "on Debian, the package geoidcalc-raster)\n",
                     helper.c_str());
    } else {
        std::fprintf(stderr, "geoidheight: %s: cannot be run: %s\n", helper.c_str(), std::strerror(code));
    }
    return 1;
#else
    (void)argv;
    std::fputs("geoidheight: this build has no raster support (built without GDAL)\n", stderr);
    return 1;
#endif
}

int Run(int argc, char** argv, std::string& doing)
{
    if (argc >= 2 && std::strcmp(argv[1], "raster") == 0) {
        return RunRasterCommand(argv);
    }
    Options options;
    std::string message;
    switch (ParseCommandLine(argc, argv, options, message)) {
    case ParseOutcome::Help:
        std::fputs(UsageText, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParseOutcome::Version:
        std::printf("geoidheight %s\n", GEOIDCALC_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParseOutcome::UsageError:
        PrintUsageError(message, argc >= 2 && std::strcmp(argv[1], "points") == 0 ? "points" : nullptr);
        return 2;
    case ParseOutcome::Run:
        break;
    }

    doing = "reading the grid";
    std::vector<unsigned char> grid;
    FileIdentity gridFile;
    if (!OpenGrid(options.grid, InstalledDefault(), grid, gridFile, message)) {
        std::fprintf(stderr, "geoidheight: %s\n", message.c_str());
        return 1;
    }
    const GridEvaluator evaluator(grid.data());

    File in{0, "standard input"};
    File out{1, "standard output"};
#ifdef _WIN32
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
#else
    // A reader that stops reading (| head) ends the run as it ends other
    // filters: quietly, by SIGPIPE, whatever the parent left it set to.
    std::signal(SIGPIPE, SIG_DFL);
#endif
    if (options.input != "-") {
        in = {OpenRead(options.input.c_str()), options.input};
        if (in.fd < 0) {
            std::fprintf(stderr, "geoidheight: %s: cannot be opened: %s\n", options.input.c_str(), std::strerror(errno));
            return 1;
        }
    }
    bool inRegular = false;
#ifndef _WIN32
    struct stat inStatus{};
    if (::fstat(in.fd, &inStatus) == 0) {
        if (S_ISDIR(inStatus.st_mode)) {
            std::fprintf(stderr, "geoidheight: %s: is a directory\n", in.name.c_str());
            return 1;
        }
        inRegular = S_ISREG(inStatus.st_mode);
    }
#endif
    // The output, before opening it empties it: never the input (a file
    // read while it grows is never done) nor the grid. A terminal or
    // /dev/null on both sides is no harm.
    const std::string outName = options.output == "-" ? out.name : options.output;
    const FileIdentity outFile = options.output == "-" ? IdentityOfDescriptor(1) : IdentityOfPath(options.output);
    if (inRegular && outFile.Same(IdentityOfDescriptor(in.fd))) {
        std::fprintf(stderr, "geoidheight: %s: input file is output file; nothing converted\n", in.name.c_str());
        return 1;
    }
    if (outFile.Same(gridFile)) {
        std::fprintf(stderr, "geoidheight: %s: output file is the grid file; nothing converted\n", outName.c_str());
        return 1;
    }
    if (options.output != "-") {
        out = {OpenWrite(options.output.c_str()), options.output};
        if (out.fd < 0) {
            std::fprintf(stderr, "geoidheight: %s: cannot be opened for writing: %s\n", options.output.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    doing = "converting";
    Output output(WriteFile, &out, IsTerminal(out.fd), true);
    Converter converter(options, evaluator, output, stderr);
    const bool complete = converter.Run(ReadFile, &in, in.name, message);
    doing = "reporting";
    int status = converter.Failures() > 0 ? 1 : 0;
    if (output.Failed()) {
        std::fprintf(stderr, "geoidheight: %s; the output is incomplete\n", output.FailureMessage().c_str());
        status = 1;
    } else if (!complete) {
        std::fprintf(stderr, "geoidheight: %s\n", message.c_str());
        status = 1;
    }
    if (converter.Failures() > 0) {
        std::fprintf(stderr, "geoidheight: %llu of %llu lines not converted%s\n",
                     static_cast<unsigned long long>(converter.Failures()),
                     static_cast<unsigned long long>(converter.Lines()),
                     converter.Failures() > 10 ? " (the first 10 listed)" : "");
    }
    if (out.fd != 1) {
#ifndef _WIN32
        if (::close(out.fd) != 0 && !output.Failed()) {
            std::fprintf(stderr, "geoidheight: %s: write failed: %s\n", out.name.c_str(), std::strerror(errno));
            status = 1;
        }
#else
        CloseFile(out.fd);
#endif
    }
    if (in.fd != 0) {
        CloseFile(in.fd);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunWithoutEscapingExceptions("geoidheight", [&](std::string& doing) { return Run(argc, argv, doing); });
}
