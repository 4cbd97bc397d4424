// A "CD Mixer" recording of a disc the player paused: the pair of operations around the
// recording sets the disc playing into the card's CD input, the card records it through
// the exact file devices at its own rate, and the disc is paused again at the end.
#include <gtest/gtest.h>

#include <chrono>

#include "editor/cd/cd_audio.h"
#include "host/audio/file_devices.h"
#include "host/card/machine.h"
#include "tests/editor/cd/cd_fakes.h"
#include "tests/host/card_probe.h"

namespace {

using namespace editor::cd;
using std::chrono::milliseconds;

TEST(CdMixerRecordingTest, RecordsThePausedDiscsAudioAndPausesItAgain) {
    test::TempDir dir;
    test::RecordingDrive drive(dir, {150, 150});  // 2 s each; track 2 from 00:04:00
    std::vector<uint8_t> memory(0x20000);
    host::card::Machine::Options options;
    options.physical_memory = memory;
    options.output = host::audio::FileSink::open(dir / "out.raw");
    options.input = std::make_unique<host::audio::FileSource>(std::vector<uint8_t>(20000, 0x11));
    options.cd = host::cdrom::make_cd_input(*drive.drive);
    options.run_clock = false;
    host::card::Machine machine(std::move(options));
    test::DspProbe dsp{machine};
    test::CardInterrupt interrupt;
    interrupt.ports = &machine;
    interrupt.install();
    ASSERT_TRUE(dsp.reset());
    machine.port_out(0x224, 0x0C);
    machine.port_out(0x225, 0x02);  // the "CD Mixer" source
    machine.port_out(0x224, 0x28);
    machine.port_out(0x225, 0xFF);  // the CD at full level: its bytes as they are
    machine.clock().run_until(drive.clock.now());

    CdState cd;
    cd.services = &drive;
    ASSERT_EQ(cd_startup(cd), 0);
    ASSERT_EQ(cd_refresh_disc_state(cd), 0);
    cd.current_track = 2;
    ASSERT_EQ(cd_start(cd), 0);
    drive.clock.advance(milliseconds(500));
    ASSERT_EQ(cd_pause_toggle(cd), 0);  // paused 0.5 s into track 2
    drive.clock.advance(std::chrono::seconds(3));
    machine.clock().run_until(drive.clock.now());

    // A quarter of a second at 10000 bytes a second, as the recording's driver would ask.
    ASSERT_TRUE(cd_resume_for_recording(cd, true));
    constexpr uint16_t Bytes = 2500;
    test::program_dma(machine, 1, 0x10000, Bytes - 1, 0x44);
    dsp.write_all({0x40, 0x9C, 0x24, static_cast<uint8_t>(Bytes - 1), (Bytes - 1) >> 8});
    for (int step = 0; step < 30; ++step) {
        drive.clock.advance(milliseconds(10));
        machine.clock().run_until(drive.clock.now());
    }
    ASSERT_EQ(interrupt.count, 1);
    cd_pause_after_recording(cd, true);
    EXPECT_EQ(cd.paused, 1);
    EXPECT_FALSE(drive.drive->playing());

    // Frame n of a track holds 8-bit 64 + n; the recording began 10 ms after the resume at
    // frame 37 of track 2 (0.5 s), so its sample k lies in frame 37 + (k + 100) * 75 / 10000.
    for (uint32_t k = 0; k < Bytes; ++k) {
        const int expected = 64 + 37 + static_cast<int>((k + 100) * 75 / 10000);
        ASSERT_NEAR(memory[0x10000 + k], expected, 1) << "sample " << k;
    }
}

}  // namespace
