#include "qvtool/aligned_writes.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qvtool {

void AlignedWrites::start(SNDFILE* sf, int fd, size_t frame_bytes) {
    sf_ = sf;
    fd_ = fd;
    frame_bytes_ = std::max<size_t>(frame_bytes, 1);
    at_ = -1;
    copied_size_ = 0;
    lasting_ = {};
}

void* AlignedWrites::room(size_t n) {
    if (!lasting_.empty()) {  // what is held back comes first
        const auto held = lasting_;
        lasting_ = {};
        copy_in(held);
    }
    if (copied_size_ + n > copied_capacity_) {
        const size_t capacity = std::max(copied_size_ + n, WriteSize + PageSize);
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (copied_size_ > 0) std::memcpy(bigger.get(), copied_.get(), copied_size_);
        copied_ = std::move(bigger);
        copied_capacity_ = capacity;
    }
    return copied_.get() + copied_size_;
}

bool AlignedWrites::commit(size_t n) {
    copied_size_ += n;
    return write_ready();
}

void AlignedWrites::copy_in(std::span<const uint8_t> bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    copied_size_ += bytes.size();
}

bool AlignedWrites::put(std::span<const uint8_t> bytes, bool lasting) {
    if (bytes.empty()) return true;
    if (!lasting || at_ < 0) {  // before the first write no boundary is known yet
        copy_in(bytes);
        return write_ready();
    }
    if (!lasting_.empty() && lasting_.data() + lasting_.size() != bytes.data()) {
        const auto held = lasting_;
        lasting_ = {};
        copy_in(held);
    }
    if (copied_size_ > 0) {
        // Copy only what brings the copied bytes to a page boundary, write them, and keep
        // the rest where it is.
        const uint64_t end = static_cast<uint64_t>(at_) + copied_size_;
        size_t to_boundary = static_cast<size_t>((PageSize - end % PageSize) % PageSize);
        to_boundary += (frame_bytes_ - to_boundary % frame_bytes_) % frame_bytes_;
        const size_t take = std::min(to_boundary, bytes.size());
        copy_in(bytes.first(take));
        bytes = bytes.subspan(take);
        if (bytes.empty()) return write_ready();
        if (!write(copied_.get(), copied_size_)) return false;
        copied_size_ = 0;
    }
    lasting_ =
        lasting_.empty() ? bytes : std::span(lasting_.data(), lasting_.size() + bytes.size());
    return write_ready();
}

// Writes the held-back bytes up to the last page boundary once there are enough of them.
bool AlignedWrites::write_ready() {
    const size_t held = copied_size_ > 0 ? copied_size_ : lasting_.size();
    if (held < WriteSize) return true;
    size_t n = held;
    if (at_ >= 0) {
        const uint64_t end = (static_cast<uint64_t>(at_) + held) & ~(PageSize - 1);
        n = end > static_cast<uint64_t>(at_) ? static_cast<size_t>(end - uint64_t(at_)) : 0;
        n -= n % frame_bytes_;
        if (n == 0) return true;
    }
    if (copied_size_ > 0) {
        if (!write(copied_.get(), n)) return false;
        copied_size_ -= n;
        if (copied_size_ > 0) std::memmove(copied_.get(), copied_.get() + n, copied_size_);
    } else {
        if (!write(lasting_.data(), n)) return false;
        lasting_ = lasting_.subspan(n);
    }
    return true;
}

bool AlignedWrites::flush() {
    bool ok = true;
    if (copied_size_ > 0) ok = write(copied_.get(), copied_size_);
    if (ok && !lasting_.empty()) ok = write(lasting_.data(), lasting_.size());
    copied_size_ = 0;
    lasting_ = {};
    return ok;
}

bool AlignedWrites::write(const uint8_t* bytes, size_t n) {
    if (sf_write_raw(sf_, bytes, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
        return false;
    // The library writes the header before the first samples; where they end is learnt
    // from the descriptor.
    at_ = at_ >= 0 ? at_ + static_cast<off_t>(n) : ::lseek(fd_, 0, SEEK_CUR);
    return true;
}

}  // namespace qvtool
