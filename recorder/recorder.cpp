/*
 * Takes the arguments through the checks that can end a run early, loads the disk voice driver,
 * lets the switches act on the hardware, then records into a file while polling the keyboard and
 * the clock. One Recorder object carries the state: the option reader calls back into it, and the
 * driver is given the address of its status word, which the polling loop reads to learn that
 * recording has ended. The driver is loaded before the switches are read, since a switch may call
 * it, and once it is loaded every path leads through its end-of-use call.
 */
#include "recorder/recorder.h"

#include <atomic>
#include <cstdio>

#include "format/command_line.h"
#include "host/api/card_ports.h"
#include "recorder/console.h"
#include "recorder/options.h"

namespace recorder {

namespace {

using host::DosError;
using host::DosServices;
using host::FileHandle;
using namespace card;
using namespace host::card_ports;

constexpr uint16_t StereoRate = 44100;
// The largest 32-bit value, so it would pass for a deadline reached if the polling loop did not
// test for it first.
constexpr uint32_t ClockUnavailable = 0xFFFFFFFF;
// The name is measured with its extension: 79 characters pass, 80 are refused.
constexpr size_t MaxFileName = 80;
constexpr size_t ComspecBuffer = 100;
constexpr uint8_t KeyEsc = 27;

class Recorder final : public OptionActions {
public:
    Recorder(RecorderPlatform& platform, DosServices& dos)
        : platform_(platform), dos_(dos), console_(dos) {}

    int run(std::span<const std::string_view> args);

    void driver_function(uint16_t function, uint16_t ax) override { call(function, ax); }
    void set_line_volume(uint8_t level) override {
        const uint16_t base = platform_.card_base_port();
        // Left level in the high nibble, right in the low one.
        platform_.port_out(static_cast<uint16_t>(base + MixerIndexPort), MixerLineLevel);
        // The data port writes to the register last selected through the index port, so the index
        // goes out first. Level 9 gives 9 x 16 + 9 = 99h; the level has to fit in four bits for
        // the two halves to stay apart.
        platform_.port_out(static_cast<uint16_t>(base + MixerDataPort),
                           static_cast<uint8_t>(level * 16 + level));
    }

private:
    // The register block is local, so whatever the driver leaves in DX is dropped;
    // report_driver_error() builds its own block because it needs DX as well.
    uint16_t call(uint16_t function, uint16_t ax = 0, uint16_t dx = 0, void* pointer = nullptr) {
        DriverRegisters r{.ax = ax, .bx = function, .dx = dx, .es_di = pointer};
        platform_.call_driver(r);
        return r.ax;
    }

    // Asks the driver why its last call failed and prints that; returns the driver's code.
    uint16_t report_driver_error();
    // Needs an initialised driver that already has the address of status_word_. True means the
    // driver reported no error once the recording had ended.
    bool recording_run();
    bool file_exists(const std::string& name);
    uint32_t file_length(FileHandle handle);
    // The driver changes the word through a pointer the compiler cannot follow; the atomic load
    // makes each poll read memory again.
    uint16_t status() { return std::atomic_ref<uint16_t>(status_word_).load(); }

    RecorderPlatform& platform_;
    DosServices& dos_;
    RecorderConsole console_;
    RecorderSettings settings_;
    std::string target_;
    // Zero means that no recording is running. The driver keeps this address, so the object must
    // not move before the end-of-use call.
    alignas(uint16_t) uint16_t status_word_ = 0;
};

uint16_t Recorder::report_driver_error() {
    DriverRegisters r{.bx = DriverErrorCode};
    platform_.call_driver(r);
    const uint16_t code = r.ax;
    const uint16_t dos_code = r.dx;
    if (code == 0) return 0;
    static constexpr struct {
        uint16_t code;
        Message message;
    } Table[] = {{1, Message::MemoryError},    {2, Message::VoiceProcessOn},
                 {3, Message::ReadError},      {4, Message::WriteError},
                 {5, Message::SeekError},      {6, Message::DiskFull},
                 {7, Message::WrongFormat},    {10, Message::CardNotFound},
                 {11, Message::DriverVersion}, {12, Message::InterruptError}};
    // A code that is not in the table prints no message but is still returned, so the caller sees
    // the failure.
    for (const auto& entry : Table) {
        if (entry.code == code) console_.error(entry.message);
    }
    if (settings_.show_dos_errors) {
        char line[32];
        std::snprintf(line, sizeof line, "Dos error code : %3d\n", dos_code);
        console_.always(line);
    }
    return code;
}

// Any open error counts as absent, so the overwrite question is asked only for a file that can be
// opened for reading.
bool Recorder::file_exists(const std::string& name) {
    FileHandle handle = 0;
    if (dos_.open(name, host::OpenMode::Read, handle) != DosError::None) return false;
    dos_.close(handle);
    return true;
}

// Leaves the file position at the end. A failed seek gives 0, which the callers treat as too short
// to keep.
uint32_t Recorder::file_length(FileHandle handle) {
    uint32_t length = 0;
    if (dos_.seek(handle, 0, host::SeekOrigin::End, length) != DosError::None) return 0;
    return length;
}

int Recorder::run(std::span<const std::string_view> args) {
    if (args.empty()) {
        console_.banner();
        console_.always(UsageText);
        return 1;
    }
    // Asked before the card tests, which would touch hardware that the waiting recorder may still
    // be using.
    if (platform_.resident_copy_waiting()) {
        console_.always(
            "\nThe program is currently in DOS shell.\t\t\t\t\nType \"EXIT\" to return\n");
        return 1;
    }
    switch (platform_.check_card()) {
        case CardCheck::Ok:
            break;
        case CardCheck::SettingsError:
            console_.error(Message::EnvironmentError);
            return 1;
        case CardCheck::NotFound:
            console_.error(Message::CardNotFound);
            return 1;
        case CardCheck::InterruptFailed:
            console_.error(Message::InterruptError);
            return 1;
        case CardCheck::DmaFailed:
            console_.error(Message::DmaError);
            return 1;
    }
    std::string driver_path;
    switch (platform_.load_disk_driver(driver_path)) {
        case DriverLoad::Loaded:
            break;
        case DriverLoad::NotFound:
            console_.error(Message::DriverNotFound, "QVVDSK.DRV");
            return 1;
        case DriverLoad::CannotOpen:
            console_.error(Message::CannotOpen, driver_path);
            return 1;
        case DriverLoad::Failed:
            return 1;
    }

    const bool options_ok = parse_options(args, settings_, console_, *this);
    console_.set_quiet(settings_.quiet);
    bool recorded = false;
    if (options_ok) {
        if (!settings_.quiet) console_.banner();
        // The lambda lets each refusal leave early and still reach the end-of-use call below.
        recorded = [&] {
            if (settings_.file_name.empty()) {
                console_.error(Message::NoFileName);
                return false;
            }
            target_ = voc::with_voice_extension(settings_.file_name);
            if (target_.size() >= MaxFileName) {
                console_.error(Message::CannotCreate, target_);
                return false;
            }
            if (file_exists(target_)) {
                console_.always("file '" + target_ + "' already exist. Overwrite ? (Y/N) ");
                const std::optional<char> answer = platform_.read_input_char();
                // End of input counts as a no, so a run without an answer leaves the existing file
                // alone.
                if (!answer || (*answer != 'Y' && *answer != 'y')) return false;
                console_.always("\n");
            }
            // Port, interrupt and DMA channel have to be known to the driver before it
            // initialises.
            call(DriverSetPort, platform_.card_base_port());
            call(DriverSetIrq, platform_.card_irq());
            call(DriverSetDma, platform_.card_dma());
            if (call(DriverInitialise, settings_.buffer_size) != 0) {
                // Nothing has been written yet, so the file of that name (if the user let us
                // overwrite one) is left as it was.
                report_driver_error();
                return false;
            }
            call(DriverSetStatusWord, 0, 0, &status_word_);
            call(DriverSpeaker, 0);
            return recording_run();
        }();
    }
    call(DriverEndOfUse);
    return recorded ? 0 : 1;
}

bool Recorder::recording_run() {
    FileHandle handle = 0;
    if (dos_.create(target_, 0, handle) != DosError::None) {
        console_.error(Message::CannotCreate, target_);
        return false;
    }
    const uint16_t rate = settings_.stereo ? StereoRate : settings_.sampling_rate;
    if (call(DriverRecord, handle, rate) != 0) {
        const uint16_t code = report_driver_error();
        // Only a full disk can leave a file worth keeping, and only from 26 bytes up. The length
        // is taken first because it needs the open handle.
        const bool keep = code == DriverDiskFull && file_length(handle) > 25;
        dos_.close(handle);
        if (!keep) dos_.remove(target_);
        return false;
    }
    console_.say(
        "During the recording, you can use\n"
        "\t[Esc]   key, to stop the voice immediately\n"
        "\t[S]     key, to go to DOS\n\n");
    uint32_t deadline = 0;
    if (settings_.time_limit_set) {
        console_.say("Timer Started\n");
        // With a limit of 10000 and a clock at 2500 the deadline is 12500. It is set before the
        // command runs, so the command's time counts against the limit.
        deadline = settings_.time_limit_ms + platform_.elapsed_ms();
    }
    if (settings_.command_given) {
        platform_.run_command(settings_.command);
        console_.say("\nReturn to MURL\n");
    }

    // Esc and the time limit only ask the driver to stop; the file is closed and judged on a later
    // pass, when the status word reads zero.
    for (;;) {
        if (status() == 0) {
            const uint32_t length = file_length(handle);
            if (dos_.close(handle) != DosError::None) console_.error(Message::CannotClose, target_);
            const uint16_t code = report_driver_error();
            if (code == 0) {
                console_.say("End of voice recording\n");
                return true;
            }
            if (!(code == DriverDiskFull && length >= 26)) dos_.remove(target_);
            return false;
        }
        if (settings_.time_limit_set) {
            const uint32_t now = platform_.elapsed_ms();
            if (now == ClockUnavailable) {
                console_.say("Processor time not available.\n");
            } else if (now >= deadline) {
                call(DriverStop);
            }
        }
        if (platform_.key_ready()) {
            // The cast drops the scan code and keeps the character: 1F53h becomes 53h, 'S'.
            const uint8_t key = static_cast<uint8_t>(platform_.read_key());
            if (key == KeyEsc) {
                call(DriverStop);
                console_.say("Recording stopped\n");
            } else if (key == 'S' || key == 's') {
                std::string comspec = platform_.environment("COMSPEC").value_or("");
                if (comspec.size() >= ComspecBuffer) comspec.resize(ComspecBuffer - 1);
                console_.say("Type \"EXIT\" to return to MURL\n");
                // Nothing is polled until the shell ends, so a time limit that passes meanwhile
                // takes effect only after the return.
                const DosError error = platform_.run_shell(comspec);
                if (error != DosError::None) {
                    console_.error(Message::ShellError);
                    if (settings_.show_dos_errors) {
                        char line[32];
                        std::snprintf(line, sizeof line, "Dos error code : %3d\n",
                                      static_cast<int>(error));
                        console_.always(line);
                    }
                } else {
                    console_.say("\nReturn to MURL\n");
                }
            }
        }
        platform_.idle();
    }
}

}  // namespace

int run_recorder(RecorderPlatform& platform, DosServices& dos,
                 std::span<const std::string_view> args) {
    Recorder recorder(platform, dos);
    return recorder.run(args);
}

}  // namespace recorder
