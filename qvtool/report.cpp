/*
 * Turns a survey into text or JSON. InfoPrinter writes to its stream piece by piece: header()
 * opens the file's object and its blocks array, row() adds one element at a time and end() closes
 * both, so they must be called in that order. The brackets of the array around the files are left
 * to the caller. check_line and check_json instead return one finished string from a completed
 * survey.
 */
#include "qvtool/report.h"

#include <cstdio>

#include "qvtool/code_page.h"
#include "qvtool/salvage.h"

namespace qvtool {

namespace {

// snprintf cuts the result at 255 characters, so the JSON strings, whose length is open, are
// appended beside it and not passed as values.
std::string format(const char* pattern, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            // The texts are in the PC's code page; JSON's are Unicode.
            out += format("\\u%04x", unsigned{cp437_char(u)});
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// For a terminal that takes UTF-8, control characters shown as dots.
std::string printable(const std::string& text) {
    std::string out;
    // The text is converted first, so the bytes tested are UTF-8: those from 0x80 up are parts of
    // longer characters and pass unchanged.
    for (const char c : utf8_from_cp437(text)) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7F ? '.' : c;
    }
    return out;
}

std::string whole_before(const Survey& s) {
    return format("%zu blocks, %llu bytes, %.3f s", s.whole_blocks,
                  static_cast<unsigned long long>(s.whole_bytes), s.whole_seconds);
}

}  // namespace

void InfoPrinter::header(const Survey& s) {
    if (json_) {
        std::string out = first_ ? "\n" : ",\n";
        out += "{\"file\": " + json_string(path_);
        // The high byte is the major version and the low byte the minor, in decimal: 0x010A prints
        // as 1.10.
        out +=
            format(", \"header\": {\"data_offset\": %u, \"version\": \"%u.%02u\", \"check\": %u, ",
                   s.data_offset, s.version >> 8, s.version & 0xFF, s.check);
        out += "\"signature\": " + json_string(s.signature) + "}, \"blocks\": [";
        std::fputs(out.c_str(), out_);
        return;
    }
    std::string out = path_ + "\n";
    out += format("  header: \"%s\", data offset %u, version %u.%02u, check word %04Xh\n",
                  printable(s.signature).c_str(), s.data_offset, s.version >> 8, s.version & 0xFF,
                  s.check);
    out += "  offset      type        length   seconds  information\n";
    std::fputs(out.c_str(), out_);
}

void InfoPrinter::row(const BlockRow& r) {
    if (!json_) {
        std::fputs(
            format("  %-10llu  %-10s  %8u  %8.3f  %s\n", static_cast<unsigned long long>(r.offset),
                   r.name.c_str(), r.length, r.seconds, printable(r.info).c_str())
                .c_str(),
            out_);
        return;
    }
    // Rows are counted only to leave out the comma before the first one.
    std::string out = rows_++ == 0 ? "\n  " : ",\n  ";
    out += format("{\"offset\": %llu, \"type\": ", static_cast<unsigned long long>(r.offset));
    out += json_string(r.name);
    out += format(", \"length\": %u, \"extended\": %s, \"rate_hz\": %u, \"packing\": ", r.length,
                  r.extended ? "true" : "false", r.rate_hz);
    out += json_string(r.packing);
    out += format(", \"channels\": %d, \"seconds\": %.6f", r.channels, r.seconds);
    // These three keys appear only in rows whose block type set them; in other rows they are
    // absent, not null.
    if (r.marker) out += format(", \"marker\": %d", *r.marker);
    if (r.text) out += ", \"text\": " + json_string(*r.text);
    if (r.repeat) out += format(", \"repeat\": %d", *r.repeat);
    out += ", \"row\": " + json_string(r.info) + "}";
    std::fputs(out.c_str(), out_);
}

void InfoPrinter::end(const Survey& s) {
    std::string out;
    if (json_) {
        // Closes the blocks array that header() opened. The last brace of the total closes the
        // file's object.
        out = "]";
        if (s.fault) {
            out += format(", \"fault\": {\"offset\": %llu, \"what\": ",
                          static_cast<unsigned long long>(s.fault->offset));
            out += json_string(s.fault->what) + "}";
        }
        out += format(", \"total\": {\"blocks\": %zu, \"seconds\": %.6f, \"bytes\": %llu}}",
                      s.blocks, s.seconds, static_cast<unsigned long long>(s.bytes));
    } else {
        if (s.fault) {
            out += format("  fault at byte %llu: %s\n",
                          static_cast<unsigned long long>(s.fault->offset), s.fault->what.c_str());
        }
        out += format("  total: %zu blocks, %.3f s played (loops once), %llu bytes\n", s.blocks,
                      s.seconds, static_cast<unsigned long long>(s.bytes));
    }
    std::fputs(out.c_str(), out_);
}

// Without a fault the survey fills the whole_ fields from its complete walk, so whole_before
// serves both verdicts.
std::string check_line(const std::string& path, const Survey& s) {
    if (!s.fault) return path + ": ok, " + whole_before(s);
    return path +
           format(": fault at byte %llu: ", static_cast<unsigned long long>(s.fault->offset)) +
           s.fault->what + "; whole before it: " + whole_before(s);
}

static std::string map_json(const SalvageMap& map) {
    std::string out = "[";
    for (const Stretch& s : map.stretches) {
        // A size above 1 means something already follows the opening bracket.
        if (out.size() > 1) out += ", ";
        // "to" is one past the last byte: 1000 to 2000 is 1000 bytes, which skipped_notes prints
        // as 1000-1999.
        out += format("{\"from\": %llu, \"to\": %llu, \"whole\": %s",
                      static_cast<unsigned long long>(s.from),
                      static_cast<unsigned long long>(s.to), s.whole ? "true" : "false");
        if (!s.whole) out += ", \"what\": " + json_string(s.what);
        out += "}";
    }
    return out + "]";
}

std::string check_json(const std::string& path, const Survey& s, const SalvageMap& map) {
    std::string out = "{\"file\": " + json_string(path);
    out += s.fault ? ", \"ok\": false" : ", \"ok\": true";
    if (s.fault) {
        out += format(", \"fault\": {\"offset\": %llu, \"what\": ",
                      static_cast<unsigned long long>(s.fault->offset));
        out += json_string(s.fault->what) + "}";
    }
    out += format(", \"whole\": {\"blocks\": %zu, \"bytes\": %llu, \"seconds\": %.6f}",
                  s.whole_blocks, static_cast<unsigned long long>(s.whole_bytes), s.whole_seconds);
    return out + ", \"map\": " + map_json(map) + "}";
}

}  // namespace qvtool
