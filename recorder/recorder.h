// The recorder's main flow and recording run, over the platform it needs: the card, the disk
// voice driver, the keyboard, a clock, the command interpreter and the DOS file services.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "card/driver_abi.h"
#include "host/api/dos_services.h"

namespace recorder {

// A driver call: BX is the function, the result comes back in AX (and DX for 0Eh); ES:DI
// carries the status word for function 5.
using DriverRegisters = card::DriverRegisters;

enum class CardCheck : uint8_t { Ok, SettingsError, NotFound, InterruptFailed, DmaFailed };

enum class DriverLoad : uint8_t { Loaded, NotFound, CannotOpen, Failed };

class RecorderPlatform {
public:
    virtual ~RecorderPlatform() = default;

    // True when a recorder is waiting in its command interpreter above us.
    virtual bool resident_copy_waiting() = 0;
    // Reads the card settings and tests the card, its interrupt and its DMA channel.
    virtual CardCheck check_card() = 0;
    virtual uint16_t card_base_port() = 0;
    virtual uint8_t card_irq() = 0;
    virtual uint16_t card_dma() = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    // Finds and loads the disk voice driver; `path` receives the path tried (for messages).
    virtual DriverLoad load_disk_driver(std::string& path) = 0;
    virtual void call_driver(DriverRegisters& registers) = 0;
    // Milliseconds since the program started, or 0xFFFFFFFF when no clock is available.
    virtual uint32_t elapsed_ms() = 0;
    virtual bool key_ready() = 0;
    virtual uint16_t read_key() = 0;  // scan code x 256 + character
    // One character from standard input, or nothing at its end.
    virtual std::optional<char> read_input_char() = 0;
    // Runs a command line through the command interpreter and waits for it.
    virtual void run_command(std::string_view command_line) = 0;
    // Starts the command interpreter named by COMSPEC without arguments and waits for it.
    virtual host::DosError run_shell(std::string_view comspec) = 0;
    virtual std::optional<std::string> environment(std::string_view name) = 0;
    // Lets the platform wait a little between polls of an idle loop.
    virtual void idle() {}
};

// Runs the recorder on the arguments after the program name; returns the exit status:
// 0 when a recording was made and its file kept without an error, 1 otherwise.
int run_recorder(RecorderPlatform& platform, host::DosServices& dos,
                 std::span<const std::string_view> args);

}  // namespace recorder
