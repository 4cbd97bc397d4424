// Arbitrary bytes as the voice store's content, packed with each encoder and with silence
// suppression: the data never grows, stays a block sequence ending in its Terminator, and
// nothing is read or written outside the buffer (which is exactly the content).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "voice/pack.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t choice = input.ConsumeIntegral<uint8_t>();
    const uint16_t threshold = input.ConsumeIntegralInRange<uint16_t>(1, 50);
    const uint16_t window = input.ConsumeIntegralInRange<uint16_t>(100, 400);
    std::vector<uint8_t> buffer = input.ConsumeRemainingBytes<uint8_t>();
    if (buffer.empty()) return 0;
    const std::vector<uint8_t> content = buffer;
    voice::BlockBuffer store(buffer, nullptr);
    std::copy(content.begin(), content.end(), buffer.begin());
    const auto before = store.data_length(0);
    voice::PackResult r;
    if (choice % 4 == 3) {
        r = voice::suppress_silence(store, 0, {threshold, window});
    } else {
        r = voice::pack_store(store, 0, static_cast<voc::PackType>(choice % 4 + 1));
    }
    require(r.length <= before.length);
    if (before.error != voice::StoreError::None) {
        require(buffer == content);
        return 0;
    }
    const auto after = store.data_length(0);
    require(after.error == voice::StoreError::None && after.length == r.length);
    return 0;
}
