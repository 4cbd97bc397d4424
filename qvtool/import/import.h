// `qvtool import`: any audio file the sound-file library reads, turned into a voice file
// the card plays at the right pitch and length.
#pragma once

#include <string>

namespace qvtool {

struct ImportOptions {
    bool dither = true;     // TPDF dither on the way down to 8 bits
    bool mono = false;      // mix several channels down instead of an Extended + Voice pair
    int pack = 0;           // 0 unpacked, else 2, 3 or 4 for the 2:1, 3:1 or 4:1 packer
    bool silence = false;   // run silence suppression with the two values below
    int silence_level = 0;
    int silence_min = 0;
    int rate = 0;           // the rate to aim for in Hz; 0: the source's own
};

// Reads `in` and writes the voice file `out`. False with a one-line reason in `err` when the
// file cannot be read, converted or written; `out` is then not left half written.
bool import_file(const std::string& in, const std::string& out, const ImportOptions& options,
                 std::string& err);

}  // namespace qvtool
