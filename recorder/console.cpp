#include "recorder/console.h"

#include <array>
#include <cstdio>

namespace recorder {

namespace {

// Indexed by message number; an empty entry is a number the recorder never prints.
constexpr std::array<std::string_view, 29> Texts = {
    "Buffer size %s too big. Set to maximum = 32\n",
    "Buffer size too small. Valid range : 1 - 32\n",
    "",
    "Invalid sampling rate %s. ( range = 4000-44100 )\n",
    "Invalid timer value %s. ( range = 1 - 65535 )\n",
    "Unknown switch %s.\n",
    "No file name supplied.\n",
    "Sound Marbelon Pro not found or I/O address wrong.\n",
    "Error on interrupt.\n",
    "Memory allocation error.\n",
    "Another voice process is currently on.\n",
    "Read voice file error.\n",
    "Write voice file error.\n",
    "Lseek error on voice file.\n",
    "Disk full.\n",
    "Wrong voice file format for outputing.\n",
    "File '%s' cannot be created.\n",
    "File '%s' cannot be opened or file not found.\n",
    "File '%s' cannot be closed.\n",
    "DOS shell error.\n\n",
    "Bad specification of command line. /x must follow by an '=' sign\n"
    "             and 'command line' must be enclosed in \" \".\n"
    "example    : /x=\"dir c:\"\n",
    "Invalid recording mode %s. Use MONO or STEREO\n",
    "Invalid recording source %s. Use MIC, CD or LINE\n",
    "Invalid recording frequency %s. Use LOW or HIGH\n",
    "Invalid Line volume %s. ( range = 0 - 15 )\n",
    "Error on DMA channel\n",
    "Marbelon enviroment setting error\n",
    "Driver '%s' not found.\n",
    "Incorrect Driver Version.\n",
};

}  // namespace

const std::string_view BannerText =
    "\n"
    "Quorvial Disk Voice Record   Version 2.21\n"
    "\n"
    "Records the card's input straight into a voice file on disk.\n"
    "Free software: you may copy, change and pass it on.\n";

const std::string_view UsageText =
    "Usage : MURL filename [/B:kk] [/A:ii] [/F:hh] [/S:hh] [/M:mm] [/L:nn]\n"
    "             [/T:ss] [/Q] [/X=\"command line\"]\n"
    "\n"
    "\t/B:kk   set buffer size. Range of kk = 1 - 32\n"
    "\t/A:ii   set recording source.  ii = MIC, CD or LINE\n"
    "\t/F:hh   set recording frequency. hh = LOW or HIGH\n"
    "\t/S:hh   set sampling rate. Range of hh = 4000 - 44100 (mono)\n"
    "\t                                    hh = 22050  (for stereo)\n"
    "\t/M:mm   set recording mode.  mm = MONO or STEREO\n"
    "\t/L:nn   set line volume.  Range of nn = 0 - 15\n"
    "\t/T:ss   set time limit for recording. Range of ss = 1 - 65535\n"
    "\t/Q      set to quiet mode\n"
    "\t/X=\"command line\"   execute the command line directly where\n"
    "\t                    command line is a set of executable statement. \n";

std::string error_text(Message message, std::string_view argument) {
    const auto number = static_cast<unsigned>(message);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "Error 55%02u : ", number);
    std::string text(Texts[number]);
    if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, argument);
    }
    return prefix + text;
}

void RecorderConsole::banner() {
    if (banner_printed_) return;
    banner_printed_ = true;
    dos_.print(BannerText);
}

void RecorderConsole::say(std::string_view text) {
    if (!quiet_) dos_.print(text);
}

void RecorderConsole::error(Message message, std::string_view argument) {
    banner();
    dos_.print(error_text(message, argument));
}

}  // namespace recorder
