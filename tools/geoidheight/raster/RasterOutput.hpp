#pragma once
// The output file of geoidheight raster: where it is written, what it may
// never be written over, and the temporary file it is made under, which no
// failure and no interruption leaves behind.

#include "common/FileIdentity.hpp"

#include <string>
#include <vector>

namespace geoidcalc::detail {

// Where the output goes: the output name followed through its symlinks (the
// file is written there and the links stay links).
struct OutputPlace {
    std::string target;  // the file replaced or created
    std::string folder;  // target's folder, where the temporary file lies
    bool exists = false;
    unsigned mode = 0;   // an existing target's permissions, which the new file keeps
};

// Finds where output is written. False, with message naming output and the
// reason, for a name that is a folder, a FIFO, a device or another file that
// is not a regular one; the same file as one of inputs or of grids; an
// existing file this process may not write (read-only, as for cp); a folder
// that does not exist. Nothing is written or changed here.
bool PlaceOutput(const std::string& output, const std::vector<FileIdentity>& inputs, const std::vector<FileIdentity>& grids,
                 OutputPlace& place, std::string& message);

// What the file at path is when it is a FIFO, a device or a socket ("a
// FIFO"), which no raster is read from (opening a FIFO would wait for a
// writer); null for any other, or none.
const char* SpecialFileKind(const std::string& path);

// GDAL's sidecar of a raster file, where it keeps what the format cannot
// hold (PAM); GDAL reads it before the file's own georeferencing.
std::string Sidecar(const std::string& path);

// The temporary output and its sidecar: removed unless kept (renamed to
// their final names), also when SIGINT, SIGTERM or SIGHUP ends the run: the
// signal's handler removes both and the process then dies of the same
// signal, so that its exit status tells it. One at a time in a process.
class TemporaryOutput {
public:
    explicit TemporaryOutput(std::string path);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    void Keep() { kept = true; }
    // Between the two, a signal only waits: the renames that put the
    // output and its sidecar in place are not cut in two. Then a signal
    // that came ends the run, as it would have.
    void HoldSignals();
    void ReleaseSignals();
    const std::string path;

private:
    bool kept = false;
};

}  // namespace geoidcalc::detail
