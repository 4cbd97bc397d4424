/*
 * Turns the text of an input script into a flat list of commands for the replay.
 * parse_input_script cuts the text into lines and gives each to a fresh LineParser, which picks
 * the command by the first word and appends to one shared list. Keys are translated here, so a
 * command already holds its finished key code and a misspelt key is found while parsing. The first
 * wrong line ends the parse with an empty list and a message.
 */
#include "host/input/input_script.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "host/api/display_services.h"
#include "host/api/mouse_services.h"
#include "host/display/cp437.h"
#include "host/input/key_codes.h"

namespace host::input {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Splits at blanks; a word that begins with # ends the line.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        // Only a # at the start of a word counts, so alt+# stays whole while a lone # gives no
        // word; that key has to be written shift+3.
        if (at >= text.size() || text[at] == '#') break;
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        words.push_back(text.substr(start, at - start));
    }
    return words;
}

// The whole word must be digits with at most a leading minus: from_chars stops at the x of 12x, so
// end falls short, and a value too big for long comes back as an error.
std::optional<long> number(std::string_view word) {
    long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// "a", "A", ",", "enter", "alt+f", "ctrl+right", "shift+tab", "ctrl++".
std::optional<uint16_t> key_of(std::string_view written) {
    uint8_t modifiers = 0;
    while (written.size() > 1) {
        const size_t plus = written.find('+');
        // A plus in last place is the key itself: ctrl++ splits at the first plus and leaves +,
        // whose length ends the loop.
        if (plus == std::string_view::npos || plus == written.size() - 1) break;
        const std::string name = lower(written.substr(0, plus));
        if (name == "alt")
            modifiers |= ModAlt;
        else if (name == "ctrl")
            modifiers |= ModCtrl;
        else if (name == "shift")
            modifiers |= ModShift;
        else
            return std::nullopt;
        written.remove_prefix(plus + 1);
    }
    if (written.size() == 1) {
        auto character = static_cast<uint8_t>(written[0]);
        if (character < 0x21 || character > 0x7E) return std::nullopt;
        // Shift goes into the character and out of the modifiers, as character_key_code expects:
        // shift+a becomes A with no modifier, code 1E41h.
        if (modifiers & ModShift) character = shifted(character);
        return character_key_code(character, modifiers & ~ModShift);
    }
    const auto named = named_key_from_name(written);
    if (!named) return std::nullopt;
    return named_key_code(*named, modifiers);
}

// Parses one line and appends to out, which belongs to the caller and may keep commands from a
// line that fails further on.
struct LineParser {
    int line;
    std::vector<ScriptCommand>& out;
    std::string error;

    bool fail(const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    ScriptCommand command(ScriptOp op) const {
        ScriptCommand c;
        c.op = op;
        c.line = line;
        return c;
    }

    bool position(std::string_view x_word, std::string_view y_word, ScriptCommand& c) {
        const auto x = number(x_word), y = number(y_word);
        if (!x || !y) return fail("X and Y must be whole numbers");
        if (*x < 0 || *x >= ScreenWidth || *y < 0 || *y >= ScreenHeight)
            return fail("the position is off the 640 x 350 screen");
        c.moves = true;
        c.x = static_cast<int16_t>(*x);
        c.y = static_cast<int16_t>(*y);
        return true;
    }

    // press, release, click: [left|right] [X Y]
    bool buttons(const std::string& verb, std::vector<std::string_view> args) {
        // With no button named the left one is meant. A wrong name stays in args and then fails
        // the count below: press middle leaves one word where none or two are allowed.
        uint16_t button = LeftButton;
        if (!args.empty() && (lower(args[0]) == "left" || lower(args[0]) == "right")) {
            button = lower(args[0]) == "right" ? RightButton : LeftButton;
            args.erase(args.begin());
        }
        ScriptCommand c = command(ScriptOp::Pointer);
        if (args.size() == 2) {
            if (!position(args[0], args[1], c)) return false;
        } else if (!args.empty() || verb == "click") {
            return fail(verb + (verb == "click" ? " needs X Y" : " takes [left|right] [X Y]"));
        }
        // A click passes both tests: click right 10 20 gives one command that moves there with the
        // right button on, then one with the same position and the button off. As two commands,
        // the release waits in the replay until the program has seen the press.
        if (verb != "release") {
            c.buttons_on = button;
            out.push_back(c);
        }
        if (verb != "press") {
            c.buttons_on = 0;
            c.buttons_off = button;
            out.push_back(c);
        }
        return true;
    }

    bool parse(std::string_view text) {
        const auto words = words_of(text);
        if (words.empty()) return true;
        const std::string verb = lower(words[0]);
        const std::vector<std::string_view> args(words.begin() + 1, words.end());
        if (verb == "key") {
            if (args.size() != 1) return fail("key needs one key, such as a, enter or alt+f");
            const auto code = key_of(args[0]);
            if (!code) return fail("unknown key " + std::string(args[0]));
            ScriptCommand c = command(ScriptOp::Key);
            c.key = *code;
            out.push_back(c);
            return true;
        }
        if (verb == "type") {
            // Works on the raw line, not on the words, so that blanks and # are typed too. Just
            // one blank after the verb is dropped: with two blanks before abc, a space is typed
            // first.
            const size_t blank = text.find_first_of(" \t", text.find_first_not_of(" \t"));
            const std::string_view typed =
                blank == std::string_view::npos ? "" : text.substr(blank + 1);
            // The script is UTF-8; each character becomes the code page 437 key that types it.
            for (size_t at = 0; at < typed.size();) {
                const auto code_point = display::next_cp437(typed, at);
                const auto code = !code_point || *code_point < 0x20 ? std::nullopt
                                  : *code_point == ' ' ? named_key_code(NamedKey::Space, 0)
                                                       : character_key_code(*code_point, 0);
                if (!code) return fail("type cannot type this character");
                ScriptCommand c = command(ScriptOp::Key);
                c.key = *code;
                out.push_back(c);
            }
            return true;
        }
        if (verb == "move") {
            ScriptCommand c = command(ScriptOp::Pointer);
            if (args.size() != 2) return fail("move needs X Y");
            if (!position(args[0], args[1], c)) return false;
            out.push_back(c);
            return true;
        }
        if (verb == "press" || verb == "release" || verb == "click") return buttons(verb, args);
        if (verb == "wait") {
            const auto ms = args.size() == 1 ? number(args[0]) : std::nullopt;
            // A word that is no number and a wrong word count both leave ms empty, so one message
            // serves. The upper limit is one hour, which also keeps the cast within 32 bits.
            if (!ms || *ms < 0 || *ms > 3600000)
                return fail("wait needs milliseconds, 0 to 3600000");
            ScriptCommand c = command(ScriptOp::Wait);
            c.milliseconds = static_cast<uint32_t>(*ms);
            out.push_back(c);
            return true;
        }
        if (verb == "shot") {
            if (args.empty()) return fail("shot needs a file name");
            ScriptCommand c = command(ScriptOp::Shot);
            // The name runs to the end of the line (or to a comment), blanks included.
            const std::string_view rest = text.substr(text.find(args[0]));
            c.file = std::string(trim(rest.substr(0, rest.find(" #"))));
            out.push_back(c);
            return true;
        }
        if (verb == "quit") {
            if (!args.empty()) return fail("quit takes nothing");
            out.push_back(command(ScriptOp::Quit));
            return true;
        }
        return fail("unknown command " + std::string(words[0]));
    }
};

}  // namespace

ScriptParse parse_input_script(std::string_view text) {
    ScriptParse result;
    int line = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view content = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line;
        // Lets a script with CR LF line ends parse like one with LF alone; type would otherwise
        // take the CR as text.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        LineParser parser{line, result.commands, {}};
        if (!parser.parse(content)) {
            result.error = parser.error;
            // Commands from the good lines before, and from the start of this one, are dropped, so
            // a wrong script is not half replayed.
            result.commands.clear();
            return result;
        }
    }
    return result;
}

}  // namespace host::input
