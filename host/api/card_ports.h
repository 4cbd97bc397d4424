// The card's protocol as programs and the simulated hardware both see it: the card's port
// offsets from its base, the DSP commands, the mixer registers, and the ports of the PC's
// first DMA controller and interrupt controllers that a card program touches. One
// definition, so the programs, the voice drivers and the card cannot drift apart.
#pragma once

#include <array>
#include <cstdint>

namespace host::card_ports {

// Offsets from the card's base port.
inline constexpr uint16_t MixerIndexPort = 0x4;
inline constexpr uint16_t MixerDataPort = 0x5;
inline constexpr uint16_t DspResetPort = 0x6;
inline constexpr uint16_t FmIndexStatusPort = 0x8;
inline constexpr uint16_t FmDataPort = 0x9;
inline constexpr uint16_t DspReadDataPort = 0xA;
inline constexpr uint16_t DspWritePort = 0xC;       // command/data; bit 7 of a read: busy
inline constexpr uint16_t DspReadStatusPort = 0xE;  // bit 7: data waiting; a read acks the IRQ

inline constexpr uint8_t DspBusyBit = 0x80;
inline constexpr uint8_t DspDataWaitingBit = 0x80;
inline constexpr uint8_t DspReadyByte = 0xAA;  // what a reset DSP answers

// DSP commands.
inline constexpr uint8_t DspCommandDirectOutput = 0x10;
inline constexpr uint8_t DspCommandDmaOutput = 0x14;
inline constexpr uint8_t DspCommandAutoOutput = 0x1C;
inline constexpr uint8_t DspCommandDirectInput = 0x20;
inline constexpr uint8_t DspCommandDmaInput = 0x24;
inline constexpr uint8_t DspCommandAutoInput = 0x2C;
inline constexpr uint8_t DspCommandTimeConstant = 0x40;
inline constexpr uint8_t DspCommandBlockSize = 0x48;
inline constexpr uint8_t DspCommandHighSpeedAutoOutput = 0x90;
inline constexpr uint8_t DspCommandHighSpeedOutput = 0x91;
inline constexpr uint8_t DspCommandHighSpeedAutoInput = 0x98;
inline constexpr uint8_t DspCommandHighSpeedInput = 0x99;
inline constexpr uint8_t DspCommandMonoInput = 0xA0;
inline constexpr uint8_t DspCommandStereoInput = 0xA8;
inline constexpr uint8_t DspCommandHaltDma = 0xD0;
inline constexpr uint8_t DspCommandSpeakerOn = 0xD1;
inline constexpr uint8_t DspCommandSpeakerOff = 0xD3;
inline constexpr uint8_t DspCommandContinueDma = 0xD4;
inline constexpr uint8_t DspCommandSpeakerStatus = 0xD8;
inline constexpr uint8_t DspCommandExitAutoInit = 0xDA;
inline constexpr uint8_t DspCommandIdentify = 0xE0;
inline constexpr uint8_t DspCommandVersion = 0xE1;
inline constexpr uint8_t DspCommandWriteTest = 0xE4;
inline constexpr uint8_t DspCommandReadTest = 0xE8;
inline constexpr uint8_t DspCommandRaiseInterrupt = 0xF2;

// Mixer registers. Levels are two nibbles: left in bits 7-4, right in bits 3-0.
inline constexpr uint8_t MixerReset = 0x00;
inline constexpr uint8_t MixerVoiceLevel = 0x04;
inline constexpr uint8_t MixerMicLevel = 0x0A;
inline constexpr uint8_t MixerInputControl = 0x0C;  // bits 2-1 source, bit 3 high filter, bit 5 off
inline constexpr uint8_t MixerOutputControl = 0x0E;  // bit 1 stereo, bit 5 filter off
inline constexpr uint8_t MixerMasterLevel = 0x22;
inline constexpr uint8_t MixerFmLevel = 0x26;
inline constexpr uint8_t MixerCdLevel = 0x28;
inline constexpr uint8_t MixerLineLevel = 0x2E;
inline constexpr uint8_t MixerStereoFlag = 0x02;  // in the output control
inline constexpr uint8_t MixerSourceMask = 0x06;  // in the input control
inline constexpr uint8_t MixerHighFilterFlag = 0x08;
inline constexpr uint8_t MixerFilterOffFlag = 0x20;  // in either control

// The first DMA controller (channels 0-3).
inline constexpr uint16_t DmaSingleMaskPort = 0x0A;  // channel, + 4 to mask it
inline constexpr uint16_t DmaModePort = 0x0B;
inline constexpr uint16_t DmaClearFlipFlopPort = 0x0C;
inline constexpr std::array<uint16_t, 4> DmaPagePorts = {0x87, 0x83, 0x81, 0x82};
inline constexpr uint8_t DmaMaskChannelBit = 0x04;
// Mode bytes without the channel: single transfers, address counting up, no
// auto-initialisation; "write" moves from the device into memory.
inline constexpr uint8_t DmaModeSingleWrite = 0x44;
inline constexpr uint8_t DmaModeSingleRead = 0x48;
inline constexpr uint8_t DmaAutoInitFlag = 0x10;  // the controller reloads at the end
inline constexpr uint8_t DmaModeAutoWrite = DmaModeSingleWrite | DmaAutoInitFlag;
inline constexpr uint8_t DmaModeAutoRead = DmaModeSingleRead | DmaAutoInitFlag;

constexpr uint16_t dma_address_port(uint8_t channel) {
    return static_cast<uint16_t>(2 * (channel & 3));
}
constexpr uint16_t dma_count_port(uint8_t channel) {
    return static_cast<uint16_t>(2 * (channel & 3) + 1);
}

// The two interrupt controllers.
inline constexpr uint16_t PicCommandPort = 0x20;
inline constexpr uint16_t PicMaskPort = 0x21;
inline constexpr uint16_t PicSecondCommandPort = 0xA0;
inline constexpr uint16_t PicSecondMaskPort = 0xA1;
inline constexpr uint8_t PicEndOfInterrupt = 0x20;
inline constexpr uint8_t PicCascadeBit = 0x04;  // line 2 of the first controller
inline constexpr uint8_t PicVectorBase = 0x08;
inline constexpr uint8_t PicSecondVectorBase = 0x70;

// What an interrupt line needs at the controllers.
struct IrqLine {
    uint16_t mask_port;
    uint8_t mask_bit;
    uint8_t vector;
    bool second_controller;
};
constexpr IrqLine irq_line(uint8_t line) {
    if (line < 8)
        return {PicMaskPort, static_cast<uint8_t>(1u << line),
                static_cast<uint8_t>(PicVectorBase + line), false};
    return {PicSecondMaskPort, static_cast<uint8_t>(1u << (line - 8)),
            static_cast<uint8_t>(PicSecondVectorBase + line - 8), true};
}

}  // namespace host::card_ports
