#include "joiner/joiner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "format/command_line.h"
#include "format/voice_format.h"
#include "host/api/memory_services.h"

namespace joiner {

namespace {

using host::DosError;
using host::DosServices;
using host::FileHandle;
using host::paragraphs_for;

constexpr std::string_view Title = "Quorvial Voice File Utility    Version 1.00\n\n";
constexpr std::string_view Usage =
    "Usage: TESSAKIN /Ttarget-filename [voice-file] [/Saa] [/Mbb] [/Rcc] [/RE]...\n"
    "\n"
    "\twhere: /Saa is the silence period to add\n"
    "\t       /Mbb is the marker to add\n"
    "\t       /Rcc is the start repeat\n"
    "\t       /RE  is the end repeat\n";

// Joining is a stream; buffers this size keep the system calls few enough that the copy
// runs at the speed of the disk. The order and bytes of the output do not depend on it.
constexpr size_t BufferSize = 128 * 1024;
// Smaller buffers would turn the copy into a stream of tiny system calls; a pool without room
// for two of them is refused.
constexpr size_t MinimumBufferSize = 4096;

// Silence blocks are written at 5000 Hz with 500 sample periods per tenth of a second.
constexpr uint8_t SilenceTimeConstant = 0x38;
constexpr uint32_t PeriodsPerTenth = 500;

class Target {
public:
    Target(DosServices& dos, FileHandle handle, std::span<uint8_t> buffer)
        : dos_(dos), handle_(handle), buffer_(buffer) {}

    void put(uint8_t byte) {
        if (used_ == buffer_.size()) flush();
        buffer_[used_++] = byte;
    }

    void put(std::span<const uint8_t> bytes) {
        // A run as large as the buffer goes out directly; copying it first gains nothing.
        if (bytes.size() >= buffer_.size()) {
            flush();
            if (!stopped_) write_out(bytes);
            return;
        }
        while (!bytes.empty()) {
            if (used_ == buffer_.size()) flush();
            const size_t n = std::min(bytes.size(), buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, bytes.data(), n);
            used_ += n;
            bytes = bytes.subspan(n);
        }
    }

    void flush() {
        if (used_ == 0) return;
        write_out(std::span(buffer_.data(), used_));
        used_ = 0;
    }

    bool stopped() const { return stopped_; }
    bool complete() const { return !stopped_ && !lost_bytes_; }

private:
    // A failed write sets the stop flag; a short one means the disk is full, which is
    // reported each time it happens.
    void write_out(std::span<const uint8_t> bytes) {
        uint32_t done = 0;
        const DosError error = dos_.write(handle_, bytes, done);
        if (error != DosError::None) {
            dos_.print("Error in writing target file.\n");
            stopped_ = true;
        } else if (done < bytes.size()) {
            dos_.print("Disk full.\n");
            lost_bytes_ = true;
        }
    }

    DosServices& dos_;
    FileHandle handle_;
    std::span<uint8_t> buffer_;
    size_t used_ = 0;
    bool stopped_ = false;
    bool lost_bytes_ = false;
};

class Source {
public:
    Source(DosServices& dos, FileHandle handle, std::span<uint8_t> buffer)
        : dos_(dos), handle_(handle), buffer_(buffer) {}

    // The next byte, or nothing at the end of the source.
    std::optional<uint8_t> take() {
        if (!fill()) return std::nullopt;
        return buffer_[next_++];
    }

    // Copies up to `count` bytes to the target; returns the number copied.
    uint32_t copy_to(Target& target, uint32_t count) {
        uint32_t copied = 0;
        while (copied < count && !target.stopped() && fill()) {
            const size_t n = std::min<size_t>(count - copied, held_ - next_);
            target.put(std::span(buffer_.data() + next_, n));
            next_ += n;
            copied += static_cast<uint32_t>(n);
        }
        return copied;
    }

    bool read_failed() const { return read_failed_; }

private:
    bool fill() {
        if (next_ < held_) return true;
        if (ended_) return false;
        uint32_t done = 0;
        if (dos_.read(handle_, buffer_, done) != DosError::None) {
            dos_.print("Error in reading source file.\n");
            read_failed_ = true;
            done = 0;
        }
        next_ = 0;
        held_ = done;
        ended_ = done == 0;
        return !ended_;
    }

    DosServices& dos_;
    FileHandle handle_;
    std::span<uint8_t> buffer_;
    size_t next_ = 0;
    size_t held_ = 0;
    bool ended_ = false;
    bool read_failed_ = false;
};

// Copies the blocks of a source behind its 26-byte header, which is skipped unread, up to
// its Terminator (not copied) or its end. Types are not interpreted.
void copy_blocks(Source& source, Target& target) {
    for (uint32_t i = 0; i < voc::HeaderSize; ++i) {
        if (!source.take()) return;
    }
    while (!target.stopped()) {
        const std::optional<uint8_t> type = source.take();
        if (!type || *type == 0) return;
        target.put(*type);
        uint32_t length = 0;
        for (int i = 0; i < 3; ++i) {
            const std::optional<uint8_t> byte = source.take();
            if (!byte) return;
            target.put(*byte);
            length |= uint32_t{*byte} << (8 * i);
        }
        if (source.copy_to(target, length) < length) return;
    }
}

void put_word_block(Target& target, voc::BlockType type, uint16_t value) {
    const uint8_t bytes[] = {static_cast<uint8_t>(type),      2, 0, 0, static_cast<uint8_t>(value),
                             static_cast<uint8_t>(value >> 8)};
    target.put(bytes);
}

void insert_switch_block(std::string_view arg, Target& target) {
    if (arg.size() < 2) return;
    const std::string_view number = arg.substr(2);
    switch (arg[1]) {
        case 'S': {
            const uint16_t period =
                static_cast<uint16_t>(uint32_t{parse_number(number)} * PeriodsPerTenth);
            const uint8_t bytes[] = {static_cast<uint8_t>(voc::BlockType::Silence),
                                     3,
                                     0,
                                     0,
                                     static_cast<uint8_t>(period),
                                     static_cast<uint8_t>(period >> 8),
                                     SilenceTimeConstant};
            target.put(bytes);
            break;
        }
        case 'M':
            put_word_block(target, voc::BlockType::Marker, parse_number(number));
            break;
        case 'R':
            if (arg.size() >= 3 && arg[2] == 'E') {
                const uint8_t bytes[] = {static_cast<uint8_t>(voc::BlockType::EndRepeat), 0, 0, 0};
                target.put(bytes);
            } else {
                put_word_block(target, voc::BlockType::Repeat, parse_number(number));
            }
            break;
        default:
            break;  // any other switch is only echoed
    }
}

bool fits_work_buffer(std::string_view text) {
    return text.size() < WorkBufferSize;
}

// A name for the file being built, in the target's directory, that no file has yet.
DosError create_temporary(DosServices& dos, std::string_view target, std::string& name,
                          FileHandle& handle) {
    const size_t cut = target.find_last_of("\\/:");
    const std::string directory(cut == std::string_view::npos ? "" : target.substr(0, cut + 1));
    DosError error = DosError::None;
    for (unsigned n = 0; n < 1000; ++n) {
        char leaf[16];
        std::snprintf(leaf, sizeof leaf, "TESSA%03u.$$$", n);
        name = directory + leaf;
        error = dos.create_new(name, host::AttrArchive, handle);
        if (error != DosError::FileExists) return error;
    }
    return error;
}

// The run itself: the target's buffer is the first half of `buffers`, the sources' the second.
int run_with_buffers(DosServices& dos, std::span<const std::string_view> args,
                     std::span<uint8_t> buffers);

}  // namespace

std::string upper_case(std::string_view text) {
    return voc::upper_case(text);
}

std::string replace_extension(std::string_view name) {
    return voc::with_voice_extension(name);
}

uint16_t parse_number(std::string_view text) {
    return static_cast<uint16_t>(voc::read_decimal(text));
}

int run_joiner(DosServices& dos, std::span<const std::string_view> args) {
    std::vector<uint8_t> buffers(2 * BufferSize);
    return run_with_buffers(dos, args, buffers);
}

int run_joiner(DosServices& dos, host::MemoryServices& memory,
               std::span<const std::string_view> args) {
    // Both buffers come out of one block of the program's memory, as large as it allows up
    // to the usual size; a smaller pool only means more system calls.
    const uint32_t wanted = paragraphs_for(2 * BufferSize);
    const uint32_t paragraphs = std::min(wanted, memory.largest_free());
    uint32_t segment = 0;
    if (paragraphs < paragraphs_for(2 * MinimumBufferSize) ||
        memory.allocate(paragraphs, segment) != DosError::None) {
        dos.print(Title);
        dos.print("Not enough memory.\n");
        return 1;
    }
    const size_t half = size_t{paragraphs} * host::ParagraphSize / 2;
    const int status = run_with_buffers(dos, args, std::span(memory.address(segment), 2 * half));
    memory.release(segment);
    return status;
}

namespace {

int run_with_buffers(DosServices& dos, std::span<const std::string_view> args,
                     std::span<uint8_t> buffers) {
    const std::span<uint8_t> target_buffer = buffers.first(buffers.size() / 2);
    const std::span<uint8_t> source_buffer = buffers.subspan(buffers.size() / 2);
    dos.print(Title);
    if (args.size() < 2) {
        dos.print(Usage);
        return 1;
    }
    const std::string first = upper_case(args[0]);
    if (first.size() < 2 || first[0] != '/' || first[1] != 'T') {
        dos.print("Target file not specified.\n");
        return 1;
    }
    const std::string target_name = replace_extension(std::string_view(first).substr(2));
    if (!fits_work_buffer(first) || !fits_work_buffer(target_name)) {
        dos.print("Target file name too long.\n");
        return 1;
    }

    // The target is built under a temporary name and put in place only once complete, so a
    // source that is the target itself reads its old content and a failed run loses nothing.
    FileHandle probe = 0;
    const DosError access = dos.open(target_name, host::OpenMode::Write, probe);
    if (access == DosError::None) dos.close(probe);
    std::string temporary;
    FileHandle handle = 0;
    if ((access != DosError::None && access != DosError::FileNotFound) ||
        create_temporary(dos, target_name, temporary, handle) != DosError::None) {
        dos.print("Error in creating " + target_name + ".\n");
        return 1;
    }

    bool all_joined = true;
    Target target(dos, handle, target_buffer);
    target.put(voc::VoiceHeader);
    for (size_t i = 1; i < args.size() && !target.stopped(); ++i) {
        const std::string arg = upper_case(args[i]);
        dos.print(arg + "\n");
        if (!fits_work_buffer(arg)) {
            dos.print("Argument too long, skipped.\n");
            all_joined = false;
            continue;
        }
        if (arg.front() == '/') {
            insert_switch_block(arg, target);
            continue;
        }
        const std::string name = replace_extension(arg);
        if (!fits_work_buffer(name)) {
            dos.print("Argument too long, skipped.\n");
            all_joined = false;
            continue;
        }
        FileHandle source_handle = 0;
        if (dos.open(name, host::OpenMode::Read, source_handle) != DosError::None) {
            dos.print("Open source file " + name + " error.\n");
            all_joined = false;
            continue;
        }
        Source source(dos, source_handle, source_buffer);
        copy_blocks(source, target);
        if (source.read_failed()) all_joined = false;
        dos.close(source_handle);
    }
    target.put(uint8_t{0});
    target.flush();
    const bool closed = dos.close(handle) == DosError::None;

    if (!target.complete() || !closed) {
        dos.remove(temporary);
        return 1;
    }
    if (dos.rename(temporary, target_name, true) != DosError::None) {
        dos.print("Error in writing target file.\n");
        dos.remove(temporary);
        return 1;
    }
    return all_joined ? 0 : 1;
}

}  // namespace

}  // namespace joiner
