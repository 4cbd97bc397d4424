#include "qvtool/report.h"

#include <cstdio>

namespace qvtool {

namespace {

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
            // The texts are 8-bit bytes of no stated code page: each byte stays one
            // character, its code unchanged.
            out += format("\\u%04x", u);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7F ? '.' : c;
    }
    return out;
}

std::string whole_before(const Survey& s) {
    return format("%zu blocks, %llu bytes, %.3f s", s.whole_blocks,
                  static_cast<unsigned long long>(s.whole_bytes), s.seconds);
}

}  // namespace

std::string info_text(const std::string& path, const Survey& s) {
    std::string out = path + "\n";
    out += format("  header: \"%s\", data offset %u, version %u.%02u, check word %04Xh\n",
                  printable(s.signature).c_str(), s.data_offset, s.version >> 8, s.version & 0xFF,
                  s.check);
    out += "  offset      type        length   seconds  information\n";
    for (const BlockRow& r : s.rows) {
        out +=
            format("  %-10llu  %-10s  %8u  %8.3f  %s\n", static_cast<unsigned long long>(r.offset),
                   r.name.c_str(), r.length, r.seconds, printable(r.info).c_str());
    }
    if (s.fault) {
        out += format("  fault at byte %llu: %s\n",
                      static_cast<unsigned long long>(s.fault->offset), s.fault->what.c_str());
    }
    out += format("  total: %zu blocks, %.3f s played (loops once), %llu bytes\n", s.rows.size(),
                  s.seconds, static_cast<unsigned long long>(s.bytes));
    return out;
}

std::string info_json(const std::string& path, const Survey& s) {
    std::string out = "{\"file\": " + json_string(path);
    out += format(", \"header\": {\"data_offset\": %u, \"version\": \"%u.%02u\", \"check\": %u, ",
                  s.data_offset, s.version >> 8, s.version & 0xFF, s.check);
    out += "\"signature\": " + json_string(s.signature) + "}, \"blocks\": [";
    for (size_t i = 0; i < s.rows.size(); ++i) {
        const BlockRow& r = s.rows[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += format("{\"offset\": %llu, \"type\": ", static_cast<unsigned long long>(r.offset));
        out += json_string(r.name);
        out +=
            format(", \"length\": %u, \"extended\": %s, \"rate_hz\": %u, \"packing\": ", r.length,
                   r.extended ? "true" : "false", r.rate_hz);
        out += json_string(r.packing);
        out += format(", \"channels\": %d, \"seconds\": %.6f", r.channels, r.seconds);
        if (r.marker) out += format(", \"marker\": %d", *r.marker);
        if (r.text) out += ", \"text\": " + json_string(*r.text);
        if (r.repeat) out += format(", \"repeat\": %d", *r.repeat);
        out += ", \"row\": " + json_string(r.info) + "}";
    }
    out += "]";
    if (s.fault) {
        out += format(", \"fault\": {\"offset\": %llu, \"what\": ",
                      static_cast<unsigned long long>(s.fault->offset));
        out += json_string(s.fault->what) + "}";
    }
    out += format(", \"total\": {\"blocks\": %zu, \"seconds\": %.6f, \"bytes\": %llu}}",
                  s.rows.size(), s.seconds, static_cast<unsigned long long>(s.bytes));
    return out;
}

std::string check_line(const std::string& path, const Survey& s) {
    if (!s.fault) return path + ": ok, " + whole_before(s);
    return path +
           format(": fault at byte %llu: ", static_cast<unsigned long long>(s.fault->offset)) +
           s.fault->what + "; whole before it: " + whole_before(s);
}

}  // namespace qvtool
