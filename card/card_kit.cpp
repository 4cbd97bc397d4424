/*
 * Finds the sound card and proves its IRQ line and DMA channel by making the card use them.
 * card_startup sets the order: settings, detection, IRQ test, DMA test, where the DMA test relies
 * on the line the IRQ test left in settings_. Both tests hook the card's interrupt vector for a
 * short time, and their handlers answer through test_irq_line_ and dma_test_flag_, which the
 * waiting code reads. Detection polls the DSP with a limit, while the tests use waits without one
 * and so need a DSP that has already answered.
 */
#include "card/card_kit.h"

#include <cstdlib>

namespace card {

using namespace host::card_ports;

namespace {

// Settling time the card's logic needs between port writes, as a count of empty loops.
void busy_wait(int iterations) {
    // Volatile keeps the compiler from dropping a loop that has no other effect.
    volatile int remaining = iterations;
    while (remaining > 0) remaining = remaining - 1;
}

constexpr int ResetHoldLoops = 256;
constexpr int FmIndexDelay = 100;
constexpr int FmDataDelay = 600;
constexpr int FmStatusPolls = 64;
constexpr uint8_t FmTimerFlags = 0xE0;
constexpr uint16_t IrqTestTicks = 3;
constexpr uint16_t DmaTestTicks = 4;
// The DSP takes 256 minus the sample period in microseconds: 256 - 166 = 90, and 1000000 / 90 =
// 11111.
constexpr uint8_t DmaTestTimeConstant = 0xA6;  // 11111 Hz
constexpr uint8_t DmaTestMarker = 1;

}  // namespace

// Gives up after DspPollLimit polls with an empty result, which never compares equal to a byte, so
// callers can test the answer directly.
std::optional<uint8_t> CardKit::dsp_read() {
    for (int i = 0; i < DspPollLimit; ++i)
        if (ports_.port_in(port(DspReadStatusPort)) & DspDataWaitingBit)
            return ports_.port_in(port(DspReadDataPort));
    return std::nullopt;
}

// Returns false with nothing written when the DSP stays busy for all the polls.
bool CardKit::dsp_write(uint8_t value) {
    for (int i = 0; i < DspPollLimit; ++i) {
        if (!(ports_.port_in(port(DspWritePort)) & DspBusyBit)) {
            ports_.port_out(port(DspWritePort), value);
            return true;
        }
    }
    return false;
}

// Spins until a byte comes, with no limit: call it only when the DSP is known to owe an answer.
uint8_t CardKit::dsp_read_wait() {
    while (!(ports_.port_in(port(DspReadStatusPort)) & DspDataWaitingBit)) {
    }
    return ports_.port_in(port(DspReadDataPort));
}

void CardKit::dsp_write_wait(uint8_t value) {
    while (ports_.port_in(port(DspWritePort)) & DspBusyBit) {
    }
    ports_.port_out(port(DspWritePort), value);
}

// Returns 0 on success and 1 on failure. Each attempt is a whole dsp_read with its own poll limit,
// and bytes other than the ready byte are read and dropped.
int CardKit::dsp_reset() {
    ports_.port_out(port(DspResetPort), 1);
    busy_wait(ResetHoldLoops);
    ports_.port_out(port(DspResetPort), 0);
    for (int attempt = 0; attempt < DspResetAttempts; ++attempt)
        if (dsp_read() == DspReadyByte) return 0;
    return 1;
}

// The major number comes first and goes in the high byte: 2 then 1 gives 0x0201.
uint16_t CardKit::dsp_version() {
    dsp_write_wait(DspCommandVersion);
    const uint8_t major = dsp_read_wait();
    const uint8_t minor = dsp_read_wait();
    return static_cast<uint16_t>(major << 8 | minor);
}

// The chip needs time after each port write, and more after the data than after the index; without
// the waits a following write could be lost.
void CardKit::fm_write(uint8_t reg, uint8_t value) {
    ports_.port_out(port(FmIndexStatusPort), reg);
    busy_wait(FmIndexDelay);
    ports_.port_out(port(FmDataPort), value);
    busy_wait(FmDataDelay);
}

// Returns the sum of the flags of the parts found. The FM chip is tried even when the DSP did not
// answer, so the result may hold either flag alone.
uint16_t CardKit::detect_card() {
    uint16_t result = 0;
    // The identification command answers the complement of its data byte.
    if (dsp_reset() == 0 && dsp_write(DspCommandIdentify) && dsp_write(0xC6) && dsp_read() == 0x39)
        result = DetectedDsp;

    // The FM chip is proven by its timer 1 flag: clear the flags, start the timer at its
    // shortest period and watch for the interrupt and timer 1 flags.
    const auto status_reaches = [this](uint8_t wanted) {
        for (int i = 0; i < FmStatusPolls; ++i)
            if ((ports_.port_in(port(FmIndexStatusPort)) & FmTimerFlags) == wanted) return true;
        return false;
    };
    // 0x60 masks both timers and 0x80 clears their flags. These are two writes because the chip
    // ignores the other bits when bit 7 is set.
    fm_write(0x01, 0x00);
    fm_write(0x04, 0x60);
    fm_write(0x04, 0x80);
    if (!status_reaches(0x00)) return result;
    // The timer counts up from 0xFF and so overflows at its first step. 0x21 starts timer 1 with
    // timer 2 masked, which is why exactly 0xC0 is expected under the 0xE0 mask.
    fm_write(0x02, 0xFF);
    fm_write(0x04, 0x21);
    if (!status_reaches(0xC0)) return result;
    fm_write(0x04, 0x60);
    fm_write(0x04, 0x80);
    return static_cast<uint16_t>(result + DetectedFm);
}

// The 16-bit difference survives a wrap: from 0xFFFF to 0x0001 it is 2. The absolute value also
// ends the wait when the count jumps back, say from 175 to 0, instead of spinning until it catches
// up.
void CardKit::wait_ticks(uint16_t ticks) {
    const uint16_t start = bios_ticks();
    while (std::abs(static_cast<int16_t>(bios_ticks() - start)) < ticks) {
    }
}

void CardKit::end_of_interrupt(int16_t irq) {
    if (irq >= 8 || irq <= -8) ports_.port_out(PicSecondCommandPort, PicEndOfInterrupt);
    ports_.port_out(PicCommandPort, PicEndOfInterrupt);
}

void CardKit::irq_test_handler(void* context) {
    auto& kit = *static_cast<CardKit*>(context);
    // Reading this port acknowledges the DSP's interrupt; without it the card would keep the line
    // raised.
    kit.ports_.port_in(kit.port(DspReadStatusPort));
    const int16_t line = kit.test_irq_line_.load();
    kit.test_irq_line_.store(static_cast<int16_t>(-line));
    kit.end_of_interrupt(line);
}

void CardKit::dma_test_handler(void* context) {
    auto& kit = *static_cast<CardKit*>(context);
    kit.ports_.port_in(kit.port(DspReadStatusPort));
    kit.dma_test_flag_.store(true);
    kit.end_of_interrupt(kit.settings_.irq);
}

// Returns the line proven to work, or 0, and stores the same in settings_.irq. With IRQ 5,
// test_irq_line_ starts at -5, the handler turns it to 5 once the DSP is asked, and 5 is kept.
int16_t CardKit::test_irq() {
    const IrqFields irq = irq_fields(settings_.irq);
    // A negative line means the test interrupt has not come yet.
    test_irq_line_.store(static_cast<int16_t>(-settings_.irq));

    const auto vector_number = static_cast<uint8_t>(irq.vector_number);
    const host::InterruptVector saved = ports_.get_vector(vector_number);
    const bool were_enabled = ports_.interrupts_enabled();
    ports_.interrupts_off();
    // Clears an interrupt the DSP may still hold from before, so that it is not counted as one of
    // the test's.
    ports_.port_in(port(DspReadStatusPort));
    ports_.set_vector(vector_number, {&CardKit::irq_test_handler, this});
    saved_pic_mask_ = ports_.port_in(irq.pic_mask_port);
    ports_.port_out(irq.pic_mask_port, static_cast<uint8_t>(saved_pic_mask_ & ~irq.pic_mask_bit));
    ports_.interrupts_on();

    wait_ticks(IrqTestTicks);
    if (test_irq_line_.load() > 0) {
        // Something else raised the line before we asked the DSP.
        test_irq_line_.store(0);
    } else {
        dsp_write_wait(DspCommandRaiseInterrupt);
        wait_ticks(IrqTestTicks);
        if (test_irq_line_.load() < 0) {
            // No interrupt reached the handler, so the acknowledgement it would have made is done
            // here.
            ports_.port_in(port(DspReadStatusPort));
            test_irq_line_.store(0);
        }
    }

    // The mask goes back before the vector, with interrupts off, so the old handler never meets
    // the line as the test opened it.
    ports_.interrupts_off();
    ports_.port_out(irq.pic_mask_port, saved_pic_mask_);
    ports_.set_vector(vector_number, saved);
    if (were_enabled) ports_.interrupts_on();
    settings_.irq = test_irq_line_.load();
    return settings_.irq;
}

// Returns the channel when a one-byte recording both raised the interrupt and changed memory,
// otherwise -1, also stored in settings_. Without pool memory no transfer is tried and the test
// fails.
int16_t CardKit::test_dma() {
    const IrqFields irq = irq_fields(settings_.irq);
    const auto vector_number = static_cast<uint8_t>(irq.vector_number);

    // The one-byte transfer needs memory the DMA controller can address: the pool's.
    uint32_t segment = 0;
    const bool have_buffer = memory_.allocate(1, segment) == host::DosError::None;
    uint8_t* buffer = have_buffer ? memory_.address(segment) : nullptr;

    const host::InterruptVector saved = ports_.get_vector(vector_number);
    ports_.interrupts_off();
    ports_.set_vector(vector_number, {&CardKit::dma_test_handler, this});
    ports_.port_out(irq.pic_mask_port,
                    static_cast<uint8_t>(ports_.port_in(irq.pic_mask_port) & ~irq.pic_mask_bit));
    ports_.interrupts_on();

    if (buffer) {
        *buffer = DmaTestMarker;
        // The controller is programmed and the flag cleared before the DSP gets its command, as
        // the transfer may start at once. The two zero bytes that end the command are its length
        // less one, so they ask for one byte.
        program_dma(segment * host::ParagraphSize, 0, DmaModeSingleWrite);
        dma_test_flag_.store(false);
        for (const uint8_t byte : {DspCommandTimeConstant, DmaTestTimeConstant, DspCommandDmaInput,
                                   uint8_t{0}, uint8_t{0}})
            dsp_write_wait(byte);
        wait_ticks(DmaTestTicks);
    }

    ports_.interrupts_off();
    // IRQ 2 is the cascade from the second controller and must stay open.
    if (settings_.irq != 2)
        ports_.port_out(irq.pic_mask_port,
                        static_cast<uint8_t>(ports_.port_in(irq.pic_mask_port) | irq.pic_mask_bit));
    ports_.set_vector(vector_number, saved);
    ports_.interrupts_on();
    // Bit 2 masks the channel named by the low two bits: channel 1 writes 5. This comes before the
    // buffer is released, so a late transfer cannot write into freed memory.
    ports_.port_out(DmaSingleMaskPort, static_cast<uint8_t>((settings_.dma_channel & 3) + 4));

    const bool arrived = buffer && dma_test_flag_.load() && *buffer != DmaTestMarker;
    if (have_buffer) memory_.release(segment);
    if (arrived) return settings_.dma_channel;
    settings_.dma_channel = -1;
    // Drops a recording command the DSP may still be waiting to finish.
    dsp_reset();
    return -1;
}

// Samples the input until the BIOS tick changes, at least once, and returns the lowest and highest
// values. Both start at the midpoint 0x80, so low never exceeds 128 and high never falls below it.
std::pair<uint16_t, uint16_t> CardKit::sample_input_level(uint16_t base_port, uint16_t offset) {
    const auto at = [base_port](uint16_t o) { return static_cast<uint16_t>(base_port + o); };
    uint8_t low = 0x80;
    uint8_t high = 0x80;
    const uint16_t start = bios_ticks();
    do {
        while (ports_.port_in(at(DspWritePort)) & DspBusyBit) {
        }
        ports_.port_out(at(DspWritePort), DspCommandDirectInput);
        while (!(ports_.port_in(at(DspReadStatusPort)) & DspDataWaitingBit)) {
        }
        const uint8_t sample = ports_.port_in(at(DspReadDataPort));
        if (sample < low) low = sample;
        if (sample > high) high = sample;
    } while (bios_ticks() == start);
    // Halving fits the 0 to 255 range into 0 to 127 before the shift: 100 and 200 with offset 10
    // give 60 and 110.
    return {static_cast<uint16_t>(low / 2 + offset), static_cast<uint16_t>(high / 2 + offset)};
}

// Returns the card type, or 0 after a single report of the first step that failed; later steps are
// then not run. The codes in `errors` must not be 0, which here means success.
uint16_t card_startup(CardKit& kit, std::span<const uint8_t> environment_block,
                      const StartupErrors& errors, StartupReport report, void* context) {
    int error = 0;
    if (read_card_settings(environment_block, kit.settings()) != SettingsResult::Read)
        error = errors.settings;
    else if (!(kit.detect_card() & DetectedDsp))
        error = errors.no_card;
    else if (kit.test_irq() == 0)
        error = errors.irq;
    else if (kit.test_dma() < 0)
        error = errors.dma;
    if (error == 0) return kit.settings().card_type;
    report(context, error);
    return 0;
}

}  // namespace card
