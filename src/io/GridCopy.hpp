#pragma once
// A grid file read once into memory that the caller owns: a later change to
// the file cannot reach it (a mapping would fault if the file were cut short).

#include <cstdint>
#include <string>
#include <vector>

namespace geoidcalc::detail {

enum class GridCopyError {
    None,
    NotFound,
    IsDirectory,
    Unreadable,
    Empty,
    TooShort,
    OtherFormat,
    NotAGeoid,
    OutOfMemory,
};

struct GridCopyFailure {
    GridCopyError error = GridCopyError::None;
    std::string reason;  // for the message "PATH: reason"
};

// Reads the first GridFileBytes bytes of the grid file at path into bytes,
// after refusing what the program refuses: a missing, unreadable, empty or
// short file, a folder, and a file of another grid format; and then, beyond
// the program, a grid whose nodes are no geoid's (IsGeoidGrid,
// formats/GridFormat.hpp). That refusal leaves the bytes read in bytes.
bool ReadGridCopy(const char* path, std::vector<unsigned char>& bytes, GridCopyFailure& failure);

// The file of the grid that the caller uses when it names none in code: the
// one given (with the caller's option givenOption, "--grid"; empty when not
// given, and givenOption null when the caller has no such option), else the
// one that GEOIDCALC_GRID names, else installedDefault (empty when its place
// is unknown). from says which of the three, for messages.
std::string ChosenGridPath(const char* givenOption, const std::string& given, const std::string& installedDefault,
                           const char*& from);

// The grid that the caller uses when it names none in code, read as
// ReadGridCopy reads it: the one given (with the caller's option givenOption,
// "--grid"; empty when not given, and givenOption null when the caller has
// no such option), else the one that GEOIDCALC_GRID names, else
// installedDefault (empty when its place is unknown). path is the file read.
// A failure's reason is the whole message: "PATH: reason (the grid from
// GEOIDCALC_GRID)" and the like, or, when no file was there to read
// (GridCopyError::NotFound), "no grid: " with the places looked at.
bool ReadChosenGrid(const char* givenOption, const std::string& given, const std::string& installedDefault,
                    std::vector<unsigned char>& bytes, std::string& path, GridCopyFailure& failure);

}  // namespace geoidcalc::detail
