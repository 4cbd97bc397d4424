/*
 * Turns an error code and its argument into finished text and sends it to the console or a box.
 * The class stored beside each message drives everything: present_error uses it to choose the
 * fields to fill, and report_error to choose the output channel. Presentation is built without
 * touching the output, so the wording can be had without showing anything. The table is indexed
 * directly by code, so entries must keep their places.
 */
#include "editor/core/error_report.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace editor {

namespace {

// A message holds at most one conversion, because format_message replaces just the first. The
// plain classes skip formatting and would show a percent sign as it stands.
struct ErrorEntry {
    std::string_view message;
    ErrorClass kind;
};

using enum ErrorClass;

// Index = code; entry 0 is not a code.
constexpr std::array<ErrorEntry, LastErrorCode + 1> Table = {{
    {"", Box},
    {"unknown switch - /%c", ConsoleFormatted},
    {"invalid parameter %c", ConsoleFormatted},
    {"memory allocation error: ", BoxTwoLines},
    {"cannot open file: ", BoxTwoLines},
    {"cannot read file: ", BoxTwoLines},
    {"cannot write file: ", BoxTwoLines},
    {"out of system memory", Console},
    {"incorrect driver version", Console},
    {"Incorrect driver for the card", Console},
    {"io port error or no card is installed", Console},
    {"wrong interrupt jumper setting or interrupt error", Console},
    {"file size too large: ", BoxTwoLines},
    {"no filename specified", Box},
    {"unknown block type - %x", BoxFormatted},
    {"voice file data error", Box},
    {"insufficient disk space", Box},
    {"driver not found - %s\n", ConsoleFormatted},
    {"insufficient memory", Box},
    {"data cannot be edited", Box},
    {"silence period not found", Box},
    {"data cannot be packed", Box},
    {"invalid value", Box},
    {"incorrect destination", Box},
    {"record to disk error", Box},
    {"output from disk error", Box},
    {"number expected after %c", ConsoleFormatted},
    {"too few data for splitting", Box},
    {"EGA or VGA card needed", Console},
    {"block cannot be splitted", Box},
    {"unlike data blocks cannot be combined", Box},
    {"MARBELON environment not set or not complete", Console},
    {"incorrect DMA setting", Console},
    {"same source and target filename", Box},
}};

// Guards the table index: an unknown code gets an empty message and the class Box instead of
// reading outside the table.
bool known(int code) {
    return code >= FirstErrorCode && code <= LastErrorCode;
}

// Puts the argument into the message's one conversion. The box's formatted line has room
// for 80 characters, as its buffer had.
std::string format_message(std::string_view message, const ErrorArgument& argument) {
    std::string out;
    const size_t at = message.find('%');
    // Also keeps message[at + 1] in range when the percent sign is the last character.
    if (at == std::string_view::npos || at + 1 >= message.size()) return std::string(message);
    out.append(message.substr(0, at));
    char number[16];
    switch (message[at + 1]) {
        case 'c':
            out.push_back(static_cast<char>(argument.number));
            break;
        case 'x':
            std::snprintf(number, sizeof number, "%x", static_cast<unsigned>(argument.number));
            out.append(number);
            break;
        case 's':
            out.append(argument.text);
            break;
        default:
            // An unrecognised conversion stays in the text and the argument goes unused.
            out.append(message.substr(at, 2));
            break;
    }
    out.append(message.substr(at + 2));
    return out;
}

}  // namespace

std::string_view error_message(int code) {
    return known(code) ? Table[code].message : std::string_view{};
}

ErrorClass error_class(int code) {
    return known(code) ? Table[code].kind : Box;
}

std::string error_label(int code) {
    // Code 7 gives "Error 5307".
    char label[16];
    std::snprintf(label, sizeof label, "Error 53%02d", code);
    return label;
}

ErrorPresentation present_error(int code, const ErrorArgument& argument) {
    ErrorPresentation p;
    p.kind = error_class(code);
    p.label = error_label(code);
    const std::string_view message = error_message(code);
    switch (p.kind) {
        case ConsoleFormatted:
            // Code 17's message brings its own newline and code 1's does not, so only the second
            // has one added.
            p.console_text = p.label + ": " + format_message(message, argument);
            // The prompt of the shell we return to must not run on behind the message.
            if (p.console_text.empty() || p.console_text.back() != '\n') p.console_text += '\n';
            break;
        case Console:
            p.console_text = p.label + ": " + std::string(message) + "\n";
            break;
        case BoxTwoLines:
            p.line1 = message;
            p.line2 = argument.text;
            break;
        case BoxFormatted:
            p.line1 = format_message(message, argument).substr(0, 80);
            break;
        case Box:
            p.line1 = message;
            break;
    }
    if (!is_console_class(p.kind)) {
        // The longer line sets the width: "cannot open file: " has 18 characters, so with a
        // 30-character name the box is 30 + 4 = 34 cells wide.
        p.box_width_cells = static_cast<int>(std::max(p.line1.size(), p.line2.size())) + 4;
    }
    return p;
}

void report_error(ErrorOutput& output, int code, const ErrorArgument& argument) {
    const ErrorPresentation p = present_error(code, argument);
    // Sounds before the output, since a box may hold up the call until it is dismissed. Of the two
    // paths below, only the console one clears the operation flag.
    output.beep();
    if (is_console_class(p.kind)) {
        output.print(p.console_text);
        output.clear_operation_ok();
        return;
    }
    output.show_box(p);
}

}  // namespace editor
