// The work of the Pack menu's commands, apart from their dialogs: packing or suppressing
// silence in the chosen blocks of the store, and packing a voice file into a new file with
// the store as buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/store/voice_store.h"
#include "host/api/dos_services.h"
#include "voice/pack.h"

namespace editor {

enum class PackChoice : uint8_t {
    Ratio2To1 = 1,
    Ratio3To1 = 2,
    Ratio4To1 = 3,
    SuppressSilence = 4
};

// The editor's error numbers these commands report.
inline constexpr uint8_t PackErrorCannotOpen = 4;     // with the file name
inline constexpr uint8_t PackErrorCannotRead = 5;     // with "Source File"
inline constexpr uint8_t PackErrorCannotWrite = 6;    // with the file name
inline constexpr uint8_t PackErrorUnknownBlock = 14;  // with the type
inline constexpr uint8_t PackErrorDataError = 15;
inline constexpr uint8_t PackErrorDiskFull = 16;
inline constexpr uint8_t PackErrorNoSilence = 20;
inline constexpr uint8_t PackErrorCannotPack = 21;
inline constexpr uint8_t PackErrorSameNames = 33;

struct PackReport {
    uint8_t error = 0;   // 0 when done
    std::string text;    // the argument of errors 4 and 5
    int32_t number = 0;  // the argument of error 14
    // For the blocks of the store: how many logical blocks the chosen range gained (silence
    // suppression splits blocks), for moving the end mark.
    int32_t block_change = 0;
};

// Packs (or suppresses silence in) the marked blocks when both marks are set, otherwise the
// current block, which must then be a Voice block. The chosen blocks are cut off by a
// Terminator for the duration and the rest of the store follows them directly afterwards.
// Errors: 21 when nothing got shorter after packing or the current block is no Voice block,
// 20 when suppression found nothing, 15 for data the walk cannot follow.
PackReport pack_chosen_blocks(VoiceStore& store, PackChoice choice,
                              voice::SilenceSettings settings);

// Equal file names without regard to case: Pack File asks for the target again (error 33).
bool same_file_name(std::string_view a, std::string_view b);

// Packs the voice file `source` into a new file `target` through the store, which it
// clears at the end. A source whose data fits the store is packed in one pass; otherwise
// block by block, and a block larger than the store in parts of the store's size with the
// predictor and step carried over (its length field is rewritten at the end). On any
// failure, and when nothing was packed (21, or 20 for silence suppression), the target is
// deleted.
PackReport pack_file_to_file(host::DosServices& dos, VoiceStore& store, std::string_view source,
                             std::string_view target, PackChoice choice,
                             voice::SilenceSettings settings);

}  // namespace editor
