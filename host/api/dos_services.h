// DOS file services as the programs see them: small integer handles, DOS paths, DOS error
// codes. System code reaches files and the console only through this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    BadEnvironment = 10,
    BadFormat = 11,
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

// Answers a critical-error handler gives. Ignore and terminate exist for completeness; the
// host treats both as fail, since carrying on after a lost write would corrupt data.
enum class CriticalAnswer : uint8_t { Ignore = 0, Retry = 1, Terminate = 2, Fail = 3 };

// Error codes a critical-error handler receives; the DOS error of a failed call is the code
// plus 19 (WriteProtected = 19 ... GeneralFailure = 31).
enum class CriticalError : uint16_t {
    WriteProtected = 0,
    NotReady = 2,
    WriteFault = 10,
    ReadFault = 11,
    GeneralFailure = 12,
};

inline constexpr DosError dos_error_of(CriticalError error) {
    return static_cast<DosError>(static_cast<uint16_t>(error) + 19);
}

// The device word handed to a critical-error handler, laid out as DOS passes AX: the low byte
// is the drive number (0 = A); bit 8 is set for a write; bits 9-10 give the disk area (3 =
// data); bits 11 and 12 say that fail and retry are allowed; bit 15 clear means a disk error.
inline constexpr uint16_t CriticalDeviceWrite = 0x0100;
inline constexpr uint16_t CriticalDeviceDataArea = 0x0600;
inline constexpr uint16_t CriticalDeviceFailAllowed = 0x0800;
inline constexpr uint16_t CriticalDeviceRetryAllowed = 0x1000;
inline constexpr uint16_t CriticalDeviceNotDisk = 0x8000;

// Called by the file services when the host reports a failure that DOS would have raised as a
// critical error; its answer decides whether the operation is repeated or fails.
using CriticalHandler = std::function<CriticalAnswer(uint16_t device, CriticalError error)>;

// One entry found by find_first / find_next, as the disk transfer area holds it.
struct FindData {
    uint8_t attributes = 0;
    uint16_t time = 0;  // DOS packed: hours << 11 | minutes << 5 | seconds / 2
    uint16_t date = 0;  // DOS packed: (year - 1980) << 9 | month << 5 | day
    uint32_t size = 0;
    std::string name;  // the 8.3 name in upper case, at most 12 characters
    // Where find_next goes on; owned by the implementation that filled it.
    std::shared_ptr<void> search;
};

struct DiskSpace {
    uint64_t free_bytes = 0;
    uint64_t total_bytes = 0;
};

struct EnvironmentVariable {
    std::string name;
    std::string value;
    bool operator==(const EnvironmentVariable&) const = default;
};
using Environment = std::vector<EnvironmentVariable>;

// Services an implementation does not offer answer InvalidFunction, as DOS did for a function
// number it did not know; file handles, paths and the console are always there.
class DosServices {
public:
    virtual ~DosServices() = default;

    // Creates the file, or empties an existing one, and opens it for reading and writing.
    virtual DosError create(std::string_view path, uint8_t attributes, FileHandle& handle) = 0;
    // Creates the file only when no file of that name exists (FileExists otherwise).
    virtual DosError create_new(std::string_view path, uint8_t attributes, FileHandle& handle) = 0;
    virtual DosError open(std::string_view path, OpenMode mode, FileHandle& handle) = 0;
    virtual DosError close(FileHandle handle) = 0;
    // Reads up to buffer.size() bytes; done = 0 at the end of the file.
    virtual DosError read(FileHandle handle, std::span<uint8_t> buffer, uint32_t& done) = 0;
    // Writes the bytes; done < size means the disk is full. Writing no bytes sets the file's
    // length to the current position, as DOS does.
    virtual DosError write(FileHandle handle, std::span<const uint8_t> bytes, uint32_t& done) = 0;
    virtual DosError seek(FileHandle handle, int64_t offset, SeekOrigin origin,
                          uint32_t& position) = 0;
    virtual DosError remove(std::string_view path) = 0;
    // Renames a file; when `replace` is set an existing file of the new name is replaced in
    // one step, so that readers see either the old or the new file, never neither.
    virtual DosError rename(std::string_view from, std::string_view to, bool replace) = 0;

    // The length of an open file, without moving its position.
    virtual DosError file_length(FileHandle, uint32_t& length) {
        length = 0;
        return DosError::InvalidFunction;
    }
    // Cuts or extends an open file to `length` bytes; the position stays where it was.
    virtual DosError set_length(FileHandle, uint32_t) { return DosError::InvalidFunction; }

    // Finds the first entry matching `pattern` (a DOS path whose last name may hold `*` and
    // `?`). Hidden, system and directory entries are found only when `attributes` holds
    // their bit; ordinary files always are. NoMoreFiles when nothing matches.
    virtual DosError find_first(std::string_view, uint8_t, FindData&) {
        return DosError::InvalidFunction;
    }
    // The next match of the search `data` holds; NoMoreFiles at the end.
    virtual DosError find_next(FindData&) { return DosError::InvalidFunction; }

    // Drive letters are 'A' to 'Z'; 0 names the current drive.
    virtual char current_drive() const { return 'C'; }
    // InvalidDrive when no drive has that letter.
    virtual DosError set_current_drive(char) { return DosError::InvalidFunction; }
    // The current directory of a drive without drive and leading backslash ("" at the root,
    // "VOICE\TAKES" below it), in the names find_first returns.
    virtual DosError current_directory(char, std::string& directory) {
        directory.clear();
        return DosError::InvalidFunction;
    }
    virtual DosError set_current_directory(std::string_view) { return DosError::InvalidFunction; }
    virtual DosError disk_space(char, DiskSpace& space) {
        space = {};
        return DosError::InvalidFunction;
    }

    // The program's environment: names are kept as given and matched exactly.
    virtual Environment environment() const { return {}; }
    // Empty value: removes the variable.
    virtual void set_environment(std::string_view, std::string_view) {}
    std::optional<std::string> get_environment(std::string_view name) const {
        for (const auto& variable : environment()) {
            if (variable.name == name) return variable.value;
        }
        return std::nullopt;
    }
    // The environment as the block a DOS program finds it in: "name=value" strings, each
    // ended by a zero byte, the block ended by one more zero byte.
    std::vector<uint8_t> environment_block() const {
        std::vector<uint8_t> block;
        for (const auto& variable : environment()) {
            block.insert(block.end(), variable.name.begin(), variable.name.end());
            block.push_back('=');
            block.insert(block.end(), variable.value.begin(), variable.value.end());
            block.push_back(0);
        }
        block.push_back(0);
        return block;
    }

    // Runs a program (a DOS path) with a command tail and waits for it; exit_code is its
    // return code. The child gets `child_environment`, or the program's environment when it is
    // null. Its standard handles and its current directory are the program's.
    virtual DosError run_program(std::string_view, std::string_view, const Environment*,
                                 uint8_t& exit_code) {
        exit_code = 0;
        return DosError::InvalidFunction;
    }
    DosError run_program(std::string_view program, std::string_view arguments, uint8_t& exit_code) {
        return run_program(program, arguments, nullptr, exit_code);
    }
    // The command interpreter: COMSPEC from the environment when set, else the host's shell.
    virtual std::string command_interpreter() const { return {}; }
    // Runs a command through the command interpreter and waits; an empty command starts the
    // interpreter itself for the user.
    virtual DosError run_command(std::string_view, const Environment*, uint8_t& exit_code) {
        exit_code = 0;
        return DosError::InvalidFunction;
    }
    DosError run_command(std::string_view command, uint8_t& exit_code) {
        return run_command(command, nullptr, exit_code);
    }

    // Installs the critical-error handler (an empty one removes it: critical errors then
    // fail) and returns the previous one.
    virtual CriticalHandler set_critical_handler(CriticalHandler) { return {}; }

    // Writes text to the console (standard output) and returns the bytes written.
    uint32_t print(std::string_view text) {
        uint32_t done = 0;
        write(StdOut, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), done);
        return done;
    }
};

}  // namespace host
