/*
 * Reads and checks the DOS and front-end settings before building anything, so a wrong one yields
 * null with no part made. The constructor then makes DOS, the memory pool and the front end; the
 * drive, the card and the speaker follow in that order, since each takes references to parts
 * already there.
 */
#include "host/assembly/assembled_pc.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/dos/settings.h"

namespace host::assembly {

namespace {

void say(const PcRequest& request, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", request.program.c_str(), message.c_str());
}

}  // namespace

AssembledPc::AssembledPc(dos::DosOptions dos_options, uint32_t memory_bytes,
                         bios::FrontendSettings frontend_settings)
    : dos_(std::move(dos_options)), pool_(memory_bytes), frontend_(std::move(frontend_settings)) {}

// Needs the card in place, which holds for any PC assemble_pc returns. The result holds
// references, so it must not outlive this object.
PcServices AssembledPc::services() {
    return PcServices{dos_,     pool_, frontend_.bios(), frontend_.display(), frontend_.mouse(),
                      *machine_};
}

std::unique_ptr<AssembledPc> assemble_pc(const PcRequest& request) {
    std::string message;
    dos::DosOptions dos_options;
    uint32_t memory_bytes = 0;
    if (!dos::dos_settings_from_environment(dos_options, memory_bytes, message)) {
        say(request, message);
        return nullptr;
    }
    bios::SettingsRead frontend_settings = bios::settings_from_environment(request.program);
    if (!frontend_settings.error.empty()) {
        say(request, frontend_settings.error);
        return nullptr;
    }
    // Comes after the error check, so a wrong display setting still stops a console program.
    if (request.console) frontend_settings.settings.display = bios::DisplayKind::Headless;

    // Plain new, because std::make_unique cannot reach the private constructor.
    std::unique_ptr<AssembledPc> pc(new AssembledPc(std::move(dos_options), memory_bytes,
                                                    std::move(frontend_settings.settings)));
    if (request.cd_drive) {
        std::vector<std::string> cd_messages;
        pc->cd_drive_ = cdrom::make_virtual_drive(std::getenv("PC_CDROM"), cd_messages);
        // These messages don't end the assembly: without a drive the card simply gets a null CD
        // input.
        for (const std::string& line : cd_messages) say(request, line);
    }
    pc->machine_ = card::make_machine(
        pc->pool_.arena(), &pc->frontend_.bios(),
        [](const char* name) { return std::getenv(name); }, message,
        pc->cd_drive_ ? cdrom::make_cd_input(*pc->cd_drive_) : nullptr);
    // Returning here also destroys the parts already built.
    if (!pc->machine_) {
        say(request, message);
        return nullptr;
    }
    // The disc is heard at the mixer's CD level when the card plays on the speakers.
    if (pc->cd_drive_)
        pc->cd_speaker_ =
            cdrom::make_cd_speaker(*pc->cd_drive_, *pc->machine_, std::getenv("PC_AUDIO_OUT"));
    return pc;
}

}  // namespace host::assembly
