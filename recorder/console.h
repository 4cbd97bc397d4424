// The recorder's console: the banner, progress texts that quiet mode suppresses, and the
// numbered error messages, which always follow the banner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/api/dos_services.h"

namespace recorder {

enum class Message : uint8_t {
    BufferTooBig = 0,
    BufferTooSmall = 1,
    InvalidRate = 3,
    InvalidTimer = 4,
    UnknownSwitch = 5,
    NoFileName = 6,
    CardNotFound = 7,
    InterruptError = 8,
    MemoryError = 9,
    VoiceProcessOn = 10,
    ReadError = 11,
    WriteError = 12,
    SeekError = 13,
    DiskFull = 14,
    WrongFormat = 15,
    CannotCreate = 16,
    CannotOpen = 17,
    CannotClose = 18,
    ShellError = 19,
    BadCommandLine = 20,
    InvalidMode = 21,
    InvalidSource = 22,
    InvalidFilter = 23,
    InvalidLineVolume = 24,
    DmaError = 25,
    EnvironmentError = 26,
    DriverNotFound = 27,
    DriverVersion = 28,
};

// "Error 55nn : " and the text of the message, its %s replaced by `argument`.
std::string error_text(Message message, std::string_view argument = {});

extern const std::string_view BannerText;
extern const std::string_view UsageText;

class RecorderConsole {
public:
    explicit RecorderConsole(host::DosServices& dos) : dos_(dos) {}

    void set_quiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }

    // Prints the banner once.
    void banner();
    // A progress text: nothing in quiet mode.
    void say(std::string_view text);
    // Printed in quiet mode too.
    void always(std::string_view text) { dos_.print(text); }
    // The banner first if it has not been printed, then the message.
    void error(Message message, std::string_view argument = {});

private:
    host::DosServices& dos_;
    bool quiet_ = false;
    bool banner_printed_ = false;
};

}  // namespace recorder
