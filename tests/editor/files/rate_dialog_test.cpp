/*
 * Checks how a sampling rate is worded, how it is held inside the stereo or mono range, and how
 * the dialog edits a time constant. Setting the limits on an EditorState also moves a rate that
 * lies outside them. The dialog runs on a fake toolkit whose keys are scripted before it opens.
 */
#include "editor/files/rate_dialog.h"

#include <gtest/gtest.h>

#include "editor/core/editor_state.h"
#include "tests/support/fake_toolkit.h"

namespace {

using namespace editor;

TEST(RateDialog, RateTextsAreNormalised) {
    struct Case {
        uint32_t rate;
        const char* text;
    };
    for (const Case& c :
         {Case{22222, "22050 Hz"}, Case{1000000 / (256 - 234), "44100 Hz"}, Case{60000, "44100 Hz"},
          Case{8064, "8060 Hz"}, Case{8000, "8000 Hz"}, Case{3906, "3900 Hz"}}) {
        EXPECT_EQ(rate_text(c.rate), c.text) << c.rate;
    }
}

TEST(RateDialog, LimitsForStereoAndMono) {
    EditorState state;
    state.sampling_rate = 44100;
    set_rate_limits(state, true, 75);
    EXPECT_EQ(rate_limits(state).lowest, 75);
    EXPECT_EQ(rate_limits(state).highest, 211);
    EXPECT_EQ(state.sampling_rate, 22050);
    // The clamp works upwards too: 75 stands for 1000000 / (256 - 75) = 5524 Hz, and 4000 is
    // raised to 5500.
    state.sampling_rate = 4000;
    set_rate_limits(state, true, 75);
    EXPECT_EQ(state.sampling_rate, 5500);
    set_rate_limits(state, false);
    EXPECT_EQ(rate_limits(state).lowest, 6);
    EXPECT_EQ(rate_limits(state).highest, 234);
}

TEST(RateDialog, TheSliderStepsTheTimeConstantAndOnlyOkKeepsIt) {
    struct Case {
        std::vector<uint16_t> keys;
        uint8_t after;
    };
    const std::vector<Case> cases = {
        {{'s', ui::KeyCtrlRight, ui::KeyEnter, 'o'}, 132},
        {{'s', ui::KeyCtrlLeft, ui::KeyCtrlLeft, ui::KeyEnter, 'o'}, 129},
        {{'s', ui::KeyCtrlRight, ui::KeyEnter, 'x'}, 131},
        {{'o'}, 131},
    };
    for (const Case& c : cases) {
        fake::Rig rig;
        EditorState state;
        attach(state, rig.tk);
        state.sampling_rate = 11025;
        for (uint16_t k : c.keys) rig.script.key(k);
        uint8_t tc = 131;
        // tc starts at 131, which is 8000 Hz, while the state holds 11025, so a dialog that wrote
        // to the state would be noticed.
        edit_time_constant(rig.tk, tc);
        EXPECT_EQ(tc, c.after);
        EXPECT_EQ(state.sampling_rate, 11025) << "the editor's own rate stays";
        EXPECT_EQ(rate_window.title, std::string("Edit Sampling Rate"));
    }
}

}  // namespace
