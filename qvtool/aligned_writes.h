// The sample data of a sound file being written, handed to the sound-file library in large
// pieces that end on page boundaries of the file.
//
// The page cache takes a write most cheaply when it starts and ends on a page boundary: a
// write that ends inside a page makes the next one start with a run of small pages. A WAV
// file's data starts after a header of 44 bytes or more, so writes of whatever the block
// walker plays cost up to twice as much as the same bytes copied from file to file.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qvtool {

class AlignedWrites {
public:
    // A new file's data: `fd` is the descriptor `sf` writes to; `frame_bytes` the bytes of
    // one frame, a multiple of which every write holds.
    void start(SNDFILE* sf, int fd, size_t frame_bytes);

    // Bytes of the file's data, in order. `lasting` bytes stay where they are until
    // flush(), so they are written from there instead of being copied.
    bool put(std::span<const uint8_t> bytes, bool lasting);

    // Room for `n` bytes to be made in place (as converted samples), then taken by
    // commit(n).
    void* room(size_t n);
    bool commit(size_t n);

    // Writes everything held back; needed before any other write to the file and before
    // it is closed.
    bool flush();

    static constexpr size_t WriteSize = 256u << 10;
    static constexpr uint64_t PageSize = 4096;

private:
    bool write_ready();
    bool write(const uint8_t* bytes, size_t n);
    void copy_in(std::span<const uint8_t> bytes);

    SNDFILE* sf_ = nullptr;
    int fd_ = -1;
    size_t frame_bytes_ = 1;
    off_t at_ = -1;  // the file offset of the next byte written; -1 until the first write
    // Held back: copied bytes, or else lasting bytes left where they are (never both).
    std::unique_ptr<uint8_t[]> copied_;
    size_t copied_size_ = 0;
    size_t copied_capacity_ = 0;
    std::span<const uint8_t> lasting_;
};

}  // namespace qvtool
