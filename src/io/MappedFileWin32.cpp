// Win32 back end of MappedFile: CreateFileA, GetFileSize, CreateFileMappingA,
// MapViewOfFile.

#include "io/MappedFile.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace geoidcalc::detail {

namespace {

// The operating system's message for code, without its trailing line end.
// Nothing is allocated when errorText is null; no message leaves it empty.
void ReportSystemError(DWORD code, std::int32_t* errorCode, std::string* errorText)
{
    if (errorCode != nullptr) {
        *errorCode = static_cast<std::int32_t>(code);
    }
    if (errorText == nullptr) {
        return;
    }
    char* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 as
    // they are, since no arguments are passed for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    if (message == nullptr) {
        return;
    }
    errorText->assign(message, length);
    LocalFree(message);
    while (!errorText->empty() && (errorText->back() == '\n' || errorText->back() == '\r' ||
                                   errorText->back() == ' ')) {
        errorText->pop_back();
    }
}

HANDLE AsHandle(MappedFile::NativeHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The value is kept as it is, so INVALID_HANDLE_VALUE becomes InvalidHandle (-1), which Unmap
// tests for.
MappedFile::NativeHandle AsNative(HANDLE handle)
{
    return reinterpret_cast<MappedFile::NativeHandle>(handle);
}

// Fills stamp from an open handle; on failure returns false and leaves stamp untouched.
bool StampOf(HANDLE file, MappedFile::FileStamp& stamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        return false;
    }
    stamp.device = info.dwVolumeSerialNumber;
    // Each high half is widened to 64 bits before the shift, which would otherwise be out of range
    // for a 32-bit value: high 1 and low 5 give 4294967301.
    stamp.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    stamp.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>(std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                               info.ftLastWriteTime.dwLowDateTime);
    return true;
}

}  // namespace

void MappedFile::RefuseLongName(std::int32_t* errorCode, std::string* errorText)
{
    ReportSystemError(ERROR_FILENAME_EXCED_RANGE, errorCode, errorText);
}

bool MappedFile::MapWhole(std::int32_t mode, const char* fileName, std::int32_t* errorCode,
                          std::string* errorText)
{
    const bool readWrite = mode == ReadWrite;
    // OPEN_EXISTING makes a missing file an error instead of creating it. A share mode of 0 makes
    // the open fail while another handle has the file open for reading or writing.
    const HANDLE file = CreateFileA(fileName, readWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                    readWrite ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ReportSystemError(GetLastError(), errorCode, errorText);
        return false;
    }
    fileHandle = AsNative(file);
    // A pipe or a device has no size to map.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        if (errorCode != nullptr) {
            *errorCode = ERROR_INVALID_FUNCTION;
        }
        if (errorText != nullptr) {
            *errorText = NotRegularFileText;
        }
        CloseHandle(file);
        return false;
    }
    // Taken from the handle, not the name, so it describes the file being mapped even if the name
    // later leads to another one; Unchanged compares against it.
    StampOf(file, opened);

    DWORD high = 0;
    sizeLow = GetFileSize(file, &high);
    sizeHigh = high;
    // Both halves must be 0: a file of exactly 4 GiB has a low half of 0 and a high half of 1. The
    // error code stays at the 0 that Open stored.
    if (sizeLow == 0 && sizeHigh == 0) {
        if (errorText != nullptr) {
            *errorText = EmptyFileText;
        }
        CloseHandle(file);
        return false;
    }

    // A maximum size of 0, 0 takes the file's current size, which fails for an empty file; that
    // case has therefore been answered above.
    const HANDLE mapping =
        CreateFileMappingA(file, nullptr, readWrite ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        // The error is fetched before CloseHandle, which could overwrite it.
        ReportSystemError(GetLastError(), errorCode, errorText);
        CloseHandle(file);
        return false;
    }
    mappingHandle = AsNative(mapping);

    void* address = MapViewOfFile(mapping, readWrite ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0,
                                  readWrite ? sizeLow : 0);
    if (address == nullptr) {
        ReportSystemError(GetLastError(), errorCode, errorText);
        // Open will not set state after this failure, so Close would never release these handles;
        // they must be closed here.
        CloseHandle(mapping);
        CloseHandle(file);
        return false;
    }
    view = static_cast<unsigned char*>(address);
    viewLength = readWrite ? sizeLow : (static_cast<std::size_t>(sizeHigh) << 32 | sizeLow);
    return true;
}

// Releases the view first, then the mapping object, then the file. The fields keep their old
// values, so a second call would close the handles twice; Close prevents that by testing state and
// setting it to 0.
void MappedFile::Unmap()
{
    if (view != nullptr) {
        UnmapViewOfFile(view);
    }
    if (mappingHandle != 0) {
        CloseHandle(AsHandle(mappingHandle));
    }
    if (fileHandle != InvalidHandle) {
        CloseHandle(AsHandle(fileHandle));
    }
}

bool MappedFile::RunGuarded(void (*body)(void*), void* context) const
{
    body(context);
    return true;
}

// Opens the stored name a second time and compares the two stamps. A relative name is resolved
// against the current directory at the time of this call.
bool MappedFile::Unchanged() const
{
    if (state == 0) {
        return false;
    }
    // Attributes only: this open asks for no access that the grid's own
    // sharing could refuse.
    const HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A name that can't be opened, as after a removal, counts as changed.
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    FileStamp now;
    const bool known = StampOf(file, now);
    // Closed before the comparison, so both outcomes release the handle.
    CloseHandle(file);
    return known && now == opened;
}

}  // namespace geoidcalc::detail
