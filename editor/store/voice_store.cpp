#include "editor/store/voice_store.h"

namespace editor {

VoiceStore::VoiceStore(std::span<uint8_t> buffer, host::MemoryServices* pool)
    : voice::BlockBuffer(buffer, pool) {}

void VoiceStore::clear() {
    voice::BlockBuffer::clear();
    state = StoreState{};
}

}  // namespace editor
