// What of a damaged voice file can still be played: the whole blocks before its first
// fault and, past the damage, the blocks found again where a block header parses and the
// walk from it holds to the end of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qvtool/survey.h"

namespace qvtool {

// A stretch of the file's bytes: whole blocks, or bytes skipped and why.
struct Stretch {
    uint64_t from = 0;
    uint64_t to = 0;  // one past its last byte
    bool whole = true;
    std::string what;  // of a skipped stretch: the fault at its start
};

struct SalvageMap {
    std::vector<Stretch> stretches;  // in file order, from the first block to the end
    bool damaged() const;
};

// The map of `file` (a whole voice file whose header has been checked) and its survey.
SalvageMap salvage_map(std::span<const uint8_t> file, const Survey& survey);

// Bytes of memory of their own, in pages large where the system offers them: a salvaged
// copy of a large file costs its copying rather than a fault for every few kilobytes.
class OwnBytes {
public:
    explicit OwnBytes(size_t size);
    ~OwnBytes();
    OwnBytes(const OwnBytes&) = delete;
    OwnBytes& operator=(const OwnBytes&) = delete;
    bool ok() const { return data_ != nullptr; }
    uint8_t* data() { return data_; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// A voice file of the header and the whole stretches only, ended by a Terminator; null
// when there is no memory for it.
std::unique_ptr<OwnBytes> salvaged_file(std::span<const uint8_t> file, const SalvageMap& map);

// "skipped bytes 1000-1999 (1000 bytes): ..." for each skipped stretch.
std::vector<std::string> skipped_notes(const SalvageMap& map);

struct ExportOptions;
struct ExportResult;
class Progress;

// `export --salvage`: the whole stretches of `file` exported, each skipped one said in
// the result's notes; `damaged` when anything was skipped.
bool export_salvaged(std::span<const uint8_t> file, const std::string& out,
                     const ExportOptions& options, ExportResult& result, std::string& err,
                     Progress* progress, bool& damaged);

}  // namespace qvtool
