// Model grid files of any format (OpenModelGrid) from arbitrary bytes.
// Invariants: no crash, no read outside the file; a refused file comes with
// a code and a message naming it; an opened grid has a layout that makes
// sense, and its corner nodes and a window at its centre read without
// harm (a value or NaN).
//
// Input: the file's bytes as they are. Seeds: small files of each format
// (corpus/model).

#include "model/ModelFormats.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct TempFile {
    std::string path =
        (std::filesystem::temp_directory_path() / ("model_fuzz." + std::to_string(::getpid()) + ".grid")).string();
    ~TempFile() { std::remove(path.c_str()); }
};

}  // namespace

using namespace geoidcalc::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const TempFile file;
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    Check(out != nullptr, "temporary file");
    Check(std::fwrite(bytes, 1, size, out) == size && std::fclose(out) == 0, "temporary file written");

    ModelFailure failure;
    const auto grid = OpenModelGrid(file.path, failure);
    if (grid == nullptr) {
        Check(failure.error != ModelError::None, "a refusal has a code");
        Check(failure.message.rfind(file.path, 0) == 0, "a refusal names the file");
        return 0;
    }
    const ModelGridInfo& info = grid->Info();
    Check(info.rows >= 2 && info.cols >= 2, "at least 2 x 2 nodes");
    Check(info.dlat > 0 && info.dlon > 0 && std::isfinite(info.south) && std::isfinite(info.west), "a layout");
    for (const std::int64_t row : {std::int64_t{0}, info.rows - 1}) {
        for (const std::int64_t col : {std::int64_t{0}, info.cols - 1}) {
            const double value = grid->ValueAt(row, col);
            Check(std::isnan(value) || std::isfinite(value), "a node is a number or NaN");
        }
    }
    const std::int64_t row0 = (info.rows - 2) / 2;
    const std::int64_t cols[2] = {info.cols / 2, info.cols / 2 - 1 < 0 ? 0 : info.cols / 2 - 1};
    double window[4];
    grid->Window(row0, 2, cols, 2, window);
    return 0;
}
