/*
 * Checks the packing of voice blocks in memory and from file to file. In memory, the VoiceStore
 * works in place on a buffer, and the marks or the current block pick what is packed. For files, a
 * fixture writes a source into a temporary directory, packs it through a host DOS and reads the
 * target back. packed_alone ties the two together: its bytes are the reference for marked blocks
 * and for files packed by ratio.
 */
#include "editor/pack/pack_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/dos/host_dos.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/store_blocks.h"

namespace {

using editor::PackChoice;
using namespace pack_test;
// The helper, not the library's namespace of the same name.
using pack_test::voice;
using Bytes = std::vector<uint8_t>;

// Lays the blocks into a buffer with room to spare and sets the row count and no_data by hand. The
// buffer is declared before the store because members are initialised in that order and the store
// works on those bytes. The 0xEE fill keeps what follows the blocks from passing for a terminator,
// which is 0.
struct Store {
    explicit Store(const Bytes& blocks, size_t capacity = 0)
        : buffer(std::max(capacity, blocks.size() + 16), 0xEE), store(buffer, nullptr) {
        std::copy(blocks.begin(), blocks.end(), buffer.begin());
        store.state.row_count = int32_t(store.count_rows());
        store.state.no_data = false;
    }
    Bytes data() const { return {buffer.begin(), buffer.begin() + store.data_length(0).length}; }
    Bytes buffer;
    editor::VoiceStore store;
};

// The blocks packed by pack_store on their own, for comparison.
Bytes packed_alone(Bytes blocks, voc::PackType pack) {
    blocks.push_back(0);
    Store s(blocks);
    const auto r = voice::pack_store(s.store, 0, pack);
    // The returned length counts the terminator added above; it is dropped so that other blocks
    // can follow the result.
    return {s.buffer.begin(), s.buffer.begin() + r.length - 1};
}

TEST(PackBlocks, CurrentAndMarkedBlocks) {
    const auto a = voice_like(1201, 1);
    Bytes head, chosen, tail;
    silence(head, 100, 131);
    voice(chosen, 131, 0, a);
    subsequence(chosen, voice_like(600, 2));
    marker(tail, 5);
    voice(tail, 131, 0, voice_like(90, 3));
    Bytes all = head;
    all.insert(all.end(), chosen.begin(), chosen.end());
    all.insert(all.end(), tail.begin(), tail.end());
    all.push_back(0);

    // Row numbers: 1 silence, 2 voice, 3 subsequence, 4 marker, 5 voice.
    {
        SCOPED_TRACE("marked 2 to 3, 3:1; the rest follows");
        Store s(all);
        // Marks count rows from 1 and include both ends, so 2 to 3 covers the voice and its
        // Subsequence.
        s.store.state.begin_mark = 2;
        s.store.state.end_mark = 3;
        const auto r = editor::pack_chosen_blocks(s.store, PackChoice::Ratio3To1, {});
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.block_change, 0);
        Bytes expected = head;
        const auto p = packed_alone(chosen, voc::PackType::Adpcm26);
        expected.insert(expected.end(), p.begin(), p.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        expected.push_back(0);
        EXPECT_EQ(s.data(), expected);
    }
    struct Refused {
        const char* name;
        int32_t current;
        PackChoice choice;
        uint8_t error;
    };
    // current_block counts from 0, unlike the marks: 2 is the Subsequence in row 3, and 5 lies
    // past the five blocks, on the terminator.
    const Refused refused[] = {
        {"current Silence", 0, PackChoice::Ratio2To1, 21},
        {"current Subsequence", 2, PackChoice::Ratio2To1, 21},
        {"Terminator row", 5, PackChoice::Ratio2To1, 21},
        {"voice without silence", 1, PackChoice::SuppressSilence, 20},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Store s(all);
        s.store.state.current_block = c.current;
        EXPECT_EQ(editor::pack_chosen_blocks(s.store, c.choice, {}).error, c.error);
        EXPECT_EQ(s.data(), all);
    }
    {
        SCOPED_TRACE("already packed");
        Store s(all);
        s.store.state.current_block = 1;
        ASSERT_EQ(editor::pack_chosen_blocks(s.store, PackChoice::Ratio2To1, {}).error, 0);
        const Bytes once = s.data();
        EXPECT_EQ(editor::pack_chosen_blocks(s.store, PackChoice::Ratio4To1, {}).error, 21);
        EXPECT_EQ(s.data(), once);
    }
    {
        SCOPED_TRACE("silence in the current block: two blocks more");
        Bytes blocks = head;
        voice(blocks, 131, 0, [] {
            Bytes d = voice_like(300, 4);
            d.back() = 30;  // the quiet stretch is exactly the 400 bytes between
            d.insert(d.end(), 400, 128);
            Bytes e = voice_like(300, 5);
            e.front() = 30;
            d.insert(d.end(), e.begin(), e.end());
            return d;
        }());
        blocks.insert(blocks.end(), tail.begin(), tail.end());
        blocks.push_back(0);
        Store s(blocks);
        s.store.state.begin_mark = 2;
        s.store.state.end_mark = 2;
        const auto r = editor::pack_chosen_blocks(s.store, PackChoice::SuppressSilence, {});
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.block_change, 2);
        // One silence in front, then voice, silence and voice from the split block with the marker
        // and voice of the tail, then the terminator: 7 rows where there were 5.
        EXPECT_EQ(s.store.count_rows(), 1u + 5u + 1u);
        // The 400 quiet samples go; a silence block of 4 + 3 bytes and the 4 + 2 bytes that head a
        // second voice block come in, 387 bytes less in all.
        EXPECT_EQ(s.data().size(), blocks.size() - 400 + 7 + 6);
    }
}

TEST(PackBlocks, SameFileNames) {
    EXPECT_TRUE(editor::same_file_name("c:\\voice\\a.voc", "C:\\VOICE\\A.VOC"));
    EXPECT_FALSE(editor::same_file_name("A.VOC", "B.VOC"));
    EXPECT_FALSE(editor::same_file_name("A.VOC", "A.VO"));
}

// Gives each test its own directory, mapped as drive C. pack builds a new host and a new store on
// every call, so runs within a test share only the files: the out.voc of one successful run is
// still there when the next begins.
class PackFile : public testing::Test {
protected:
    editor::PackReport pack(size_t capacity, PackChoice choice, unsigned failed_writes = 0) {
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        host::dos::HostDos dos(options);
        if (failed_writes > 0)
            dos.inject_critical_error('C', host::dos::IoOperation::Write,
                                      host::CriticalError::WriteFault, failed_writes);
        Bytes buffer(capacity);
        editor::VoiceStore store(buffer, nullptr);
        return editor::pack_file_to_file(dos, store, "SRC.VOC", "out.voc", choice, {});
    }
    void write_source(const Bytes& blocks) {
        Bytes file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
        file.insert(file.end(), blocks.begin(), blocks.end());
        dir.write("src.voc", file);
    }
    test::TempDir dir;
};

// A file far larger than the store packs block by block, its long blocks in parts, to
// exactly the bytes of packing all of it in memory.
TEST_F(PackFile, LargerThanTheStoreGivesTheSameBytes) {
    Bytes blocks;
    voice(blocks, 131, 0, voice_like(5001, 7));
    marker(blocks, 2);
    subsequence(blocks, voice_like(3002, 8));
    extended(blocks, voc::extended_constant_from_rate(8000, false), 0, 0);
    voice(blocks, 131, 0, voice_like(700, 9));
    // 211 is 1000000 / (256 - 211) = 22222 Hz. FailuresLeaveNoTarget has such a block refused with
    // 21 when it is alone; beside blocks that do pack, the run succeeds.
    voice(blocks, 211, 0, voice_like(700, 10));
    blocks.push_back(0);
    write_source(blocks);
    for (const auto choice :
         {PackChoice::Ratio2To1, PackChoice::Ratio3To1, PackChoice::Ratio4To1}) {
        SCOPED_TRACE(int(choice));
        Bytes expected(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
        // The terminator is left off because packed_alone adds one. The cast needs PackChoice and
        // voc::PackType to number the ratios alike.
        const auto p = packed_alone({blocks.begin(), blocks.end() - 1}, voc::PackType(choice));
        expected.insert(expected.end(), p.begin(), p.end());
        expected.push_back(0);
        // The samples alone come to 9403 bytes: 100000 holds everything, 1000 is less than the
        // first block, and 50 is less than any of the sample blocks.
        for (const size_t capacity : {size_t{100000}, size_t{1000}, size_t{50}}) {
            SCOPED_TRACE(capacity);
            const auto r = pack(capacity, choice);
            EXPECT_EQ(r.error, 0);
            EXPECT_EQ(dir.read("out.voc"), expected);
        }
    }
}

TEST_F(PackFile, FailuresLeaveNoTarget) {
    struct Case {
        const char* name;
        Bytes file;  // empty: no source file
        PackChoice choice;
        uint8_t error;
        std::string text;
        int32_t number;
        unsigned failed_writes = 0;
    };
    Bytes fast(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    voice(fast, 211, 0, voice_like(3000, 1));
    fast.push_back(0);
    Bytes unknown(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    voice(unknown, 131, 0, voice_like(3000, 1));
    // An empty block of type 9 follows a voice that can be packed, so the error comes after valid
    // data; the report's number then gives the 9.
    unknown.push_back(9);
    unknown.insert(unknown.end(), {0, 0, 0});
    Bytes headless = fast;
    headless[24] ^= 1;
    Bytes cut = fast;
    cut.resize(2000);
    const Case cases[] = {
        {"only block at 22222 Hz", fast, PackChoice::Ratio2To1, 21, "", 0},
        {"nothing silent", fast, PackChoice::SuppressSilence, 20, "", 0},
        {"unknown type", unknown, PackChoice::Ratio2To1, 14, "", 9},
        {"not a voice file", headless, PackChoice::Ratio2To1, 15, "", 0},
        {"data ends inside a block", cut, PackChoice::Ratio2To1, 5, "Source File", 0},
        {"no source", {}, PackChoice::Ratio2To1, 4, "SRC.VOC", 0},
        {"write fault", unknown, PackChoice::Ratio2To1, 6, "out.voc", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one directory, so the row without a source would otherwise find the file
        // of the row before.
        std::filesystem::remove(dir / "src.voc");
        if (!c.file.empty()) dir.write("src.voc", c.file);
        // The unknown type and the cut file are read block by block: the store is small.
        const auto r = pack(1000, c.choice, c.failed_writes);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.number, c.number);
        EXPECT_FALSE(dir.exists("out.voc"));
    }
}

TEST_F(PackFile, SilenceSuppressionWithTheStoreAsBuffer) {
    Bytes quiet_voice = voice_like(300, 2);
    quiet_voice.insert(quiet_voice.end(), 500, 129);
    Bytes blocks;
    voice(blocks, 131, 0, quiet_voice);
    subsequence(blocks, voice_like(200, 3));
    blocks.push_back(0);
    write_source(blocks);
    Bytes expected(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    voice(expected, 131, 0, voice_like(300, 2));
    silence(expected, 500, 131);
    // A Subsequence has no rate of its own and continues the voice before it. With silence now
    // between them it has to become a voice block, carrying the 131 and 0 of the first.
    voice(expected, 131, 0, voice_like(200, 3));
    expected.push_back(0);
    // Whole in the store, and block by block (the Subsequence then read on its own).
    for (const size_t capacity : {size_t{100000}, size_t{900}}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(pack(capacity, PackChoice::SuppressSilence).error, 0);
        EXPECT_EQ(dir.read("out.voc"), expected);
    }
}

}  // namespace
