/*
 * Checks the input-script parser and the player that delivers its commands, without running a real
 * program. The parse tests turn script text into a list of commands or into one error text that
 * names the line. The play tests hand such a list to a ScriptPlayer and poll it on a clock that
 * only the tests move. Each poll calls advance() and then finish_poll(), which writes the shots
 * that advance() left pending. A fake target records what arrives, and the tests play the
 * program's part by taking keys and marking the pointer as seen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "host/input/input_script.h"
#include "host/input/script_player.h"

namespace {

using host::MouseState;
using host::input::Clock;
using host::input::parse_input_script;
using host::input::ScriptOp;
using host::input::ScriptPlayer;
using namespace std::chrono_literals;

// Returns the key codes of a script in order. The checks are EXPECTs, so a parse error or a
// command that is not a key fails the test, yet the codes found so far still come back for
// comparison.
std::vector<uint16_t> keys_of(const std::string& text) {
    const auto parsed = parse_input_script(text);
    EXPECT_EQ(parsed.error, "") << text;
    std::vector<uint16_t> keys;
    for (const auto& c : parsed.commands) {
        EXPECT_EQ(c.op, ScriptOp::Key) << text;
        keys.push_back(c.key);
    }
    return keys;
}

// A code holds the scan code in the high byte and the character in the low byte: a is 1E61h, scan
// code 1Eh and character 61h. Shift changes the character alone (1E41h), Ctrl with a letter gives
// a control character (Ctrl+B is 3002h), and keys without a character have a low byte of zero.
TEST(ScriptParse, KeyNamesGiveBiosCodes) {
    const struct {
        const char* line;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"key a", {0x1E61}},
        {"key A", {0x1E41}},
        {"key 7", {0x0837}},
        {"key ,", {0x332C}},
        {"key .", {0x342E}},
        {"key +", {0x0D2B}},
        {"key enter", {0x1C0D}},
        {"key Enter", {0x1C0D}},
        {"key esc", {0x011B}},
        {"key tab", {0x0F09}},
        {"key backspace", {0x0E08}},
        {"key space", {0x3920}},
        {"key up", {0x4800}},
        {"key down", {0x5000}},
        {"key left", {0x4B00}},
        {"key right", {0x4D00}},
        {"key home", {0x4700}},
        {"key end", {0x4F00}},
        {"key pgup", {0x4900}},
        {"key pgdn", {0x5100}},
        {"key ins", {0x5200}},
        {"key del", {0x5300}},
        {"key f1", {0x3B00}},
        {"key f12", {0x8600}},
        {"key alt+f", {0x2100}},
        {"key ALT+F", {0x2100}},
        {"key ctrl+b", {0x3002}},
        {"key ctrl+e", {0x1205}},
        {"key ctrl+r", {0x1312}},
        {"key shift+tab", {0x0F00}},
        {"key shift+a", {0x1E41}},
        {"key ctrl+right", {0x7400}},
        {"key ctrl+left", {0x7300}},
        {"key ctrl+home", {0x7700}},
        {"key ctrl+end", {0x7500}},
        {"key ctrl++", {}},  // Ctrl with + gives no key on the PC; refused below
    };
    for (const auto& c : cases) {
        // keys_of() would report a failure for a line the parser refuses, so the row without codes
        // is passed over.
        if (c.keys.empty()) continue;
        EXPECT_EQ(keys_of(c.line), c.keys) << c.line;
    }
    // type takes the whole rest of the line: the # is typed as 0423h instead of starting a
    // comment, and the two spaces before it give 3920h twice.
    EXPECT_EQ(keys_of("type Hi, 2!  # not a comment"),
              (std::vector<uint16_t>{0x2348, 0x1769, 0x332C, 0x3920, 0x0332, 0x0221, 0x3920, 0x3920,
                                     0x0423, 0x3920, 0x316E, 0x186F, 0x1474, 0x3920, 0x1E61, 0x3920,
                                     0x2E63, 0x186F, 0x326D, 0x326D, 0x1265, 0x316E, 0x1474}));
    // The two UTF-8 bytes are one character, é, which is 82h in the PC's code page 437. It comes
    // with scan code 0.
    EXPECT_EQ(keys_of("type \xC3\xA9"), std::vector<uint16_t>{0x0082});
    // type with nothing after it is accepted and gives no keys, unlike key, which needs one.
    EXPECT_EQ(keys_of("type"), std::vector<uint16_t>{});
}

TEST(ScriptParse, PointerCommandsWaitsShotsAndComments) {
    const auto parsed = parse_input_script(
        "# a demo\n"
        "\n"
        "move 10 20   # to the menu\n"
        "press\n"
        "release 30 40\n"
        "click 5 6\n"
        "press right 7 8\r\n"
        "wait 250\n"
        "shot out dir/menu 1.png\n"
        "quit\n");
    ASSERT_EQ(parsed.error, "");
    // Eight command lines give nine commands because click becomes two. The test stops here on a
    // wrong count, since the checks below index up to c[8].
    ASSERT_EQ(parsed.commands.size(), 9u);
    const auto& c = parsed.commands;
    EXPECT_EQ(c[0].op, ScriptOp::Pointer);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_TRUE(c[0].moves);
    EXPECT_EQ(c[0].x, 10);
    EXPECT_EQ(c[0].y, 20);
    EXPECT_EQ(c[0].buttons_on | c[0].buttons_off, 0);
    // A press without a position leaves the pointer where it is, so moves must be false and x and
    // y carry no meaning.
    EXPECT_FALSE(c[1].moves);
    EXPECT_EQ(c[1].buttons_on, host::LeftButton);
    EXPECT_EQ(c[2].buttons_off, host::LeftButton);
    EXPECT_EQ(c[2].x, 30);
    // A click is a press and a release at the same place, from the same line.
    EXPECT_EQ(c[3].buttons_on, host::LeftButton);
    EXPECT_EQ(c[4].buttons_off, host::LeftButton);
    EXPECT_EQ(c[4].line, 6);
    EXPECT_EQ(c[4].x, 5);
    // This line ends in CR LF. The CR must not become part of the last argument, or the 8 would
    // not read as a number.
    EXPECT_EQ(c[5].buttons_on, host::RightButton);
    EXPECT_EQ(c[5].line, 7);
    EXPECT_EQ(c[6].op, ScriptOp::Wait);
    EXPECT_EQ(c[6].milliseconds, 250u);
    EXPECT_EQ(c[7].op, ScriptOp::Shot);
    // A file name runs to the end of its line, spaces included.
    EXPECT_EQ(c[7].file, "out dir/menu 1.png");
    EXPECT_EQ(c[8].op, ScriptOp::Quit);
}

// Columns run from 0 to 639, so 640 is the first position refused. The last row is the euro sign,
// valid UTF-8 but absent from code page 437.
TEST(ScriptParse, ErrorsNameTheLine) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"key a\njump 1 2\n", "line 2: unknown command jump"},
        {"key\n", "line 1: key needs one key, such as a, enter or alt+f"},
        {"key f13\n", "line 1: unknown key f13"},
        {"key meta+a\n", "line 1: unknown key meta+a"},
        {"key ctrl++\n", "line 1: unknown key ctrl++"},
        {"key alt+esc\n", "line 1: unknown key alt+esc"},
        {"\n\nmove 640 0\n", "line 3: the position is off the 640 x 350 screen"},
        {"move 1\n", "line 1: move needs X Y"},
        {"move a b\n", "line 1: X and Y must be whole numbers"},
        {"click\n", "line 1: click needs X Y"},
        {"press 1\n", "line 1: press takes [left|right] [X Y]"},
        {"wait -1\n", "line 1: wait needs milliseconds, 0 to 3600000"},
        {"shot\n", "line 1: shot needs a file name"},
        {"quit now\n", "line 1: quit takes nothing"},
        {"type \xE2\x82\xAC\n", "line 1: type cannot type this character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto parsed = parse_input_script(c.script);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_TRUE(parsed.commands.empty());
    }
}

// The program's side, as the polls see it.
struct FakeTarget final : host::input::ScriptTarget {
    // Keys pushed and not yet taken, the oldest first.
    std::vector<uint16_t> keyboard;
    MouseState state;
    // Goes false with each pointer change and true again when a test sets it, which stands for the
    // program polling the mouse. It starts true so that the first change is not held back.
    bool seen = true;
    std::vector<std::string> shots;
    // What each shot saw: the pointer and the keys still waiting.
    std::vector<MouseState> shot_pointers;
    std::vector<size_t> shot_waiting_keys;
    // A count and not a flag, so that a second quit would show.
    int quits = 0;

    bool keyboard_empty() const override { return keyboard.empty(); }
    void push_key(uint16_t key) override { keyboard.push_back(key); }
    bool pointer_seen() const override { return seen; }
    MouseState pointer() const override { return state; }
    void set_pointer(MouseState s) override {
        state = s;
        seen = false;
    }
    // Copies the pointer and the key count at the moment of the call, so a later command cannot
    // alter what a shot is said to have seen.
    void take_shot(const std::string& file, int) override {
        shots.push_back(file);
        shot_pointers.push_back(state);
        shot_waiting_keys.push_back(keyboard.size());
    }
    void quit() override { ++quits; }

    // Takes the oldest key as the program would. The buffer must hold one, because front() of an
    // empty vector is undefined.
    uint16_t take_key() {
        const uint16_t key = keyboard.front();
        keyboard.erase(keyboard.begin());
        return key;
    }
};

class ScriptPlay : public ::testing::Test {
protected:
    // Replaces any earlier player, so a test can load several scripts in turn. The target and the
    // clock keep their state. The stall time is how long the player may go without an answer
    // before stalled() gives a message.
    void load(const char* text, Clock::duration stall = 10s) {
        auto parsed = parse_input_script(text);
        ASSERT_EQ(parsed.error, "");
        player.emplace(std::move(parsed.commands), "demo.txt", stall);
    }
    // One poll of the program: the clock moves first, then commands are delivered, then pending
    // shots are written.
    void poll(Clock::duration later = 1ms) {
        now += later;
        player->advance(now, target);
        player->finish_poll(target);
    }
    std::optional<ScriptPlayer> player;
    FakeTarget target;
    // Test time, which passes only when a test adds to it, so waits and stalls of many seconds
    // cost nothing.
    Clock::time_point now = Clock::time_point() + 1h;
};

TEST_F(ScriptPlay, KeysEnterTheBufferOneAtATime) {
    load("type ab\nkey enter\n");
    poll();
    EXPECT_EQ(target.keyboard, std::vector<uint16_t>{0x1E61});
    poll();  // not taken yet: nothing more enters
    EXPECT_EQ(target.keyboard.size(), 1u);
    EXPECT_EQ(target.take_key(), 0x1E61);
    poll();
    EXPECT_EQ(target.take_key(), 0x3062);
    poll();
    EXPECT_EQ(target.take_key(), 0x1C0D);
    EXPECT_EQ(target.quits, 0);
    poll();  // the end of the script ends the run, once the last key was taken
    EXPECT_EQ(target.quits, 1);
    EXPECT_TRUE(player->finished());
    // Polling a finished player must be harmless: quit is not sent again.
    poll();
    EXPECT_EQ(target.quits, 1);
}

// A program that samples the mouse would miss a press whose release came before its next sample.
// Each change is therefore held until pointer_seen() is true, and the click needs two such rounds
// before the move can follow.
TEST_F(ScriptPlay, EachPointerChangeIsSeenByAMousePollBeforeTheNext) {
    load("click 100 50\nmove 3 4\n");
    poll();
    EXPECT_EQ(target.state.buttons, host::LeftButton);
    EXPECT_EQ(target.state.x, 100);
    poll();
    poll();
    EXPECT_EQ(target.state.buttons, host::LeftButton);  // the press was not seen yet
    target.seen = true;
    poll();
    EXPECT_EQ(target.state.buttons, 0);
    EXPECT_EQ(target.state.x, 100);
    target.seen = true;
    poll();
    EXPECT_EQ(target.state.x, 3);
    EXPECT_EQ(target.state.y, 4);
    EXPECT_EQ(target.state.buttons, 0);
}

TEST_F(ScriptPlay, KeysDoNotWaitForThePointerButPointerChangesWaitForKeys) {
    // A keyboard loop that never polls the mouse still gets its keys after a move.
    load("move 1 1\nkey x\nclick 2 2\n");
    // One poll delivers both the move and the key, although the move has not been seen.
    poll();
    EXPECT_EQ(target.keyboard, std::vector<uint16_t>{0x2D78});
    target.seen = true;
    poll();
    EXPECT_EQ(target.state.buttons, 0);  // the key is still waiting
    target.take_key();
    poll();
    EXPECT_EQ(target.state.buttons, host::LeftButton);
}

TEST_F(ScriptPlay, ShotsAndQuitWaitUntilTheProgramHasAnswered) {
    // Nothing is sent between the two shots and the quit, so one poll carries out all three once
    // the key is taken.
    load("key x\nshot a.png\nshot b.png\nquit\nkey y\n");
    poll();
    target.take_key();  // the program reads the key in this poll and then draws
    EXPECT_TRUE(target.shots.empty());
    poll();  // its next poll: the answer is on screen
    EXPECT_EQ(target.shots, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(target.quits, 1);
    EXPECT_TRUE(target.keyboard.empty());  // nothing after quit
}

// The poll writes screenshots after advance(), outside the lock the watchdog takes, so a
// shot that never finishes is seen by the watchdog as the stall it is.
TEST_F(ScriptPlay, AShotThatNeverFinishesIsAStallOnItsLine) {
    load("key x\nshot a.png\nkey y\n");
    poll();
    target.take_key();
    // These lines are poll() taken apart, to look at the moment between advance() and
    // finish_poll().
    now += 1ms;
    player->advance(now, target);
    EXPECT_TRUE(target.shots.empty()) << "advance() itself writes nothing";
    // Passes every call on to the fake target, but runs while_writing inside take_shot() before
    // the shot is recorded. The test can so ask the player a question while a write is under way.
    struct BlockedTarget final : host::input::ScriptTarget {
        FakeTarget& inner;
        std::function<void()> while_writing;
        explicit BlockedTarget(FakeTarget& t) : inner(t) {}
        bool keyboard_empty() const override { return inner.keyboard_empty(); }
        void push_key(uint16_t key) override { inner.push_key(key); }
        bool pointer_seen() const override { return inner.pointer_seen(); }
        MouseState pointer() const override { return inner.pointer(); }
        void set_pointer(MouseState s) override { inner.set_pointer(s); }
        void take_shot(const std::string& file, int line) override {
            while_writing();
            inner.take_shot(file, line);
        }
        void quit() override { inner.quit(); }
    } blocked(target);
    std::optional<std::string> seen_meanwhile;
    // Called from within finish_poll(), as the watchdog would ask during a write that hangs.
    // Exactly 10 seconds already counts as a stall.
    blocked.while_writing = [&] { seen_meanwhile = player->stalled(now + 10s); };
    player->finish_poll(blocked);
    EXPECT_EQ(seen_meanwhile,
              "input script demo.txt, line 2: the screenshot was not written in 10 seconds");
    EXPECT_EQ(target.shots, (std::vector<std::string>{"a.png"}));
    EXPECT_TRUE(target.keyboard.empty()) << "the key after the shot waits for the shot";
    EXPECT_FALSE(player->stalled(now + 9s).has_value());
    poll();
    EXPECT_EQ(target.keyboard.size(), 1u);
}

// A shot shows the screen as it stands at its line: nothing after it reaches the program
// before the picture is written, however soon the next lines are due.
TEST_F(ScriptPlay, AShotShowsNoLaterLine) {
    // In the second script wait 0 is over at once, so the click could slip in ahead of a.png,
    // which must still show 7, 8. In the third no pointer command precedes a.png, hence 0, 0.
    const struct {
        const char* script;
        std::vector<std::pair<int, int>> pointers;  // at each shot
    } cases[] = {
        {"move 100 100\nwait 100\nshot a.png\nmove 500 300\nwait 100\nshot b.png\n",
         {{100, 100}, {500, 300}}},
        {"move 7 8\nshot a.png\nwait 0\nclick 9 9\nshot b.png\n", {{7, 8}, {9, 9}}},
        {"key a\nshot a.png\nkey b\nmove 3 3\nshot b.png\nshot c.png\n", {{0, 0}, {3, 3}, {3, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The fixture lives through all the cases, so the shots of the last one must be cleared.
        target = FakeTarget();
        load(c.script);
        // A program that takes every key and reads the mouse in each of its polls.
        for (int polls = 0; polls < 1000 && !player->finished(); ++polls) {
            poll(10ms);
            // Cleared only after the poll, so a key delivered ahead of a shot in the same poll
            // would show in shot_waiting_keys.
            target.keyboard.clear();
            target.seen = true;
        }
        ASSERT_TRUE(player->finished());
        ASSERT_EQ(target.shot_pointers.size(), c.pointers.size());
        for (size_t i = 0; i < c.pointers.size(); ++i) {
            EXPECT_EQ(target.shot_pointers[i].x, c.pointers[i].first) << i;
            EXPECT_EQ(target.shot_pointers[i].y, c.pointers[i].second) << i;
            EXPECT_EQ(target.shot_waiting_keys[i], 0u) << i;
        }
    }
}

// The wait starts at the first poll. The key is still held 50 ms later, and at exactly 100 ms it
// arrives in that same poll.
TEST_F(ScriptPlay, WaitsPassInRealTime) {
    load("wait 100\nkey x\n");
    poll();
    poll(50ms);
    EXPECT_TRUE(target.keyboard.empty());
    poll(50ms);
    EXPECT_EQ(target.keyboard.size(), 1u);
}

TEST_F(ScriptPlay, AStuckProgramEndsTheRunNamingTheLine) {
    load("key a\n# the program never reads this one:\nmove 5 5\nkey b\n", 10s);
    poll();
    target.take_key();
    poll();  // the move is delivered and never seen
    EXPECT_FALSE(player->stalled(now + 9s).has_value());
    EXPECT_EQ(player->stalled(now + 10s),
              "input script demo.txt, line 3: the program took no input for 10 seconds");

    // A program that keeps polling but never takes the key is stuck on the key's line.
    load("wait 20000\nkey a\n", 10s);
    poll();
    // The 10 seconds count from the end of the wait: a stall is due at 20 + 10 = 30 seconds, and
    // this asks at 25.
    EXPECT_FALSE(player->stalled(now + 25s).has_value());  // the wait itself is no stall
    poll(20s);
    poll(5s);
    // The clock stands 5 seconds past the wait, so this asks at 5 + 4 = 9 seconds, under the
    // limit, and the next check at 15, over it.
    EXPECT_FALSE(player->stalled(now + 4s).has_value());
    EXPECT_EQ(player->stalled(now + 10s),
              "input script demo.txt, line 2: the program took no input for 10 seconds");
}

}  // namespace
