#include "host/dos/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host::dos {

namespace fs = std::filesystem;

namespace {

// DOS gave a program 20 handles by default; we are more generous but still bounded.
constexpr size_t MaxHandles = 255;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::vector<std::string> split_components(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The host spelling of `name` inside `directory`: the exact name when it exists, else the
// first entry equal to it without regard to case, else nothing.
std::optional<std::string> find_entry(const fs::path& directory, const std::string& name) {
    struct stat st {};
    if (::lstat((directory / name).c_str(), &st) == 0) return name;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool host_is_directory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DosError dos_error_from_errno(int error_number) {
    switch (error_number) {
        case ENOENT:
            return DosError::FileNotFound;
        case ENOTDIR:
            return DosError::PathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return DosError::AccessDenied;
        case EEXIST:
            return DosError::FileExists;
        case EMFILE:
        case ENFILE:
            return DosError::TooManyOpenFiles;
        case EROFS:
            return DosError::WriteProtected;
        case EBADF:
            return DosError::InvalidHandle;
        case EIO:
            return DosError::GeneralFailure;
        default:
            return DosError::GeneralFailure;
    }
}

HostDos::HostDos(DosOptions options) : current_drive_(upper(options.current_drive)) {
    for (const auto& mapping : options.drives) {
        Drive drive{upper(mapping.letter), fs::absolute(mapping.root).lexically_normal(), {}};
        drives_.push_back(std::move(drive));
    }
    // The current directory of the current drive, as components below its root.
    if (Drive* drive = const_cast<Drive*>(find_drive(current_drive_))) {
        std::error_code ec;
        fs::path cwd = options.current_directory.empty() ? fs::current_path(ec)
                                                         : fs::absolute(options.current_directory);
        const fs::path relative = cwd.lexically_normal().lexically_relative(drive->root);
        if (!relative.empty() && *relative.begin() != "..") {
            for (const auto& part : relative) {
                if (part != "." && !part.empty()) drive->current.push_back(part.string());
            }
        }
    }
    fds_.assign(3, -1);
    for (int i = 0; i < 3; ++i) fds_[i] = options.std_fds[i];
}

HostDos::~HostDos() {
    for (size_t h = 3; h < fds_.size(); ++h) {
        if (fds_[h] >= 0) ::close(fds_[h]);
    }
}

const HostDos::Drive* HostDos::find_drive(char letter) const {
    for (const auto& drive : drives_) {
        if (drive.letter == letter) return &drive;
    }
    return nullptr;
}

HostPath HostDos::translate(std::string_view dos_path) const {
    HostPath result;
    char letter = current_drive_;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        letter = upper(dos_path[0]);
        dos_path.remove_prefix(2);
    }
    const Drive* drive = find_drive(letter);
    if (drive == nullptr) {
        result.error = DosError::InvalidDrive;
        return result;
    }
    const std::vector<std::string> parts = split_components(dos_path);
    if (parts.empty()) {
        result.error = DosError::PathNotFound;
        return result;
    }
    std::vector<std::string> walked;
    if (dos_path.empty() || !is_separator(dos_path.front())) walked = drive->current;

    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == ".") continue;
        if (part == "..") {
            if (walked.empty()) {
                result.error = DosError::PathNotFound;
                return result;
            }
            walked.pop_back();
            continue;
        }
        fs::path here = drive->root;
        for (const auto& w : walked) here /= w;
        if (!last && !host_is_directory(here)) {
            result.error = DosError::PathNotFound;
            return result;
        }
        walked.push_back(find_entry(here, part).value_or(part));
    }
    if (parts.back() == "." || parts.back() == "..") {
        result.error = DosError::AccessDenied;  // a directory, not a file name
        return result;
    }
    fs::path path = drive->root;
    for (size_t i = 0; i + 1 < walked.size(); ++i) path /= walked[i];
    result.parent_exists = host_is_directory(path);
    if (!walked.empty()) path /= walked.back();
    result.path = std::move(path);
    if (!result.parent_exists) result.error = DosError::PathNotFound;
    return result;
}

int HostDos::fd_of(FileHandle handle) const {
    return handle < fds_.size() ? fds_[handle] : -1;
}

DosError HostDos::open_fd(std::string_view path, int flags, unsigned mode, FileHandle& handle) {
    const HostPath target = translate(path);
    if (target.error != DosError::None) return target.error;
    size_t slot = 3;
    while (slot < fds_.size() && fds_[slot] >= 0) ++slot;
    if (slot >= MaxHandles) return DosError::TooManyOpenFiles;

    const int fd = ::open(target.path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return dos_error_from_errno(errno);
    // Directories open read-only on Linux; DOS never hands out a handle to one.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return DosError::AccessDenied;
    }
    if (slot == fds_.size())
        fds_.push_back(fd);
    else
        fds_[slot] = fd;
    handle = static_cast<FileHandle>(slot);
    return DosError::None;
}

DosError HostDos::create(std::string_view path, uint8_t attributes, FileHandle& handle) {
    const unsigned mode = (attributes & AttrReadOnly) ? 0444 : 0666;
    return open_fd(path, O_RDWR | O_CREAT | O_TRUNC, mode, handle);
}

DosError HostDos::create_new(std::string_view path, uint8_t attributes, FileHandle& handle) {
    const unsigned mode = (attributes & AttrReadOnly) ? 0444 : 0666;
    return open_fd(path, O_RDWR | O_CREAT | O_EXCL, mode, handle);
}

DosError HostDos::open(std::string_view path, OpenMode mode, FileHandle& handle) {
    int flags = O_RDONLY;
    if (mode == OpenMode::Write) flags = O_WRONLY;
    if (mode == OpenMode::ReadWrite) flags = O_RDWR;
    return open_fd(path, flags, 0, handle);
}

DosError HostDos::close(FileHandle handle) {
    const int fd = fd_of(handle);
    if (fd < 0 || handle < 3) return DosError::InvalidHandle;
    fds_[handle] = -1;
    return ::close(fd) == 0 ? DosError::None : dos_error_from_errno(errno);
}

DosError HostDos::read(FileHandle handle, std::span<uint8_t> buffer, uint32_t& done) {
    done = 0;
    const int fd = fd_of(handle);
    if (fd < 0) return DosError::InvalidHandle;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EIO ? DosError::ReadFault : dos_error_from_errno(errno);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
        // A console or pipe returns what it has; DOS returned a line at a time from it.
        if (handle < 3) break;
    }
    return DosError::None;
}

DosError HostDos::write(FileHandle handle, std::span<const uint8_t> bytes, uint32_t& done) {
    done = 0;
    const int fd = fd_of(handle);
    if (fd < 0) return DosError::InvalidHandle;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk is not an error to DOS: the write simply stores fewer bytes.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return DosError::None;
            return errno == EIO ? DosError::WriteFault : dos_error_from_errno(errno);
        }
        done += static_cast<uint32_t>(n);
    }
    return DosError::None;
}

DosError HostDos::seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint32_t& position) {
    const int fd = fd_of(handle);
    if (fd < 0) return DosError::InvalidHandle;
    const int whence = origin == SeekOrigin::Start ? SEEK_SET
                       : origin == SeekOrigin::End ? SEEK_END
                                                   : SEEK_CUR;
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (at < 0) return dos_error_from_errno(errno);
    position = static_cast<uint32_t>(at);
    return DosError::None;
}

DosError HostDos::remove(std::string_view path) {
    const HostPath target = translate(path);
    if (target.error != DosError::None) return target.error;
    if (host_is_directory(target.path)) return DosError::AccessDenied;
    return ::unlink(target.path.c_str()) == 0 ? DosError::None : dos_error_from_errno(errno);
}

DosError HostDos::rename(std::string_view from, std::string_view to, bool replace) {
    const HostPath source = translate(from);
    if (source.error != DosError::None) return source.error;
    const HostPath target = translate(to);
    if (target.error != DosError::None) return target.error;
    if (host_is_directory(target.path)) return DosError::AccessDenied;
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(), flags) != 0) {
        return errno == EEXIST ? DosError::AccessDenied : dos_error_from_errno(errno);
    }
    return DosError::None;
}

}  // namespace host::dos
