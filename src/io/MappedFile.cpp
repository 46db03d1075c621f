/*
 * Does the platform-independent part of opening and closing a mapping, and leaves the system calls
 * to MapWhole and Unmap. state becomes non-zero only once MapWhole has succeeded, so a failed Open
 * leaves the object closed and ready for another.
 */
#include "io/MappedFile.hpp"

namespace geoidcalc::detail {

MappedFile::~MappedFile()
{
    Close();
}

unsigned char* MappedFile::Open(std::int32_t mode, const char* fileName, std::int32_t* errorCode,
                                std::string* errorText)
{
    if (errorCode != nullptr) {
        *errorCode = 0;
    }
    if (errorText != nullptr) {
        errorText->clear();
    }
    if (state != 0) {
        return nullptr;
    }

    std::memset(path, 0, sizeof path);
    sizeLow = 0;
    sizeHigh = 0;
    fileHandle = InvalidHandle;
    mappingHandle = 0;
    view = nullptr;
    viewLength = 0;

    if (mode != ReadOnly && mode != ReadWrite) {
        cursor = view;
        return nullptr;
    }
    const std::size_t nameLength = std::strlen(fileName);
    if (nameLength >= PathCapacity) {
        cursor = view;
        RefuseLongName(errorCode, errorText);
        return nullptr;
    }
    if (!MapWhole(mode, fileName, errorCode, errorText)) {
        // fileHandle may still hold a closed handle here: Close ignores it while state is 0, and
        // the next Open resets it.
        cursor = view = nullptr;
        return nullptr;
    }

    state = mode;
    std::memcpy(path, fileName, nameLength + 1);
    cursor = view;
    return view;
}

void MappedFile::Close()
{
    if (state == 0) {
        return;
    }
    Unmap();
    state = 0;
}

}  // namespace geoidcalc::detail
