/*
 * Checks the way from an error code to what the user gets. present_error sorts a code into a
 * console or a box class and fills in its argument; report_error then beeps and sends the result
 * to an ErrorOutput. The error enums of the store, the block commands and the waveform data go
 * through error_code first, so they share the one table of messages. A recording output shows the
 * order of the steps.
 */
#include "editor/core/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/blocks/block_edit.h"
#include "editor/waveform/waveform_model.h"
#include "voice/store_error.h"

namespace {

using editor::ErrorArgument;
using editor::ErrorClass;
using editor::present_error;

struct ConsoleCase {
    int code;
    ErrorArgument argument;
    std::string text;
};

TEST(ErrorReport, ConsoleClassesPrintLabelAndMessage) {
    // The argument's type decides how it is filled in: a character goes into the text, a string
    // such as the driver's name is put at the end, and {} stands for a message that takes none.
    const std::vector<ConsoleCase> cases = {
        {1, 'Q', "Error 5301: unknown switch - /Q\n"},
        {2, 'V', "Error 5302: invalid parameter V\n"},
        {7, {}, "Error 5307: out of system memory\n"},
        {9, {}, "Error 5309: Incorrect driver for the card\n"},
        {17, "QV-VOICE.DRV", "Error 5317: driver not found - QV-VOICE.DRV\n"},
        {26, ':', "Error 5326: number expected after :\n"},
        {28, {}, "Error 5328: EGA or VGA card needed\n"},
        {31, {}, "Error 5331: MARBELON environment not set or not complete\n"},
        {32, {}, "Error 5332: incorrect DMA setting\n"},
    };
    for (const auto& c : cases) {
        const auto p = present_error(c.code, c.argument);
        EXPECT_TRUE(editor::is_console_class(p.kind)) << c.code;
        EXPECT_EQ(p.console_text, c.text) << c.code;
    }
}

// line2 holds an argument that gets a line of its own and is empty when the argument is part of
// line1 or there is none.
struct BoxCase {
    int code;
    ErrorArgument argument;
    std::string label, line1, line2;
    int width;
};

TEST(ErrorReport, BoxClassesGiveLinesAndWidth) {
    // The width is the longer line plus 4 cells: "cannot open file: " has 18 characters and gives
    // 22, while the long path has 25 against 21 in its first line and gives 29. A block type is
    // printed in lower-case hex without padding, so 12 becomes c.
    const std::vector<BoxCase> cases = {
        {4, "C:\\A.VOC", "Error 5304", "cannot open file: ", "C:\\A.VOC", 22},
        {3, "the block table", "Error 5303", "memory allocation error: ", "the block table", 29},
        {12, "C:\\VOICE\\VERYLONGNAME.VOC", "Error 5312",
         "file size too large: ", "C:\\VOICE\\VERYLONGNAME.VOC", 29},
        {14, 12, "Error 5314", "unknown block type - c", "", 26},
        {14, 0xAB, "Error 5314", "unknown block type - ab", "", 27},
        {22, {}, "Error 5322", "invalid value", "", 17},
        {33, {}, "Error 5333", "same source and target filename", "", 35},
    };
    for (const auto& c : cases) {
        const auto p = present_error(c.code, c.argument);
        EXPECT_FALSE(editor::is_console_class(p.kind)) << c.code;
        EXPECT_EQ(p.label, c.label) << c.code;
        EXPECT_EQ(p.line1, c.line1) << c.code;
        EXPECT_EQ(p.line2, c.line2) << c.code;
        EXPECT_EQ(p.box_width_cells, c.width) << c.code;
    }
}

TEST(ErrorReport, EveryCodeHasAMessageAndItsLabel) {
    for (int code = editor::FirstErrorCode; code <= editor::LastErrorCode; ++code) {
        EXPECT_FALSE(editor::error_message(code).empty()) << code;
        char label[16];
        // The label is 53 followed by the code in two digits, so code 4 gives "Error 5304".
        std::snprintf(label, sizeof label, "Error 53%02d", code);
        EXPECT_EQ(editor::error_label(code), label);
    }
    // Numbers on either side of the table give an empty text instead of reading outside it.
    EXPECT_TRUE(editor::error_message(0).empty());
    EXPECT_TRUE(editor::error_message(34).empty());
}

// Writes the different kinds of output into one list, so that their order relative to each other
// can be compared.
class RecordingOutput final : public editor::ErrorOutput {
public:
    void beep() override { events.push_back("beep"); }
    void print(std::string_view text) override { events.push_back("print " + std::string(text)); }
    void show_box(const editor::ErrorPresentation& p) override {
        events.push_back("box " + p.label + "|" + p.line1 + "|" + p.line2);
    }
    void clear_operation_ok() override { events.push_back("not ok"); }
    std::vector<std::string> events;
};

// The errors the store, the block commands and the waveform's data commands raise are
// reported with the messages of the codes they stand for.
TEST(ErrorReport, EachPartsErrorsGiveTheirMessages) {
    using editor::error_code;
    using editor::blocks::BlockError;
    using editor::waveform::DataError;
    using voice::StoreError;
    // Three of the enums have an InsufficientMemory of their own, and all of them must arrive at
    // the same message. The texts are the raw table entries, so %x is still unfilled here.
    const std::vector<std::pair<editor::ErrorCode, std::string>> cases = {
        {error_code(StoreError::OutOfSystemMemory), "out of system memory"},
        {error_code(StoreError::VoiceFileDataError), "voice file data error"},
        {error_code(StoreError::InsufficientMemory), "insufficient memory"},
        {error_code(BlockError::UnknownBlockType), "unknown block type - %x"},
        {error_code(BlockError::InsufficientMemory), "insufficient memory"},
        {error_code(BlockError::CannotBeEdited), "data cannot be edited"},
        {error_code(BlockError::InvalidValue), "invalid value"},
        {error_code(BlockError::IncorrectDestination), "incorrect destination"},
        {error_code(BlockError::UnlikeBlocks), "unlike data blocks cannot be combined"},
        {error_code(DataError::InsufficientMemory), "insufficient memory"},
        {error_code(DataError::TooFewData), "too few data for splitting"},
    };
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(editor::error_message(editor::error_number(code)), message) << message;
    }
}

TEST(ErrorReport, BeepsFirstAndOnlyConsoleReportsClearTheOperationFlag) {
    RecordingOutput out;
    editor::report_error(out, editor::ErrorCode::UnknownSwitch, 'X');
    editor::report_error(out, editor::ErrorCode::CannotOpenFile, "C:\\A.VOC");
    // The console report ends with the flag cleared; the box report adds no such event and leaves
    // the operation's result alone.
    const std::vector<std::string> expected = {
        "beep", "print Error 5301: unknown switch - /X\n",     "not ok",
        "beep", "box Error 5304|cannot open file: |C:\\A.VOC",
    };
    EXPECT_EQ(out.events, expected);
}

}  // namespace
