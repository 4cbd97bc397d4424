#include "host/dos/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "host/dos/beneath.h"
#include "host/dos/dos_names.h"

extern char** environ;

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

// The length of a leading "X:".
size_t drive_prefix(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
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

fs::path join(const fs::path& root, const std::vector<std::string>& components) {
    fs::path path = root;
    for (const auto& c : components) path /= c;
    return path;
}

// The first `count` components as a path below a drive's root.
std::string relative_of(const std::vector<std::string>& components, size_t count) {
    std::string relative;
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        if (i > 0) relative += '/';
        relative += components[i];
    }
    return relative;
}

std::string relative_of(const std::vector<std::string>& components) {
    return relative_of(components, components.size());
}

// A name that leads out of its drive names nothing a program may reach: to the program it
// is a file that is not there.
int missing_if_outside(int error_number) {
    return error_number == EXDEV ? ENOENT : error_number;
}

// The aliases this process has handed out, per host directory. A directory keeps no record
// of its aliases on the host, so without this an alias could name another file once names
// sorting before it come or go (as in a busy /tmp).
class AliasMemory {
public:
    std::vector<NamedEntry> list(const fs::path& directory, std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        Given& given = aliases_[directory.string()];
        std::vector<NamedEntry> entries = name_entries(std::move(names), given.alias_of);
        for (const auto& entry : entries) {
            if (is_short_name(entry.host_name) && upper_ascii(entry.host_name) == entry.dos_name)
                continue;
            given.alias_of[entry.host_name] = entry.dos_name;
            given.owner_of[entry.dos_name] = entry.host_name;
        }
        return entries;
    }

    // The host name an alias was handed out for in that directory, if any.
    std::optional<std::string> owner(const fs::path& directory, const std::string& alias) {
        std::lock_guard lock(mutex_);
        const auto found = aliases_.find(directory.string());
        if (found == aliases_.end()) return std::nullopt;
        const auto owner = found->second.owner_of.find(alias);
        if (owner == found->second.owner_of.end()) return std::nullopt;
        return owner->second;
    }

private:
    // Aliases are never handed out twice in a directory, so both maps are one to one.
    struct Given {
        std::map<std::string, std::string> alias_of;  // host name -> alias
        std::map<std::string, std::string> owner_of;  // alias -> host name
    };

    std::mutex mutex_;
    std::map<std::string, Given> aliases_;
};

AliasMemory& alias_memory() {
    static AliasMemory memory;
    return memory;
}

// A host directory opened for one operation: its descriptor (O_PATH) and its host path, which
// is what its aliases are remembered by.
struct OpenDirectory {
    int fd;
    fs::path path;
};

// The names in a host directory (without "." and ".."), each with its DOS name: 0, or the
// errno value of a directory that cannot be read.
int list_directory(const OpenDirectory& directory, std::vector<NamedEntry>& entries) {
    entries.clear();
    const Descriptor fd(::openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    // The entries straight from the kernel: a directory stream would first look the
    // descriptor over with three calls of its own.
    std::vector<std::string> names;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const ssize_t n = ::getdents64(fd.get(), buffer, sizeof buffer);
        if (n < 0) return errno;
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
            at += entry->d_reclen;
        }
    }
    entries = alias_memory().list(directory.path, std::move(names));
    return 0;
}

// The host name listed in `directory` whose DOS name `name` is, else one equal to it without
// regard to case, else nothing.
std::optional<std::string> find_listed(const OpenDirectory& directory, const std::string& name) {
    const std::string wanted = upper_ascii(name);
    std::vector<NamedEntry> entries;
    list_directory(directory, entries);
    for (const auto& entry : entries) {
        if (entry.dos_name == wanted) return entry.host_name;
    }
    for (const auto& entry : entries) {
        if (::strcasecmp(entry.host_name.c_str(), name.c_str()) == 0) return entry.host_name;
    }
    return std::nullopt;
}

// The host spelling of `name` inside `directory`: the file an alias handed out for it still
// names, else the exact name when it exists, else the entry whose DOS name (8.3 or alias) it
// is, else a host name equal to it without regard to case, else nothing.
std::optional<std::string> find_entry(const OpenDirectory& directory, const std::string& name) {
    struct stat st {};
    if (const auto owner = alias_memory().owner(directory.path, upper_ascii(name))) {
        if (::fstatat(directory.fd, owner->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return owner;
    }
    if (::fstatat(directory.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    return find_listed(directory, name);
}

std::string dos_name_of(const OpenDirectory& directory, const std::string& host_name) {
    std::vector<NamedEntry> entries;
    list_directory(directory, entries);
    for (const auto& entry : entries) {
        if (entry.host_name == host_name) return entry.dos_name;
    }
    return upper_ascii(host_name);
}

bool host_is_directory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The read-only attribute of a host file: its owner may not write it.
bool is_read_only(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

uint8_t attributes_of(const std::string& host_name, const struct stat& st) {
    uint8_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= AttrDirectory;
    else if (S_ISREG(st.st_mode))
        attributes |= AttrArchive;
    else
        attributes |= AttrSystem;  // devices, pipes and sockets
    if (is_read_only(st)) attributes |= AttrReadOnly;
    if (host_name.size() > 1 && host_name.front() == '.' && host_name != "..") {
        attributes |= AttrHidden;
    }
    return attributes;
}

void set_time_stamp(time_t when, FindData& data) {
    struct tm local {};
    ::localtime_r(&when, &local);
    if (local.tm_year < 80) {  // DOS dates start in 1980
        data.date = (1 << 5) | 1;
        data.time = 0;
        return;
    }
    data.date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                      local.tm_mday);
    data.time =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// A command tail split as a C start-up code splits it: at blanks and tabs, with double quotes
// holding blanks together.
std::vector<std::string> split_arguments(std::string_view tail) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    bool in_argument = false;
    for (char c : tail) {
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_argument) args.push_back(std::move(current));
            current.clear();
            in_argument = false;
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument) args.push_back(std::move(current));
    return args;
}

bool host_is_program(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A read from a handle opened for writing only, or the other way round: DOS calls that a
// denied access, not a bad handle.
int not_open_for_it(int error_number) {
    return error_number == EBADF ? EACCES : error_number;
}

struct Search {
    std::vector<FindData> found;
    size_t next = 0;
};

}  // namespace

DosError dos_error_from_errno(int error_number) {
    switch (error_number) {
        case ENOENT:
            return DosError::FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DosError::PathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case ENOSPC:
            return DosError::AccessDenied;  // DOS's answer to a full directory
        case EEXIST:
            return DosError::FileExists;
        case EMFILE:
        case ENFILE:
            return DosError::TooManyOpenFiles;
        case ENOMEM:
            return DosError::InsufficientMemory;
        case ENOEXEC:
            return DosError::BadFormat;
        case E2BIG:
            return DosError::BadEnvironment;
        case EROFS:
            return DosError::WriteProtected;
        case EBADF:
            return DosError::InvalidHandle;
        case EINVAL:
            return DosError::InvalidAccess;
        default:
            return DosError::GeneralFailure;
    }
}

std::optional<CriticalError> critical_error_from_errno(int error_number, IoOperation operation) {
    switch (error_number) {
        case EROFS:
            return CriticalError::WriteProtected;
        case ENOMEDIUM:
        case ENXIO:
        case ESTALE:
        case ENOTCONN:
            return CriticalError::NotReady;
        case EIO:
            if (operation == IoOperation::Read) return CriticalError::ReadFault;
            if (operation == IoOperation::Write) return CriticalError::WriteFault;
            return CriticalError::GeneralFailure;
        default:
            return std::nullopt;
    }
}

HostDos::HostDos(DosOptions options) : current_drive_(upper(options.current_drive)) {
    // A file-size limit then shows as a full disk (a short write) instead of killing us.
    ::signal(SIGXFSZ, SIG_IGN);
    for (const auto& mapping : options.drives) {
        Drive drive{upper(mapping.letter), fs::absolute(mapping.root).lexically_normal(), {}};
        // "/some/dir/" normalises with an empty last part; the root must not carry it.
        if (drive.root.has_relative_path() && drive.root.filename().empty()) {
            drive.root = drive.root.parent_path();
        }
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
    files_.assign(3, OpenFile{});
    for (int i = 0; i < 3; ++i) files_[i].fd = options.std_fds[i];

    if (options.environment) {
        environment_ = std::move(*options.environment);
    } else {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string_view text = *entry;
            const size_t equals = text.find('=');
            if (equals == std::string_view::npos || equals == 0) continue;
            environment_.push_back(
                {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
        }
    }
}

HostDos::~HostDos() {
    for (size_t h = 3; h < files_.size(); ++h) {
        if (files_[h].fd >= 0) ::close(files_[h].fd);
    }
}

const HostDos::Drive* HostDos::find_drive(char letter) const {
    if (letter == 0) letter = current_drive_;
    letter = upper(letter);
    for (const auto& drive : drives_) {
        if (drive.letter == letter) return &drive;
    }
    return nullptr;
}

HostDos::Resolved HostDos::resolve(std::string_view dos_path, Ending ending) const {
    Resolved result;
    // DOS paths are zero-terminated strings: nothing after a zero byte belongs to them.
    dos_path = dos_path.substr(0, dos_path.find('\0'));
    char letter = current_drive_;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        letter = upper(dos_path[0]);
        dos_path.remove_prefix(2);
    }
    result.drive = find_drive(letter);
    if (result.drive == nullptr) {
        result.error = DosError::InvalidDrive;
        return result;
    }
    const std::vector<std::string> parts = split_components(dos_path);
    result.names_file = !parts.empty() && parts.back() != "." && parts.back() != "..";
    std::vector<std::string>& walked = result.components;
    if (dos_path.empty() || !is_separator(dos_path.front())) walked = result.drive->current;
    const Beneath& beneath = result.beneath.emplace(result.drive->root);
    // Each directory on the way is opened beneath the root, so that a link out of the drive
    // ends the path there. `here` stands for the first `depth` components walked.
    Descriptor& here = result.directory;
    size_t& depth = result.directory_depth;

    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == ".") continue;
        // Wildcards name no single file; only find_first takes them.
        if (has_wildcards(part)) {
            result.error = DosError::PathNotFound;
            return result;
        }
        if (part == "..") {
            if (walked.empty()) {
                result.error = DosError::PathNotFound;
                return result;
            }
            if (depth == walked.size()) depth = NoDirectory;
            walked.pop_back();
            continue;
        }
        if (depth != walked.size()) {
            here = Descriptor(beneath.open(relative_of(walked), O_PATH | O_DIRECTORY));
            depth = walked.size();
        }
        if (!here) {
            if (!last) {
                result.error = DosError::PathNotFound;
                return result;
            }
            walked.push_back(part);
            continue;
        }
        const fs::path key = join(result.drive->root, walked);
        // A directory of that very name is found by opening it, which the next name needs
        // anyway; an alias handed out for the name comes first, though.
        if ((!last || ending == Ending::Directory) &&
            !alias_memory().owner(key, upper_ascii(part))) {
            walked.push_back(part);
            Descriptor next(beneath.open(relative_of(walked), O_PATH | O_DIRECTORY));
            if (next) {
                here = std::move(next);
                depth = walked.size();
                continue;
            }
            // Anything but a missing name means that the name is there, spelt as it is.
            if (errno != ENOENT) continue;
            walked.back() = find_listed({here.get(), key}, part).value_or(part);
            continue;
        }
        walked.push_back(find_entry({here.get(), key}, part).value_or(part));
    }
    return result;
}

Descriptor HostDos::open_directory(Resolved& resolved, size_t depth) const {
    if (resolved.directory_depth == depth) return std::move(resolved.directory);
    return Descriptor(
        resolved.beneath->open(relative_of(resolved.components, depth), O_PATH | O_DIRECTORY));
}

HostDos::Located HostDos::locate(std::string_view dos_path) const {
    Located result;
    Resolved resolved = resolve(dos_path);
    result.error = resolved.error;
    if (resolved.error != DosError::None) return result;
    if (split_components(dos_path.substr(drive_prefix(dos_path))).empty()) {
        result.error = DosError::PathNotFound;
        return result;
    }
    if (!resolved.names_file) {
        result.error = DosError::AccessDenied;  // a directory, not a file name
        return result;
    }
    const std::vector<std::string>& walked = resolved.components;
    result.drive = resolved.drive;
    result.beneath = std::move(resolved.beneath);
    result.parent = open_directory(resolved, walked.size() - 1);
    result.relative = relative_of(walked);
    result.name = walked.back();
    result.path = join(result.drive->root, walked);
    if (!result.parent) result.error = DosError::PathNotFound;
    return result;
}

HostPath HostDos::translate(std::string_view dos_path) const {
    Located located = locate(dos_path);
    HostPath result;
    result.error = located.error;
    result.parent_exists = static_cast<bool>(located.parent);
    result.path = std::move(located.path);
    return result;
}

// --- critical errors ---------------------------------------------------------------------

CriticalHandler HostDos::set_critical_handler(CriticalHandler handler) {
    std::lock_guard lock(mutex_);
    std::swap(critical_handler_, handler);
    return handler;
}

void HostDos::inject_critical_error(char drive, std::optional<IoOperation> operation,
                                    CriticalError error, unsigned count) {
    std::lock_guard lock(mutex_);
    injections_.push_back({upper(drive), operation, error, count});
}

std::optional<CriticalError> HostDos::take_injection(char drive, IoOperation operation) {
    std::lock_guard lock(mutex_);
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (it->drive != drive || (it->operation && *it->operation != operation)) continue;
        const CriticalError error = it->error;
        if (--it->count == 0) injections_.erase(it);
        return error;
    }
    return std::nullopt;
}

template <typename Attempt>
DosError HostDos::guarded(char drive, IoOperation operation, Attempt attempt) {
    for (;;) {
        std::optional<CriticalError> critical;
        if (drive != 0) critical = take_injection(drive, operation);
        if (!critical) {
            const int error = attempt();
            if (error == 0) return DosError::None;
            if (drive != 0) critical = critical_error_from_errno(error, operation);
            if (!critical) return dos_error_from_errno(error);
        }
        CriticalHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = critical_handler_;
        }
        uint16_t device = static_cast<uint16_t>(drive - 'A') | CriticalDeviceDataArea |
                          CriticalDeviceFailAllowed | CriticalDeviceRetryAllowed;
        if (operation == IoOperation::Write || operation == IoOperation::Change) {
            device |= CriticalDeviceWrite;
        }
        const CriticalAnswer answer = handler ? handler(device, *critical) : CriticalAnswer::Fail;
        if (answer != CriticalAnswer::Retry) return dos_error_of(*critical);
    }
}

// --- files --------------------------------------------------------------------------------

HostDos::OpenFile HostDos::file_of(FileHandle handle) const {
    std::lock_guard lock(mutex_);
    return handle < files_.size() ? files_[handle] : OpenFile{};
}

DosError HostDos::open_fd(std::string_view path, int flags, unsigned mode, IoOperation operation,
                          FileHandle& handle) {
    const Located target = locate(path);
    if (target.error != DosError::None) return target.error;
    const char drive = target.drive->letter;
    // Only plain files are handed out: a name that is (or links to) a directory, a device or
    // a pipe is refused before it is opened, so nothing is truncated, written or waited on.
    struct stat before {};
    const int found = target.beneath->stat(target.relative, before);
    if (found == EXDEV) return DosError::FileNotFound;
    if (found == 0) {
        if (!S_ISREG(before.st_mode)) return DosError::AccessDenied;
        // A read-only file is not written, emptied or replaced, whoever asks: DOS refuses it
        // on the attribute alone, and a user running as root must not lose it either.
        if ((flags & (O_WRONLY | O_RDWR | O_TRUNC)) != 0 && is_read_only(before)) {
            return DosError::AccessDenied;
        }
    }
    int fd = -1;
    const DosError error = guarded(drive, operation, [&] {
        fd = target.beneath->open(target.relative, flags, mode);
        return fd < 0 ? missing_if_outside(errno) : 0;
    });
    if (error != DosError::None) return error;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DosError::AccessDenied;
    }
    std::lock_guard lock(mutex_);
    size_t slot = 3;
    while (slot < files_.size() && files_[slot].fd >= 0) ++slot;
    if (slot >= MaxHandles) {
        ::close(fd);
        return DosError::TooManyOpenFiles;
    }
    if (slot == files_.size())
        files_.push_back({fd, drive});
    else
        files_[slot] = {fd, drive};
    handle = static_cast<FileHandle>(slot);
    return DosError::None;
}

DosError HostDos::create(std::string_view path, uint8_t attributes, FileHandle& handle) {
    const unsigned mode = (attributes & AttrReadOnly) ? 0444 : 0666;
    return open_fd(path, O_RDWR | O_CREAT | O_TRUNC, mode, IoOperation::Change, handle);
}

DosError HostDos::create_new(std::string_view path, uint8_t attributes, FileHandle& handle) {
    const unsigned mode = (attributes & AttrReadOnly) ? 0444 : 0666;
    return open_fd(path, O_RDWR | O_CREAT | O_EXCL, mode, IoOperation::Change, handle);
}

DosError HostDos::open(std::string_view path, OpenMode mode, FileHandle& handle) {
    int flags = O_RDONLY;
    if (mode == OpenMode::Write) flags = O_WRONLY;
    if (mode == OpenMode::ReadWrite) flags = O_RDWR;
    const IoOperation operation =
        mode == OpenMode::Read ? IoOperation::Lookup : IoOperation::Change;
    return open_fd(path, flags, 0, operation, handle);
}

DosError HostDos::close(FileHandle handle) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (handle < 3 || handle >= files_.size() || files_[handle].fd < 0) {
            return DosError::InvalidHandle;
        }
        fd = files_[handle].fd;
        files_[handle] = {};
    }
    return ::close(fd) == 0 ? DosError::None : dos_error_from_errno(errno);
}

DosError HostDos::read(FileHandle handle, std::span<uint8_t> buffer, uint32_t& done) {
    done = 0;
    const OpenFile file = file_of(handle);
    if (file.fd < 0) return DosError::InvalidHandle;
    bool at_end = false;
    while (done < buffer.size() && !at_end) {
        const DosError error = guarded(file.drive, IoOperation::Read, [&] {
            const ssize_t n = ::read(file.fd, buffer.data() + done, buffer.size() - done);
            if (n < 0) return errno == EINTR ? 0 : not_open_for_it(errno);
            if (n == 0) at_end = true;
            done += static_cast<uint32_t>(n);
            return 0;
        });
        if (error != DosError::None) return error;
        // A console or pipe returns what it has; DOS returned a line at a time from it.
        if (handle < 3) break;
    }
    return DosError::None;
}

DosError HostDos::write(FileHandle handle, std::span<const uint8_t> bytes, uint32_t& done) {
    done = 0;
    const OpenFile file = file_of(handle);
    if (file.fd < 0) return DosError::InvalidHandle;
    if (bytes.empty()) {
        if (handle < 3) return DosError::None;
        return guarded(file.drive, IoOperation::Write, [&] {
            const off_t at = ::lseek(file.fd, 0, SEEK_CUR);
            return at < 0 || ::ftruncate(file.fd, at) != 0 ? errno : 0;
        });
    }
    bool full = false;
    while (done < bytes.size() && !full) {
        const DosError error = guarded(file.drive, IoOperation::Write, [&] {
            const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) return 0;
                // A full disk is not an error to DOS: the write simply stores fewer bytes.
                if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
                    full = true;
                    return 0;
                }
                return not_open_for_it(errno);
            }
            done += static_cast<uint32_t>(n);
            return 0;
        });
        if (error != DosError::None) return error;
    }
    return DosError::None;
}

DosError HostDos::seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint32_t& position) {
    const OpenFile file = file_of(handle);
    if (file.fd < 0) return DosError::InvalidHandle;
    const int whence = origin == SeekOrigin::Start ? SEEK_SET
                       : origin == SeekOrigin::End ? SEEK_END
                                                   : SEEK_CUR;
    const off_t at = ::lseek(file.fd, static_cast<off_t>(offset), whence);
    if (at < 0) return dos_error_from_errno(errno);
    position = static_cast<uint32_t>(at);
    return DosError::None;
}

DosError HostDos::file_length(FileHandle handle, uint32_t& length) {
    length = 0;
    const OpenFile file = file_of(handle);
    if (file.fd < 0) return DosError::InvalidHandle;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return dos_error_from_errno(errno);
    length = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
    return DosError::None;
}

DosError HostDos::set_length(FileHandle handle, uint32_t length) {
    const OpenFile file = file_of(handle);
    if (file.fd < 0 || handle < 3) return DosError::InvalidHandle;
    return guarded(file.drive, IoOperation::Write, [&] {
        return ::ftruncate(file.fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
    });
}

// Deleting and renaming act on the names themselves, in directories found beneath the
// drives' roots: a link is removed or moved, never what it points to.
DosError HostDos::remove(std::string_view path) {
    const Located target = locate(path);
    if (target.error != DosError::None) return target.error;
    struct stat st {};
    if (target.beneath->stat(target.relative, st) == 0 && S_ISDIR(st.st_mode)) {
        return DosError::AccessDenied;
    }
    return guarded(target.drive->letter, IoOperation::Change, [&] {
        return ::unlinkat(target.parent.get(), target.name.c_str(), 0) == 0 ? 0 : errno;
    });
}

DosError HostDos::rename(std::string_view from, std::string_view to, bool replace) {
    const Located source = locate(from);
    if (source.error != DosError::None) return source.error;
    const Located target = locate(to);
    if (target.error != DosError::None) return target.error;
    struct stat st {};
    if (target.beneath->stat(target.relative, st) == 0 && S_ISDIR(st.st_mode)) {
        return DosError::AccessDenied;
    }
    struct stat replaced {};
    const bool replacing =
        replace &&
        ::fstatat(target.parent.get(), target.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode) && target.path != source.path;
    struct stat moved {};
    if (replacing) {
        if (is_read_only(replaced)) return DosError::AccessDenied;
        // The new file takes the old one's place in every respect a user sees: its owner where
        // that may be given (root may; anyone else keeps the file as their own) and its
        // permissions. A link keeps its own: changing them would change the file it names.
        if (::fstatat(source.parent.get(), source.name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(moved.st_mode)) {
            [[maybe_unused]] const int owned =
                ::fchownat(source.parent.get(), source.name.c_str(), replaced.st_uid,
                           replaced.st_gid, AT_SYMLINK_NOFOLLOW);
            ::fchmodat(source.parent.get(), source.name.c_str(), replaced.st_mode & 0777, 0);
        }
    }
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    const DosError error = guarded(source.drive->letter, IoOperation::Change, [&] {
        return ::renameat2(source.parent.get(), source.name.c_str(), target.parent.get(),
                           target.name.c_str(), flags) == 0
                   ? 0
                   : errno;
    });
    return error == DosError::FileExists ? DosError::AccessDenied : error;
}

// --- directories --------------------------------------------------------------------------

DosError HostDos::find_first(std::string_view pattern, uint8_t attributes, FindData& data) {
    data = FindData{};
    const size_t prefix = drive_prefix(pattern);
    const size_t last = pattern.find_last_of("\\/");
    const size_t name_start = (last == std::string_view::npos || last < prefix) ? prefix : last + 1;
    const std::string_view directory = pattern.substr(0, name_start);
    const std::string_view name = pattern.substr(name_start);
    if (name.empty()) return DosError::FileNotFound;

    Resolved resolved = resolve(directory, Ending::Directory);
    if (resolved.error != DosError::None) return resolved.error;
    const std::vector<std::string>& components = resolved.components;
    const Beneath& beneath = *resolved.beneath;
    const std::string relative = relative_of(components);
    const Descriptor host_directory = open_directory(resolved, components.size());
    if (!host_directory) return DosError::PathNotFound;
    if (attributes == AttrVolume) return DosError::NoMoreFiles;  // drives carry no label

    std::vector<NamedEntry> entries;
    const DosError error = guarded(resolved.drive->letter, IoOperation::Lookup, [&] {
        return list_directory({host_directory.get(), join(resolved.drive->root, components)},
                              entries);
    });
    if (error != DosError::None) return error;
    if (!components.empty()) {
        entries.insert(entries.begin(), {{".", "."}, {"..", ".."}});
    }

    // What an entry names, as its lookup would find it: a link that leads out of the drive
    // (or nowhere) is not listed, since no name could open it.
    const auto stat_entry = [&](const std::string& host_name, struct stat& st) {
        if (host_name == ".") return ::fstat(host_directory.get(), &st) == 0;
        if (host_name == "..")
            return beneath.stat(relative_of(components, components.size() - 1), st) == 0;
        if (::fstatat(host_directory.get(), host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        return !S_ISLNK(st.st_mode) ||
               beneath.stat(relative.empty() ? host_name : relative + "/" + host_name, st) == 0;
    };
    auto search = std::make_shared<Search>();
    const uint8_t searched = attributes & (AttrHidden | AttrSystem | AttrDirectory);
    for (const auto& entry : entries) {
        if (!matches_pattern(name, entry.dos_name)) continue;
        struct stat st {};
        if (!stat_entry(entry.host_name, st)) continue;
        FindData found;
        found.attributes = attributes_of(entry.host_name, st);
        if ((found.attributes & (AttrHidden | AttrSystem | AttrDirectory) & ~searched) != 0) {
            continue;
        }
        found.size = S_ISDIR(st.st_mode)
                         ? 0
                         : static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        set_time_stamp(st.st_mtime, found);
        found.name = entry.dos_name;
        search->found.push_back(std::move(found));
    }
    if (search->found.empty()) return DosError::NoMoreFiles;
    // Listed in name order, as a user expects to read them; "." and ".." stay first.
    std::stable_sort(search->found.begin(), search->found.end(),
                     [](const FindData& a, const FindData& b) {
                         const bool a_dots = a.name == "." || a.name == "..";
                         const bool b_dots = b.name == "." || b.name == "..";
                         if (a_dots != b_dots) return a_dots;
                         return a.name < b.name;
                     });
    data.search = search;
    return find_next(data);
}

DosError HostDos::find_next(FindData& data) {
    auto search = std::static_pointer_cast<Search>(data.search);
    if (!search || search->next >= search->found.size()) {
        data.search.reset();
        return DosError::NoMoreFiles;
    }
    const FindData& found = search->found[search->next++];
    data.attributes = found.attributes;
    data.time = found.time;
    data.date = found.date;
    data.size = found.size;
    data.name = found.name;
    return DosError::None;
}

char HostDos::current_drive() const {
    return current_drive_;
}

DosError HostDos::set_current_drive(char letter) {
    const Drive* drive = find_drive(letter);
    if (drive == nullptr || letter == 0) return DosError::InvalidDrive;
    current_drive_ = drive->letter;
    return DosError::None;
}

DosError HostDos::current_directory(char letter, std::string& directory) {
    directory.clear();
    const Drive* drive = find_drive(letter);
    if (drive == nullptr) return DosError::InvalidDrive;
    if (!host_is_directory(drive->root)) return DosError::InvalidDrive;
    const Beneath beneath(drive->root);
    for (size_t i = 0; i < drive->current.size(); ++i) {
        if (!directory.empty()) directory += '\\';
        const std::vector<std::string> above(drive->current.begin(),
                                             drive->current.begin() + static_cast<long>(i));
        const Descriptor here(beneath.open(relative_of(above), O_PATH | O_DIRECTORY));
        directory += here ? dos_name_of({here.get(), join(drive->root, above)}, drive->current[i])
                          : upper_ascii(drive->current[i]);
    }
    return DosError::None;
}

DosError HostDos::set_current_directory(std::string_view path) {
    Resolved resolved = resolve(path, Ending::Directory);
    if (resolved.error != DosError::None) return resolved.error;
    if (path.size() == drive_prefix(path)) return DosError::PathNotFound;  // "" or "C:"
    if (!open_directory(resolved, resolved.components.size())) return DosError::PathNotFound;
    const_cast<Drive*>(resolved.drive)->current = resolved.components;
    return DosError::None;
}

DosError HostDos::disk_space(char letter, DiskSpace& space) {
    space = {};
    const Drive* drive = find_drive(letter);
    if (drive == nullptr) return DosError::InvalidDrive;
    struct statvfs vfs {};
    const DosError error = guarded(drive->letter, IoOperation::Lookup, [&] {
        return ::statvfs(drive->root.c_str(), &vfs) == 0 ? 0 : errno;
    });
    if (error != DosError::None)
        return error == DosError::FileNotFound ? DosError::InvalidDrive : error;
    space.free_bytes = uint64_t{vfs.f_bavail} * vfs.f_frsize;
    space.total_bytes = uint64_t{vfs.f_blocks} * vfs.f_frsize;
    return DosError::None;
}

// --- environment and programs --------------------------------------------------------------

Environment HostDos::environment() const {
    return environment_;
}

void HostDos::set_environment(std::string_view name, std::string_view value) {
    for (auto it = environment_.begin(); it != environment_.end(); ++it) {
        if (it->name != name) continue;
        if (value.empty())
            environment_.erase(it);
        else
            it->value = value;
        return;
    }
    if (!value.empty() && !name.empty() && name.find('=') == std::string_view::npos) {
        environment_.push_back({std::string(name), std::string(value)});
    }
}

DosError HostDos::spawn(const fs::path& program, const std::vector<std::string>& args,
                        const Environment* child_environment, uint8_t& exit_code) {
    exit_code = 0;
    std::vector<std::string> env_strings;
    for (const auto& variable : child_environment ? *child_environment : environment_) {
        env_strings.push_back(variable.name + "=" + variable.value);
    }
    std::vector<char*> argv;
    std::string argv0 = program.string();
    argv.push_back(argv0.data());
    std::vector<std::string> arg_copies = args;
    for (auto& arg : arg_copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : env_strings) envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; ++i) {
        const int fd = file_of(static_cast<FileHandle>(i)).fd;
        if (fd >= 0 && fd != i) ::posix_spawn_file_actions_adddup2(&actions, fd, i);
    }
    // The child starts in the current directory of the current drive, as a DOS child does.
    Descriptor here;
    if (const Drive* drive = find_drive(current_drive_)) {
        here = Descriptor(
            Beneath(drive->root).open(relative_of(drive->current), O_PATH | O_DIRECTORY));
        if (here) ::posix_spawn_file_actions_addfchdir_np(&actions, here.get());
    }
    // While the child runs, Ctrl+C and Ctrl+\ are the child's (a user leaving a program in the
    // shell must not end ours); the child gets them, and every signal, in their default state.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved_int {
    }, saved_quit{};
    ::sigaction(SIGINT, &ignore, &saved_int);
    ::sigaction(SIGQUIT, &ignore, &saved_quit);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    int status = 0;
    bool waited = error == 0;
    while (waited && ::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) waited = false;
    }
    ::sigaction(SIGINT, &saved_int, nullptr);
    ::sigaction(SIGQUIT, &saved_quit, nullptr);
    if (error != 0) return dos_error_from_errno(error);
    if (!waited) return DosError::GeneralFailure;
    if (WIFEXITED(status))
        exit_code = static_cast<uint8_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        exit_code = static_cast<uint8_t>(128 + WTERMSIG(status));
    return DosError::None;
}

DosError HostDos::run_program(std::string_view program, std::string_view arguments,
                              const Environment* child_environment, uint8_t& exit_code) {
    exit_code = 0;
    const Located target = locate(program);
    if (target.error != DosError::None) return target.error;
    const DosError error = program_at(target);
    if (error != DosError::None) return error;
    return spawn(target.path, split_arguments(arguments), child_environment, exit_code);
}

DosError HostDos::program_at(const Located& target) const {
    struct stat st {};
    if (target.beneath->stat(target.relative, st) != 0) return DosError::FileNotFound;
    return host_is_program(target.path) ? DosError::None : DosError::AccessDenied;
}

std::string HostDos::command_interpreter() const {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        for (const auto& variable : environment_) {
            if (variable.name == name && !variable.value.empty()) return variable.value;
        }
    }
    return "/bin/sh";
}

DosError HostDos::run_command(std::string_view command, const Environment* child_environment,
                              uint8_t& exit_code) {
    exit_code = 0;
    const std::string interpreter = command_interpreter();
    // COMSPEC may be a DOS path; $SHELL and the fallback are host paths.
    fs::path program;
    const Located translated = locate(interpreter);
    if (translated.error == DosError::None && program_at(translated) == DosError::None) {
        program = translated.path;
    } else if (fs::path(interpreter).is_absolute() && host_is_program(interpreter)) {
        program = interpreter;
    } else {
        return DosError::FileNotFound;
    }
    std::vector<std::string> args;
    if (!command.empty()) args = {"-c", std::string(command)};
    return spawn(program, args, child_environment, exit_code);
}

}  // namespace host::dos
