// A voice file as qvtool reads it: the whole file in memory, its header checked as the
// editor checks it, and a block source over the blocks behind the header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qvtool/output_file.h"
#include "voice/block_player.h"

namespace qvtool {

// A whole file's bytes: mapped when it is a regular file (no copy, so that exporting a
// large file costs little more than reading it), else read into memory, and then only
// past the header when the header is a voice file's: a device that never ends is not read
// whole for nothing.
//
// A mapped file that shrinks while it is read does not stop the program: the pages it
// lost read as zeros, shrank() says so, and no output is put in place while it is true.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // False with the system's reason. `every_byte` when all of the file will be read: its
    // pages are then mapped at once, which costs less than one fault per few pages.
    bool open(const std::string& path, std::string& err, bool every_byte = false);
    std::span<const uint8_t> bytes() const { return bytes_; }
    // True when the mapped file has become shorter than it was when opened.
    bool shrank() const;
    // The one-line reason for it, naming no file.
    static constexpr const char* ShrankReason = InputShrankReason;

private:
    void release();

    int fd_ = -1;  // kept open to see whether the file has shrunk
    int slot_ = -1;
    void* mapped_ = nullptr;
    size_t mapped_size_ = 0;
    std::vector<uint8_t> read_;
    std::span<const uint8_t> bytes_;
};

// Opens `path` as a voice file; false with a one-line reason when it cannot be read, is
// shorter than a header or its header's check word is wrong. The signature text is not
// looked at.
bool load_voice_file(const std::string& path, FileBytes& file, std::string& err,
                     bool every_byte = false);

// The blocks of a loaded file for the drivers' block walker; positions count from the
// file's first byte, so that they are the offsets a user sees.
class FileBytesSource : public drivers::BlockSource {
public:
    explicit FileBytesSource(std::span<const uint8_t> file);
    bool read(std::span<uint8_t> out) override;
    uint64_t position() override { return position_; }
    bool seek(uint64_t position) override;
    const uint8_t* view(size_t n) override;

private:
    std::span<const uint8_t> file_;
    uint64_t position_;
};

// The card's byte rate for a DSP time constant (both channels counted).
inline uint32_t byte_rate(uint8_t time_constant) {
    return 1000000u / (256u - time_constant);
}

}  // namespace qvtool
