// Recording: the card's input in DMA blocks, written as a valid block sequence into a
// memory buffer or into an open voice file.
#pragma once

#include <cstdint>

#include "drivers/capture.h"
#include "host/api/dos_services.h"

namespace drivers {

struct RecordTarget {
    uint16_t rate = 0;  // bytes a second, both channels counted
    bool stereo = false;
    // Memory: the buffer and its length.
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    // Disk: the open file, the staging buffer (null: the driver's own) and its size.
    host::FileHandle handle = 0;
    uint8_t* staging = nullptr;
    uint32_t staging_size = 0;
    // Disk: where the open data block's header lies and where its Terminator is.
    uint32_t block_position = 0;
    uint32_t data_end = 0;
    uint32_t block_length = 0;
};

// An Extended block, a Voice block header and one sample, and the Terminator.
inline constexpr uint32_t MinimumRecordBuffer = 8 + 6 + 1 + 1;

// How a recording ended: 0 or the driver error code, and the DOS error code behind a write
// error.
struct RecordResult {
    uint16_t error = 0;
    uint16_t dos_error = 0;
};

RecordResult record_into_memory(SampleCapture& capture, RecordTarget& target);
// Writes the header and the first block headers; then record_into_file appends the data.
RecordResult start_file_recording(host::DosServices& dos, RecordTarget& target);
RecordResult record_into_file(SampleCapture& capture, host::DosServices& dos, RecordTarget& target);

}  // namespace drivers
