/*
 * Checks the order in which run_editor sets the program up and takes it down, using a fake
 * platform whose steps append text entries to one log. A test chooses outcomes through the fake's
 * public fields, starts the editor and compares the whole log, so a step that is missing, added or
 * out of place fails it. Error messages land in the same log, because the fake is its own error
 * output, and this fixes their place among the steps as well.
 */
#include "editor/app/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every step; each step's outcome is set by the test.
class FakePlatform final : public editor::StartupPlatform, public editor::ErrorOutput {
public:
    editor::ErrorOutput& errors() override { return *this; }
    // Beeps leave no entry, so the expected logs say nothing about whether one sounded.
    void beep() override {}
    void print(std::string_view text) override { log.push_back("print " + std::string(text)); }
    void show_box(const editor::ErrorPresentation& p) override { log.push_back("box " + p.label); }
    void clear_operation_ok() override {}

    void set_text_mode() override { log.push_back("text mode"); }
    void keep_directories(std::string_view path) override {
        log.push_back("directories " + std::string(path));
    }
    int display_class() override {
        log.push_back("display class");
        return display;
    }
    uint16_t card_startup() override {
        log.push_back("card");
        return card_type;
    }
    // The argument goes back through the reference; with the result 17 it is printed behind the
    // error message.
    int start_drivers(uint16_t kk, std::string& argument) override {
        log.push_back("drivers " + std::to_string(kk));
        argument = driver_argument;
        return driver_error;
    }
    void stop_drivers() override { log.push_back("stop drivers"); }
    bool create_store() override {
        log.push_back("store");
        return store_ok;
    }
    void free_store() override { log.push_back("free store"); }
    bool find_cd_drive() override {
        log.push_back("cd");
        return cd;
    }
    uint16_t dsp_version() override {
        log.push_back("dsp");
        return dsp;
    }
    void start_graphics() override { log.push_back("graphics"); }
    void run_main_window(bool cd_present) override {
        log.push_back(cd_present ? "main window with cd" : "main window");
    }

    // The defaults let a start run through to the main window, so a failure case sets only what it
    // is about.
    int display = 3;
    uint16_t card_type = 3;
    int driver_error = 0;
    std::string driver_argument;
    bool store_ok = true;
    bool cd = false;
    uint16_t dsp = 0x0302;
    std::vector<std::string> log;
};

int run(FakePlatform& platform, std::vector<std::string_view> args) {
    return editor::run_editor(platform, "C:\\BIN\\KALDO2", args);
}

// A whole log entry, including the word that print() puts in front, so it can stand in the
// expected lists as it is.
const std::string Banner = "print Quorvial Voice Editor    Ver 2.10\n\n";

TEST(Startup, RunsEveryStepInOrderAndShutsDownInReverse) {
    FakePlatform p;
    p.cd = true;
    // /B:8 reaches start_drivers as 8, where a run without arguments passes 16. The extra word
    // does not stop the start.
    EXPECT_EQ(run(p, {"/B:8", "EXTRA"}), editor::ExitNormal);
    const std::vector<std::string> expected = {
        "text mode",
        Banner,
        "directories C:\\BIN\\KALDO2",
        "display class",
        "card",
        "drivers 8",
        "store",
        "cd",
        "dsp",
        "graphics",
        "main window with cd",
        "text mode",
        Banner,
        "free store",
        "stop drivers",
    };
    EXPECT_EQ(p.log, expected);
}

TEST(Startup, CommandLineErrorEndsBeforeAnythingIsSetUp) {
    FakePlatform p;
    // The switch is refused after the banner and the directories step. Nothing has been taken by
    // then, so no stop or free entry follows.
    EXPECT_EQ(run(p, {"/X"}), editor::ExitStartupFailed);
    const std::vector<std::string> expected = {
        "text mode",
        Banner,
        "directories C:\\BIN\\KALDO2",
        "print Error 5301: unknown switch - /X\n",
    };
    EXPECT_EQ(p.log, expected);
}

struct FailureCase {
    const char* name;
    void (*set)(FakePlatform&);
    std::vector<std::string> tail;  // the log after the directories step
};

// Only what was really taken is given back: a failed driver start has no stop entry, a failed
// store stops the drivers but frees no store, and an old DSP frees the store first and then stops
// the drivers. A card type of 0 ends the start without a printed message.
TEST(Startup, FailuresReportAndFreeWhatWasTaken) {
    const std::vector<FailureCase> cases = {
        {"no EGA",
         [](FakePlatform& p) { p.display = 1; },
         {"display class", "print Error 5328: EGA or VGA card needed\n"}},
        {"card", [](FakePlatform& p) { p.card_type = 0; }, {"display class", "card"}},
        {"driver missing",
         [](FakePlatform& p) {
             p.driver_error = 17;
             p.driver_argument = "QV-VOICE.DRV";
         },
         {"display class", "card", "drivers 16",
          "print Error 5317: driver not found - QV-VOICE.DRV\n"}},
        {"memory",
         [](FakePlatform& p) { p.store_ok = false; },
         {"display class", "card", "drivers 16", "store",
          "print Error 5307: out of system memory\n", "stop drivers"}},
        {"old DSP",
         [](FakePlatform& p) { p.dsp = 0x0201; },
         {"display class", "card", "drivers 16", "store", "cd", "dsp",
          "print Error 5309: Incorrect driver for the card\n", "free store", "stop drivers"}},
    };
    for (const auto& c : cases) {
        // A new platform for each case brings back the defaults and an empty log.
        FakePlatform p;
        c.set(p);
        EXPECT_EQ(run(p, {}), editor::ExitStartupFailed) << c.name;
        std::vector<std::string> expected = {"text mode", Banner, "directories C:\\BIN\\KALDO2"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(p.log, expected) << c.name;
    }
}

}  // namespace
