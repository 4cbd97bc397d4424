// A simulated PC with the card playing into the exact file sink (out.raw in a fresh
// directory, drive D:) and recording from the file source, and the voice drivers loaded
// onto it as the editor loads them. Without `run_clock` the card's clock stands still until
// the test runs it (machine->clock().run_until).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "card/driver_binding.h"
#include "drivers/loader/dl_driver_loader.h"
#include "host/audio/file_devices.h"
#include "host/card/machine.h"
#include "host/dos/host_dos.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/support/fake_pc.h"
#include "tests/support/temp_dir.h"

namespace test {

struct MachineRig {
    explicit MachineRig(const std::vector<uint8_t>& input = {}, bool run_clock = true) {
        host::card::Machine::Options options;
        options.physical_memory = memory.arena();
        options.run_clock = run_clock;
        options.output = host::audio::FileSink::open(dir / "out.raw");
        options.input = std::make_unique<host::audio::FileSource>(input);
        machine = std::make_unique<host::card::Machine>(std::move(options));
        loader = std::make_unique<drivers::DlDriverLoader>(
            drivers::DriverHost{machine.get(), &memory, &dos});
    }
    std::unique_ptr<card::Driver> start(std::string_view file, std::string_view id, uint16_t ax) {
        card::LoadResult r = card::load_editor_driver({dos, memory, *loader}, sound_directory(), "",
                                                      file, id, settings);
        EXPECT_EQ(r.error, 0);
        if (!r.driver) return nullptr;
        EXPECT_EQ(card::start_driver(*r.driver, settings, ax, &status), 0);
        return std::move(r.driver);
    }
    std::vector<uint8_t> played() { return dir.read("out.raw"); }

    test::TempDir dir;
    fake::Memory memory;
    host::dos::HostDos dos{host::dos::DosOptions{{{'C', "/"}, {'D', dir.path()}}, 'C', {}}};
    std::unique_ptr<host::card::Machine> machine;
    std::unique_ptr<drivers::DlDriverLoader> loader;
    card::CardSettings settings{0x220, 5, 1, 3};
    uint16_t status = 0;
};

}  // namespace test
