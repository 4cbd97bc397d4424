// Arbitrary bytes behind a valid header as a voice file for qvtool: surveyed and printed
// for info (both wordings) and check, then exported into the container, loop mode, bit
// depth, splitting and rate rule the first byte picks (the container can be fixed by the
// environment), into a scratch directory. Limits
// keep hostile loop counts short. Every file a successful export names must open, and a
// failed export must leave none behind.
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/containers.h"
#include "qvtool/export.h"
#include "qvtool/report.h"
#include "qvtool/survey.h"
#include "tests/fuzz/qvtool_choice.h"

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
    static std::FILE* const null = std::fopen("/dev/null", "w");
    const std::filesystem::path& scratch = scratch_dir.path;
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    file.insert(file.end(), data + 1, data + size);

    for (const bool json : {false, true}) {
        qvtool::InfoPrinter printer(null, "F", json);
        const qvtool::Survey s = qvtool::survey(file, &printer);
        printer.end(s);
        (void)qvtool::check_line("F", s);
        if (s.fault && s.whole_bytes > file.size()) __builtin_trap();
        if (s.whole_blocks > s.blocks) __builtin_trap();
    }

    // QVTOOL_FUZZ_CONTAINER=flac (and its kin) keeps a run to one container.
    static const qvtool::Container* const only = [] {
        const char* name = std::getenv("QVTOOL_FUZZ_CONTAINER");
        return name ? qvtool::container_named(name) : nullptr;
    }();
    const auto containers = qvtool::containers();
    const qvtool::Container& container =
        only ? *only : containers[fuzz_qvtool::container_index(choice) % containers.size()];
    qvtool::ExportOptions options;
    options.loops = choice & 1 ? qvtool::LoopMode::Keep : qvtool::LoopMode::Play;
    options.bits = (choice & 6) == 0 ? 8 : (choice & 6) == 2 ? 24 : 16;
    options.split = (choice & 8) != 0;
    options.card_rate = (choice & 0x40) != 0;
    options.max_samples = 1 << 18;
    options.max_blocks = 1 << 16;
    options.max_text_bytes = 1 << 20;
    qvtool::ExportResult result;
    std::string err;
    const std::string out = (scratch / ("out." + std::string(container.name))).string();
    if (qvtool::export_voice(file, out, options, result, err)) {
        for (const std::string& f : result.files) {
            SF_INFO info{};
            SNDFILE* written = sf_open(f.c_str(), SFM_READ, &info);
            if (written == nullptr) __builtin_trap();  // a file that does not open
            sf_close(written);
            std::filesystem::remove(f);
        }
    } else if (!result.files.empty()) {
        __builtin_trap();  // a failed export must leave nothing behind
    }
    return 0;
}
