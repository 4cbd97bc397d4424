// One voice driver: the memory driver (plays from and records into memory) or the disk
// driver (plays from and records into open files), answering calls by function number.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "card/driver_abi.h"
#include "drivers/capture.h"
#include "drivers/driver_host.h"

namespace drivers {

enum class DriverKind { Memory, Disk };

class VoiceDriver final : public SampleCapture {
public:
    explicit VoiceDriver(DriverKind kind) : kind_(kind) {}
    ~VoiceDriver() override;

    void attach(const DriverHost& host) { host_ = host; }
    uint16_t call(card::DriverRegisters& r);

    // For the worker: DSP access over the port layer.
    bool dsp_write(uint8_t value);
    bool dsp_reset();
    void mixer_write(uint8_t reg, uint8_t value);
    uint8_t mixer_read(uint8_t reg);
    // Moves one block of `length` bytes between the DMA buffer and the card and waits for
    // the card's interrupt at its end. False when stopped or when no interrupt came.
    bool transfer(uint32_t length, bool input, uint8_t time_constant);
    // Recording: the card's input as a stream of DMA blocks. The interrupt handler keeps
    // each block that ends and starts the next at once, so no sample period is lost between
    // the blocks of a run, however late the worker comes for the bytes. After a stop the
    // DMA controller's count tells what the block on the card had taken.
    uint16_t start_capture(uint8_t time_constant, uint32_t block) override;
    Captured take_captured(std::span<uint8_t> out) override;
    uint32_t capture_block_limit() const override { return DmaBufferSize; }
    uint8_t* dma_buffer() const { return dma_buffer_; }
    uint32_t dma_buffer_size() const { return DmaBufferSize; }
    bool stop_requested() const { return stop_.load(); }
    void fail(uint16_t error, uint16_t dos_error = 0) {
        error_.store(error);
        dos_error_.store(dos_error);
    }
    host::DosServices& dos() { return *host_.dos; }
    host::MemoryServices& memory() { return *host_.memory; }
    bool stereo() const { return stereo_; }
    uint32_t disk_buffer_bytes() const { return uint32_t{disk_buffer_kk_} * 4096; }

    static constexpr uint32_t DmaBufferSize = 2048;

private:
    uint16_t initialise(uint16_t ax);
    uint16_t start(card::DriverRegisters& r, bool record);
    void stop();
    void end_of_use();
    void set_status(uint16_t value);
    void set_volume(uint16_t source, uint16_t channel, uint16_t level);
    uint16_t get_volume(uint16_t source, uint16_t channel);
    static void interrupt_handler(void* context);
    uint16_t port(uint16_t offset) const { return static_cast<uint16_t>(base_port_ + offset); }

    DriverKind kind_;
    DriverHost host_;
    uint16_t base_port_ = 0x220;
    uint8_t irq_ = 5;
    uint8_t dma_channel_ = 1;
    bool initialised_ = false;
    uint16_t* status_word_ = nullptr;
    bool stereo_ = false;
    // Input source and filter asked for before the card's port was known: set on the mixer
    // when the driver initialises, so a program may choose them first.
    std::optional<uint16_t> pending_source_;
    std::optional<uint16_t> pending_filter_;
    void set_input_source(uint16_t source);
    void set_input_filter(uint16_t high);
    uint16_t disk_buffer_kk_ = 16;
    uint32_t disk_buffer_segment_ = 0;  // from function 0Fh; 0 = none given
    uint32_t disk_buffer_offset_ = 0;

    uint32_t dma_segment_ = 0;
    uint8_t* dma_buffer_ = nullptr;
    uint32_t dma_linear_ = 0;
    host::InterruptVector saved_vector_;

    std::thread worker_;
    std::atomic<bool> stop_{false};
    // Set while this driver waits for the end of one of its own DMA blocks. Two drivers share
    // the card's interrupt line; the one installed last passes an interrupt that is not for
    // it on to the vector it found, so the other driver still hears its own.
    std::atomic<bool> transferring_{false};
    std::atomic<uint16_t> error_{0};
    std::atomic<uint16_t> dos_error_{0};

    // The capture. The handler and the worker share it; the worker touches it only with
    // interrupts off, and the handler runs under the same flag.
    bool start_capture_block();
    void halt_capture();
    // Halts the card and drops what was not taken.
    void end_capture();
    bool capturing_ = false;      // the handler chains the blocks
    uint32_t capture_block_ = 0;  // bytes of each DMA block
    uint32_t block_on_card_ = 0;  // bytes of the block the card is filling; 0: none
    uint32_t run_blocks_ = 0;     // blocks in each run after the first
    uint32_t run_left_ = 0;       // blocks the handler may still start in this run
    uint16_t capture_error_ = 0;
    std::vector<uint8_t> captured_;  // kept by the handler, not yet taken

    // The interrupt handler counts the card's interrupts; the worker waits for them.
    std::mutex interrupt_mutex_;
    std::condition_variable interrupt_arrived_;
    uint64_t interrupts_ = 0;
};

}  // namespace drivers
