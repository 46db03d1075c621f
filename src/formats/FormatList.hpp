#pragma once
// Every grid format that geoidcalc and geoidgrid know, one line each: the
// one list behind the program's refusal of a foreign grid file
// (CheckGridFile, src/formats/GridFormat.hpp), the library's open (through
// it), and geoidgrid's convert, info, check and export (tools/GridFiles.cpp).
//
//   GEOID_GRID_FORMAT(id, face, read, write, extensions)
//     id          its name in GridFileFormat
//     face        its GridFormatFace (Format.hpp): name, recognise, refusal
//                 reasons
//     read        its reading face as a source for geoidgrid convert, or
//                 nullptr
//     write       its writing face for geoidgrid export, or nullptr
//     extensions  the ends of the file names export writes it to, the first
//                 the one its messages name, blanks between; "" when none
//
// The engine takes the first two columns only (GEOID_GRID_FORMAT(id, face,
// ...)): the faces of geoidgrid are neither compiled nor linked into it.
//
// A file is of the first format in this order that recognises it. A
// converted grid starts with the north-pole row, one value repeated, so its
// first bytes repeat with period 2, which none of the signatures does (the
// TIFF and PGM magics break the period, and a period-2 text has no line of
// six numbers); GTX and the raw floats need exact sizes that a grid file
// has not. What none of them takes is the program's own grid, last.
//
// A new format: a header here (recognition inline, reading and writing
// declared) with its .cpp (reading, writing), one #include and one line
// below.

#include "formats/ConvertedGrid.hpp"
#include "formats/GeoTiff.hpp"
#include "formats/Gtx.hpp"
#include "formats/NgaText.hpp"
#include "formats/Pgm.hpp"
#include "formats/RawFloats.hpp"

#define GEOID_GRID_FORMATS(GEOID_GRID_FORMAT)                                         \
    GEOID_GRID_FORMAT(Tiff, TiffFormat, ReadTiffSource, WriteTiffGrid, ".tif .tiff")  \
    GEOID_GRID_FORMAT(Pgm, PgmFormat, ReadPgmSource, nullptr, "")                     \
    GEOID_GRID_FORMAT(Gtx, GtxFormat, ReadGtxSource, WriteGtxGrid, ".gtx")            \
    GEOID_GRID_FORMAT(Text, NgaTextFormat, ReadNgaTextSource, nullptr, "")            \
    GEOID_GRID_FORMAT(Float32, Float32Format, nullptr, nullptr, "")                   \
    GEOID_GRID_FORMAT(Float64, Float64Format, nullptr, nullptr, "")                   \
    GEOID_GRID_FORMAT(Grid, ConvertedGridFormat, nullptr, nullptr, "")
