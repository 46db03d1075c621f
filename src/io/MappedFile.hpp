#pragma once
// One existing file mapped into memory whole, read through a byte cursor.
//
// The operating system's services live in one back end per platform
// (MappedFilePosix.cpp, MappedFileWin32.cpp); this header includes none of
// their headers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Open mode, held in a 32-bit integer.
enum MapMode : std::int32_t {
    ReadOnly = 1,   // read access; others may open the file for reading only
    ReadWrite = 2,  // read and write access, no sharing; stores reach the file
};

class MappedFile {
public:
    // Longest name that Open accepts is PathCapacity - 1 characters.
    static constexpr std::size_t PathCapacity = 260;
    // The text that comes with an empty file (error code 0). Every other text
    // comes with the operating system's non-zero error code.
    static constexpr const char* EmptyFileText = "Cannot create filemapping for files with size 0";

    // A file descriptor (POSIX) or a HANDLE (Windows), held as an integer.
    using NativeHandle = std::intptr_t;
    static constexpr NativeHandle InvalidHandle = -1;  // also INVALID_HANDLE_VALUE

    MappedFile() = default;
    virtual ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the existing file fileName whole. Returns the address of its first
    // byte (the cursor stands there), or null. errorCode and errorText are
    // written only when not null: both are cleared on entry; on a failed system
    // call the code is the operating system's and the text its message; an
    // empty file gives code 0 and EmptyFileText. Null, with code 0 and no
    // text, also for an object already open (which stays as it was) and for a
    // mode other than ReadOnly or ReadWrite. Names of PathCapacity characters
    // or more are refused before anything is opened.
    unsigned char* Open(std::int32_t mode, const char* fileName, std::int32_t* errorCode,
                        std::string* errorText);

    // Unmaps and closes; does nothing while closed.
    void Close();

    // Size of the last file opened (0 before any): the low 32 bits are
    // returned, the high 32 bits stored through high when it is not null.
    std::uint32_t GetSize(std::uint32_t* high) const
    {
        if (high != nullptr) {
            *high = sizeHigh;
        }
        return sizeLow;
    }

    bool IsOpen() const { return state != 0; }

    // Cursor. The caller keeps to the precondition: the object is open and
    // every byte read lies inside the file. Nothing is tested here.
    void Rewind() { cursor = view; }
    void Skip(std::ptrdiff_t offset) { cursor += offset; }
    void Read(void* destination, std::size_t length)
    {
        std::memcpy(destination, cursor, length);
        cursor += length;
    }

private:
    // Back end: opens, sizes and maps fileName (steps that need the operating
    // system). Fills sizeLow/sizeHigh, fileHandle, mappingHandle, view and
    // viewLength on success; on failure releases what it acquired, reports
    // through errorCode/errorText and returns false.
    bool MapWhole(std::int32_t mode, const char* fileName, std::int32_t* errorCode,
                  std::string* errorText);
    // Back end: unmaps the view and closes both handles (those not null).
    void Unmap();
    // Back end: reports the refusal of a name that does not fit into path.
    static void RefuseLongName(std::int32_t* errorCode, std::string* errorText);

    std::int32_t state = 0;  // 0 closed, otherwise the MapMode of the open
    char path[PathCapacity] = {};
    std::uint32_t sizeLow = 0;
    std::uint32_t sizeHigh = 0;
    NativeHandle fileHandle = InvalidHandle;
    NativeHandle mappingHandle = 0;  // Windows file-mapping object; unused on POSIX
    unsigned char* view = nullptr;
    std::size_t viewLength = 0;      // bytes mapped at view
    unsigned char* cursor = nullptr;
};
