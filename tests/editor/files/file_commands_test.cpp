/*
 * Drives the file commands and the block list through the editor's own dialogs, over a temporary
 * directory that serves as drive C. A test writes its files, queues keys and pointer events, and
 * then calls a command, which consumes that input; the input must therefore be queued first and in
 * the order the dialogs appear. Afterwards the store, the files on disk, the menu states and the
 * recorded error labels are compared with bytes built by the small block helpers. Within a test,
 * later steps often rely on the name, range or unsaved flag left by earlier ones.
 */
#include "editor/files/file_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/app/main_window.h"
#include "editor/core/editor_state.h"
#include "editor/files/block_list.h"
#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "tests/editor/files/editor_rig.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_dir.h"
#include "ui/dialogs.h"

namespace {

using namespace editor;
using Bytes = std::vector<uint8_t>;

using editor_test::Editor;
using editor_test::Errors;

// Builds one block as it stands in a voice file: the type, the payload length in three bytes with
// the lowest first, then the payload. The length does not count these four leading bytes.
Bytes block(uint8_t type, const Bytes& payload) {
    Bytes b = {type, static_cast<uint8_t>(payload.size()),
               static_cast<uint8_t>(payload.size() >> 8),
               static_cast<uint8_t>(payload.size() >> 16)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The payload starts with rate byte 131, which is 8000 Hz, and a zero packing byte, so a block of
// 40 samples has length 42 and takes 46 bytes in all.
Bytes voice(uint32_t samples, uint8_t fill) {
    Bytes payload = {131, 0};
    payload.resize(samples + 2, fill);
    return block(1, payload);
}

// The Terminator is a single zero byte with no length behind it. It belongs to the data size and
// takes a row of its own in the block list.
Bytes voice_file(const std::vector<Bytes>& blocks, bool terminator = true) {
    Bytes file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    for (const Bytes& b : blocks) file.insert(file.end(), b.begin(), b.end());
    if (terminator) file.push_back(0);
    return file;
}

TEST(Loading, AVoiceFileLoadsWholeAndSavesBackByteForByte) {
    for (uint32_t extra : {0u, 1u}) {
        const Bytes file = voice_file({voice(40, 7), block(3, {0x3A, 0x11, 211}), voice(3, 9)});
        // A data size equal to the capacity loads whole.
        Editor e(static_cast<uint32_t>(file.size() - voc::HeaderSize) + extra);
        // The data is 46 + 7 + 9 + 1 = 63 bytes; the file header is not kept in the store, so the
        // capacity need not allow for it.
        e.dir.write("TAKE.VOC", file);
        e.keys({ui::KeyEnter});
        EXPECT_EQ(load_file(e.state), 1);
        EXPECT_EQ(e.state.file_name, "C:\\TAKE.VOC");
        EXPECT_EQ(e.data(), Bytes(file.begin() + voc::HeaderSize, file.end()));
        // Three blocks and the Terminator.
        EXPECT_EQ(e.store.state.row_count, 4);
        // Save becomes available through a modification and goes back to disabled once the data is
        // on disk.
        EXPECT_EQ(main_menu_item("File ", "Save").state, ui::Disabled);
        mark_modified(e.state);
        EXPECT_EQ(main_menu_item("File ", "Save").state, ui::Enabled);
        EXPECT_EQ(save_file(e.state), 1);
        EXPECT_EQ(e.dir.read("TAKE.VOC"), file);
        EXPECT_EQ(e.state.saved, 1);
        EXPECT_EQ(main_menu_item("File ", "Save").state, ui::Disabled);
        EXPECT_TRUE(e.errors.labels.empty());
    }
}

TEST(Loading, ARawFileIsFramedAsOneVoiceBlock) {
    Editor e;
    Bytes raw(1000, 0x80);
    raw[0] = 0x11;
    e.dir.write("RAW.VOC", raw);
    // Enter takes the file in the selector, 'y' accepts loading it as raw data and 'o' closes the
    // dialog that follows.
    e.keys({ui::KeyEnter, 'y', 'o'});
    EXPECT_EQ(load_file(e.state), 1);
    const Bytes d = e.data();
    // Four bytes of type and length, two of rate and packing, 1000 samples and the Terminator. The
    // block length covers the samples and the two bytes before them, hence 1002.
    ASSERT_EQ(d.size(), 1007u);
    EXPECT_EQ(voc::block_length(d, 0), 1002u);
    EXPECT_EQ(d[4], 131);
    EXPECT_EQ(d[6], 0x11);
    EXPECT_FALSE(e.state.files.has_header);
    // Declining the raw load leaves everything as it was.
    Editor f;
    f.dir.write("RAW.VOC", raw);
    f.keys({ui::KeyEnter, 'n'});
    EXPECT_EQ(load_file(f.state), 0);
    EXPECT_TRUE(f.state.no_data());
}

// A block cut short by the end of the file is a damaged file: the user is told, and the
// whole blocks in front of it load. Data that merely lacks its Terminator is not damaged.
TEST(Loading, ABlockCutShortIsReportedAndTheWholeBlocksBeforeItLoad) {
    const Bytes first = voice(10, 1);
    struct Case {
        const char* what;
        Bytes data;    // behind the header
        Bytes loaded;  // the store afterwards
        bool damaged;
    };
    // The block header claims 5002 bytes, but after the cut 296 stand behind it.
    Bytes first_cut = voice(5000, 3);
    first_cut.resize(300);
    Bytes second_cut = first;
    const Bytes second = voice(50, 2);
    // Leaving out the last 20 bytes keeps the header readable while its length points past the end
    // of the file.
    second_cut.insert(second_cut.end(), second.begin(), second.end() - 20);
    Bytes header_cut = first;
    // Just two of the four header bytes are there, so the length itself cannot be read.
    header_cut.insert(header_cut.end(), {1, 0x10});
    Bytes whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    Bytes whole_then_terminator = whole;
    whole_then_terminator.push_back(0);
    Bytes first_then_terminator = first;
    first_then_terminator.push_back(0);
    const Case cases[] = {
        {"first block claims more than the file holds", first_cut, {0}, true},
        {"second block cut short", second_cut, first_then_terminator, true},
        {"second block's header cut short", header_cut, first_then_terminator, true},
        {"no Terminator", whole, whole_then_terminator, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
        file.insert(file.end(), c.data.begin(), c.data.end());
        Editor e(1024);
        e.dir.write("CUT.VOC", file);
        e.keys({ui::KeyEnter});
        // The load counts as done even for a damaged file, and the first case succeeds with a
        // store that holds nothing but a Terminator.
        EXPECT_EQ(load_file(e.state), 1);
        EXPECT_EQ(e.data(), c.loaded);
        EXPECT_EQ(e.errors.labels,
                  c.damaged ? std::vector<std::string>{"Error 5315"} : std::vector<std::string>{});
        std::array<PageRow, PageRows> rows;
        const int shown = build_page(e.state, rows);
        // A Terminator closes the list in all four cases, including those whose file had none: the
        // loader adds it behind the last whole block.
        EXPECT_EQ(rows[static_cast<size_t>(shown - 1)].name, "Terminator");
        // A lone Terminator, one byte, is what counts as having no data.
        EXPECT_EQ(e.state.no_data(), c.loaded.size() == 1);
    }
}

// The loader counts the blocks as they arrive; the list and the size field must show what
// walking the store itself gives, past the list's 32768 rows, for Extended pairs and for a
// type above 8 alike.
TEST(Loading, TheRowCountAndSizeAfterALoadAreThoseOfTheStoreItself) {
    // An Extended block describes the Voice block right behind it, and the list shows the two as
    // one row.
    const Bytes extended = block(8, {0x54, 0xE9, 0, 1});
    // With the pair in front and the Terminator behind, these blocks would make 33002 rows; the
    // count is expected to stop at 32769.
    std::vector<Bytes> many(33000, block(7, {}));
    many.insert(many.begin(), {extended, voice(4, 1)});
    const struct {
        std::vector<Bytes> blocks;
        int32_t rows;
    } cases[] = {
        {{extended, voice(4, 1), block(4, {1, 0})}, 3},
        {many, 32769},
        {{voice(4, 1), block(9, {1, 2}), block(4, {1, 0})}, 4},
    };
    for (const auto& [blocks, rows] : cases) {
        SCOPED_TRACE(blocks.size());
        const Bytes file = voice_file(blocks);
        Editor e(static_cast<uint32_t>(file.size()));
        e.dir.write("ROWS.VOC", file);
        e.keys({ui::KeyEnter});
        ASSERT_EQ(load_file(e.state), 1);
        // Two ways of counting must agree: the number kept while blocks arrived and a fresh walk
        // over the stored bytes. The unknown type 9 takes a row in both.
        EXPECT_EQ(e.store.state.row_count, static_cast<int32_t>(e.store.count_rows()));
        EXPECT_EQ(e.store.state.row_count, rows);
        EXPECT_EQ(e.data().size(), e.store.data_length(0).length);
    }
}

// Lengths and fill values differ from block to block, so a wrong choice of blocks or a shifted
// offset shows up in the bytes. The blocks take 2105 bytes together, about twice the store of 1024
// used with them, which forces the selection dialog.
std::vector<Bytes> ten_blocks() {
    std::vector<Bytes> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(voice(200 + i, static_cast<uint8_t>(i)));
    return blocks;
}

// Gives the file offset of the block with 0-based number n; with n equal to the number of blocks
// it is the offset of the Terminator. For n = 2 it is the header size plus 206 + 207.
uint32_t block_offset(const std::vector<Bytes>& blocks, size_t n) {
    uint32_t p = voc::HeaderSize;
    for (size_t i = 0; i < n; ++i) p += static_cast<uint32_t>(blocks[i].size());
    return p;
}

TEST(PartialMode, SelectingBlocksThreeToFiveLoadsThemAndCancellingChangesNothing) {
    const auto blocks = ten_blocks();
    const Bytes file = voice_file(blocks);
    Editor e(1024);
    e.dir.write("BIG.VOC", file);
    // The file is too large for the store, so the block selection dialog opens after the file
    // selector; 'b' and 'e' open its begin and end fields.
    e.keys({ui::KeyEnter, 'b'});
    e.text("3");
    e.keys({ui::KeyEnter, 'e'});
    e.text("5");
    e.keys({ui::KeyEnter, 'o'});
    load_file(e.state);
    // Typed numbers count from 1 and include both ends, so 3 to 5 are the blocks at indexes 2 to
    // 4, 208 + 209 + 210 = 627 bytes.
    Bytes expected(file.begin() + block_offset(blocks, 2), file.begin() + block_offset(blocks, 5));
    // The range ends in the middle of the file, where no Terminator stands; the store gets one of
    // its own, which the range's byte length leaves out.
    expected.push_back(0);
    EXPECT_EQ(e.data(), expected);
    EXPECT_TRUE(e.state.files.partial);
    EXPECT_EQ(e.state.files.first_block, 2u);
    EXPECT_EQ(e.state.files.range_block_count, 3u);
    EXPECT_EQ(e.state.files.range_byte_length, expected.size() - 1);

    // Cancelling a second selection keeps the store and the description.
    const Bytes before = e.data();
    // 'x' leaves the selection dialog. The range must still describe the stored blocks, because a
    // later save uses it to place them in the file.
    e.keys({ui::KeyEnter, 'x'});
    load_file(e.state);
    EXPECT_EQ(e.data(), before);
    EXPECT_EQ(e.state.files.first_block, 2u);
    EXPECT_TRUE(e.state.files.partial);
}

TEST(PartialMode, InPlaceSavesShrinkAndGrowWithTheTailIntact) {
    for (int change : {-100, 100}) {
        const auto blocks = ten_blocks();
        const Bytes file = voice_file(blocks);
        Editor e(1024);
        e.dir.write("BIG.VOC", file);
        e.keys({ui::KeyEnter, 'b'});
        e.text("4");
        e.keys({ui::KeyEnter, 'e'});
        e.text("4");
        e.keys({ui::KeyEnter, 'o'});
        load_file(e.state);
        ASSERT_TRUE(e.state.files.partial);
        // Block 4 (203 samples) becomes 103 or 303 samples.
        const Bytes replaced = voice(static_cast<uint32_t>(203 + change), 0x55);
        // The edit is made directly in the store's memory. The zero put behind the new block ends
        // the data there; without it a walk would run on into bytes left from the longer block.
        std::copy(replaced.begin(), replaced.end(), e.buffer.begin());
        e.buffer[replaced.size()] = 0;
        mark_modified(e.state);
        EXPECT_EQ(save_file(e.state), 1);
        Bytes expected(file.begin(), file.begin() + block_offset(blocks, 3));
        expected.insert(expected.end(), replaced.begin(), replaced.end());
        // The tail starts where the old block 4 ended and includes the file's Terminator, so the
        // save must move it by the change in length and may not write a second Terminator before
        // it.
        expected.insert(expected.end(), file.begin() + block_offset(blocks, 4), file.end());
        EXPECT_EQ(e.dir.read("BIG.VOC"), expected);
        EXPECT_EQ(expected.size(), file.size() + change);
        // The length follows the new size. Were it still the old one, the next save in place would
        // look for the tail 100 bytes off.
        EXPECT_EQ(e.state.files.range_byte_length, replaced.size());
        // Save as onto the current name is the same in-place save; a new name copies around.
        e.keys({'f'});
        e.text("big");
        // A name that exists takes a second Enter, which the new name further down does not.
        e.keys({ui::KeyEnter, ui::KeyEnter});
        EXPECT_EQ(save_file_as(e.state), 1);
        EXPECT_EQ(e.dir.read("BIG.VOC"), expected);
        e.keys({'f'});
        e.text("copy");
        e.keys({ui::KeyEnter});
        EXPECT_EQ(save_file_as(e.state), 1);
        // The copy is the complete file, with the blocks before and after the range, although the
        // store holds one block.
        EXPECT_EQ(e.dir.read("COPY.VOC"), expected);
        EXPECT_EQ(e.state.file_name, "C:\\COPY.VOC");
    }
}

TEST(Saving, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    const Bytes file = voice_file({voice(40000, 3)});
    Editor e(65536);
    e.dir.write("KEEP.VOC", file);
    e.keys({ui::KeyEnter});
    ASSERT_EQ(load_file(e.state), 1);
    // A changed byte makes the store differ from the file, so a save that had reached the old file
    // would be noticed.
    e.buffer[10] = 0x99;
    mark_modified(e.state);
    e.dos->inject_critical_error('C', host::dos::IoOperation::Write,
                                 host::CriticalError::WriteFault, 1);
    EXPECT_EQ(save_file(e.state), 0);
    // The data still counts as unsaved, and Save stays enabled, so the user can try again.
    EXPECT_EQ(e.state.saved, 0);
    EXPECT_EQ(e.dir.read("KEEP.VOC"), file);
    EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5306"});
    // Counting the directory's entries finds a leftover under whatever name it might have.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(e.dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(main_menu_item("File ", "Save").state, ui::Enabled);
}

TEST(Saving, WriteStoresTheMarkedBlocksAndLeavesTheStore) {
    const Bytes b1 = voice(5, 1), b2 = block(4, {7, 0}), b3 = voice(6, 3), b4 = block(6, {2, 0});
    const Bytes file = voice_file({b1, b2, b3, b4});
    Editor e;
    e.dir.write("FOUR.VOC", file);
    e.keys({ui::KeyEnter});
    ASSERT_EQ(load_file(e.state), 1);
    const Bytes before = e.data();
    // Marks count from 1 and include both ends, so 2 and 3 stand for b2 and b3.
    e.store.state.begin_mark = 2;
    e.store.state.end_mark = 3;
    e.keys({'f'});
    e.text("part");
    e.keys({ui::KeyEnter});
    EXPECT_EQ(write_blocks(e.state), 1);
    // The written file is complete by itself, with a header in front and a Terminator behind the
    // two blocks.
    EXPECT_EQ(e.dir.read("PART.VOC"), voice_file({b2, b3}));
    EXPECT_EQ(e.data(), before);
}

TEST(Saving, ShiftFileTailOpensAndClosesGaps) {
    Editor e;
    // The content is far longer than the 1000-byte buffer, so the tail has to move in many pieces,
    // and their order matters when old and new places overlap.
    Bytes content(70000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    e.dir.write("T.BIN", content);
    host::FileHandle h = 0;
    ASSERT_EQ(e.dos->open("C:\\T.BIN", host::OpenMode::ReadWrite, h), host::DosError::None);
    uint32_t at = 0;
    // The shift starts at the file's current position, which must be set before each call.
    e.dos->seek(h, 100, host::SeekOrigin::Start, at);
    std::vector<uint8_t> buffer(1000);
    // A negative amount opens a gap: the byte at 100 moves to 132 and the file grows by 32.
    EXPECT_EQ(shift_file_tail(e.state, h, buffer.data(), 1000, -32), 1);
    e.dos->close(h);
    Bytes grown = e.dir.read("T.BIN");
    ASSERT_EQ(grown.size(), content.size() + 32);
    EXPECT_TRUE(std::equal(content.begin() + 100, content.end(), grown.begin() + 132));
    ASSERT_EQ(e.dos->open("C:\\T.BIN", host::OpenMode::ReadWrite, h), host::DosError::None);
    e.dos->seek(h, 100, host::SeekOrigin::Start, at);
    // A positive amount closes it: the bytes from 132 on move back to 100.
    EXPECT_EQ(shift_file_tail(e.state, h, buffer.data(), 1000, 32), 1);
    // The moved tail ends 32 bytes before the end of the grown file, and the test cuts off that
    // remainder itself.
    e.dos->set_length(h, static_cast<uint32_t>(content.size()));
    e.dos->close(h);
    EXPECT_EQ(e.dir.read("T.BIN"), content);
}

TEST(BlockTable, ExtendedPairsAreOneEntryAtTheExtendedPosition) {
    const Bytes ext = block(8, {0x54, 0xE9, 0, 1});
    const Bytes file = voice_file({ext, voice(4, 1), block(3, {1, 0, 131}), ext, voice(4, 2)});
    Editor e;
    e.dir.write("EXT.VOC", file);
    host::FileHandle h = 0;
    ASSERT_EQ(e.dos->open("C:\\EXT.VOC", host::OpenMode::Read, h), host::DosError::None);
    BlockTable table;
    scan_page(e.state, table, h, 1, true);
    // Two pairs, the block between them and the Terminator.
    ASSERT_EQ(table.entries.size(), 4u);
    EXPECT_EQ(table.entries[0].position, voc::HeaderSize);
    // The Voice payload of 2 + 4 bytes plus the whole Extended block of 8, so the length reaches
    // from behind one four-byte header to the end of the pair.
    EXPECT_EQ(table.entries[0].length, 6u + 8u);
    EXPECT_EQ(table.entries[0].payload[4], 0xFF);
    EXPECT_EQ(table.entries[1].type, 3);
    // Behind the file header come the Extended block with 8 bytes, its Voice block with 10 and the
    // block of type 3 with 7.
    EXPECT_EQ(table.entries[2].position, voc::HeaderSize + 8 + 10 + 7);
    EXPECT_EQ(table.entries[3].type, 0);
    // Skipping starts at the file position, so it is first put back to block 0. With no practical
    // limit the skip ends at the end of the data and counts 4, the Terminator included.
    seek_block(e.state, h, 0, true);
    EXPECT_EQ(skip_blocks(e.state, h, UINT32_MAX).blocks, 4u);
    // Entry 1 alone: four header bytes and three of payload.
    EXPECT_EQ(range_size(e.state, table, h, 1, 1), 7u);
    e.dos->close(h);
}

TEST(BlockList, InformationTexts) {
    EditorState state;  // without an error output until the unknown type at the end
    struct Case {
        Bytes extended;  // empty: none in front
        uint8_t type;
        Bytes payload;
        const char* text;
    };
    // Rates are computed and then shown as a nearby usual value. Bytes 0x54, 0xE9 are 59732, and
    // 256000000 / (65536 - 59732) is about 44107, shown as 44100 for one channel and halved to
    // 22050 for two. Rate byte 211 gives 1000000 / 45 = 22222, also shown as 22050. For type 3,
    // 4410 periods of 45 microseconds are 0.198 s. Marker and repeat values print as signed 16-bit
    // numbers, so 0xFFFF reads -1.
    const std::vector<Case> cases = {
        {{0x54, 0xE9, 0, 1}, 1, Bytes(10, 0), "22050Hz   ST      12"},
        {{0x54, 0xE9, 1, 1}, 1, Bytes(10, 0), "22050Hz   ST1     12"},
        {{0x54, 0xE9, 0, 0}, 1, Bytes(10, 0), "44100Hz  UPK      12"},
        {{}, 1, {211, 0, 1}, "22050Hz  UPK       5"},
        {{}, 1, {234, 0}, "44100Hz  UPK       4"},
        {{}, 1, {255, 2}, "44100Hz   PK2      4"},
        {{}, 1, {166, 1}, "11110Hz   PK1      4"},
        {{}, 1, {0, 0}, "3900 Hz  UPK       4"},
        {{}, 3, {0x3A, 0x11, 211}, "0.198 Sec"},
        {{}, 4, {0xFF, 0xFF}, "-1"},
        {{}, 6, {0xFF, 0xFF}, "-1"},
        {{}, 6, {10, 0}, "10"},
        {{}, 5, Bytes(30, 'A'), "AAAAAAAAAAAAAAAAAAAAA"},
        {{}, 5, {}, ""},  // none of its text held: the block stands at the end of the data
        {{}, 2, Bytes(5, 0), "                   5"},
        {{}, 7, {}, ""},
    };
    for (const Case& c : cases) {
        // Carries the values of an Extended block to the Voice block after it; a new one for each
        // case keeps a rate from leaking into the next.
        ExtendedValues remembered;
        std::string text;
        if (!c.extended.empty()) {
            ASSERT_TRUE(block_info_text(state, 8, 4, c.extended, remembered, text));
        }
        // The size shown comes from this length and not from the payload bytes at hand: ten bytes
        // are passed with length 12, and 12 is printed.
        const uint32_t length =
            c.type == 1 && !c.extended.empty()
                ? 12
                : static_cast<uint32_t>(c.payload.size()) + (c.type == 1 ? 2 : 0);
        ASSERT_TRUE(block_info_text(state, c.type,
                                    c.type == 1 ? length : static_cast<uint32_t>(c.payload.size()),
                                    c.payload, remembered, text));
        EXPECT_EQ(text, c.text);
    }
    Errors errors;
    errors.state = &state;
    state.errors = &errors;
    ExtendedValues remembered;
    std::string text;
    // An unknown type fails and reports one error, which needs the error output set just above.
    EXPECT_FALSE(block_info_text(state, 9, 0, {}, remembered, text));
    EXPECT_EQ(errors.labels.size(), 1u);
}

TEST(BlockList, MarksFromKeysAndFields) {
    std::vector<Bytes> blocks;
    for (int i = 0; i < 9; ++i) blocks.push_back(block(4, {static_cast<uint8_t>(i), 0}));
    const Bytes file = voice_file(blocks);
    Editor e;
    e.dir.write("M.VOC", file);
    e.keys({ui::KeyEnter});
    ASSERT_EQ(load_file(e.state), 1);
    EXPECT_EQ(e.store.state.row_count, 10);
    // Row 10 is the Terminator, so a number too high becomes 9, the last block, and a negative one
    // becomes 0, which means no mark.
    EXPECT_EQ(mark_from_text(e.state.store->state, "999"), 9);
    EXPECT_EQ(mark_from_text(e.state.store->state, "-4"), 0);
    // The cursor starts on the first row, so two steps reach row 3.
    for (uint16_t k : {ui::KeyDown, ui::KeyDown}) block_list_key(e.rig.tk, k);
    block_list_key(e.rig.tk, 5);  // Ctrl+E on row 3
    for (int i = 0; i < 4; ++i) block_list_key(e.rig.tk, ui::KeyDown);
    block_list_key(e.rig.tk, 2);  // Ctrl+B on row 7
    toggle_range_frame(e.rig.tk);
    // The end was set on row 3 and the begin on row 7; the marks come out in rising order all the
    // same.
    EXPECT_EQ(e.store.state.begin_mark, 3);
    EXPECT_EQ(e.store.state.end_mark, 7);
    EXPECT_EQ(main_menu_item("File ", "Write").state, ui::Enabled);
    block_list_key(e.rig.tk, ui::KeyEnd);
    // The current block counts from 0 while the marks count from 1, so 8 is the ninth block.
    EXPECT_EQ(e.store.state.current_block, 8);  // never the Terminator row
    // Ctrl+R removes both marks, and Write, which needs a range, is disabled again.
    block_list_key(e.rig.tk, 18);
    EXPECT_EQ(e.store.state.begin_mark, 0);
    EXPECT_EQ(main_menu_item("File ", "Write").state, ui::Disabled);
}

}  // namespace

namespace {

// A loaded file of `markers` Marker blocks, the list drawn as after the load.
struct ListRig : Editor {
    explicit ListRig(int markers) {
        std::vector<Bytes> blocks;
        for (int i = 0; i < markers; ++i) blocks.push_back(block(4, {static_cast<uint8_t>(i), 0}));
        dir.write("M.VOC", voice_file(blocks));
        keys({ui::KeyEnter});
        // A fatal assertion returns from its function, which a constructor does not allow, so this
        // one is non-fatal.
        EXPECT_EQ(load_file(state), 1);
    }
    // Gives a y inside a row counted from 0 on the screen: rows are 17 pixels high and start 25
    // below the window's top, and 5 more keeps clear of the row's edge. Row 2 lies at 25 + 34 + 5
    // = 64.
    static int row_y(int screen_row) { return block_window.y + 25 + screen_row * 17 + 5; }
    // Uses up the scripted press before the list is called, so what the test queues next is the
    // first thing the list sees while it follows the pointer.
    void press_at(int screen_row) {
        rig.script.press(100, row_y(screen_row));
        rig.tk.mouse_state = {host::LeftButton, 100, static_cast<int16_t>(row_y(screen_row))};
        ui::mouse_poll(rig.tk);
    }
    // A press the main loop has seen, as when it hands the press to the list.
    void press_seen(int x, int y) {
        // The press lasts two polls: one is taken here, the other is left for the list.
        rig.script.press(x, y, 2);
        ui::mouse_poll(rig.tk);
    }
    StoreState& s() { return store.state; }
};

TEST(BlockList, ClicksInsideTheRangeClearItAndOutsideKeepIt) {
    struct Case {
        int row;  // 0-based screen row clicked
        int begin, end;
    };
    // Screen row 2 is block 3, inside the marks 2 to 4, and clears them; row 5 is block 6 and
    // leaves them alone.
    for (const Case& c : {Case{2, 0, 0}, Case{5, 2, 4}}) {
        ListRig l(9);
        l.s().begin_mark = 2;
        l.s().end_mark = 4;
        l.press_at(c.row);
        // The release has to be queued before the call, because the list follows the button until
        // it comes up.
        l.rig.script.release(100, ListRig::row_y(c.row));
        EXPECT_TRUE(block_list_click(l.rig.tk));
        EXPECT_EQ(l.s().current_block, c.row);
        EXPECT_EQ(l.s().begin_mark, c.begin);
        EXPECT_EQ(l.s().end_mark, c.end);
        EXPECT_TRUE(cursor_bar_shown(l.rig.tk));
    }
}

TEST(BlockList, DragsMarkARangeAndScrollInTheBands) {
    {
        ListRig l(9);
        // The drag starts on block 5 and goes up to block 2, and the smaller number still becomes
        // the begin mark.
        l.press_at(4);
        l.rig.script.press(100, ListRig::row_y(1));
        l.rig.script.release(100, ListRig::row_y(1));
        block_list_click(l.rig.tk);
        EXPECT_EQ(l.s().begin_mark, 2);
        EXPECT_EQ(l.s().end_mark, 5);
        // A dragged range replaces the cursor bar, whereas a plain click leaves the bar showing.
        EXPECT_FALSE(cursor_bar_shown(l.rig.tk));
        EXPECT_EQ(main_menu_item("File ", "Write").state, ui::Enabled);
    }
    {
        // Below the last drawn row the list scrolls two rows a step; the end follows.
        ListRig l(30);
        l.press_at(0);
        // The pointer stays below the rows for three polls, and at two rows each the top row
        // becomes 6.
        l.rig.script.press(100, ListRig::row_y(12), 3);
        l.rig.script.release(100, ListRig::row_y(12));
        block_list_click(l.rig.tk);
        EXPECT_EQ(l.s().top_row, 6);
        EXPECT_EQ(l.s().begin_mark, 1);
        // Twelve rows are visible, so with top row 6 the last one drawn is index 17, block 18.
        EXPECT_EQ(l.s().end_mark, 18);
    }
    {
        // Right of the rows: from the anchor to the last block, never the Terminator row.
        ListRig l(9);
        l.press_at(3);
        // Ten pixels inside the window's right edge is beyond the row texts; the height of the
        // pointer does not matter there.
        l.rig.script.press(block_window.x + block_window.width - 10, ListRig::row_y(3));
        l.rig.script.release(block_window.x + block_window.width - 10, ListRig::row_y(3));
        block_list_click(l.rig.tk);
        EXPECT_EQ(l.s().begin_mark, 4);
        EXPECT_EQ(l.s().end_mark, 9);
    }
}

TEST(BlockList, KeysFromTheMainLoopAndTheMarkFields) {
    ListRig l(9);
    // The BIOS codes the main loop reads: Down twice, Ctrl+E, Down four times, Ctrl+B.
    for (uint16_t k : {uint16_t{0x5000}, uint16_t{0x5000}, uint16_t{0x1205}, uint16_t{0x5000},
                       uint16_t{0x5000}, uint16_t{0x5000}, uint16_t{0x5000}, uint16_t{0x3002}})
        EXPECT_TRUE(block_list_key(l.rig.tk, k));
    EXPECT_EQ(l.s().begin_mark, 3);
    EXPECT_EQ(l.s().end_mark, 7);
    // "Blk Bgn" through its hot key: 999 with 10 rows is the last block.
    l.rig.script.text("999");
    l.rig.script.key(ui::KeyEnter);
    // The low byte is 'b', which opens the begin field; 0x1265 below carries 'e' for the end
    // field.
    EXPECT_TRUE(block_list_key(l.rig.tk, 0x3062));
    EXPECT_EQ(l.s().begin_mark, 7);  // put in order with the end mark
    EXPECT_EQ(l.s().end_mark, 9);
    // Esc leaves the mark.
    l.rig.script.text("2");
    l.rig.script.key(ui::KeyEsc);
    EXPECT_TRUE(block_list_key(l.rig.tk, 0x1265));
    EXPECT_EQ(l.s().end_mark, 9);
    // A key the list has no use for is reported as not taken, which lets the caller try it
    // elsewhere.
    EXPECT_FALSE(block_list_key(l.rig.tk, 'q'));
}

TEST(BlockList, PagingKeepsTheScreenRowAndNeverRestsOnTheTerminator) {
    ListRig l(40);  // 41 rows
    block_list_key(l.rig.tk, ui::KeyDown);
    // Page Down moves the top row and the cursor by eight, so the cursor stays on the second
    // screen row.
    block_list_key(l.rig.tk, 0x5100);
    EXPECT_EQ(l.s().top_row, 8);
    EXPECT_EQ(l.s().current_block, 9);
    block_list_key(l.rig.tk, ui::KeyEnd);
    // With 41 rows and 12 visible, 29 is the last possible top row. Row 40 is the Terminator, so
    // the cursor stops at 39, one above the bottom of the window.
    EXPECT_EQ(l.s().top_row, 29);
    EXPECT_EQ(l.s().current_block, 39);
    block_list_key(l.rig.tk, ui::KeyDown);
    EXPECT_EQ(l.s().current_block, 39);
    block_list_key(l.rig.tk, ui::KeyHome);
    block_list_key(l.rig.tk, ui::KeyUp);
    EXPECT_EQ(l.s().current_block, 0);
    // Eleven steps reach the bottom row of the window; the twelfth has to scroll.
    for (int i = 0; i < 12; ++i) block_list_key(l.rig.tk, ui::KeyDown);
    EXPECT_EQ(l.s().top_row, 1);  // the last row scrolled the list by one
    EXPECT_EQ(l.s().current_block, 12);
}

}  // namespace

namespace {

TEST(PartialMode, TheBrowserSetsTheRangeFromItsEntriesAndPages) {
    {
        const auto blocks = ten_blocks();
        Editor e(1024);
        e.dir.write("BIG.VOC", voice_file(blocks));
        // The codes 2 and 5 are Ctrl+B and Ctrl+E, which take the browser's current entry as begin
        // and end: entry 3 after two steps down, entry 5 after two more.
        e.keys({ui::KeyEnter, ui::KeyDown, ui::KeyDown, 2, ui::KeyDown, ui::KeyDown, 5, 'o'});
        load_file(e.state);
        EXPECT_EQ(e.state.files.first_block, 2u);
        EXPECT_EQ(e.state.files.range_block_count, 3u);
    }
    {
        // 300 markers: the second page starts at block 254; a range too large for the store
        // is refused with error 18 and the dialog runs again.
        std::vector<Bytes> markers;
        // Each marker takes 6 bytes, so 300 of them exceed the store of 1024 bytes.
        for (int i = 0; i < 300; ++i) markers.push_back(block(4, {static_cast<uint8_t>(i), 0}));
        Editor e(1024);
        e.dir.write("MANY.VOC", voice_file(markers));
        // Page Down brings the second page, whose first entry is block 254, index 253; the end is
        // set one entry below.
        e.keys({ui::KeyEnter, 0x5100, 2, ui::KeyDown, 5, 'o'});
        load_file(e.state);
        EXPECT_TRUE(e.state.files.partial);
        EXPECT_EQ(e.state.files.first_block, 253u);
        EXPECT_EQ(e.state.files.range_block_count, 2u);
        // The marker values are the 0-based indexes, so 253 and 254 prove that the range was read
        // from the right place on the second page.
        EXPECT_EQ(e.data(), (Bytes{4, 2, 0, 0, 253, 0, 4, 2, 0, 0, 254, 0, 0}));
        EXPECT_TRUE(e.errors.labels.empty());
        // Block 1 to 254 is 1524 bytes, more than the store: error 18, then Exit.
        e.keys({ui::KeyEnter, 2, 0x5100, 5, 'o', 'x'});
        load_file(e.state);
        EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5318"});
        // Leaving after the refusal keeps the description of the range loaded before.
        EXPECT_EQ(e.state.files.first_block, 253u);
    }
}

}  // namespace

namespace {

TEST(Loading, ABigRawFileGetsAHeaderInPlaceOrIsRefused) {
    Bytes raw(3000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 3);
    {
        Editor e(1024);
        e.dir.write("BIG.VOC", raw);
        // The first 'y' accepts the raw data, the second agrees to change the file itself, and 'o'
        // closes the last dialog.
        e.keys({ui::KeyEnter, 'y', 'y', 'o'});
        // The result is 0 even though the file was converted: it is still too large for the store,
        // so nothing was loaded and no name is set.
        EXPECT_EQ(load_file(e.state), 0);
        Bytes expected(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
        // The length 0x0BBA is 3002, the 3000 samples and the two bytes for rate and packing.
        expected.insert(expected.end(), {1, 0xBA, 0x0B, 0, 131, 0});
        expected.insert(expected.end(), raw.begin(), raw.end());
        expected.push_back(0);
        EXPECT_EQ(e.dir.read("BIG.VOC"), expected);
        EXPECT_TRUE(e.state.no_data());
        EXPECT_TRUE(e.state.file_name.empty());
        EXPECT_TRUE(e.errors.labels.empty());
    }
    {
        Editor e(1024);
        e.dir.write("BIG.VOC", raw);
        // Refusing the change in place ends the load with an error and leaves the file byte for
        // byte as it was.
        e.keys({ui::KeyEnter, 'y', 'n'});
        EXPECT_EQ(load_file(e.state), 0);
        EXPECT_EQ(e.dir.read("BIG.VOC"), raw);
        EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5312"});
    }
}

// A file that may only be read (its mode says so, for root too) loads; Save into it fails and
// keeps it as it was, Save as elsewhere works.
TEST(Loading, AReadOnlyFileLoadsAndOnlySaveIntoItFails) {
    const Bytes file = voice_file({voice(40, 7), block(4, {3, 0})});
    Editor e;
    e.dir.write("TAKE.VOC", file);
    std::filesystem::permissions(e.dir / "TAKE.VOC", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
    e.keys({ui::KeyEnter});
    ASSERT_EQ(load_file(e.state), 1);
    EXPECT_TRUE(e.errors.labels.empty());
    EXPECT_EQ(e.state.file_name, "C:\\TAKE.VOC");
    EXPECT_EQ(e.data(), Bytes(file.begin() + voc::HeaderSize, file.end()));
    // Index 8 is the third sample, behind four header bytes, rate and packing; in the file the
    // same byte lies one file header further on.
    e.buffer[8] = 0x55;
    mark_modified(e.state);
    EXPECT_EQ(save_file(e.state), 0);
    EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5306"});
    EXPECT_EQ(e.state.saved, 0);
    EXPECT_EQ(e.dir.read("TAKE.VOC"), file);
    // The failed save must not leave the file writable, nor replace it by a new one with other
    // permissions.
    EXPECT_EQ(std::filesystem::status(e.dir / "TAKE.VOC").permissions(),
              static_cast<std::filesystem::perms>(0444));
    e.keys({'f'});
    e.text("copy");
    e.keys({ui::KeyEnter});
    // The data still in the store, with the edit, goes to a new file, and the editor takes over
    // the new name.
    EXPECT_EQ(save_file_as(e.state), 1);
    Bytes changed = file;
    changed[voc::HeaderSize + 8] = 0x55;
    EXPECT_EQ(e.dir.read("COPY.VOC"), changed);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(e.dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2u);  // no temporary file left

    // A big raw file that may only be read gets no header in place, and the store keeps its
    // data.
    Bytes raw(5000, 0x81);
    e.dir.write("BIG.VOC", raw);
    std::filesystem::permissions(e.dir / "BIG.VOC", std::filesystem::perms::owner_read);
    e.errors.labels.clear();
    // Enter alone is enough, since BIG.VOC comes first in the directory. No 'o' is queued: the
    // attempt to change the file fails before the dialog that would need it.
    e.keys({ui::KeyEnter, 'y', 'y'});
    EXPECT_EQ(load_file(e.state), 0);
    EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5306"});
    EXPECT_EQ(e.dir.read("BIG.VOC"), raw);
    EXPECT_EQ(e.data(), Bytes(changed.begin() + voc::HeaderSize, changed.end()));
    EXPECT_EQ(e.state.file_name, "C:\\COPY.VOC");
}

// A write-protected disk (a read-only mount, say) refuses every change, not the reading:
// its voice files load, whole or a range of their blocks, and only what would write fails,
// leaving the files as they were.
TEST(Loading, FilesOnAWriteProtectedDiskLoad) {
    const auto blocks = ten_blocks();
    const Bytes big = voice_file(blocks);
    const Bytes small = voice_file({voice(40, 7)});
    const Bytes raw(3000, 0x81);
    Editor e(1024);
    e.dir.write("SMALL.VOC", small);
    e.dir.write("BIG.VOC", big);
    e.dir.write("RAW.VOC", raw);
    // Covers operations that change the disk and leaves reading alone; the large count keeps the
    // fault in force for all the attempts below.
    e.dos->inject_critical_error('C', host::dos::IoOperation::Change,
                                 host::CriticalError::WriteProtected, 1000);
    // Three files are in the directory, so the name is typed into the field opened with 'f'.
    e.keys({'f'});
    e.text("small");
    e.keys({ui::KeyEnter, ui::KeyEnter});
    ASSERT_EQ(load_file(e.state), 1);
    EXPECT_TRUE(e.errors.labels.empty());
    EXPECT_EQ(e.data(), Bytes(small.begin() + voc::HeaderSize, small.end()));
    mark_modified(e.state);
    EXPECT_EQ(save_file(e.state), 0);
    // A protected disk gives another error than the read-only file in the test above, which is
    // 5306.
    EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5304"});

    e.errors.labels.clear();
    // The failed save left the data unsaved, so the load first asks whether to go on, and 'y'
    // answers that before the file selector opens.
    e.keys({'y', 'f'});
    e.text("big");
    e.keys({ui::KeyEnter, ui::KeyEnter, 'b'});
    e.text("3");
    e.keys({ui::KeyEnter, 'e'});
    e.text("5");
    e.keys({ui::KeyEnter, 'o'});
    load_file(e.state);
    EXPECT_TRUE(e.errors.labels.empty());
    ASSERT_TRUE(e.state.files.partial);
    Bytes range(big.begin() + block_offset(blocks, 2), big.begin() + block_offset(blocks, 5));
    range.push_back(0);
    EXPECT_EQ(e.data(), range);
    mark_modified(e.state);
    // A changed range takes the path that saves in place, and it must fail before any byte of the
    // large file moves.
    EXPECT_EQ(save_file(e.state), 0);
    EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5304"});

    // A big raw file gets no header there, and the store keeps its data.
    e.errors.labels.clear();
    e.keys({'y', 'f'});
    e.text("raw");
    e.keys({ui::KeyEnter, ui::KeyEnter, 'y', 'y'});
    EXPECT_EQ(load_file(e.state), 0);
    EXPECT_EQ(e.errors.labels, std::vector<std::string>{"Error 5306"});
    // The range loaded before is still in the store after the raw file is refused.
    EXPECT_EQ(e.data(), range);
    EXPECT_EQ(e.dir.read("SMALL.VOC"), small);
    EXPECT_EQ(e.dir.read("BIG.VOC"), big);
    EXPECT_EQ(e.dir.read("RAW.VOC"), raw);
}

TEST(Loading, UnsavedDataIsKeptWhenTheUserSaysNo) {
    Editor e;
    e.dir.write("A.VOC", voice_file({voice(10, 1)}));
    e.dir.write("B.VOC", voice_file({voice(20, 2)}));
    e.keys({ui::KeyEnter});
    ASSERT_EQ(load_file(e.state), 1);
    mark_modified(e.state);
    const Bytes before = e.data();
    // 'n' answers the question about unsaved data, and no selector follows, so no further key is
    // needed.
    e.keys({'n'});
    EXPECT_EQ(load_file(e.state), 0);
    EXPECT_EQ(e.data(), before);
    // The refusal leaves 0 as the dialog's result, and the label shows that this was the question
    // asked.
    EXPECT_EQ(e.rig.tk.confirmed, 0);
    EXPECT_EQ(std::string(ui::confirm_labels[1].text), "Continue WITHOUT saving ?");
    // After 'y' the selector lists both files, and one step down chooses the second.
    e.keys({'y', ui::KeyDown, ui::KeyEnter});
    EXPECT_EQ(load_file(e.state), 1);
    EXPECT_EQ(e.state.file_name, "C:\\B.VOC");
}

TEST(Saving, SaveWithoutANameIsSaveAs) {
    Editor e;
    const Bytes blocks = voice(12, 4);
    std::copy(blocks.begin(), blocks.end(), e.buffer.begin());
    e.buffer[blocks.size()] = 0;
    // The block was copied in without a load, so the flag that marks the store as empty has to be
    // cleared by hand.
    e.store.state.no_data = false;
    e.keys({'f'});
    e.text("fresh");
    e.keys({ui::KeyEnter});
    EXPECT_EQ(save_file(e.state), 1);
    EXPECT_EQ(e.dir.read("FRESH.VOC"), voice_file({blocks}));
    // The file is the header and the stored data, whose 12 + 6 + 1 = 19 bytes include the
    // Terminator.
    EXPECT_EQ(e.dir.read("FRESH.VOC").size(), voc::HeaderSize + e.store.data_length(0).length);
    EXPECT_EQ(e.state.file_name, "C:\\FRESH.VOC");
    // Cancelling Save as writes nothing and leaves the saved flag.
    e.state.saved = 0;
    e.keys({ui::KeyEsc});
    EXPECT_EQ(save_file_as(e.state), 0);
    EXPECT_EQ(e.state.saved, 0);
}

}  // namespace

namespace {

TEST(BlockList, TheScrollBarStepsAndMovesThePage) {
    ListRig l(30);  // 31 rows: the top row goes from 0 to 19
    const ui::Control& bar = block_controls[0];
    const int x = block_window.x + bar.offset_x + 7;
    const int bottom = block_window.y + bar.offset_y + bar.height;
    // Four pixels above the bar's lower end is its down arrow, and a press there moves the page by
    // one row.
    l.press_seen(x, bottom - 4);
    l.rig.script.release(x, bottom - 4);
    EXPECT_TRUE(block_list_click(l.rig.tk));
    ui::mouse_poll(l.rig.tk);  // the release, which the main loop sees next
    EXPECT_EQ(l.s().top_row, 1);
    EXPECT_EQ(l.s().current_block, 1);  // the cursor bar keeps its screen row
    l.press_seen(x, block_window.y + bar.offset_y + 4);
    l.rig.script.release(x, block_window.y + bar.offset_y + 4);
    block_list_click(l.rig.tk);
    ui::mouse_poll(l.rig.tk);
    EXPECT_EQ(l.s().top_row, 0);
    // Dragging the thumb to the end of its track shows the last page.
    l.press_seen(x, block_window.y + bar.offset_y + 20);
    l.rig.script.press(x, bottom - 14);
    l.rig.script.release(x, bottom - 14);
    block_list_click(l.rig.tk);
    EXPECT_EQ(l.s().top_row, 19);
    // Index 29 is the last of the 30 markers; row 30 is the Terminator, on which the cursor may
    // not rest even after a drag.
    EXPECT_LE(l.s().current_block, 29);
}

}  // namespace
