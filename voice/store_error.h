// The numbered errors the voice data raises. Their values are the numbers the editor reports
// them by (its ErrorCode takes them from here), so a caller may hand them on as they are.
#pragma once

#include <cstdint>

namespace voice {

enum class StoreError : uint8_t {
    None = 0,
    OutOfSystemMemory = 7,    // "out of system memory"
    VoiceFileDataError = 15,  // "voice file data error"
    InsufficientMemory = 18,  // "insufficient memory"
};

}  // namespace voice
