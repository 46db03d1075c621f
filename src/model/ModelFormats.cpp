#include "model/ModelFormats.hpp"

#include "io/RegularFile.hpp"
#include "io/SystemIo.hpp"

#include <cerrno>
#include <cstring>
#include <new>

namespace geoidcalc::detail {

// Each format's functions, with the signatures the list gives them (each
// format's own header declares the same).
#define GEOID_MODEL_DECLARE(Name, Claims, Open)                                            \
    bool Claims(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize); \
    std::unique_ptr<const ModelGrid> Open(const std::string& path, ModelFailure& failure);
GEOID_MODEL_FORMATS(GEOID_MODEL_DECLARE)
#undef GEOID_MODEL_DECLARE

namespace {

std::unique_ptr<const ModelGrid> Fail(ModelFailure& failure, ModelError error, const std::string& path,
                                      const std::string& reason)
{
    failure.error = error;
    failure.message = path + ": " + reason;
    return nullptr;
}

// The first bytes of the regular file at path (at most ModelHeadBytes) and
// its size, or a refusal. Opened without blocking, as every grid file is: a
// FIFO would otherwise wait for a writer.
bool ReadHead(const std::string& path, unsigned char* head, std::size_t& headSize, std::uint64_t& fileSize,
              ModelFailure& failure)
{
    RegularFile file;
    std::string reason;
    switch (OpenRegularFile(path.c_str(), file, reason)) {
    case RegularFileError::IsDirectory:
        Fail(failure, ModelError::IsDirectory, path, reason);
        return false;
    case RegularFileError::NotFound:
        Fail(failure, ModelError::NotFound, path, reason);
        return false;
    case RegularFileError::Unreadable:
        Fail(failure, ModelError::Unreadable, path, reason);
        return false;
    case RegularFileError::None:
        break;
    }
    const int fd = file.fd;
    const long long size = file.size;
    if (size == 0) {
        Fail(failure, ModelError::Empty, path, "empty (0 bytes)");
        return false;
    }
    fileSize = static_cast<std::uint64_t>(size);
    headSize = 0;
    while (headSize < ModelHeadBytes) {
        const long long n = ReadSome(fd, head + headSize, ModelHeadBytes - headSize);
        if (n < 0) {
            Fail(failure, ModelError::Unreadable, path, std::string("read failed: ") + std::strerror(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
        headSize += static_cast<std::size_t>(n);
    }
    if (headSize == 0) {  // cut to nothing since it was measured
        Fail(failure, ModelError::Empty, path, "empty (0 bytes)");
        return false;
    }
    return true;
}

// A reader's result, with a refusal that says nothing made one.
std::unique_ptr<const ModelGrid> Opened(std::unique_ptr<const ModelGrid> grid, const std::string& path,
                                        ModelFailure& failure)
{
    if (grid == nullptr && failure.error == ModelError::None) {
        Fail(failure, ModelError::BadGrid, path, "cannot be read as a grid");
    }
    return grid;
}

}  // namespace

std::unique_ptr<const ModelGrid> OpenModelGrid(const std::string& path, ModelFailure& failure)
{
    try {
        unsigned char head[ModelHeadBytes];
        std::size_t headSize = 0;
        std::uint64_t fileSize = 0;
        if (!ReadHead(path, head, headSize, fileSize, failure)) {
            return nullptr;
        }
#define GEOID_MODEL_TRY(Name, Claims, Open) \
    if (Claims(head, headSize, fileSize)) { \
        return Opened(Open(path, failure), path, failure); \
    }
        GEOID_MODEL_FORMATS(GEOID_MODEL_TRY)
#undef GEOID_MODEL_TRY
        return Fail(failure, ModelError::Unsupported, path,
                    "not a geoid grid of a known format (GTX, GeoTIFF, ISG, NGS .bin, PGM, NGA text, geoidcalc grid)");
    } catch (...) {  // memory for a grid or a message
        failure.error = ModelError::OutOfMemory;
        try {
            failure.message = path + ": out of memory";
        } catch (...) {
            failure.message.clear();
        }
        return nullptr;
    }
}

}  // namespace geoidcalc::detail
