#include "points/PointsRun.hpp"

#include "points/Converter.hpp"
#include "common/FileIdentity.hpp"
#include "common/GridLookup.hpp"
#include "points/ShownFailures.hpp"

#include "io/SystemIo.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

namespace geoidcalc::detail {

namespace {

struct File {
    int fd;
    std::string name;  // for messages
};

long long ReadFile(void* context, char* data, std::size_t size, std::string& message)
{
    const File& file = *static_cast<const File*>(context);
    const long long n = ReadSome(file.fd, data, size);
    if (n < 0) {
        message = file.name + ": read failed: " + std::strerror(errno);
    }
    return n;
}

bool WriteFile(void* context, const char* data, std::size_t size, std::string& message)
{
    const File& file = *static_cast<const File*>(context);
    if (const int code = WriteAll(file.fd, data, size); code != 0) {
        message = file.name + ": write failed: " + std::strerror(code);
        return false;
    }
    return true;
}

}  // namespace

int ReportRun(const Converter& converter, const Output& output, bool complete, const std::string& message,
              std::FILE* messages)
{
    int status = converter.Failures() > 0 ? 1 : 0;
    if (output.Failed()) {
        std::fprintf(messages, "geoidheight: %s; the output is incomplete\n", output.FailureMessage().c_str());
        status = 1;
    } else if (!complete) {
        std::fprintf(messages, "geoidheight: %s\n", message.c_str());
        status = 1;
    }
    if (converter.Failures() > 0) {
        std::fprintf(messages, "geoidheight: %llu of %llu lines not converted%s\n",
                     static_cast<unsigned long long>(converter.Failures()),
                     static_cast<unsigned long long>(converter.Lines()),
                     converter.Failures() > ShownFailures
                         ? (" (the first " + std::to_string(ShownFailures) + " listed)").c_str()
                         : "");
    }
    return status;
}

int RunPoints(const Options& options, const std::string& installedGrid, std::string& doing)
{
    std::string message;
    doing = "reading the grid";
    CommandModel grids;
    if (!OpenCommandModel(options.grid, options.method, installedGrid, grids, message)) {
        std::fprintf(stderr, "geoidheight: %s\n", message.c_str());
        return 1;
    }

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
        in = {OpenFile(options.input.c_str(), O_RDONLY), options.input};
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
    if (grids.IsGridFile(outFile)) {
        std::fprintf(stderr, "geoidheight: %s: output file is the grid file; nothing converted\n", outName.c_str());
        return 1;
    }
    if (options.output != "-") {
        out = {OpenFile(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC), options.output};
        if (out.fd < 0) {
            std::fprintf(stderr, "geoidheight: %s: cannot be opened for writing: %s\n", options.output.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    doing = "converting";
    Output output(WriteFile, &out, IsTerminal(out.fd), true);
    Converter converter(options, *grids.model, output, stderr);
    const bool complete = converter.Run(ReadFile, &in, in.name, message);
    doing = "reporting";
    int status = ReportRun(converter, output, complete, message, stderr);
    if (out.fd != 1) {
#ifndef _WIN32
        if (::close(out.fd) != 0 && !output.Failed()) {
            std::fprintf(stderr, "geoidheight: %s: write failed: %s\n", out.name.c_str(), std::strerror(errno));
            status = 1;
        }
#else
        ::close(out.fd);
#endif
    }
    if (in.fd != 0) {
        ::close(in.fd);
    }
    return status;
}

}  // namespace geoidcalc::detail
