// How `info` and `check` print a survey: text for people, JSON for scripts. `info` prints
// each row as the survey makes it.
#pragma once

#include <cstdio>
#include <string>

#include "qvtool/survey.h"

namespace qvtool {

class InfoPrinter : public SurveyListener {
public:
    // `json`: one JSON object, of an array that `info --json` prints; `first` when it is
    // the array's first.
    InfoPrinter(std::FILE* out, std::string path, bool json, bool first = true)
        : out_(out), path_(std::move(path)), json_(json), first_(first) {}
    void header(const Survey& s) override;
    void row(const BlockRow& r) override;
    // The fault and the totals, after the survey.
    void end(const Survey& s);

private:
    std::FILE* out_;
    std::string path_;
    bool json_;
    bool first_;
    size_t rows_ = 0;
};

// "PATH: ok ..." or "PATH: fault at byte N: ...; whole before it: ...".
std::string check_line(const std::string& path, const Survey& s);

struct SalvageMap;
// `check --json`'s object for one file: the verdict, the fault and the map of which byte
// ranges are whole blocks and which would be skipped.
std::string check_json(const std::string& path, const Survey& s, const SalvageMap& map);

}  // namespace qvtool
