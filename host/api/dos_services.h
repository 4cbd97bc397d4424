// DOS file services as the programs see them: small integer handles, DOS paths, DOS error
// codes. System code reaches files and the console only through this interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host {

using FileHandle = uint16_t;

inline constexpr FileHandle StdIn = 0;
inline constexpr FileHandle StdOut = 1;
inline constexpr FileHandle StdErr = 2;

// DOS error codes (the value AX holds when the carry flag is set).
enum class DosError : uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    ArenaTrashed = 7,
    InsufficientMemory = 8,
    InvalidBlock = 9,
    InvalidAccess = 12,
    InvalidDrive = 15,
    NoMoreFiles = 18,
    WriteProtected = 19,
    NotReady = 21,
    WriteFault = 29,
    ReadFault = 30,
    GeneralFailure = 31,
    FileExists = 80,
};

enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

// File attributes as DOS keeps them.
inline constexpr uint8_t AttrReadOnly = 0x01;
inline constexpr uint8_t AttrHidden = 0x02;
inline constexpr uint8_t AttrSystem = 0x04;
inline constexpr uint8_t AttrVolume = 0x08;
inline constexpr uint8_t AttrDirectory = 0x10;
inline constexpr uint8_t AttrArchive = 0x20;

class DosServices {
public:
    virtual ~DosServices() = default;

    // Creates the file, or empties an existing one, and opens it for reading and writing.
    virtual DosError create(std::string_view path, uint8_t attributes, FileHandle& handle) = 0;
    // Creates the file only when no file of that name exists (FileExists otherwise).
    virtual DosError create_new(std::string_view path, uint8_t attributes,
                                FileHandle& handle) = 0;
    virtual DosError open(std::string_view path, OpenMode mode, FileHandle& handle) = 0;
    virtual DosError close(FileHandle handle) = 0;
    // Reads up to buffer.size() bytes; done = 0 at the end of the file.
    virtual DosError read(FileHandle handle, std::span<uint8_t> buffer, uint32_t& done) = 0;
    // Writes the bytes; done < size means the disk is full.
    virtual DosError write(FileHandle handle, std::span<const uint8_t> bytes, uint32_t& done) = 0;
    virtual DosError seek(FileHandle handle, int64_t offset, SeekOrigin origin,
                          uint32_t& position) = 0;
    virtual DosError remove(std::string_view path) = 0;
    // Renames a file; when `replace` is set an existing file of the new name is replaced in
    // one step, so that readers see either the old or the new file, never neither.
    virtual DosError rename(std::string_view from, std::string_view to, bool replace) = 0;

    // Writes text to the console (standard output) and returns the bytes written.
    uint32_t print(std::string_view text) {
        uint32_t done = 0;
        write(StdOut, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              done);
        return done;
    }
};

}  // namespace host
