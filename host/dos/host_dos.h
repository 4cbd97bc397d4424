// DOS services over the Linux file system.
//
// Drive C: is a host directory (the root by default) and its current directory starts as the
// process's working directory; more drives map other host directories. DOS paths take a drive
// letter, backslashes or slashes, and names that are looked up without regard to case, so
// A.VOC opens an existing a.voc; a new file is created with the name as the program wrote it.
// Host names that are no valid 8.3 names are listed, and can be opened, under short aliases.
//
// Handles, the critical-error handler and injected failures may be used from a driver's
// thread as well; drives, directories, searches and the environment belong to the program's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/dos_services.h"
#include "host/dos/beneath.h"

namespace host::dos {

struct DriveMapping {
    char letter;                 // 'C'
    std::filesystem::path root;  // host directory that is the drive's root
};

struct DosOptions {
    std::vector<DriveMapping> drives = {{'C', "/"}};
    char current_drive = 'C';
    // Host directory that is the current directory of the current drive; it must lie inside
    // that drive's root. Empty: the process's working directory.
    std::filesystem::path current_directory;
    // Host descriptors behind handles 0, 1 and 2.
    int std_fds[3] = {0, 1, 2};
    // The program's environment; none: the process's own.
    std::optional<Environment> environment;
};

// The outcome of translating a DOS path.
struct HostPath {
    DosError error = DosError::None;
    std::filesystem::path path;  // the host path, with existing names in their host spelling
    bool parent_exists = false;  // the directory that would hold the last name exists
};

// What a file operation does, for the critical-error handler and for injected failures:
// moving data, or looking at or changing the directory.
enum class IoOperation : uint8_t { Read, Write, Lookup, Change };

class HostDos final : public DosServices {
public:
    explicit HostDos(DosOptions options = {});
    ~HostDos() override;
    HostDos(const HostDos&) = delete;
    HostDos& operator=(const HostDos&) = delete;

    DosError create(std::string_view path, uint8_t attributes, FileHandle& handle) override;
    DosError create_new(std::string_view path, uint8_t attributes, FileHandle& handle) override;
    DosError open(std::string_view path, OpenMode mode, FileHandle& handle) override;
    DosError close(FileHandle handle) override;
    DosError read(FileHandle handle, std::span<uint8_t> buffer, uint32_t& done) override;
    DosError write(FileHandle handle, std::span<const uint8_t> bytes, uint32_t& done) override;
    DosError seek(FileHandle handle, int64_t offset, SeekOrigin origin,
                  uint32_t& position) override;
    DosError remove(std::string_view path) override;
    DosError rename(std::string_view from, std::string_view to, bool replace) override;
    DosError file_length(FileHandle handle, uint32_t& length) override;
    DosError set_length(FileHandle handle, uint32_t length) override;

    DosError find_first(std::string_view pattern, uint8_t attributes, FindData& data) override;
    DosError find_next(FindData& data) override;

    char current_drive() const override;
    DosError set_current_drive(char letter) override;
    DosError current_directory(char letter, std::string& directory) override;
    DosError set_current_directory(std::string_view path) override;
    DosError disk_space(char letter, DiskSpace& space) override;

    Environment environment() const override;
    void set_environment(std::string_view name, std::string_view value) override;
    DosError run_program(std::string_view program, std::string_view arguments,
                         const Environment* child_environment, uint8_t& exit_code) override;
    using DosServices::run_program;
    std::string command_interpreter() const override;
    DosError run_command(std::string_view command, const Environment* child_environment,
                         uint8_t& exit_code) override;
    using DosServices::run_command;

    CriticalHandler set_critical_handler(CriticalHandler handler) override;

    // Translates a DOS path to the host path it names. `..` never climbs above a drive's root.
    HostPath translate(std::string_view dos_path) const;

    // For tests: the next `count` operations of that kind on the drive (any kind when none is
    // given) fail as the host would report `error`, without touching the file.
    void inject_critical_error(char drive, std::optional<IoOperation> operation,
                               CriticalError error, unsigned count);

private:
    struct Drive {
        char letter;
        std::filesystem::path root;
        std::vector<std::string> current;  // host names of the current directory's components
    };
    struct OpenFile {
        int fd = -1;
        char drive = 0;  // 0 for the console handles
    };
    static constexpr size_t NoDirectory = SIZE_MAX;
    struct Resolved {
        DosError error = DosError::None;
        const Drive* drive = nullptr;
        std::vector<std::string> components;  // host names below the drive's root
        bool names_file = false;              // the path ended in a name, not "." or ".."
        std::optional<Beneath> beneath;       // the drive, for this operation
        // The last directory the walk opened and how many components it stands for; none
        // (with its depth) when that directory is missing.
        Descriptor directory;
        size_t directory_depth = NoDirectory;
    };
    // Whether a path's last name is wanted as a directory (searches, changes of directory).
    enum class Ending : uint8_t { Name, Directory };
    // A name a file operation acts on, its directory found beneath the drive's root.
    struct Located {
        DosError error = DosError::None;
        const Drive* drive = nullptr;
        std::optional<Beneath> beneath;
        Descriptor parent;     // the directory that holds the name (O_PATH); none: missing
        std::string relative;  // the name from the drive's root
        std::string name;      // the name in its directory
        std::filesystem::path path;
    };
    struct Injection {
        char drive;
        std::optional<IoOperation> operation;
        CriticalError error;
        unsigned count;
    };

    const Drive* find_drive(char letter) const;
    Resolved resolve(std::string_view dos_path, Ending ending = Ending::Name) const;
    // The directory of the first `depth` components, opened beneath the drive's root; the
    // walk's own when it stands for them.
    Descriptor open_directory(Resolved& resolved, size_t depth) const;
    Located locate(std::string_view dos_path) const;
    // Whether the name is a program to run, found beneath its drive's root.
    DosError program_at(const Located& target) const;
    DosError open_fd(std::string_view path, int flags, unsigned mode, IoOperation operation,
                     FileHandle& handle);
    OpenFile file_of(FileHandle handle) const;
    std::optional<CriticalError> take_injection(char drive, IoOperation operation);
    // Runs `attempt` (0 or an errno value) until it succeeds, fails with an error that is not
    // critical, or the critical-error handler answers anything but retry.
    template <typename Attempt>
    DosError guarded(char drive, IoOperation operation, Attempt attempt);
    DosError spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const Environment* child_environment, uint8_t& exit_code);

    std::vector<Drive> drives_;
    char current_drive_;
    Environment environment_;

    mutable std::mutex mutex_;     // guards files_, injections_ and critical_handler_
    std::vector<OpenFile> files_;  // index = handle; fd -1 = free
    std::vector<Injection> injections_;
    CriticalHandler critical_handler_;
};

// Maps an errno value from a file operation to the DOS error a program would have seen.
DosError dos_error_from_errno(int error_number);

// The critical error DOS would have raised for that host failure, if any.
std::optional<CriticalError> critical_error_from_errno(int error_number, IoOperation operation);

}  // namespace host::dos
