#include "qvtool/salvage.h"

#include <sys/mman.h>

#include <cstring>
#include <unordered_set>

#include "format/voice_format.h"
#include "qvtool/export.h"
#include "qvtool/pcm_blocks.h"

namespace qvtool {

namespace {

using voc::BlockType;

uint32_t length_at(std::span<const uint8_t> p, uint64_t at) {
    return p[at + 1] | p[at + 2] << 8 | uint32_t{p[at + 3]} << 16;
}

// Whether a block other than the Terminator parses at `pos`: a known type whose length
// fits in the file and holds its fields. Returns the next block's position, or 0.
uint64_t parses(std::span<const uint8_t> file, uint64_t pos) {
    const uint8_t type = file[pos];
    if (type == 0 || type > SoundDataBlock || file.size() - pos < voc::BlockHeaderSize) return 0;
    const uint32_t length = length_at(file, pos);
    const uint64_t end = voc::next_block(pos, length);
    if (end > file.size()) return 0;
    const uint8_t* payload = file.data() + pos + voc::BlockHeaderSize;
    switch (static_cast<BlockType>(type)) {
        case BlockType::Voice:
            if (length < 2 || payload[1] > 3) return 0;
            break;
        case BlockType::Silence:
            if (length != 3) return 0;
            break;
        case BlockType::Marker:
        case BlockType::Repeat:
            if (length != 2) return 0;
            break;
        case BlockType::EndRepeat:
            if (length != 0) return 0;
            break;
        case BlockType::Extended:
            if (length != 4 || payload[2] > 3) return 0;
            break;
        case BlockType::ASCII:
            if (length == 0 || payload[length - 1] != 0) return 0;
            break;
        default:
            if (type == SoundDataBlock &&
                (length < SoundDataFields ||
                 !sound_format_refusal(sound_format({payload, length})).empty()))
                return 0;
            break;
    }
    return end;
}

// Whether the walk from `pos` holds to the end of the file: every block parses and the
// last ends the file, or a Terminator is its last byte. A position a failed walk passed
// through fails again, so each is walked once however many starts lead to it.
bool holds_to_end(std::span<const uint8_t> file, uint64_t pos,
                  std::unordered_set<uint64_t>& failed) {
    const uint64_t start = pos;
    std::vector<uint64_t> passed;
    bool held = false;
    for (;;) {
        if (pos == file.size()) {
            held = true;
            break;
        }
        if (file[pos] == 0) {
            held = pos + 1 == file.size();
            break;
        }
        if (pos != start && failed.count(pos) != 0) break;
        const uint64_t next = parses(file, pos);
        if (next == 0) break;
        if (pos != start) passed.push_back(pos);
        pos = next;
    }
    if (!held) failed.insert(passed.begin(), passed.end());
    return held;
}

}  // namespace

bool SalvageMap::damaged() const {
    for (const Stretch& s : stretches)
        if (!s.whole) return true;
    return false;
}

SalvageMap salvage_map(std::span<const uint8_t> file, const Survey& survey) {
    SalvageMap map;
    const uint64_t size = file.size();
    // A file that ends between blocks without its Terminator is whole up to its end.
    if (!survey.fault || survey.fault->offset >= size) {
        map.stretches.push_back({voc::HeaderSize, size, true, ""});
        return map;
    }
    const uint64_t bad = survey.whole_bytes;
    if (bad > voc::HeaderSize) map.stretches.push_back({voc::HeaderSize, bad, true, ""});
    std::unordered_set<uint64_t> failed;
    uint64_t found = size;
    for (uint64_t q = bad + 1; q < size; ++q) {
        // Most bytes of damaged sound are no block type: passed over at once.
        if (file[q] == 0 || file[q] > SoundDataBlock) continue;
        if (parses(file, q) != 0 && holds_to_end(file, q, failed)) {
            found = q;
            break;
        }
    }
    map.stretches.push_back({bad, found, false, survey.fault->what});
    if (found < size) map.stretches.push_back({found, size, true, ""});
    return map;
}

OwnBytes::OwnBytes(size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    ::madvise(p, size, MADV_HUGEPAGE);  // a hint; without it the pages are small
    data_ = static_cast<uint8_t*>(p);
}

OwnBytes::~OwnBytes() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

std::unique_ptr<OwnBytes> salvaged_file(std::span<const uint8_t> file, const SalvageMap& map) {
    uint64_t bytes = voc::HeaderSize + 1;
    for (const Stretch& s : map.stretches)
        if (s.whole) bytes += s.to - s.from;
    auto out = std::make_unique<OwnBytes>(bytes);
    if (!out->ok()) return nullptr;
    uint8_t* to = out->data();
    std::memcpy(to, file.data(), voc::HeaderSize);
    to += voc::HeaderSize;
    for (const Stretch& s : map.stretches) {
        if (!s.whole) continue;
        std::memcpy(to, file.data() + s.from, s.to - s.from);
        to += s.to - s.from;
    }
    // The Terminator the last stretch may already hold ends the walk before this one.
    *to = 0;
    return out;
}

std::vector<std::string> skipped_notes(const SalvageMap& map) {
    std::vector<std::string> notes;
    for (const Stretch& s : map.stretches) {
        if (s.whole) continue;
        notes.push_back("skipped bytes " + std::to_string(s.from) + "-" + std::to_string(s.to - 1) +
                        " (" + std::to_string(s.to - s.from) + " bytes): " + s.what);
    }
    return notes;
}

bool export_salvaged(std::span<const uint8_t> file, const std::string& out,
                     const ExportOptions& options, ExportResult& result, std::string& err,
                     Progress* progress, bool& damaged) {
    const SalvageMap map = salvage_map(file, survey(file));
    damaged = map.damaged();
    if (!damaged) return export_voice(file, out, options, result, err, progress);
    const std::unique_ptr<OwnBytes> whole = salvaged_file(file, map);
    if (whole == nullptr) {
        err = "no memory for the whole blocks of the file";
        return false;
    }
    if (!export_voice(whole->bytes(), out, options, result, err, progress)) return false;
    const std::vector<std::string> skipped = skipped_notes(map);
    result.notes.insert(result.notes.begin(), skipped.begin(), skipped.end());
    return true;
}

}  // namespace qvtool
