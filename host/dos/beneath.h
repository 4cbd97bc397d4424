// Host names resolved beneath a drive's root directory.
//
// A drive is a wall: no name in it may reach a file outside, whether by `..` or by a symbolic
// link whose target lies elsewhere. Links that stay inside keep working, absolute ones
// included when they point into the root. The kernel does the resolution where it can
// (openat2 with RESOLVE_BENEATH); where it cannot, the names are walked one at a time without
// following any link, and each link read is resolved the same way.
//
// A drive that is the whole host (root "/") has nothing outside it: its names are opened as
// plain host paths, links and all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace host::dos {

// A host file descriptor that is closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset();

private:
    int fd_ = -1;
};

// How names are resolved beneath the root: by the kernel when it offers that, else by walking.
// Tests choose the walk to check it on a kernel that would not need it.
enum class Resolution { Kernel, Walk };

// One operation's view of a drive. The root is opened once, when the view is made, so that a
// file system mounted on it later is seen by the next operation.
class Beneath {
public:
    explicit Beneath(const std::filesystem::path& root, Resolution resolution = Resolution::Kernel);

    // Opens `relative` (host names below the root joined by '/', no `..`; empty for the root
    // itself) with open(2)'s flags and mode. Returns the descriptor, or -1 with errno set:
    // EXDEV when the name leads out of the root.
    int open(std::string_view relative, int flags, mode_t mode = 0) const;
    // stat(2) of what `relative` names beneath the root: 0 or the errno value (EXDEV as above).
    int stat(std::string_view relative, struct stat& st) const;

private:
    int open_by_walking(std::string_view relative, int flags, mode_t mode) const;
    // The part of an absolute link target below the root, if the target lies in it.
    bool below_root(std::string_view target, std::string& rest) const;

    std::filesystem::path root_;
    Resolution resolution_;
    bool whole_host_;
    Descriptor root_fd_;  // O_PATH; none for the whole host, or when the root cannot be opened
    int root_error_ = 0;  // why the root could not be opened
};

}  // namespace host::dos
