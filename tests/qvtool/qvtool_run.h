// What the qvtool tests share: voice files from blocks, and qvtool run in a scratch
// directory as a user runs it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/voice_format.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace test {

inline std::vector<uint8_t> voice_file(const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

class QvtoolRun : public ::testing::Test {
protected:
    ProgramRun run(const std::vector<std::string>& args) {
        ProgramOptions options;
        options.working_directory = dir.path();
        return run_program(built_program("qvtool"), args, options);
    }
    TempDir dir;
};

}  // namespace test
