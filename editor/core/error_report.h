// The editor's numbered errors: one table of messages, each with the way it is shown (on
// the console while the screen is in text mode, in the message box while the editor runs),
// and `report_error`, through which every failure of the editor is reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "voice/store_error.h"

namespace editor {

// The numbers of the errors the voice data raises come from its own enum; the editor's other
// parts give their errors the numbers below (see error_number), so every number has one source.
enum class ErrorCode : uint8_t {
    UnknownSwitch = 1,
    InvalidParameter = 2,
    MemoryAllocation = 3,
    CannotOpenFile = 4,
    CannotReadFile = 5,
    CannotWriteFile = 6,
    OutOfSystemMemory = static_cast<uint8_t>(voice::StoreError::OutOfSystemMemory),
    DriverVersion = 8,
    WrongDriverForCard = 9,
    NoCard = 10,
    InterruptError = 11,
    FileTooLarge = 12,
    NoFileName = 13,
    UnknownBlockType = 14,
    VoiceFileDataError = static_cast<uint8_t>(voice::StoreError::VoiceFileDataError),
    DiskFull = 16,
    DriverNotFound = 17,
    InsufficientMemory = static_cast<uint8_t>(voice::StoreError::InsufficientMemory),
    CannotEdit = 19,
    NoSilence = 20,
    CannotPack = 21,
    InvalidValue = 22,
    WrongDestination = 23,
    RecordToDisk = 24,
    OutputFromDisk = 25,
    NumberExpected = 26,
    TooFewForSplit = 27,
    NeedEgaOrVga = 28,
    CannotSplit = 29,
    UnlikeBlocks = 30,
    MarbelonNotSet = 31,
    DmaSetting = 32,
    SameSourceAndTarget = 33,
};

// The number of a code, for the enums of the errors one part raises, whose values are taken
// from here: `Name = error_number(ErrorCode::Name)`.
constexpr uint8_t error_number(ErrorCode code) {
    return static_cast<uint8_t>(code);
}

// The code of an error the voice data raises. Its numbers are ErrorCode's by construction.
constexpr ErrorCode error_code(voice::StoreError error) {
    return static_cast<ErrorCode>(error);
}

inline constexpr int FirstErrorCode = 1;
inline constexpr int LastErrorCode = 33;

// How a code is shown, as the table fixes it for each.
enum class ErrorClass : uint8_t {
    ConsoleFormatted,  // the label, then the message with the argument put in
    Console,           // "label: message" and a new line
    BoxTwoLines,       // the message, and the argument text as the second line
    BoxFormatted,      // the message with the argument put in, one line
    Box,               // the message alone
};

// What the caller passes: a character (codes 1, 2, 26), a number (14), a text (3-6, 12, 17)
// or nothing.
struct ErrorArgument {
    int32_t number = 0;
    std::string_view text;

    ErrorArgument() = default;
    ErrorArgument(char character) : number(static_cast<uint8_t>(character)) {}
    ErrorArgument(int value) : number(value) {}
    ErrorArgument(std::string_view value) : text(value) {}
    ErrorArgument(const char* value) : text(value) {}
    ErrorArgument(const std::string& value) : text(value) {}
};

// The message as the table holds it, with its conversion (%c, %x, %s) still in it. Codes
// outside the table give an empty text.
std::string_view error_message(int code);
ErrorClass error_class(int code);
// "Error 5304" for code 4.
std::string error_label(int code);

// Everything a report shows, worked out before anything is drawn or printed.
struct ErrorPresentation {
    ErrorClass kind = ErrorClass::Box;
    std::string label;
    std::string console_text;  // console classes: the whole text printed, new lines included
    std::string line1;         // box classes
    std::string line2;
    int box_width_cells = 0;  // the longer line + 4
};

ErrorPresentation present_error(int code, const ErrorArgument& argument = {});

inline bool is_console_class(ErrorClass kind) {
    return kind == ErrorClass::ConsoleFormatted || kind == ErrorClass::Console;
}

// Where the reports go. The console before graphics start and while the program ends; the
// message box while the editor runs.
class ErrorOutput {
public:
    virtual ~ErrorOutput() = default;
    // The toolkit's warning beep, code 4004h.
    virtual void beep() = 0;
    virtual void print(std::string_view text) = 0;
    // Runs the message box; returns when the user has seen it. The key that closed it, if
    // any, is taken away, so it does not reach the window below; otherwise this waits until
    // every mouse button is released.
    virtual void show_box(const ErrorPresentation& presentation) = 0;
    // Console reports also clear the operation-ok flag of the file commands.
    virtual void clear_operation_ok() = 0;
};

void report_error(ErrorOutput& output, int code, const ErrorArgument& argument = {});
inline void report_error(ErrorOutput& output, ErrorCode code, const ErrorArgument& argument = {}) {
    report_error(output, static_cast<int>(code), argument);
}

}  // namespace editor
