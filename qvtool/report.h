// How `info` and `check` print a survey: text for people, JSON for scripts.
#pragma once

#include <string>

#include "qvtool/survey.h"

namespace qvtool {

std::string info_text(const std::string& path, const Survey& s);
// One JSON object; `info --json` prints an array of them.
std::string info_json(const std::string& path, const Survey& s);
// "PATH: ok ..." or "PATH: fault at byte N: ...; whole before it: ...".
std::string check_line(const std::string& path, const Survey& s);

}  // namespace qvtool
