// The recording commands over a fake driver pair: the Setting dialog's groups, the volume
// dialogs' driver calls, the disk buffer and its parking file, the status window and the
// block playing that frames a part of the store for the driver.
#include "editor/record/record_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/driver_abi.h"
#include "card/driver_binding.h"
#include "editor/app/main_window.h"
#include "editor/core/editor_state.h"
#include "editor/files/file_commands.h"
#include "editor/files/rate_dialog.h"
#include "editor/record/volume.h"
#include "host/dos/host_dos.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace editor;
using Bytes = std::vector<uint8_t>;

// One driver call as the registers held it, the function number being bx. The defaulted comparison
// lets a test match a whole call against a literal, so the field order matters: {DriverSetVolume,
// MixerCd, 5, ChannelBoth} means source in ax, level in cx and channel in dx.
struct Call {
    uint16_t function, ax, cx, dx;
    bool operator==(const Call&) const = default;
};

// A driver that keeps every call; `on_call` may answer or act on one.
class FakeModule final : public card::DriverModule {
public:
    std::span<uint8_t> image() override { return image_; }
    uint16_t call(card::DriverRegisters& r) override {
        // The registers are copied before on_call runs, so a handler that changes them leaves the
        // log as the editor sent it.
        calls.push_back({r.bx, r.ax, r.cx, r.dx});
        // Without a handler the call answers 0.
        return on_call ? on_call(r) : 0;
    }
    std::vector<Call> calls;
    std::function<uint16_t(card::DriverRegisters&)> on_call;

private:
    uint8_t image_[card::ImageSize] = {};
};

// Keeps the label of each error box in the order shown and drops beeps and console text.
// clear_operation_ok writes through `state`, which Rig sets right after handing this object to the
// editor.
class Errors final : public ErrorOutput {
public:
    void beep() override {}
    void print(std::string_view) override {}
    void show_box(const ErrorPresentation& p) override { labels.push_back(p.label); }
    void clear_operation_ok() override { state->operation_ok = 0; }
    EditorState* state = nullptr;
    std::vector<std::string> labels;
};

// A fresh editor state: a store inside the toolkit's pool, a drive C in a fresh directory and
// both drivers faked.
struct Rig {
    // Builds the editor's surroundings from the inside out: the drive, the store's memory, the
    // state that points at both, then the drivers. The capacity should be a multiple of 16, as it
    // is allocated in paragraphs: 65536 bytes are 4096 of them.
    explicit Rig(uint32_t capacity = 65536) {
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        dos = std::make_unique<host::dos::HostDos>(options);
        uint32_t segment = 0;
        rig.memory.allocate(capacity / 16, segment);
        // The store works directly on the toolkit's arena, at segment * 16, so a pointer handed to
        // a driver can be turned back into a store offset by subtraction, as PlayRig does.
        store = std::make_unique<VoiceStore>(
            rig.memory.arena().subspan(size_t{segment} * 16, capacity), nullptr);
        // Ties the state to the toolkit. The menu commands are passed the toolkit and no state, so
        // this has to come before a test runs one.
        attach(state, rig.tk);
        state.store = store.get();
        state.dos = dos.get();
        state.errors = &errors;
        errors.state = &state;
        state.directory_path = "C:\\";
        state.disk_buffer_kk = 1;
        state.driver_status = &status;
        auto m = std::make_unique<FakeModule>();
        auto d = std::make_unique<FakeModule>();
        // The plain pointers are taken before ownership moves into the Driver objects below. They
        // stay valid as long as those drivers live and are how tests read the logs and set
        // handlers.
        memory_module = m.get();
        disk_module = d.get();
        uint32_t s1 = 0, s2 = 0;
        rig.memory.allocate(1, s1);
        rig.memory.allocate(1, s2);
        memory_driver = std::make_unique<card::Driver>(rig.memory, s1, std::move(m));
        disk_driver = std::make_unique<card::Driver>(rig.memory, s2, std::move(d));
        state.memory_driver = memory_driver.get();
        state.disk_driver = disk_driver.get();
        store->clear();
        // The menu and the dialogs' controls are globals that outlive a Rig. Resetting them here
        // keeps the boxes one test checked from changing the start of the next.
        name_main_screen(state);
        reset_menu_states();
        reset_setting_dialog();
    }
    // Puts data at the start of the store as if it had been loaded. Nothing checks the size, so
    // data must fit the capacity, and it should end in a Terminator because the rows are counted
    // from the bytes themselves.
    void fill(const Bytes& data) {
        std::memcpy(store->bytes().data(), data.data(), data.size());
        store->state.no_data = false;
        store->state.row_count = static_cast<int32_t>(store->count_rows());
    }
    // Copies the calls of one function in the order they were made, so tests can index them
    // without regard to other calls in between.
    std::vector<Call> calls_of(FakeModule* m, uint16_t function) const {
        std::vector<Call> out;
        for (const Call& c : m->calls)
            if (c.function == function) out.push_back(c);
        return out;
    }
    void clear_calls() {
        memory_module->calls.clear();
        disk_module->calls.clear();
    }

    // Members are built in this order and destroyed in reverse: the directory exists before the
    // constructor asks for its path, and the drivers and the store go before the toolkit memory
    // they were made on.
    test::TempDir dir;
    std::unique_ptr<host::dos::HostDos> dos;
    fake::Rig rig;
    EditorState state;
    Errors errors;
    std::unique_ptr<VoiceStore> store;
    // state.driver_status points here. A driver handler may change it while a window is polling,
    // which is why the status window test stores to it through std::atomic_ref.
    alignas(uint16_t) uint16_t status = 0;
    FakeModule* memory_module = nullptr;
    FakeModule* disk_module = nullptr;
    std::unique_ptr<card::Driver> memory_driver;
    std::unique_ptr<card::Driver> disk_driver;
    ui::Window menu{};
};

// Builds a sound data block: type 1, a 24-bit length with the low byte first, time constant 131
// (8000 Hz), packing 0, then the samples. The length counts the two bytes before the samples but
// not the four-byte header: 100 samples give length 102 and a block of 106 bytes.
Bytes voice(uint32_t samples, uint8_t fill) {
    const uint32_t n = samples + 2;
    Bytes b = {1, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), 131, 0};
    b.resize(b.size() + samples, fill);
    return b;
}

// Joins blocks into store contents. No Terminator is added, so callers end the list with Bytes{0}.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A box counts as checked when its control's size is not zero, so the tests read the same field
// the dialog keeps its marks in.
bool checked(SettingBox box) {
    return setting_controls[box].size != 0;
}

// One pass through the dialog by its hot keys. The refused keys are mixed in with accepted ones,
// so a refusal shows as a driver call that is absent from the log.
TEST(SettingDialog, StereoRulesTheRateAndFilterBoxesAndMicrophoneEndsIt) {
    Rig r;
    // Stereo is refused while the microphone is the source; with Line-In it turns on.
    r.rig.script.text("SLS");
    // With stereo on: 8 kHz, Lo Filter and User Defined do nothing, 22.05 kHz works.
    r.rig.script.text("48FU2");
    r.rig.script.text("IO");
    setting_item(r.rig.tk, r.menu);
    const auto stereo = r.calls_of(r.memory_module, card::DriverStereo);
    // Three events could have sent this function, but the refused first S must not: the two calls
    // are stereo on from the second S and stereo off from the return to the microphone.
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_EQ(stereo[0].ax, 1);
    EXPECT_EQ(stereo[1].ax, 0);
    // No Filter came with stereo: function 16h with (0, 1) and (1, 1).
    const auto switches = r.calls_of(r.memory_module, card::DriverFilterSwitch);
    // Only the first two switches are pinned, in their order; later ones are allowed.
    ASSERT_GE(switches.size(), 2u);
    EXPECT_EQ((Call{card::DriverFilterSwitch, 0, 1, 0}), switches[0]);
    EXPECT_EQ((Call{card::DriverFilterSwitch, 1, 1, 0}), switches[1]);
    // Lo Filter was refused while stereo: the only filter selection is the microphone's.
    const auto filters = r.calls_of(r.memory_module, card::DriverInputFilter);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].ax, 0);
    // Sources as the driver numbers them: line-in 3, then microphone 0.
    const auto sources = r.calls_of(r.disk_module, card::DriverInputSource);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].ax, 3);
    EXPECT_EQ(sources[1].ax, 0);
    EXPECT_FALSE(record_settings(r.state).stereo);
    EXPECT_FALSE(checked(BoxStereo));
    EXPECT_TRUE(checked(BoxMicrophone));
    // The microphone brings its own filter with it, so the No Filter choice that came with stereo
    // does not survive.
    EXPECT_TRUE(checked(BoxLoFilter));
    EXPECT_FALSE(checked(BoxNoFilter));
    // "4" and "8" were refused, "2" held: the rate is 22050 and its box the one checked.
    EXPECT_EQ(r.state.sampling_rate, 22050);
    EXPECT_TRUE(checked(Box22k));
    EXPECT_FALSE(checked(Box8k));
    EXPECT_FALSE(checked(Box44k));
    EXPECT_FALSE(checked(BoxUserDefined));
}

TEST(SettingDialog, RatesAndDestinationsMoveTheMenuAndTheMaximumTime) {
    Rig r;
    // D is followed by M so that the destination moves to disk and back before O closes the
    // dialog; the last choice must win.
    r.rig.script.text("4DMO");
    setting_item(r.rig.tk, r.menu);
    EXPECT_EQ(r.state.sampling_rate, 44100);
    EXPECT_TRUE(checked(BoxToMemory));
    EXPECT_EQ(main_menu_item("Record ", "To Memory").state, ui::Enabled);
    EXPECT_EQ(main_menu_item("Record ", "To Disk").state, ui::Disabled);
    // The second run starts from what the first one left, so the menu items have to swap their
    // states rather than merely keep their defaults.
    r.rig.script.text("DO");
    setting_item(r.rig.tk, r.menu);
    EXPECT_EQ(main_menu_item("Record ", "To Memory").state, ui::Disabled);
    EXPECT_EQ(main_menu_item("Record ", "To Disk").state, ui::Enabled);
    EXPECT_EQ(record_settings(r.state).destination, Destination::Disk);
}

// The store has 65536 bytes. At 8000 Hz that is 8.19 seconds, shown as 8; stereo takes two bytes a
// sample and halves it to 4.1; at 22050 Hz it is 2.97, shown as 3, so the time is rounded and not
// cut off.
TEST(SettingDialog, MaximumTimeIsTheRoomOverTheByteRate) {
    Rig r;
    struct Case {
        uint16_t rate;
        bool stereo;
        const char* text;
    } cases[] = {{8000, false, "8 Sec"}, {8000, true, "4 Sec"}, {22050, false, "3 Sec"}};
    for (const Case& c : cases) {
        r.state.sampling_rate = c.rate;
        record_settings(r.state).stereo = c.stereo;
        EXPECT_EQ(maximum_time_text(r.state), c.text) << c.rate << " " << c.stereo;
    }
}

TEST(RateDialog, TimeConstantsShowTheirNormalisedRates) {
    struct Case {
        int tc;
        uint16_t rate;
    } cases[] = {{211, 22050}, {234, 44100}, {131, 8000}, {6, 4000}};
    // The integer division gives the raw rate, which is then moved to a standard one: 211 gives
    // 1000000 / 45 = 22222 and becomes 22050, 234 gives 1000000 / 22 = 45454 and becomes 44100.
    // 131 and 6 come out exact at 8000 and 4000.
    for (const Case& c : cases) EXPECT_EQ(normalised_rate(1000000 / (256 - c.tc)), c.rate) << c.tc;
}

// Compares the open rate dialog, values drawn, with the bare window painted elsewhere. Pixels that
// differ are those the values touched, so the buttons and captions must show no difference and the
// value areas must show some.
TEST(RateDialog, TheValuesCoverNeitherTheButtonsNorTheCaptions) {
    Rig r;
    // "2072 Sec" at the user-defined 8000 Hz
    record_settings(r.state).maximum_bytes = 2072u * 8000u;
    fake::Frame shown{};
    // The dialog restores the screen when it closes, so the frame is copied during a poll while
    // the window still has its save area. The last such poll wins.
    r.rig.mouse.on_poll = [&](const host::MouseState&) {
        if (rate_window.save_area != nullptr) shown = r.rig.display.frame;
    };
    r.rig.script.text("U");
    r.rig.script.release(0, 0);  // a poll while the rate dialog is open
    // X leaves the rate dialog and O the Setting dialog beneath it.
    r.rig.script.text("XO");
    setting_item(r.rig.tk, r.menu);
    ASSERT_TRUE(r.rig.script.done());
    ASSERT_STREQ(rate_window.title, "Set Sampling Rate");

    // The same window painted on its own, before any value is drawn into it.
    fake::Rig painted;
    // The same rate_window object is painted, so the window has the same coordinates in both
    // frames and they can be compared pixel by pixel.
    ui::paint_window(painted.tk, rate_window);
    const ui::Window& w = rate_window;
    struct Area {
        const char* what;
        int x1, y1, x2, y2;
    };
    // The area includes the right and bottom edges, as the loops below run up to and including x2
    // and y2.
    auto control_area = [&](const char* what, const ui::Control& c) {
        return Area{what, w.x + c.offset_x, w.y + c.offset_y, w.x + c.offset_x + c.width,
                    w.y + c.offset_y + c.height};
    };
    // Both captions are 14 characters of 8 pixels, so the area is 112 pixels wide and 17 rows
    // high, ends included.
    auto caption_area = [&](const char* what, int x, int y) {
        return Area{what, w.x + x, w.y + y, w.x + x + 14 * 8 - 1, w.y + y + 16};
    };
    const ui::Control& slider = rate_controls[0];
    for (const Area& a :
         {control_area("Ok", rate_controls[1]), control_area("Exit", rate_controls[2]),
          caption_area("Sampling rate:", slider.offset_x, slider.offset_y - 17),
          caption_area("Max rec time :", rate_labels[0].x, rate_labels[0].y)}) {
        int differing = 0;
        for (int y = a.y1; y <= a.y2; ++y)
            for (int x = a.x1; x <= a.x2; ++x)
                differing += shown[size_t(y * fake::W + x)] != painted.display.at(x, y);
        EXPECT_EQ(differing, 0) << a.what;
    }
    // The values themselves are there, one cell behind their captions.
    auto inked = [&](int x, int y, int cells) {
        int n = 0;
        for (int row = w.y + y; row < w.y + y + 17; ++row)
            for (int col = w.x + x; col < w.x + x + cells * 8; ++col)
                n += shown[size_t(row * fake::W + col)] != painted.display.at(col, row);
        return n;
    };
    // The caption fills cells 0 to 13 and cell 14 stays blank, so the value starts 15 * 8 = 120
    // pixels in. "2072 Sec" takes 8 cells and "8000 Hz" below takes 7.
    EXPECT_GT(inked(rate_labels[0].x + 15 * 8, rate_labels[0].y, 8), 0) << "2072 Sec";
    EXPECT_GT(inked(slider.offset_x + 15 * 8, slider.offset_y - 17, 7), 0) << "8000 Hz";
}

// The volume dialogs answer function 19h from a table of levels by (source, channel).
struct VolumeRig : Rig {
    // Replaces the memory driver's handler. The handler captures this rig, so the rig must stay
    // where it was built.
    VolumeRig() {
        memory_module->on_call = [this](card::DriverRegisters& reg) -> uint16_t {
            // The source comes in ax and the channel in dx, and both index the table unchecked.
            // Setting a volume does not write back to it, so a dialog reads what the test put
            // there.
            if (reg.bx == card::DriverGetVolume) return levels[reg.ax][reg.dx];
            return 0;
        };
    }
    uint16_t levels[5][3] = {};
};

TEST(VolumeDialogs, LevelsPlaceTheThumbsAtTheEnds) {
    VolumeRig r;
    r.levels[MixerMaster][ChannelLeft] = 15;
    r.levels[MixerMaster][ChannelRight] = 0;
    r.rig.script.text("O");
    master_volume_item(r.rig.tk, r.menu);
    // Thumb positions run from 0 to range - 1, so the highest level, 15, must land on the last
    // position and not one past it.
    EXPECT_EQ(volume_controls[0].position, volume_controls[0].range - 1);
    EXPECT_EQ(volume_controls[1].position, 0);
    EXPECT_EQ(volumes(r.state).master_left, 15);
    EXPECT_EQ(volumes(r.state).master_right, 0);
}

TEST(VolumeDialogs, CdHasOneSliderAndLineInRightSetsItsChannel) {
    VolumeRig r;
    r.levels[MixerCd][ChannelBoth] = 4;
    // "Both" stepped once to the right, then the slider left and the dialog closed.
    r.rig.script.keys({'B', ui::KeyCtrlRight, ui::KeyEnter, 'O'});
    cd_volume_item(r.rig.tk, r.menu);
    auto sets = r.calls_of(r.memory_module, card::DriverSetVolume);
    ASSERT_FALSE(sets.empty());
    // The level read was 4 and one step to the right makes 5. The last call is the one compared,
    // so calls before it do not matter.
    EXPECT_EQ((Call{card::DriverSetVolume, MixerCd, 5, ChannelBoth}), sets.back());
    EXPECT_EQ(volumes(r.state).cd, 5);
    // The Right slider is back after the dialog.
    EXPECT_STREQ(volume_controls[1].text, "Right");
    EXPECT_STREQ(volume_controls[0].text, "Left");

    // Without this the CD dialog's calls would still be in the log, and the check that calls were
    // made could pass on them alone.
    r.clear_calls();
    r.levels[MixerLineIn][ChannelRight] = 6;
    r.rig.script.keys({'R', ui::KeyCtrlRight, ui::KeyEnter, 'O'});
    line_in_volume_item(r.rig.tk, r.menu);
    sets = r.calls_of(r.memory_module, card::DriverSetVolume);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ((Call{card::DriverSetVolume, MixerLineIn, 7, ChannelRight}), sets.back());
}

// Both drivers must get filter and source first, in that order, so that they agree before any
// recording. The levels are counted on the memory driver, which is the one VolumeRig answers for.
TEST(VolumeDialogs, StartUpSetsLowFilterAndMicrophoneOnBothDriversThenReadsTheLevels) {
    VolumeRig r;
    r.levels[MixerVoice][ChannelRight] = 9;
    mixer_startup(r.state);
    for (FakeModule* m : {r.memory_module, r.disk_module}) {
        ASSERT_GE(m->calls.size(), 2u);
        EXPECT_EQ((Call{card::DriverInputFilter, 0, 0, 0}), m->calls[0]);
        EXPECT_EQ((Call{card::DriverInputSource, 0, 0, 0}), m->calls[1]);
    }
    EXPECT_EQ(volumes(r.state).voice_right, 9);
    EXPECT_EQ(r.calls_of(r.memory_module, card::DriverGetVolume).size(), 7u);
}

TEST(DiskBuffer, AFullStoreParksItsHeadOnlyWhileTheBufferIsLent) {
    // The data takes 7006 + 1 = 7007 of the 8192 bytes. The 1185 left behind it are too few for
    // the buffer, so the head of the store is lent instead and its bytes go to the parking file.
    Rig r(8192);
    const Bytes data = concat({voice(7000, 0x41), Bytes{0}});
    r.fill(data);
    DiskBuffer buffer;
    ASSERT_TRUE(lend_disk_buffer(r.state, buffer));
    EXPECT_EQ(buffer.mode, 2);
    EXPECT_TRUE(std::filesystem::exists(r.dir.path() / "KALDO.$T$"));
    // The driver works over the head of the store.
    std::memset(r.store->bytes().data(), 0x99, buffer.size);
    return_disk_buffer(r.state, buffer);
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "KALDO.$T$"));
    // The head was overwritten with 0x99 above, so equality here proves that it was read back from
    // the file before the file was deleted.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.store->bytes().begin()));
    const auto lent = r.calls_of(r.disk_module, card::DriverSetBuffer);
    // The first call hands the buffer over and the second takes it back with ax and dx zero. The
    // driver must not keep an address that holds voice data again.
    ASSERT_EQ(lent.size(), 2u);
    EXPECT_EQ(lent[1].ax, 0);
    EXPECT_EQ(lent[1].dx, 0);
    EXPECT_TRUE(r.errors.labels.empty());
}

TEST(DiskBuffer, RoomBehindTheDataNeedsNoFile) {
    Rig r(65536);
    r.fill(concat({voice(100, 0x41), Bytes{0}}));
    DiskBuffer buffer;
    ASSERT_TRUE(lend_disk_buffer(r.state, buffer));
    EXPECT_EQ(buffer.mode, 0);
    // The buffer starts directly after the Terminator: 4 header bytes, 2 for rate and packing, 100
    // samples and the Terminator make 107.
    EXPECT_EQ(buffer.position, 107u);
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "KALDO.$T$"));
    return_disk_buffer(r.state, buffer);
}

TEST(DiskBuffer, AParkingFileThatIsNotOursIsNeitherOverwrittenNorRemoved) {
    Rig r(8192);
    r.fill(concat({voice(7000, 0x41), Bytes{0}}));
    r.dir.write("KALDO.$T$", Bytes{1, 2, 3});
    DiskBuffer buffer;
    // Lending fails as a whole when the parking file's name is taken: the error is reported, the
    // existing file keeps its three bytes, and the driver is given no buffer. There is nothing to
    // return afterwards.
    EXPECT_FALSE(lend_disk_buffer(r.state, buffer));
    EXPECT_EQ(r.dir.read("KALDO.$T$"), (Bytes{1, 2, 3}));
    ASSERT_EQ(r.errors.labels.size(), 1u);
    EXPECT_EQ(r.errors.labels[0], "Error 5316");
    EXPECT_TRUE(r.calls_of(r.disk_module, card::DriverSetBuffer).empty());
}

TEST(DiskBuffer, AShortParkingFileIsKeptAndReported) {
    Rig r(8192);
    r.fill(concat({voice(7000, 0x41), Bytes{0}}));
    DiskBuffer buffer;
    ASSERT_TRUE(lend_disk_buffer(r.state, buffer));
    // Cuts the file between lending and returning, so the head can no longer be restored in full.
    // The file is then kept, since it holds what is left of that data.
    std::filesystem::resize_file(r.dir.path() / "KALDO.$T$", 100);
    return_disk_buffer(r.state, buffer);
    EXPECT_TRUE(std::filesystem::exists(r.dir.path() / "KALDO.$T$"));
    EXPECT_EQ(r.errors.labels.size(), 1u);
}

TEST(StatusWindow, EscStopsTheDriverAndTheWindowClosesWhenTheWordFalls) {
    Rig r;
    // Stands in for a driver that ends its transfer when told to stop: the status word falls to 0
    // during the stop call itself.
    r.disk_module->on_call = [&r](card::DriverRegisters& reg) -> uint16_t {
        if (reg.bx == card::DriverStop) std::atomic_ref<uint16_t>(r.status).store(0);
        return 0;
    };
    // A nonzero word means the driver is still busy. Esc only sends the stop; the window leaves
    // its loop once the word reads 0.
    r.status = 0xFFFF;
    r.rig.script.keys({ui::KeyEsc});
    run_status_window(r.rig.tk, "Play from disk", StopDriver::Disk);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.calls_of(r.disk_module, card::DriverStop).size(), 1u);
    EXPECT_TRUE(r.calls_of(r.memory_module, card::DriverStop).empty());
    EXPECT_EQ(status_window.save_area, nullptr);
}

// What the memory driver was handed to play: the bytes from the start through the first
// Terminator, as they stood during the call.
struct PlayRig : Rig {
    PlayRig() {
        memory_module->on_call = [this](card::DriverRegisters& reg) -> uint16_t {
            if (reg.bx != card::DriverPlay) return 0;
            // es_di points into the store, which is framed only for the length of this call and
            // restored afterwards. The bytes therefore have to be copied here; looking at the
            // store after the command would show the original data.
            const auto* p = static_cast<const uint8_t*>(reg.es_di);
            start = static_cast<uint32_t>(p - store->bytes().data());
            const uint32_t n = store->data_length(start).length;
            played.assign(p, p + n);
            return 0;
        };
    }
    uint32_t start = 0;
    Bytes played;
};

TEST(Playing, SelectedBlocksEndAtTheRangeAndTheStoreIsPutBack) {
    PlayRig r;
    const Bytes a = voice(10, 1), b = voice(20, 2), c = voice(30, 3);
    const Bytes data = concat({a, b, c, Bytes{0}});
    r.fill(data);
    struct Case {
        int32_t begin, end, current;
        // The marks count blocks from 1 and current_block from 0: marks 2 and 2 pick b, while
        // marks of 0 mean no range and leave current block 2, which is c. A range ending at b
        // needs a Terminator where c's type byte stands.
        Bytes expected;
    } cases[] = {{2, 2, 0, concat({b, Bytes{0}})},
                 {1, 2, 0, concat({a, b, Bytes{0}})},
                 {0, 0, 2, concat({c, Bytes{0}})}};
    for (const Case& k : cases) {
        r.store->state.begin_mark = k.begin;
        r.store->state.end_mark = k.end;
        r.store->state.current_block = k.current;
        selected_blocks_item(r.rig.tk, r.menu);
        EXPECT_EQ(r.played, k.expected) << k.begin << " " << k.end;
        // Checked after each case, because a Terminator left behind would cut the data short for
        // the next one.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), r.store->bytes().begin()));
    }
}

TEST(Playing, AWaveformSelectionIsFramedAsABlockOfItsOwn) {
    PlayRig r;
    Bytes a = voice(10, 1);
    // Gives each sample its own value, 0x50 for sample 0 up to 0x59 for sample 9, so the bytes
    // played tell which samples were chosen.
    for (int i = 0; i < 10; ++i) a[6 + i] = static_cast<uint8_t>(0x50 + i);
    // An Extended block, type 8 with four data bytes. The first block takes 16 bytes, so this one
    // starts at offset 16 and the sound block it belongs to at 24.
    const Bytes ext = {8, 4, 0, 0, 0x12, 0x34, 0, 1};
    const Bytes data = concat({a, ext, a, Bytes{0}});
    r.fill(data);
    // Samples 3..6 of the first block.
    play_block(r.rig.tk, 0, DataSelection{3, 4});
    // Four samples from sample 3 on: the new header gives length 2 + 4 = 6 and keeps the rate and
    // packing of the block they came from.
    EXPECT_EQ(r.played, (Bytes{1, 6, 0, 0, 131, 0, 0x53, 0x54, 0x55, 0x56, 0}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.store->bytes().begin()));
    // The Extended pair from its header, then a selection of it keeps the Extended block.
    play_block(r.rig.tk, 16);
    EXPECT_EQ(r.played, concat({ext, a, Bytes{0}}));
    // Five samples from sample 8 would run past the block's ten, so the selection is cut to two
    // and the length becomes 4. The Extended block is played in front unchanged.
    play_block(r.rig.tk, 16, DataSelection{8, 5});
    EXPECT_EQ(r.played, concat({ext, Bytes{1, 4, 0, 0, 131, 0, 0x58, 0x59, 0}}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.store->bytes().begin()));
}

TEST(InputScan, AKeyEndsTheScanAndIsTaken) {
    Rig r;
    r.rig.script.keys({'x'});
    scan_input_item(r.rig.tk, r.menu);
    EXPECT_TRUE(r.rig.script.done());
    EXPECT_EQ(scan_window.save_area, nullptr);
    // The speaker went off for the scan and on again.
    const auto speaker = r.calls_of(r.memory_module, card::DriverSpeaker);
    ASSERT_EQ(speaker.size(), 2u);
    EXPECT_EQ(speaker[0].ax, 0);
    EXPECT_EQ(speaker[1].ax, 1);
}

}  // namespace
