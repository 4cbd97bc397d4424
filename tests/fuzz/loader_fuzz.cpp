// Arbitrary bytes as a file on disk, loaded into a tiny store whole, as raw data and as a
// range of blocks, then drawn as a block list page. The store's buffer is exactly its
// capacity, so a read or write one byte too far is caught by the sanitizers.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/files/block_list.h"
#include "editor/files/file_commands.h"
#include "host/api/dos_services.h"

namespace {

// One read-only file in memory behind handle 5.
class OneFile final : public host::DosServices {
public:
    explicit OneFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    host::DosError create(std::string_view, uint8_t, host::FileHandle&) override {
        return host::DosError::AccessDenied;
    }
    host::DosError create_new(std::string_view, uint8_t, host::FileHandle&) override {
        return host::DosError::AccessDenied;
    }
    // Name and mode are ignored; opening rewinds the one position that all handles share.
    host::DosError open(std::string_view, host::OpenMode, host::FileHandle& h) override {
        h = 5;
        position_ = 0;
        return host::DosError::None;
    }
    host::DosError close(host::FileHandle) override { return host::DosError::None; }
    // Reads short at the end: with 10 bytes, position 8 and a buffer of 4, done is 2. The next
    // read gives done 0, still without an error.
    host::DosError read(host::FileHandle, std::span<uint8_t> buffer, uint32_t& done) override {
        const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        done = static_cast<uint32_t>(std::min<uint64_t>(left, buffer.size()));
        // A seek may leave the position past the end, so the start is clamped to keep the iterator
        // within bytes_ even when done is 0.
        std::copy_n(
            bytes_.begin() + static_cast<long>(std::min<uint64_t>(position_, bytes_.size())), done,
            buffer.begin());
        position_ += done;
        return host::DosError::None;
    }
    host::DosError write(host::FileHandle, std::span<const uint8_t>, uint32_t& done) override {
        done = 0;
        return host::DosError::AccessDenied;
    }
    host::DosError seek(host::FileHandle, int64_t offset, host::SeekOrigin origin,
                        uint32_t& position) override {
        int64_t base = origin == host::SeekOrigin::Start     ? 0
                       : origin == host::SeekOrigin::Current ? static_cast<int64_t>(position_)
                                                             : static_cast<int64_t>(bytes_.size());
        const int64_t target = base + offset;
        // A target past the end is accepted, but one below 0 or beyond 32 bits is refused before
        // position_ changes: offset -20 from the end of 10 bytes gives -10 and fails.
        if (target < 0 || target > 0xFFFFFFFFLL) return host::DosError::InvalidFunction;
        position_ = static_cast<uint64_t>(target);
        position = static_cast<uint32_t>(position_);
        return host::DosError::None;
    }
    host::DosError remove(std::string_view) override { return host::DosError::AccessDenied; }
    host::DosError rename(std::string_view, std::string_view, bool) override {
        return host::DosError::AccessDenied;
    }
    host::DosError file_length(host::FileHandle, uint32_t& length) override {
        length = static_cast<uint32_t>(bytes_.size());
        return host::DosError::None;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

}  // namespace

// The integers are taken from the back of the input and must be drawn before
// ConsumeRemainingBytes, which leaves nothing; the front of the input becomes the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint32_t capacity = input.ConsumeIntegralInRange<uint32_t>(1, 400);
    const uint32_t first = input.ConsumeIntegralInRange<uint32_t>(0, 300);
    const uint32_t count = input.ConsumeIntegralInRange<uint32_t>(0, 300);
    const int32_t top = input.ConsumeIntegralInRange<int32_t>(0, 300);
    // Chosen apart from the file's bytes, so a file may be read as having a header it lacks.
    const bool header = input.ConsumeBool();
    OneFile file(input.ConsumeRemainingBytes<uint8_t>());
    std::vector<uint8_t> buffer(capacity);
    editor::VoiceStore store(buffer, nullptr);
    editor::EditorState state;
    state.store = &store;
    state.dos = &file;
    state.files.has_header = header;
    host::FileHandle h = 0;
    file.open("F", host::OpenMode::Read, h);

    editor::BlockTable table;
    // The 1 added keeps the page number from being 0 when first is less than a page.
    editor::scan_page(state, table, h, 1 + first / editor::BlocksPerPage, header);
    if (table.entries.size() > editor::BlocksPerPage) std::abort();
    editor::range_size(state, table, h, first, count);
    // first and count ignore what the file holds, so the range can start or end beyond its last
    // block. Nothing here rewinds the handle between calls; each starts where the one before left
    // the position.
    editor::load_blocks(state, h, first, count, header);
    // Set after the load, so build_page gets this value even when it lies beyond the last row.
    store.state.top_row = top;
    std::array<editor::PageRow, editor::PageRows> rows;
    editor::build_page(state, rows);
    // The second load goes into a store that already holds the outcome of the first, not into a
    // fresh one.
    editor::load_blocks(state, h, 0, 0, header);
    store.state.top_row = top;
    editor::build_page(state, rows);
    return 0;
}
