// MURL: the disk voice recorder, on the PC this host builds from its settings.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_kit.h"
#include "card/driver_binding.h"
#include "drivers/loader/dl_driver_loader.h"
#include "host/assembly/assembled_pc.h"
#include "host/dos/host_options.h"
#include "recorder/recorder.h"

namespace {

// A recorder marks the environment of the programs it starts while it records, so that a
// recorder started from there knows one is waiting above it.
constexpr std::string_view ShellMarkName = "MURL_SHELL";
constexpr std::string_view ShellMarkValue = "HI-MURL";

constexpr std::string_view Help =
    "Usage: MURL filename [/B:kk] [/A:ii] [/F:hh] [/S:hh] [/M:mm] [/L:nn] [/T:ss] [/Q]\n"
    "            [/X=\"command line\"]\n"
    "  or:  MURL --help | --version\n"
    "Record the sound card's input straight into a voice file; the name's extension\n"
    "becomes .VOC (TAKE.WAV records to TAKE.VOC). Esc stops the recording, S starts\n"
    "the command interpreter meanwhile.\n"
    "\n"
    "  /B:kk      the driver's disk buffer, 1 to 32 (default 16)\n"
    "  /A:ii      the source: MIC, CD or LINE\n"
    "  /F:hh      the input filter: LOW or HIGH\n"
    "  /S:hh      the sampling rate, 4000 to 44100 (stereo: 22727 Hz a channel)\n"
    "  /M:mm      MONO or STEREO\n"
    "  /L:nn      the line volume, 0 to 15\n"
    "  /T:ss      a time limit of 1 to 65535 seconds\n"
    "  /Q         quiet: no banner and no progress messages\n"
    "  /X=\"...\"   a command run at the start of the recording\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings: MARBELON, SOUND, COMSPEC, PC_CARD, PC_AUDIO_IN, PC_MEMORY, PC_DRIVES.\n";

class MurlPlatform final : public recorder::RecorderPlatform {
public:
    MurlPlatform(host::dos::HostDos& dos, host::dos::MemoryPool& pool,
                 host::bios::HostFrontend& frontend, host::card::Machine& machine)
        : dos_(dos),
          pool_(pool),
          frontend_(frontend),
          machine_(machine),
          loader_(drivers::DriverHost{&machine, &pool, &dos}),
          kit_(machine, pool, settings_),
          start_(std::chrono::steady_clock::now()) {}

    bool resident_copy_waiting() override {
        return dos_.get_environment(ShellMarkName) == std::string(ShellMarkValue);
    }

    recorder::CardCheck check_card() override {
        int error = 0;
        card::recorder_card_startup(
            kit_, dos_.environment_block(),
            [](void* context, int number) { *static_cast<int*>(context) = number; }, &error);
        switch (error) {
            case 0:
                return recorder::CardCheck::Ok;
            case 26:
                return recorder::CardCheck::SettingsError;
            case 7:
                return recorder::CardCheck::NotFound;
            case 8:
                return recorder::CardCheck::InterruptFailed;
            default:
                return recorder::CardCheck::DmaFailed;
        }
    }
    uint16_t card_base_port() override { return settings_.base_port; }
    uint8_t card_irq() override { return static_cast<uint8_t>(settings_.irq); }
    uint16_t card_dma() override { return static_cast<uint16_t>(settings_.dma_channel); }
    void port_out(uint16_t port, uint8_t value) override { machine_.port_out(port, value); }

    recorder::DriverLoad load_disk_driver(std::string& path) override {
        card::LoadResult result =
            card::load_recorder_driver({dos_, pool_, loader_}, dos_.get_environment("SOUND"));
        path = result.argument;
        if (result.driver) {
            driver_ = std::move(result.driver);
            return recorder::DriverLoad::Loaded;
        }
        if (result.error == 27) return recorder::DriverLoad::NotFound;
        if (result.error == 17) return recorder::DriverLoad::CannotOpen;
        return recorder::DriverLoad::Failed;
    }

    void call_driver(recorder::DriverRegisters& r) override { r.ax = driver_->module().call(r); }

    uint32_t elapsed_ms() override {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start_)
                                         .count());
    }
    bool key_ready() override { return frontend_.bios().key_ready(); }
    uint16_t read_key() override { return frontend_.bios().read_key(); }

    std::optional<char> read_input_char() override {
        uint8_t byte = 0;
        uint32_t done = 0;
        if (dos_.read(host::StdIn, std::span(&byte, 1), done) != host::DosError::None || done == 0)
            return std::nullopt;
        return static_cast<char>(byte);
    }

    void run_command(std::string_view command_line) override {
        const host::Environment environment = marked_environment();
        uint8_t exit_code = 0;
        frontend_.frontend().release_terminal();
        dos_.run_command(command_line, &environment, exit_code);
    }

    host::DosError run_shell(std::string_view comspec) override {
        const host::Environment environment = marked_environment();
        uint8_t exit_code = 0;
        frontend_.frontend().release_terminal();
        // An empty COMSPEC still starts the host's command interpreter.
        if (comspec.empty()) return dos_.run_command("", &environment, exit_code);
        return dos_.run_program(comspec, "", &environment, exit_code);
    }

    std::optional<std::string> environment(std::string_view name) override {
        return dos_.get_environment(name);
    }

private:
    host::Environment marked_environment() const {
        host::Environment environment = dos_.environment();
        environment.push_back({std::string(ShellMarkName), std::string(ShellMarkValue)});
        return environment;
    }

    host::dos::HostDos& dos_;
    host::dos::MemoryPool& pool_;
    host::bios::HostFrontend& frontend_;
    host::card::Machine& machine_;
    drivers::DlDriverLoader loader_;
    card::CardSettings settings_;
    card::CardKit kit_;
    std::unique_ptr<card::Driver> driver_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto answered = host::dos::answer_host_options("MURL", args, Help)) return *answered;
    const auto pc = host::assembly::assemble_pc({.program = "MURL", .console = true});
    if (!pc) return 1;
    int status = 1;
    {
        MurlPlatform platform(pc->dos(), pc->pool(), pc->frontend(), pc->machine());
        status = recorder::run_recorder(platform, pc->dos(), args);
    }
    pc->frontend().frontend().release_terminal();
    std::fflush(nullptr);
    return status;
}
