#include "qvtool/voice_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/voice_format.h"

namespace qvtool {

FileBytes::~FileBytes() {
    if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
}

bool FileBytes::open(const std::string& path, std::string& err, bool every_byte) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                         MAP_PRIVATE | (every_byte ? MAP_POPULATE : 0), fd, 0);
        if (m != MAP_FAILED) {
            ::close(fd);
            mapped_ = m;
            mapped_size_ = static_cast<size_t>(st.st_size);
            if (!every_byte) ::madvise(mapped_, mapped_size_, MADV_SEQUENTIAL | MADV_WILLNEED);
            bytes_ = {static_cast<const uint8_t*>(m), mapped_size_};
            return true;
        }
    }
    // A pipe, a device or an empty file: read to the end.
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        read_.insert(read_.end(), buffer, buffer + n);
    }
    ::close(fd);
    bytes_ = read_;
    return true;
}

bool load_voice_file(const std::string& path, FileBytes& file, std::string& err,
                     bool every_byte) {
    if (!file.open(path, err, every_byte)) return false;
    const auto bytes = file.bytes();
    if (bytes.size() < voc::HeaderSize) {
        err = "not a voice file: shorter than its 26-byte header";
        return false;
    }
    if (!voc::header_is_valid(
            std::span<const uint8_t, voc::HeaderSize>(bytes.data(), voc::HeaderSize))) {
        err = "not a voice file: the header's check word does not match its version";
        return false;
    }
    return true;
}

FileBytesSource::FileBytesSource(std::span<const uint8_t> file)
    : file_(file), position_(voc::HeaderSize) {}

bool FileBytesSource::read(std::span<uint8_t> out) {
    if (out.size() > file_.size() - position_) return false;
    std::copy_n(file_.begin() + static_cast<ptrdiff_t>(position_), out.size(), out.begin());
    position_ += out.size();
    return true;
}

const uint8_t* FileBytesSource::view(size_t n) {
    if (n > file_.size() - position_) return nullptr;  // read() then fails as it should
    const uint8_t* at = file_.data() + position_;
    position_ += n;
    return at;
}

bool FileBytesSource::seek(uint64_t position) {
    if (position > file_.size()) return false;
    position_ = position;
    return true;
}

}  // namespace qvtool
