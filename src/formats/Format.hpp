#pragma once
// What every grid format file (src/formats/*.hpp) declares, in two faces:
//
//   recognition  bytes to yes or no, with the words for a refusal. Pure
//                code, inline in the format's header: compiled into the
//                engine (the program's refusal of a foreign grid file, the
//                library's open) and into geoidgrid.
//   reading      the file as a source grid for geoidgrid convert and info,
//   writing      and the grid as such a file for geoidgrid export: file I/O
//                (io/FileAccess.hpp; for GeoTIFF, libtiff), in the format's
//                .cpp, compiled into geoidgrid's code (gridfiles) only.
//
// The formats themselves are listed once, in FormatList.hpp.

#include <cstdint>
#include <string>

namespace geoidcalc::detail {

// Recognition looks at the first RecognitionBytes bytes of a file at most.
inline constexpr std::size_t RecognitionBytes = 256;

struct GridFormatFace {
    // The format as geoidgrid names it ("GTX").
    const char* name;
    // Whether a file of size bytes, whose first min(size, RecognitionBytes)
    // bytes are at data, is of this format.
    bool (*recognise)(const unsigned char* data, std::uint64_t size);
    // Why the program refuses such a file as its grid, and how to fix it;
    // empty for the program's own grid.
    const char* reason;
    // geoidgrid's words, where they differ from reason (a source that its
    // convert reads itself); null when they do not.
    const char* toolReason;
};

// The reading face's types, defined in SourceGrid.hpp (geoidgrid only).
struct Grid;
class InputFile;

// Reads the file at path, open in in, as a source grid into grid. False
// with a message naming path.
using ReadSource = bool(const std::string& path, InputFile& in, Grid& grid, std::string& error);

// Writes grid as a file of the format at path (through ReplaceFile). False
// with a message naming path.
using WriteGrid = bool(const std::string& path, const Grid& grid, std::string& error);

}  // namespace geoidcalc::detail
