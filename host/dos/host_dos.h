// DOS file services over the Linux file system.
//
// Drive C: is a host directory (the root by default) and its current directory starts as the
// process's working directory. DOS paths take a drive letter, backslashes or slashes, and
// names that are looked up without regard to case, so A.VOC opens an existing a.voc; a new
// file is created with the name as the program wrote it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api/dos_services.h"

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
};

// The outcome of translating a DOS path.
struct HostPath {
    DosError error = DosError::None;
    std::filesystem::path path;  // the host path, with existing names in their host spelling
    bool parent_exists = false;  // the directory that would hold the last name exists
};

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

    // Translates a DOS path to the host path it names. `..` never climbs above a drive's root.
    HostPath translate(std::string_view dos_path) const;

private:
    struct Drive {
        char letter;
        std::filesystem::path root;
        std::vector<std::string> current;  // host names of the current directory's components
    };

    const Drive* find_drive(char letter) const;
    DosError open_fd(std::string_view path, int flags, unsigned mode, FileHandle& handle);
    int fd_of(FileHandle handle) const;

    std::vector<Drive> drives_;
    char current_drive_;
    std::vector<int> fds_;  // index = handle; -1 = free
};

// Maps an errno value from a file operation to the DOS error a program would have seen.
DosError dos_error_from_errno(int error_number);

}  // namespace host::dos
