// DOS file names over host names: the 8.3 form, the short aliases of names that have no such
// form, and DOS wildcard matching.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace host::dos {

std::string upper_ascii(std::string_view text);

// Whether a host name is already a valid 8.3 name (in any case): one to eight name
// characters, optionally a dot and one to three more, all of them characters DOS allows.
bool is_short_name(std::string_view host_name);

struct NamedEntry {
    std::string host_name;
    std::string dos_name;  // upper case 8.3 name, or the entry's alias
};

// Gives every host name of one directory its DOS name. Valid 8.3 names keep their own (upper
// cased); the others, and the later of two names that differ only in case, get an alias
// NAME~N.EXT unique in the directory. Aliases are handed out in byte order of the host names,
// so the same listing always yields the same aliases. The result is in that order too.
// `kept` holds aliases handed out before (host name -> alias): a name still listed keeps its
// alias, even against a real 8.3 name of that spelling that has appeared since (which then
// gets an alias of its own), and no new alias repeats one of them. So an alias a program was
// given goes on naming the same file while other names come and go beside it.
std::vector<NamedEntry> name_entries(std::vector<std::string> host_names,
                                     const std::map<std::string, std::string>& kept = {});

bool has_wildcards(std::string_view name);

// DOS matching: the pattern and the name are compared as eight name and three extension
// characters; `?` matches any character or none, `*` fills the rest of its part with `?`.
// So "*.*" matches every name, "*.VOC" every name with the extension VOC and "*" only names
// without an extension. Letters compare without regard to case.
bool matches_pattern(std::string_view pattern, std::string_view dos_name);

}  // namespace host::dos
