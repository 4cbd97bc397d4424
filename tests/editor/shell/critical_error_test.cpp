/*
 * Raises disk errors and checks how the editor's box turns them into an answer. A failing call in
 * HostDos reaches the installed handler, which shows the box through the toolkit and returns retry
 * or fail; an abort is also noted in the editor state. The fixture attaches the state before it
 * installs the handler and removes the handler before its members go. Calls from a second thread
 * must fail without a box.
 */
#include "editor/core/critical_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/core/editor_state.h"
#include "host/dos/host_dos.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CriticalError, Texts) {
    struct Case {
        uint16_t device, code;
        const char* text;
    };
    // The low byte of device is the drive, 0 for A, and 0x19 in the high byte of 0x1902 changes
    // nothing. Bit 15 instead gives the "Bad FAT." text without a drive. A code with no text of
    // its own, such as 7, reads as an access error.
    const std::vector<Case> cases = {
        {0x0001, 2, "Drive B - Drive not ready."}, {0x1902, 0, "Drive C - Write-protected."},
        {0x0000, 10, "Drive A - Write error."},    {0x0003, 11, "Drive D - Read error."},
        {0x0002, 12, "Drive C - General error."},  {0x0002, 7, "Drive C - Access error."},
        {0x8000, 2, "Bad FAT.Drive not ready."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editor::critical_error_text(c.device, c.code), c.text) << c.text;
    }
}

class CriticalBox : public ::testing::Test {
protected:
    void SetUp() override {
        editor::attach(state, rig.tk);
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        dos.emplace(options);
        editor::install_critical_handler(rig.tk, *dos);
    }
    void TearDown() override { editor::remove_critical_handler(rig.tk, *dos); }

    fake::Rig rig;
    editor::EditorState state;
    // The flag lives in the editor state, so the tests see what the box itself wrote.
    uint8_t& critical_aborted = state.critical.aborted;
    test::TempDir dir;
    std::optional<host::dos::HostDos> dos;
};

TEST_F(CriticalBox, KeysAAndRAnswerOtherKeysAreIgnored) {
    struct Case {
        std::vector<uint16_t> keys;
        uint16_t answer;
        uint8_t aborted;
    };
    const std::vector<Case> cases = {
        {{'r'}, editor::CriticalRetry, 0},      {{'R'}, editor::CriticalRetry, 0},
        {{'a'}, editor::CriticalFail, 1},       {{'x', ' ', 13, 27, 'A'}, editor::CriticalFail, 1},
        {{'q', 'r'}, editor::CriticalRetry, 0},
    };
    for (const auto& c : cases) {
        // The box is opened again for each case, so an abort from the case before must not be left
        // standing.
        critical_aborted = 0;
        for (uint16_t k : c.keys) rig.script.key(k);
        const fake::Frame before = rig.display.frame;
        EXPECT_EQ(editor::critical_error_box(rig.tk, 0x0001, 2), c.answer);
        EXPECT_EQ(critical_aborted, c.aborted);
        EXPECT_TRUE(rig.script.done());
        EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u)
            << "the screen under the box is restored";
    }
}

TEST_F(CriticalBox, ButtonsAnswerByMouse) {
    ui::Window& w = editor::critical_window;
    // The clicks are scripted before the box opens, so its position has to be worked out
    // beforehand.
    ui::layout_window(w);
    // Both buttons lie on the third text line under the title.
    const int y = w.y + 17 + 2 * 17 + 4 + 8;
    rig.script.click(w.x + 3 * 8 + 8 + 10, y);
    EXPECT_EQ(editor::critical_error_box(rig.tk, 0x0002, 0), editor::CriticalRetry);
    EXPECT_EQ(critical_aborted, 0);
    rig.script.click(w.x + 18 * 8 + 8 + 10, y);
    EXPECT_EQ(editor::critical_error_box(rig.tk, 0x0002, 0), editor::CriticalFail);
    EXPECT_EQ(critical_aborted, 1);
}

TEST_F(CriticalBox, RetryRepeatsTheFailingCallAndAbortFailsIt) {
    host::dos::HostDos& dos = *this->dos;
    // A write-protected disk: the box shows its text, RETRY and the write goes through.
    dos.inject_critical_error('C', host::dos::IoOperation::Write,
                              host::CriticalError::WriteProtected, 1);
    rig.script.key('r');
    host::FileHandle handle = 0;
    ASSERT_EQ(dos.create("C:\\A.VOC", 0, handle), host::DosError::None);
    const uint8_t bytes[3] = {1, 2, 3};
    uint32_t done = 0;
    EXPECT_EQ(dos.write(handle, bytes, done), host::DosError::None);
    EXPECT_EQ(done, 3u);
    EXPECT_STREQ(editor::critical_window.labels[0].text, "Drive C - Write-protected.");
    EXPECT_TRUE(rig.script.done());

    // ABORT: the call fails with the error its caller reports, and the program goes on.
    dos.inject_critical_error('C', host::dos::IoOperation::Write,
                              host::CriticalError::WriteProtected, 1);
    rig.script.key('a');
    EXPECT_EQ(dos.write(handle, bytes, done), host::DosError::WriteProtected);
    EXPECT_EQ(critical_aborted, 1);
    dos.close(handle);
    // The aborted write added nothing: the file holds the three bytes of the first one.
    EXPECT_EQ(dir.read("A.VOC"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(CriticalBox, ADriverThreadGetsNoBoxAndItsCallFails) {
    host::dos::HostDos& dos = *this->dos;
    host::FileHandle handle = 0;
    ASSERT_EQ(dos.create("C:\\B.VOC", 0, handle), host::DosError::None);
    dos.inject_critical_error('C', host::dos::IoOperation::Write, host::CriticalError::NotReady, 1);
    // No key is scripted here, so the unchanged screen and flag show that the error was answered
    // without the box.
    const fake::Frame before = rig.display.frame;
    host::DosError result = host::DosError::None;
    std::thread driver([&] {
        const uint8_t byte = 7;
        uint32_t done = 0;
        result = dos.write(handle, std::span(&byte, 1), done);
    });
    // result is a plain variable written by the thread, so it may be read only after the join.
    driver.join();
    EXPECT_EQ(result, host::DosError::NotReady);
    EXPECT_EQ(fake::differing_pixels(before, rig.display.frame), 0u);
    EXPECT_EQ(critical_aborted, 0);
    dos.close(handle);
}

}  // namespace
