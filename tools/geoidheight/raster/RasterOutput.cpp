#include "raster/RasterOutput.hpp"

#include "io/MappedFile.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;

// What a name that is no regular file stands for, as the refusal says it.
const char* NotRegularKind(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "a socket";
}

}  // namespace

const char* SpecialFileKind(const std::string& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        return nullptr;
    }
    return NotRegularKind(status.st_mode);
}

bool PlaceOutput(const std::string& output, const std::vector<FileIdentity>& inputs, const std::vector<FileIdentity>& grids,
                 OutputPlace& place, std::string& message)
{
    const auto refuse = [&](const std::string& why) {
        message = output + ": " + why + "; nothing converted";
        return false;
    };
    // Through the symlinks, as a shell's redirection writes: each link's
    // target relative to the link's own folder.
    fs::path path(output);
    for (int links = 0;; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            break;
        }
        if (links == 40) {
            return refuse("too many levels of symbolic links");
        }
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            return refuse("cannot be created: " + ec.message());
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    place.target = path.string();
    place.folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    struct stat status{};
    if (::stat(place.target.c_str(), &status) != 0) {
        const int code = errno;
        std::error_code ec;
        if (code != ENOENT || !fs::is_directory(place.folder, ec)) {
            return refuse(code == ENOENT ? "cannot be created: its folder " + place.folder + " does not exist"
                                         : "cannot be created: " + std::string(std::strerror(code)));
        }
        place.exists = false;
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        // The new file would be renamed over it: a device node, a FIFO or a
        // folder is never replaced by a raster.
        return refuse(std::string(MappedFile::NotRegularFileText) + " (" + NotRegularKind(status.st_mode) +
                      "), which a raster may not replace");
    }
    const FileIdentity identity = IdentityOfPath(place.target);
    for (const FileIdentity& input : inputs) {
        if (identity.Same(input)) {
            return refuse("is the input file");
        }
    }
    for (const FileIdentity& grid : grids) {
        if (identity.Same(grid)) {
            return refuse("is the grid file");
        }
    }
    // Written only where this process may write it, as cp writes: opening
    // it for writing, without emptying it, asks the system.
    const int fd = ::open(place.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return refuse("cannot be written: " + std::string(std::strerror(errno)));
    }
    ::close(fd);
    place.exists = true;
    place.mode = static_cast<unsigned>(status.st_mode & 07777);
    return true;
}

std::string Sidecar(const std::string& path)
{
    return path + ".aux.xml";
}

namespace {

// What the signal handler removes, prepared beforehand: it may only call
// functions safe in a handler (unlink, sigaction, raise) on fixed memory.
constexpr std::size_t PathRoom = 8192;
char temporaryPath[PathRoom];
char temporarySidecar[PathRoom];
volatile std::sig_atomic_t armed = 0;
volatile std::sig_atomic_t holding = 0;  // HoldSignals
volatile std::sig_atomic_t held = 0;     // the signal that came while holding

constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
bool installed[3];

extern "C" void RemoveTemporaryAndDie(int signal)
{
    if (holding != 0) {
        held = signal;
        return;
    }
    if (armed != 0) {
        ::unlink(temporaryPath);
        ::unlink(temporarySidecar);
    }
    // The default action again, so that the process ends as the signal
    // ends it and its parent sees which.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

}  // namespace

TemporaryOutput::TemporaryOutput(std::string path) : path(std::move(path))
{
    const std::string sidecar = Sidecar(this->path);
    if (sidecar.size() >= PathRoom) {
        return;  // no name of that length is created anyway
    }
    std::memcpy(temporaryPath, this->path.c_str(), this->path.size() + 1);
    std::memcpy(temporarySidecar, sidecar.c_str(), sidecar.size() + 1);
    armed = 1;
    for (std::size_t i = 0; i < std::size(CleanedSignals); ++i) {
        struct sigaction before{};
        ::sigaction(CleanedSignals[i], nullptr, &before);
        if (before.sa_handler == SIG_IGN) {
            continue;  // ignored by whoever started the run (nohup): it stays so
        }
        struct sigaction action{};
        action.sa_handler = RemoveTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        for (const int other : CleanedSignals) {
            sigaddset(&action.sa_mask, other);
        }
        installed[i] = ::sigaction(CleanedSignals[i], &action, &previous[i]) == 0;
    }
}

void TemporaryOutput::HoldSignals()
{
    holding = 1;
}

void TemporaryOutput::ReleaseSignals()
{
    holding = 0;
    const int signal = held;
    if (signal != 0) {
        held = 0;
        RemoveTemporaryAndDie(signal);
    }
}

TemporaryOutput::~TemporaryOutput()
{
    if (!kept) {
        ::unlink(path.c_str());
    }
    ::unlink(Sidecar(path).c_str());  // renamed away when kept
    ReleaseSignals();
    for (std::size_t i = 0; i < std::size(CleanedSignals); ++i) {
        if (installed[i]) {
            ::sigaction(CleanedSignals[i], &previous[i], nullptr);
            installed[i] = false;
        }
    }
    armed = 0;
}

}  // namespace geoidcalc::detail
