#pragma once
// The formats a model grid is read from, one line each, and the one open
// that picks the format from the file's bytes (never from its name).

#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace geoidcalc::detail {

// How many of a file's first bytes the formats' claims look at, at most.
inline constexpr std::size_t ModelHeadBytes = 512;

// Every format, in the order they are asked; one line each:
//
//   GEOID_MODEL_FORMAT(Name, Claims, Open)
//     Claims  bool(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize):
//             the file is of this format by its signature, or by a header
//             that makes sense, even when its size then shows it truncated
//             (Open says so); head holds min(fileSize, ModelHeadBytes) bytes.
//     Open    std::unique_ptr<const ModelGrid>(const std::string& path, ModelFailure& failure):
//             reads the header, validates it, then constructs; every refusal
//             names the file and the reason.
//
// A format's functions are declared in its own header (src/model/<Name>Grid.hpp)
// and defined in its .cpp, listed in the geoidmodel target. A format with
// a signature (TIFF, PGM, ISG) goes before those recognised by their sizes;
// the project's grid, which has no header, comes last.
#define GEOID_MODEL_FORMATS(GEOID_MODEL_FORMAT) \
    GEOID_MODEL_FORMAT(Tiff, ClaimsTiffGrid, OpenTiffGrid)              \
    GEOID_MODEL_FORMAT(Pgm, ClaimsPgmGrid, OpenPgmGrid)                 \
    GEOID_MODEL_FORMAT(Isg, ClaimsIsgGrid, OpenIsgGrid)                 \
    GEOID_MODEL_FORMAT(NgaText, ClaimsNgaTextGrid, OpenNgaTextGrid)     \
    GEOID_MODEL_FORMAT(Ngs, ClaimsNgsGrid, OpenNgsGrid)                 \
    GEOID_MODEL_FORMAT(Gtx, ClaimsGtxGrid, OpenGtxGrid)                 \
    GEOID_MODEL_FORMAT(ProjectGrid, ClaimsProjectGrid, OpenProjectGrid)

// Opens the file at path as a model grid of whichever format claims it first.
// Null with failure set: a missing, unreadable, empty file or a folder; a
// file no format claims, or of one this build cannot read (Unsupported,
// naming it); a truncated, inconsistent or absurd header or body (BadGrid,
// naming the field). No header makes a reader allocate more than its file's
// size calls for.
std::unique_ptr<const ModelGrid> OpenModelGrid(const std::string& path, ModelFailure& failure);

}  // namespace geoidcalc::detail
