#pragma once
// A grid file read once into memory that the caller owns: a later change to
// the file cannot reach it (a mapping would fault if the file were cut short).

#include <cstdint>
#include <string>
#include <vector>

enum class GridCopyError {
    None,
    NotFound,
    IsDirectory,
    Unreadable,
    Empty,
    TooShort,
    OtherFormat,
    OutOfMemory,
};

struct GridCopyFailure {
    GridCopyError error = GridCopyError::None;
    std::string reason;  // for the message "PATH: reason"
};

// Reads the first GridFileBytes bytes of the grid file at path into bytes,
// after refusing what the program refuses: a missing, unreadable, empty or
// short file, a folder, and a file of another grid format.
bool ReadGridCopy(const char* path, std::vector<unsigned char>& bytes, GridCopyFailure& failure);
