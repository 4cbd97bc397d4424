#include "host/dos/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <vector>

namespace host::dos {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one name before it gives up with ELOOP.
constexpr int MaxLinks = 40;

// Set once the kernel has answered that it has no openat2: every later name is walked.
std::atomic<bool> kernel_lacks_openat2{false};

std::vector<std::string> split_names(std::string_view path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

bool read_link(int directory, const std::string& name, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            target = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

void Descriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Beneath::Beneath(const fs::path& root, Resolution resolution)
    : root_(root), resolution_(resolution), whole_host_(root == "/") {
    if (whole_host_) return;
    root_fd_ = Descriptor(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd_) root_error_ = errno;
}

int Beneath::open(std::string_view relative, int flags, mode_t mode) const {
    if (whole_host_) {
        const std::string path = "/" + std::string(relative);
        return ::open(path.c_str(), flags | O_CLOEXEC, mode);
    }
    if (!root_fd_) {
        errno = root_error_;
        return -1;
    }
    if (resolution_ == Resolution::Kernel && !kernel_lacks_openat2.load()) {
        const std::string path = relative.empty() ? "." : std::string(relative);
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // EAGAIN: a rename elsewhere raced with a `..` in a link; the kernel asks to retry.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const long fd = ::syscall(SYS_openat2, root_fd_.get(), path.c_str(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno == EAGAIN) continue;
            if (errno == ENOSYS) kernel_lacks_openat2 = true;
            // The kernel refuses every absolute link, even one into the root; the walk
            // tells those from the links that do lead out.
            if (errno == ENOSYS || errno == EXDEV) break;
            return -1;
        }
    }
    return open_by_walking(relative, flags, mode);
}

int Beneath::stat(std::string_view relative, struct stat& st) const {
    if (whole_host_) {
        const std::string path = "/" + std::string(relative);
        return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    }
    const Descriptor fd(open(relative, O_PATH));
    if (!fd) return errno;
    return ::fstat(fd.get(), &st) == 0 ? 0 : errno;
}

// Each name is opened without following it; a link is read and its target takes its place
// in the names still to walk, a relative one from the directory that holds the link. `..`
// goes back to the directory walked before, and never above the root.
int Beneath::open_by_walking(std::string_view relative, int flags, mode_t mode) const {
    std::vector<Descriptor> entered;  // the directories walked into below the root
    const auto here = [&] { return entered.empty() ? root_fd_.get() : entered.back().get(); };
    const std::vector<std::string> names = split_names(relative);
    std::deque<std::string> pending(names.begin(), names.end());
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == "..") {
            if (entered.empty()) {
                errno = EXDEV;
                return -1;
            }
            entered.pop_back();
            continue;
        }
        const bool last = pending.empty();
        // A new file made exclusively is never made through a link, as open(2) has it.
        const bool exclusive = last && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
        if (!exclusive) {
            Descriptor entry(::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!entry && !(errno == ENOENT && last && (flags & O_CREAT) != 0)) return -1;
            struct stat st {};
            if (entry && ::fstat(entry.get(), &st) != 0) return -1;
            if (entry && S_ISLNK(st.st_mode)) {
                std::string target;
                if (++links > MaxLinks) {
                    errno = ELOOP;
                    return -1;
                }
                if (!read_link(here(), name, target)) return -1;
                if (!target.empty() && target.front() == '/') {
                    std::string rest;
                    if (!below_root(target, rest)) {
                        errno = EXDEV;
                        return -1;
                    }
                    entered.clear();
                    target = std::move(rest);
                }
                const std::vector<std::string> parts = split_names(target);
                pending.insert(pending.begin(), parts.begin(), parts.end());
                continue;
            }
            if (entry && !last) {
                if (!S_ISDIR(st.st_mode)) {
                    errno = ENOTDIR;
                    return -1;
                }
                entered.push_back(std::move(entry));
                continue;
            }
            if (entry && (flags & O_PATH) != 0) {
                if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(st.st_mode)) {
                    errno = ENOTDIR;
                    return -1;
                }
                return entry.release();
            }
        }
        // Should a link take the name's place meanwhile, O_NOFOLLOW refuses it.
        return ::openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    // The name ended in a directory walked into (or out of, by `..`).
    return ::openat(here(), ".", flags | O_CLOEXEC, mode);
}

bool Beneath::below_root(std::string_view target, std::string& rest) const {
    const std::vector<std::string> names = split_names(target);
    const auto below = [&](const fs::path& root) {
        size_t matched = 0;
        for (const auto& part : root.relative_path()) {
            if (part.empty()) continue;
            if (matched == names.size() || names[matched] != part.string()) return false;
            ++matched;
        }
        rest.clear();
        for (size_t i = matched; i < names.size(); ++i) {
            if (!rest.empty()) rest += '/';
            rest += names[i];
        }
        return true;
    };
    if (below(root_)) return true;
    // The root as the host spells it, should the drive be named through a link.
    std::error_code ec;
    const fs::path real = fs::canonical(root_, ec);
    return !ec && real != root_ && below(real);
}

}  // namespace host::dos
