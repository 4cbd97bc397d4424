// `qvtool import`: any audio file the sound-file library reads, turned into a voice file
// the card plays at the right pitch and length.
//
// What `qvtool export` writes, so that importing its output gives the blocks back:
// - a Marker block is a cue point at its frame, labelled with its number in decimal
//   ("7", "-1"): a LIST/adtl/labl chunk keyed by the cue's id in WAV files;
// - an ASCII block is a cue point labelled with its text, or the file's comment when it
//   comes before any audio;
// - with --loops=keep, a Repeat/EndRepeat pair is a forward loop of the sampler data
//   (libsndfile's instrument loops): start is the loop's first frame, end the frame after
//   its last, count the number of times the body plays, which is the Repeat count + 1;
//   0 stands for the endless loop (count 65535).
#pragma once

#include <string>
#include <vector>

namespace qvtool {

struct ImportOptions {
    bool dither = true;    // TPDF dither on the way down to 8 bits
    bool mono = false;     // mix several channels down instead of an Extended + Voice pair
    int pack = 0;          // 0 unpacked, else 2, 3 or 4 for the 2:1, 3:1 or 4:1 packer
    bool silence = false;  // run silence suppression with the two values below
    int silence_level = 0;
    int silence_min = 0;
    int rate = 0;  // the rate to aim for in Hz; 0: the source's own
};

class Progress;

// False with the reason when the options ask for what cannot be done (a pack ratio, silence
// level or minimum out of range), whatever the file.
bool check_import_options(const ImportOptions& options, std::string& err);

// Reads `in` and writes the voice file `out` ("-": standard output). False with a one-line
// reason in `err` when the file cannot be read, converted or written; `out` is then not
// left half written. What the voice file could not take of the source is said in `notes`,
// one line each. `progress`, when given, follows the reading of `in`.
bool import_file(const std::string& in, const std::string& out, const ImportOptions& options,
                 std::string& err, std::vector<std::string>* notes = nullptr,
                 Progress* progress = nullptr);

}  // namespace qvtool
