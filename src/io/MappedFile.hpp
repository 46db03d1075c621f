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

namespace geoidcalc::detail {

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
    // The text for a name that is no regular file (a FIFO, a device), which
    // is refused without waiting for a writer and before anything is read.
    static constexpr const char* NotRegularFileText = "not a regular file";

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

    // Runs body(context) with faults on the view caught. True when body ran
    // to its end; false when it read a page of the view that the file no
    // longer holds (the file was cut short while mapped): body is abandoned
    // at that read, so it must hold nothing that needs a destructor across
    // its reads of the view. A fault elsewhere stays a fault. Where a mapped
    // file cannot be cut short (Windows refuses), this just runs body.
    bool RunGuarded(void (*body)(void*), void* context) const;

    // True when the name opened still names the file that is mapped, with
    // the size and modification time it had when it was opened. False when
    // closed, or when the file was rewritten, cut, replaced or removed.
    bool Unchanged() const;

    // What tells one state of a file from another: its identity (device
    // and file number), size and modification time.
    struct FileStamp {
        std::uint64_t device = 0;
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // in the platform's finest unit
        bool operator==(const FileStamp&) const = default;
    };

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
    FileStamp opened;                // the file when it was mapped
};

}  // namespace geoidcalc::detail
