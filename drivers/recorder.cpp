#include "drivers/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "card/driver_abi.h"
#include "format/voice_format.h"

namespace drivers {

namespace {

using Clock = std::chrono::steady_clock;
// Lengths and headers in a file reach the disk at least this often, so a recording cut
// off at any moment leaves a file that loads with all but its last second.
constexpr auto UpdateInterval = std::chrono::milliseconds(500);

void put_length(uint8_t* at, uint32_t length) {
    at[0] = static_cast<uint8_t>(length);
    at[1] = static_cast<uint8_t>(length >> 8);
    at[2] = static_cast<uint8_t>(length >> 16);
}

// The blocks that open a recording: an Extended block for stereo, then the Voice block's
// header with its time constant and pack type. Returns the bytes written into `out`.
uint32_t opening_blocks(const RecordTarget& t, uint8_t* out) {
    uint32_t n = 0;
    if (t.stereo) {
        const auto extended = static_cast<uint16_t>(65536u - 256000000u / t.rate);
        const uint8_t block[8] = {static_cast<uint8_t>(voc::BlockType::Extended),
                                  4,
                                  0,
                                  0,
                                  static_cast<uint8_t>(extended),
                                  static_cast<uint8_t>(extended >> 8),
                                  0,
                                  1};
        std::memcpy(out, block, sizeof block);
        n = sizeof block;
    }
    const uint8_t voice[6] = {static_cast<uint8_t>(voc::BlockType::Voice), 2, 0, 0,
                              voc::time_constant_from_rate(t.rate),        0};
    std::memcpy(out + n, voice, sizeof voice);
    return n + sizeof voice;
}

uint8_t time_constant(const RecordTarget& t) {
    return voc::time_constant_from_rate(t.rate);
}

// DMA blocks of at most a quarter of a second, so that the file's lengths are brought up
// to date well within a second at any rate.
uint32_t block_bytes(const SampleCapture& capture, const RecordTarget& t) {
    return std::clamp<uint32_t>(t.rate / 4u, 256u, capture.capture_block_limit());
}

RecordResult write_error(host::DosError e) {
    return {card::DriverWriteError, static_cast<uint16_t>(e)};
}

// A full disk is no DOS error.
constexpr RecordResult DiskFull{card::DriverDiskFull, 0};

}  // namespace

RecordResult record_into_memory(SampleCapture& capture, RecordTarget& t) {
    uint8_t* const buffer = t.buffer;
    uint32_t block = opening_blocks(t, buffer) - 6;  // the Voice block header
    uint32_t end = block + 6;                        // where the Terminator goes
    uint32_t length = 2;                             // of the open block
    buffer[end] = 0;
    if (const uint16_t e = capture.start_capture(time_constant(t), capture.capture_block_limit()))
        return {e, 0};
    for (;;) {
        if (length == voc::MaxBlockLength) {
            // The 24-bit length is full: go on in a Subsequence block, if it fits.
            if (end + 4 + 1 + 1 > t.capacity) return {};
            const uint8_t header[4] = {static_cast<uint8_t>(voc::BlockType::Subsequence), 0, 0, 0};
            std::memcpy(buffer + end, header, 4);
            block = end;
            end += 4;
            length = 0;
            buffer[end] = 0;
        }
        const uint32_t room = t.capacity - end - 1;
        const uint32_t part = std::min(room, voc::MaxBlockLength - length);
        if (part == 0) return {};  // the buffer is full
        const SampleCapture::Captured got = capture.take_captured(std::span(buffer + end, part));
        if (got.ended) return {got.error, 0};
        end += got.bytes;
        length += got.bytes;
        put_length(buffer + block + 1, length);
        buffer[end] = 0;
    }
}

namespace {

// The disk side: appends data behind the open block, keeps a Terminator at the end and the
// open block's length up to date.
class FileWriter {
public:
    FileWriter(host::DosServices& dos, RecordTarget& t) : dos_(dos), t_(t) {}

    // Writes `bytes` at `position` through DOS; the bytes actually stored.
    uint32_t write_at(uint32_t position, std::span<const uint8_t> bytes, host::DosError& e) {
        uint32_t at = 0;
        e = dos_.seek(t_.handle, position, host::SeekOrigin::Start, at);
        if (e != host::DosError::None) return 0;
        uint32_t done = 0;
        e = dos_.write(t_.handle, bytes, done);
        return done;
    }

    // Appends data behind the open block. The order keeps the file valid at every moment:
    // the data but its first byte and a new Terminator go behind the old Terminator, then
    // the length grows over them (the old Terminator is now a sample), then the first byte
    // replaces the old Terminator.
    RecordResult append(std::span<const uint8_t> data) {
        if (data.empty()) return {};
        scratch_.assign(data.begin() + 1, data.end());
        scratch_.push_back(0);
        host::DosError e = host::DosError::None;
        uint32_t done = write_at(t_.data_end + 1, scratch_, e);
        if (e != host::DosError::None) return write_error(e);
        const bool full = done != scratch_.size();
        if (full) {
            // The disk is full. Keep what landed but its last byte, which becomes the
            // Terminator; overwriting it needs no new space.
            if (done == 0) return DiskFull;
            --done;
            const uint8_t zero = 0;
            write_at(t_.data_end + 1 + done, std::span(&zero, 1), e);
        }
        const uint32_t added = full ? done + 1 : static_cast<uint32_t>(data.size());
        t_.block_length += added;
        if (const RecordResult r = update_length(); r.error) return r;
        write_at(t_.data_end, data.first(1), e);
        t_.data_end += added;
        if (e != host::DosError::None) return write_error(e);
        if (full) return DiskFull;
        return {};
    }

    RecordResult update_length() {
        uint8_t bytes[3];
        put_length(bytes, t_.block_length);
        host::DosError e = host::DosError::None;
        if (write_at(t_.block_position + 1, bytes, e) != 3 || e != host::DosError::None)
            return write_error(e);
        return {};
    }

    // Closes the open block and opens a Subsequence block behind it.
    RecordResult open_subsequence() {
        const uint8_t header[5] = {static_cast<uint8_t>(voc::BlockType::Subsequence), 0, 0, 0, 0};
        host::DosError e = host::DosError::None;
        const uint32_t done = write_at(t_.data_end, header, e);
        if (e != host::DosError::None) return write_error(e);
        if (done != sizeof header) {
            // Put the Terminator back where the new block would have begun.
            const uint8_t zero = 0;
            write_at(t_.data_end, std::span(&zero, 1), e);
            return DiskFull;
        }
        t_.block_position = t_.data_end;
        t_.data_end += 4;
        t_.block_length = 0;
        return {};
    }

private:
    host::DosServices& dos_;
    RecordTarget& t_;
    std::vector<uint8_t> scratch_;
};

}  // namespace

RecordResult start_file_recording(host::DosServices& dos, RecordTarget& t) {
    std::vector<uint8_t> start(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    uint8_t blocks[16];
    const uint32_t n = opening_blocks(t, blocks);
    start.insert(start.end(), blocks, blocks + n);
    start.push_back(0);
    FileWriter writer(dos, t);
    host::DosError e = host::DosError::None;
    const uint32_t done = writer.write_at(0, start, e);
    if (e != host::DosError::None) return write_error(e);
    if (done != start.size()) return DiskFull;
    t.block_position = voc::HeaderSize + n - 6;
    t.data_end = voc::HeaderSize + n;
    t.block_length = 2;
    return {};
}

RecordResult record_into_file(SampleCapture& capture, host::DosServices& dos, RecordTarget& t) {
    std::vector<uint8_t> own;
    if (!t.staging) {
        own.resize(t.staging_size);
        t.staging = own.data();
    }
    FileWriter writer(dos, t);
    uint32_t staged = 0;
    auto last_update = Clock::now();
    // Flushes the staged bytes, splitting where the open block's 24-bit length would
    // overflow.
    const auto flush = [&]() -> RecordResult {
        uint32_t from = 0;
        while (from < staged) {
            if (t.block_length == voc::MaxBlockLength)
                if (const RecordResult r = writer.open_subsequence(); r.error) return r;
            const uint32_t part = std::min(staged - from, voc::MaxBlockLength - t.block_length);
            if (const RecordResult r = writer.append(std::span(t.staging + from, part)); r.error)
                return r;
            from += part;
        }
        staged = 0;
        last_update = Clock::now();
        return {};
    };
    if (const uint16_t e = capture.start_capture(time_constant(t), block_bytes(capture, t)))
        return {e, 0};
    for (;;) {
        const SampleCapture::Captured got =
            capture.take_captured(std::span(t.staging + staged, t.staging_size - staged));
        if (got.ended) {
            // What the stop found captured goes into the file too.
            const RecordResult r = flush();
            return r.error ? r : RecordResult{got.error, 0};
        }
        staged += got.bytes;
        if (staged == t.staging_size || Clock::now() - last_update >= UpdateInterval)
            if (const RecordResult r = flush(); r.error) return r;
    }
}

}  // namespace drivers
