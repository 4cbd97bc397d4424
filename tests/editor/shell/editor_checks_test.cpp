// The editor's invariants stop it with their message instead of running on into damage.
#include <gtest/gtest.h>

#include "editor/core/editor_state.h"
#include "editor/core/main_screen.h"
#include "tests/support/fake_toolkit.h"

namespace {

TEST(EditorChecksDeathTest, AToolkitWithoutStateStops) {
    fake::Rig rig;
    EXPECT_DEATH(editor::editor_state(rig.tk),
                 "invariant broken: a toolkit that serves an editor state");
}

TEST(EditorChecksDeathTest, AMenuItemThatIsNotThereStops) {
    ui::MenuItem items[] = {{"Load"}, {"Save"}, {}};
    EXPECT_EQ(&editor::find_item(items, "Save"), &items[1]);
    EXPECT_DEATH(editor::find_item(items, "Exit"), "invariant broken: a menu item \"Exit\"");
}

}  // namespace
