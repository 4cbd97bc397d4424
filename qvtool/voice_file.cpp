#include "qvtool/voice_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "format/voice_format.h"
#include "qvtool/output_file.h"

namespace qvtool {

namespace {

// The mapped inputs, for the bus-error handler: a page of a file that shrank under its
// mapping raises SIGBUS when it is read.
struct Mapping {
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> size{0};
    std::atomic<int> fd{-1};
    std::atomic<bool> lost{false};
    // The thread that mapped it: a shrunk input holds back only the outputs of its own
    // conversion, not those that other threads make from other inputs at the same time.
    std::atomic<uint64_t> owner{0};
};
std::array<Mapping, 256> g_mappings;

uint64_t this_thread_number() {
    static std::atomic<uint64_t> next{1};
    thread_local const uint64_t number = next++;
    return number;
}
uintptr_t g_page_size = 4096;

// The pages from the one that faulted to the end of the mapping become zeros, which the
// reader takes in place of what the file lost; a fault anywhere else is left to end the
// program as it would have.
extern "C" void on_bus_error(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Mapping& m : g_mappings) {
        const uintptr_t start = m.start.load();
        const size_t size = m.size.load();
        if (start == 0 || at < start || at - start >= size) continue;
        const uintptr_t page = at & ~(g_page_size - 1);
        const uintptr_t end = (start + size + g_page_size - 1) & ~(g_page_size - 1);
        if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            m.lost = true;
            return;
        }
    }
    ::signal(SIGBUS, SIG_DFL);
}

bool mapping_shrank(const Mapping& m) {
    if (m.lost.load()) return true;
    struct stat st {};
    return ::fstat(m.fd.load(), &st) == 0 && static_cast<uint64_t>(st.st_size) < m.size.load();
}

// Installed with the first mapping: the handler, and the guard that keeps any output from
// being put in place while a mapped input has shrunk.
void watch_mappings() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
        set_place_guard([](std::string& err) {
            for (const Mapping& m : g_mappings) {
                if (m.start.load() != 0 && m.owner.load() == this_thread_number() &&
                    mapping_shrank(m)) {
                    err = FileBytes::ShrankReason;
                    return false;
                }
            }
            return true;
        });
    });
}

int register_mapping(const void* start, size_t size, int fd) {
    watch_mappings();
    for (size_t i = 0; i < g_mappings.size(); ++i) {
        Mapping& m = g_mappings[i];
        uintptr_t free = 0;
        if (!m.start.compare_exchange_strong(free, UINTPTR_MAX)) continue;
        m.size = size;
        m.fd = fd;
        m.lost = false;
        m.owner = this_thread_number();
        m.start = reinterpret_cast<uintptr_t>(start);
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

FileBytes::~FileBytes() {
    release();
}

void FileBytes::release() {
    if (slot_ >= 0) g_mappings[static_cast<size_t>(slot_)].start = 0;
    slot_ = -1;
    if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    read_.clear();
    bytes_ = {};
}

bool FileBytes::shrank() const {
    if (slot_ >= 0) return mapping_shrank(g_mappings[static_cast<size_t>(slot_)]);
    return false;
}

bool FileBytes::open(const std::string& path, std::string& err, bool every_byte) {
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                         MAP_PRIVATE | (every_byte ? MAP_POPULATE : 0), fd, 0);
        if (m != MAP_FAILED) {
            fd_ = fd;
            mapped_ = m;
            mapped_size_ = static_cast<size_t>(st.st_size);
            slot_ = register_mapping(mapped_, mapped_size_, fd_);
            if (!every_byte) ::madvise(mapped_, mapped_size_, MADV_SEQUENTIAL | MADV_WILLNEED);
            bytes_ = {static_cast<const uint8_t*>(m), mapped_size_};
            return true;
        }
    }
    // A pipe, a device or an empty file: read to the end, or to the end of a header that
    // is no voice file's.
    uint8_t buffer[65536];
    for (;;) {
        const bool header_only = read_.size() < voc::HeaderSize;
        const size_t want = header_only ? voc::HeaderSize - read_.size() : sizeof buffer;
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = std::string("cannot read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        read_.insert(read_.end(), buffer, buffer + n);
        if (header_only && read_.size() == voc::HeaderSize &&
            !voc::header_is_valid(
                std::span<const uint8_t, voc::HeaderSize>(read_.data(), voc::HeaderSize)))
            break;
    }
    ::close(fd);
    bytes_ = read_;
    return true;
}

bool load_voice_file(const std::string& path, FileBytes& file, std::string& err, bool every_byte) {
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
