// Arbitrary bytes as the voice store's content: every walk, then a few moves, exchanges and
// text copies with arbitrary arguments, each compared with a plain model of what it must do.
// The store's buffer is exactly the content, so a read one byte too far is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/fake_memory.h"
#include "voice/block_buffer.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Operation {
    uint8_t kind;
    uint32_t x, y, z;
};

// Walks from `position` and checks that every result stays inside the buffer.
void check_walks(const voice::BlockBuffer& store, uint32_t position, uint32_t count) {
    const std::span<const uint8_t> bytes = store.bytes();
    const uint64_t size = bytes.size();
    const auto length = store.data_length(position);
    if (position >= size) {
        require(length.length == 0);
    } else {
        require(length.length >= 1 && position + uint64_t{length.length} <= size);
        if (length.error == voice::StoreError::None)
            require(bytes[position + length.length - 1] == 0);
    }
    const auto found = store.find_block(position, count);
    require(found.position >= position || position >= size);
    if (position < size) require(found.position < size);
    require(found.number >= 1 && found.number - 1 <= count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t pool_choice = input.ConsumeIntegral<uint8_t>();
    std::vector<Operation> operations(input.ConsumeIntegralInRange<uint8_t>(0, 6));
    for (auto& operation : operations)
        operation = {input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint32_t>(),
                     input.ConsumeIntegral<uint32_t>(), input.ConsumeIntegral<uint32_t>()};
    const std::vector<uint8_t> content = input.ConsumeRemainingBytes<uint8_t>();
    if (content.empty()) return 0;
    const auto n = static_cast<uint32_t>(content.size());

    // No pool (a buffer on the stack), or a pool with 0 to 254 free paragraphs, so that
    // the exchange meets buffers of every size and none at all.
    std::optional<test::FakeMemory> pool;
    if (pool_choice != 0xFF) pool.emplace(pool_choice);

    auto buffer = std::make_unique<uint8_t[]>(n);
    voice::BlockBuffer store({buffer.get(), n}, pool ? &*pool : nullptr);
    std::memcpy(buffer.get(), content.data(), n);
    std::vector<uint8_t> model(content);

    check_walks(store, 0, UINT32_MAX);
    require(store.count_rows() == store.find_block(0, 32768).number);
    (void)store.check_growth(n);
    (void)store.check_block_growth(0, 1);

    for (const auto& [kind, x, y, z] : operations) {
        // Arguments mostly inside the buffer, sometimes just outside it.
        const uint32_t p = x % (n + 2), q = y % (n + 2), r = z % (n + 2);
        switch (kind % 4) {
            case 0:
                check_walks(store, p, y % 64);
                break;
            case 1: {
                const bool fits = uint64_t{p} + r <= n && uint64_t{q} + r <= n;
                require(store.move_bytes(p, q, r) == fits);
                if (fits) std::memmove(model.data() + q, model.data() + p, r);
                break;
            }
            case 2: {
                const uint32_t a = q, b = r;
                const bool fits = uint64_t{p} + a + b <= n;
                const bool done = kind & 0x80 ? store.exchange_ranges(p + a, b, p, a)
                                              : store.exchange_ranges(p, a, p + a, b);
                require(done == fits);
                if (fits)
                    std::rotate(model.begin() + p, model.begin() + p + a,
                                model.begin() + p + a + b);
                break;
            }
            default: {
                uint8_t text[40];
                const auto end =
                    voice::copy_text(std::span(text).first(y % 41),
                                     store.bytes().subspan(std::min(p, n)), uint8_t(z), z >> 8);
                if (end) require(*end < y % 41 && text[*end] == 0);
                break;
            }
        }
        require(std::memcmp(buffer.get(), model.data(), n) == 0);
        if (pool) require(pool->blocks_held() == 0);
    }
    check_walks(store, 0, UINT32_MAX);
    return 0;
}
