// Arbitrary bytes behind a valid header as a voice file for qvtool: surveyed for info and
// check in both wordings, then exported with the loop mode, bit depth and splitting the
// first byte picks, into a scratch directory. Limits keep hostile loop counts short.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/export.h"
#include "qvtool/report.h"
#include "qvtool/survey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Removed with everything in it when the run ends.
    struct Scratch {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("qvtool-fuzz-" + std::to_string(getpid()));
        Scratch() { std::filesystem::create_directories(path); }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Scratch scratch_dir;
    const std::filesystem::path& scratch = scratch_dir.path;
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    file.insert(file.end(), data + 1, data + size);

    const qvtool::Survey s = qvtool::survey(file);
    (void)qvtool::info_text("F", s);
    (void)qvtool::info_json("F", s);
    (void)qvtool::check_line("F", s);
    if (s.fault && s.whole_bytes > file.size()) __builtin_trap();

    qvtool::ExportOptions options;
    options.loops = choice & 1 ? qvtool::LoopMode::Keep : qvtool::LoopMode::Play;
    options.bits = (choice & 6) == 0 ? 8 : (choice & 6) == 2 ? 24 : 16;
    options.split = (choice & 8) != 0;
    options.max_samples = 1 << 18;
    options.max_blocks = 1 << 14;
    qvtool::ExportResult result;
    std::string err;
    const std::string out = (scratch / "out.wav").string();
    if (qvtool::export_voice(file, out, options, result, err)) {
        for (const std::string& f : result.files) std::filesystem::remove(f);
    } else if (!result.files.empty()) {
        __builtin_trap();  // a failed export must leave nothing behind
    }
    return 0;
}
