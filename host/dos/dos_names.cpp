#include "host/dos/dos_names.h"

#include <algorithm>
#include <array>
#include <set>

namespace host::dos {

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_name_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// The characters of `part` that may stand in a short name, in upper case: characters DOS
// forbids become `_`, blanks, dots and anything outside ASCII are left out.
std::string short_part(std::string_view part, size_t length) {
    std::string out;
    for (char c : part) {
        if (out.size() == length) break;
        if (is_name_char(c))
            out += upper(c);
        else if (static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F &&
                 c != '.')
            out += '_';
    }
    return out;
}

// The 11 characters DOS compares: name padded to 8, extension padded to 3. A `*` turns the
// rest of its part into `?`.
std::array<char, 11> fcb_form(std::string_view name) {
    std::array<char, 11> form;
    form.fill(' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), form.begin());
        return form;
    }
    const size_t dot = name.rfind('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    auto fill = [&](std::string_view part, size_t first, size_t length) {
        for (size_t i = 0; i < part.size() && i < length; ++i) {
            if (part[i] == '*') {
                std::fill(form.begin() + static_cast<long>(first + i),
                          form.begin() + static_cast<long>(first + length), '?');
                return;
            }
            form[first + i] = upper(part[i]);
        }
    };
    fill(base, 0, 8);
    fill(extension, 8, 3);
    return form;
}

}  // namespace

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

bool is_short_name(std::string_view name) {
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1);
        if (extension.empty() || extension.size() > 3) return false;
        if (!std::all_of(extension.begin(), extension.end(), is_name_char)) return false;
    }
    return std::all_of(base.begin(), base.end(), is_name_char);
}

std::vector<NamedEntry> name_entries(std::vector<std::string> host_names,
                                     const std::map<std::string, std::string>& kept) {
    std::sort(host_names.begin(), host_names.end());
    std::vector<NamedEntry> entries;
    entries.reserve(host_names.size());
    std::set<std::string> taken;
    // An alias handed out before comes first: not even a real 8.3 name that has appeared
    // since may take it from its file.
    for (auto& host_name : host_names) {
        std::string dos_name;
        if (const auto before = kept.find(host_name); before != kept.end()) {
            if (taken.insert(before->second).second) dos_name = before->second;
        }
        entries.push_back({std::move(host_name), std::move(dos_name)});
    }
    for (auto& entry : entries) {
        if (!entry.dos_name.empty() || !is_short_name(entry.host_name)) continue;
        std::string upper_name = upper_ascii(entry.host_name);
        if (taken.insert(upper_name).second) entry.dos_name = std::move(upper_name);
    }
    // A new alias is none that was ever given to another name, listed now or not: a program
    // may still hold it for a file that is away for a moment.
    std::set<std::string> given;
    for (const auto& [host_name, alias] : kept) given.insert(alias);
    for (auto& entry : entries) {
        if (!entry.dos_name.empty()) continue;
        std::string_view name = entry.host_name;
        while (!name.empty() && name.front() == '.') name.remove_prefix(1);
        const size_t dot = name.rfind('.');
        std::string base = short_part(name.substr(0, dot), 6);
        if (base.empty()) base.assign(1, '_');
        const std::string extension =
            dot == std::string_view::npos ? std::string{} : short_part(name.substr(dot + 1), 3);
        for (unsigned number = 1;; ++number) {
            std::string tail(1, '~');
            tail.append(std::to_string(number));
            std::string alias = base.substr(0, 8 - std::min<size_t>(8, tail.size()));
            alias.append(tail);
            if (!extension.empty()) alias.append(1, '.').append(extension);
            if (given.count(alias) == 0 && taken.insert(alias).second) {
                entry.dos_name = std::move(alias);
                break;
            }
        }
    }
    return entries;
}

bool has_wildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool matches_pattern(std::string_view pattern, std::string_view dos_name) {
    const auto want = fcb_form(pattern);
    const auto have = fcb_form(dos_name);
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != '?' && want[i] != have[i]) return false;
    }
    return true;
}

}  // namespace host::dos
